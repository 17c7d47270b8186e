#pragma once

#include "foundation/MainQueue.h"
#include "foundation/PropertyList.h"
#include "platform/NotificationCenter.h"
#include "platform/RunningApplications.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vexlin::platform {

// Running applications read from /proc: a process is an application when its
// executable lies inside a bundle's Contents/MacOS/ folder.
//
// Linux tells an unprivileged process nothing when another one starts, so the
// list is kept current by polling. A poll lists the numeric entries of /proc
// and reads the executable link only of processes it has not met before (and
// of the few applications, to notice when they end); every other process
// costs a hash lookup, which keeps an idle poll cheap.
class ProcRunningApplications final : public RunningApplications,
                                      public std::enable_shared_from_this<ProcRunningApplications> {
public:
    static constexpr Milliseconds kDefaultPollInterval{1000};
    // Info.plist files are small; anything bigger is not read.
    static constexpr qint64 kMaximumInfoPlistSize = PropertyList::kMaximumBundleFileSize;

    // procRoot is "/proc" in production; tests hand in a folder laid out like it.
    static std::shared_ptr<ProcRunningApplications> create(std::shared_ptr<NotificationCenter> workspaceCenter,
        std::shared_ptr<MainQueue> mainQueue, QString procRoot = QStringLiteral("/proc"));
    ~ProcRunningApplications() override;

    ProcRunningApplications(const ProcRunningApplications&) = delete;
    ProcRunningApplications& operator=(const ProcRunningApplications&) = delete;

    // Polls first, so the answer is current.
    std::vector<RunningApplication> runningApplications() override;

    // Polls now and then every interval on the main queue until stopped.
    void startPolling(Milliseconds interval = kDefaultPollInterval);
    void stopPolling();
    bool isPolling() const { return polling_; }

    // Reads /proc once and posts a notification for every application process
    // that appeared or ended since the previous poll. The first poll only
    // takes stock: what already ran did not just launch.
    void poll();

private:
    struct BundleInfo {
        FileUrl url;
        std::optional<QString> bundleIdentifier;
        // Info.plist's modification time (ns) when it was read; nothing when
        // there was no regular file to read.
        std::optional<int64_t> infoPlistModified;
    };

    struct Process {
        uint64_t lastSeenPoll = 0;
        // Set for a process met in the latest poll that was no application
        // then: it may have been caught between fork and exec, so it is
        // looked at once more.
        bool recheck = false;
        // The executable link as read; kept for applications only.
        std::string executable;
        std::shared_ptr<const BundleInfo> bundle; // null: not an application
        bool isTerminated = false;

        bool isLiveApplication() const { return bundle != nullptr && !isTerminated; }
    };

    ProcRunningApplications(
        std::shared_ptr<NotificationCenter> workspaceCenter, std::shared_ptr<MainQueue> mainQueue, QString procRoot);

    void classify(Process& process, std::optional<std::string_view> executable);
    void checkApplication(int procFd, int64_t pid, Process& process);
    std::shared_ptr<const BundleInfo> bundleInfo(std::string_view bundlePath);
    void forgetUnusedBundles();
    void scheduleNextPoll();

    std::shared_ptr<NotificationCenter> workspaceCenter_;
    std::shared_ptr<MainQueue> mainQueue_;
    std::string procRoot_;

    std::unordered_map<int64_t, Process> processes_;
    std::unordered_map<std::string, std::shared_ptr<const BundleInfo>> bundles_;
    std::vector<RunningApplication> applications_;
    std::vector<int64_t> pids_; // reused between polls
    uint64_t pollCount_ = 0;

    bool polling_ = false;
    Milliseconds pollInterval_ = kDefaultPollInterval;
    DelayedWorkHandle pollHandle_;
};

} // namespace vexlin::platform
