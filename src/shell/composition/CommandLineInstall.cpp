#include "shell/composition/CommandLineInstall.h"

#include "foundation/ErrorDescription.h"
#include "platform/DisplayConnection.h"
#include "platform/FileOperations.h"
#include "platform/FileSystem.h"
#include "platform/ProcessLocks.h"
#include "shell/ApplicationInstaller.h"
#include "shell/ApplicationSignatureVerifier.h"
#include "shell/CurrentApplicationTerminator.h"
#include "shell/InstalledApplicationLauncher.h"
#include "shell/PreviousInstanceWait.h"
#include "shell/VexlinApp.h"

#include <QCoreApplication>

#include <cstdio>
#include <utility>

namespace vexlin {

namespace {

void printLine(FILE* stream, const QString& line)
{
    std::fprintf(stream, "%s\n", qUtf8Printable(line));
    std::fflush(stream);
}

// Before the installed copy starts, the copy already running on this
// display is asked to quit and given its usual few seconds to do so:
// two copies must not hold the keyboard at once.
class ReplacingLauncher final : public InstalledApplicationLaunching {
public:
    ReplacingLauncher(std::shared_ptr<InstalledApplicationLaunching> launcher,
        std::shared_ptr<platform::Processes> processes, std::shared_ptr<MainQueue> queue,
        std::vector<platform::ProcessId> running)
        : launcher_(std::move(launcher))
        , processes_(std::move(processes))
        , queue_(std::move(queue))
        , running_(std::move(running))
    {
    }

    void launchApplication(const FileUrl& url, std::function<void(std::exception_ptr error)> completion) override
    {
        for (const platform::ProcessId process : running_) {
            printLine(stdout, QStringLiteral("Asking the running Vexlin (process %1) to quit.").arg(process));
            processes_->requestTermination(process);
        }
        waitForNext(0, url, std::move(completion));
    }

private:
    void waitForNext(size_t index, const FileUrl& url, std::function<void(std::exception_ptr error)> completion)
    {
        if (index >= running_.size()) {
            launcher_->launchApplication(url, std::move(completion));
            return;
        }
        PreviousInstanceWait::waitThen(processes_, queue_, running_[index],
            [this, index, url, completion = std::move(completion)](bool exited) mutable {
                if (!exited) {
                    printLine(stderr,
                        QStringLiteral("The running Vexlin (process %1) did not quit; the new one waits for it.")
                            .arg(running_[index]));
                }
                waitForNext(index + 1, url, std::move(completion));
            });
    }

    std::shared_ptr<InstalledApplicationLaunching> launcher_;
    std::shared_ptr<platform::Processes> processes_;
    std::shared_ptr<MainQueue> queue_;
    std::vector<platform::ProcessId> running_;
};

// The install lock this process took first, handed to the installer when
// it asks for it; every other lock as the user's locks have it.
class HandedOverLock final : public platform::ProcessLocks {
public:
    HandedOverLock(std::shared_ptr<platform::ProcessLocks> locks, platform::ProcessLockAttempt held)
        : locks_(std::move(locks))
        , held_(std::move(held))
    {
    }

