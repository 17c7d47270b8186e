#pragma once

#include "foundation/FileUrl.h"
#include "foundation/MainQueue.h"
#include "foundation/ObservationToken.h"
#include "platform/DesktopEntries.h"
#include "platform/linux/applications/DesktopEntryCommand.h"
#include "platform/linux/processes/JournalStream.h"
#include "platform/linux/workspace/ProgramLaunching.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace vexlin::platform {

class SoundFile;

// Starts the program of an application the way a desktop launcher does: in a
// session of its own, with Vexlin's environment plus the application's marker
// (see BundleMarker), standard input from /dev/null, its standard output and
// error into the journal under the program's file name when a journal runs
// (into /dev/null otherwise), none of Vexlin's other descriptors, and never through a shell. A bundle's program (see
// BundleExecutable for which file that is and the rules it must pass) gets
// its own path as its only argument and the user's home folder as its
// working directory; a desktop entry runs its Exec line (see
// desktopEntryCommand). A bundle's program is checked again at each start and
// started from the descriptor the checks were made on; so is a desktop
// entry's when the entry lies in a folder others may write to (a shared data
// folder of mode 1777), whose program must then pass the ownership rule too
// (see ItemOwnership.h). launch() returns once the program runs: a program
// the system cannot execute is reported there.
//
// The launched processes are children of Vexlin until they end: each is
// watched through a process descriptor on the event loop and reaped when it
// ends, so none lingers as a zombie. Main thread.
class BundleProcessLauncher final : public ProgramLaunching,
                                    public std::enable_shared_from_this<BundleProcessLauncher> {
public:
    // On kernels without process descriptors, ended children are looked for
    // at this interval on the main queue.
    static constexpr Milliseconds kReapPollInterval{500};

    // Desktop entries are started as these entries have them; without them,
    // none is. The journal is looked for at its socket
    // (JournalStream::kSocketPath).
    static std::shared_ptr<BundleProcessLauncher> create(std::shared_ptr<MainQueue> mainQueue,
        std::shared_ptr<DesktopEntries> desktopEntries = nullptr,
        QByteArray journalSocketPath = JournalStream::kSocketPath);
    ~BundleProcessLauncher() override;

    BundleProcessLauncher(const BundleProcessLauncher&) = delete;
    BundleProcessLauncher& operator=(const BundleProcessLauncher&) = delete;

    // The path of the bundle's program, once it passed every rule of
    // BundleExecutable. Throws ApplicationOpenError saying which it broke.
    static QString executablePath(const FileUrl& bundleURL);

    // What starting the application at the URL runs. Throws
    // ApplicationOpenError for a bundle that executablePath() refuses and a
    // desktop entry that is not installed or cannot be run.
    LaunchCommand command(const FileUrl& applicationURL) const;

    // Starts the application's program and returns its process identifier.
    // Throws ApplicationOpenError for what command() refuses and when the
    // program cannot be executed.
    int64_t launch(const FileUrl& bundleURL) override;

    // The handler runs once, on the main thread, after the process launched
    // here has ended and was reaped. Nothing happens for other processes.
    ObservationTokenPtr observeExit(int64_t processIdentifier, ExitHandler handler) override;

private:
    struct Child {
        int descriptor = -1; // the process descriptor; -1 when polled instead
        std::unique_ptr<QSocketNotifier> notifier;
        std::map<uint64_t, std::shared_ptr<ExitHandler>> exitHandlers;
    };

    BundleProcessLauncher(std::shared_ptr<MainQueue> mainQueue, std::shared_ptr<DesktopEntries> desktopEntries,
        QByteArray journalSocketPath);

    // command(), with the opened file to start from, when there is one.
    LaunchCommand command(const FileUrl& applicationURL, std::shared_ptr<const SoundFile>* program) const;
    // Whether other users may write to the folder of the entry's file.
    static bool isInSharedFolder(const InstalledDesktopEntry& entry);

    void watch(int64_t processIdentifier);
    void reap(int64_t processIdentifier);
    void schedulePoll();

    std::shared_ptr<MainQueue> mainQueue_;
    std::shared_ptr<DesktopEntries> desktopEntries_;
    QByteArray journalSocketPath_;
    std::map<int64_t, Child> children_;
    uint64_t nextHandlerId_ = 0;
    DelayedWorkHandle pollHandle_;
};

} // namespace vexlin::platform
