#pragma once

#include "platform/TerminationRequests.h"

#include <memory>

class QSocketNotifier;

namespace vexlin::platform {

// SIGTERM, SIGINT and SIGHUP, turned into calls on the main thread: the
// signal handler only writes the signal's number into a pipe, and a socket
// notifier on the Qt event loop reads it there. One instance follows the
// signals at a time; stopping it puts the earlier handlers back.
class SignalPipeTerminationRequests final : public TerminationRequests {
public:
    SignalPipeTerminationRequests();
    ~SignalPipeTerminationRequests() override;

    SignalPipeTerminationRequests(const SignalPipeTerminationRequests&) = delete;
    SignalPipeTerminationRequests& operator=(const SignalPipeTerminationRequests&) = delete;

    void start(Handler handler) override;
    void stop() override;

    bool isFollowing() const { return notifier_ != nullptr; }

private:
    struct PreviousActions;

    void drain();

    Handler handler_;
    int readFd_ = -1;
    int writeFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<PreviousActions> previous_;
};

} // namespace vexlin::platform