    platform::ProcessLockAttempt tryLock(const QString& name) override
    {
        if (name == ApplicationInstaller::kInstallLockName && (held_.lock || !held_.error.isNull())) {
            return std::exchange(held_, {});
        }
        return locks_->tryLock(name);
    }
    std::optional<platform::ProcessId> holder(const QString& name) override { return locks_->holder(name); }

private:
    std::shared_ptr<platform::ProcessLocks> locks_;
    platform::ProcessLockAttempt held_;
};

} // namespace

int CommandLineInstall::run(const QString& executablePath, const platform::LivePlatform& live)
{
    const std::optional<FileUrl> source = ApplicationInstaller::mainBundleURL(executablePath);
    if (!source) {
        printLine(stderr, QStringLiteral("Vexlin can be installed only from its Vexlin.app bundle."));
        return 1;
    }
    const std::shared_ptr<platform::ProcessLocks>& locks = live.processLocks;
    // Taken before anything is looked at, so that a second install ends at
    // once with one line; the installer is handed the lock already held.
    platform::ProcessLockAttempt installLock = locks->tryLock(ApplicationInstaller::kInstallLockName);
    if (!installLock.lock && installLock.error.isNull()) {
        printLine(stderr,
            installLock.holder ? QStringLiteral("Another Vexlin installation runs (process %1); this one ends.")
                                     .arg(*installLock.holder)
                               : QStringLiteral("Another Vexlin installation runs; this one ends."));
        return 1;
    }
    const auto heldLocks = std::make_shared<HandedOverLock>(locks, std::move(installLock));
    const std::shared_ptr<MainQueue>& queue = live.queue;
    const std::shared_ptr<platform::Processes>& processes = live.processes;
    const ApplicationInstaller::InstallDestination chosen = ApplicationInstaller::defaultDestination(
        *live.fileOperations, *live.fileSystem, QStringLiteral("/Applications"), live.folders.home);
    const FileUrl& destination = chosen.url;
    if (!chosen.note.isEmpty()) {
        printLine(stdout, chosen.note);
    }

    // The Vexlin of this display, wherever it runs from, gives way to the
    // installed copy: the new one could not start beside it. Its instance
    // lock names it. Copies on the user's other displays run on: they keep
    // the program they started with until they are restarted there.
    std::vector<platform::ProcessId> running;
    if (const auto holder = locks->holder(VexlinApp::instanceLockName(live.display->name()));
        holder && *holder != processes->currentProcessId()) {
        running.push_back(*holder);
    }

    // The installed copy's process, told to whoever runs the install. The
    // copy is detached from this process: its output goes to Vexlin's log,
    // not to the terminal or file this install writes to.
    auto started = std::make_shared<std::optional<platform::ProcessId>>();
    const WorkspaceInstalledApplicationLauncher::OpenApplication open
        = WorkspaceInstalledApplicationLauncher::processOpenApplication(processes, live.fileSystem);
    const auto openAndRecord = [open, started](const FileUrl& url, const ApplicationOpenConfiguration& configuration,
                                   const WorkspaceInstalledApplicationLauncher::OpenCompletion& completion) {
        open(url, configuration,
            [started, completion](std::optional<platform::ProcessId> application, std::exception_ptr error) {
                *started = application;
                completion(application, error);
            });
    };
    const auto installer = ApplicationInstaller::create({
        .sourceURL = *source,
        .destinationURL = destination,
        .makeTemporaryURL = ApplicationInstaller::defaultTemporaryURLMaker(destination),
        .files = live.fileOperations,
        .fileSystem = live.fileSystem,
        .verifier = std::make_shared<SystemApplicationSignatureVerifier>(live.codeSignatures),
        .launcher
        = std::make_shared<ReplacingLauncher>(std::make_shared<WorkspaceInstalledApplicationLauncher>(
                                                  openAndRecord, processes->currentProcessId(), live.folders.log),
            processes, queue, running),
        .terminator = std::make_shared<SystemCurrentApplicationTerminator>(),
        .locks = heldLocks,
    });

    int exitCode = 1;
    queue->post([&] {
        installer->install(true, [&](bool installed, std::exception_ptr error) {
            if (installed) {
                exitCode = 0;
                printLine(stdout,
                    QStringLiteral("Vexlin is installed at %1 and starts as process %2.")
                        .arg(destination.path(),
                            started->has_value() ? QString::number(**started) : QStringLiteral("?")));
                if (!live.folders.log.isEmpty()) {
                    printLine(stdout, QStringLiteral("Its log: %1").arg(live.folders.log));
                }
                return;
            }
            printLine(stderr,
                error ? QStringLiteral("Vexlin could not be installed: %1").arg(errorDescription(error))
                      : QStringLiteral("Vexlin could not be installed."));
            QCoreApplication::exit(1);
        });
    });
    QCoreApplication::exec();
    return exitCode;
}

} // namespace vexlin
