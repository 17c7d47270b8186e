/*
 * Turns SIGTERM, SIGINT and SIGHUP into handler calls on the main thread. start claims the one
 * process-wide pipe slot and installs a handler that writes each signal's number as a byte. A
 * QSocketNotifier then calls drain, which reads the bytes and calls the handler once for each.
 * stop puts back the actions that start saved and gives up the slot, so a later instance can
 * start.
 */
#include "platform/linux/processes/SignalPipeTerminationRequests.h"

#include "foundation/Callbacks.h"
#include "foundation/MainThread.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

Q_LOGGING_CATEGORY(lcSignals, "com.plumfern.Vexlin.Application")

constexpr std::array<int, 3> kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe the handler writes into; -1 when no instance follows the signals.
std::atomic<int> signalWriteFd{-1};
// Lock-free, so that loading it from the signal handler is async-signal-safe.
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads this without locks");

// Only async-signal-safe calls here.
void writeSignalNumber(int signalNumber)
{
    // write may change errno, and the interrupted code may be reading it.
    const int savedErrno = errno;
    const int fd = signalWriteFd.load();
    if (fd >= 0) {
        // Each of the three signals' numbers fits in one byte, which drain turns back into a name.
        const auto byte = static_cast<unsigned char>(signalNumber);
        // A full pipe already holds a request: this one adds nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

QString signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        break;
    }
    return QStringLiteral("signal %1").arg(signalNumber);
}

} // namespace

// One saved action per signal, in the order of kTerminationSignals.
struct SignalPipeTerminationRequests::PreviousActions {
    std::array<struct sigaction, kTerminationSignals.size()> actions{};
};

SignalPipeTerminationRequests::SignalPipeTerminationRequests() = default;

SignalPipeTerminationRequests::~SignalPipeTerminationRequests()
{
    stop();
}

void SignalPipeTerminationRequests::start(Handler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (notifier_) {
        return;
    }
    int fds[2];
    // Non-blocking, so the handler's write never waits and drain's read returns once the pipe is
    // empty; close-on-exec, so started programs do not inherit it.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcSignals, "Termination signals cannot be followed: %s", std::strerror(errno));
        return;
    }
    int expected = -1;
    // Claims the slot only while it holds -1; a second instance closes its own pipe and follows
    // nothing.
    if (!signalWriteFd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        qCWarning(lcSignals, "Termination signals are followed already.");
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    handler_ = std::move(handler);
    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { drain(); });

    previous_ = std::make_unique<PreviousActions>();
    // Installed last, once the write end is published, so the first signal already finds a pipe;
    // SA_RESTART lets calls the signal interrupts resume instead of failing with EINTR.
    struct sigaction action { };
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t index = 0; index < kTerminationSignals.size(); ++index) {
        ::sigaction(kTerminationSignals[index], &action, &previous_->actions[index]);
    }
}

void SignalPipeTerminationRequests::stop()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!notifier_) {
        return;
    }
    for (size_t index = 0; index < kTerminationSignals.size(); ++index) {
        ::sigaction(kTerminationSignals[index], &previous_->actions[index], nullptr);
    }
    // The slot is emptied before the pipe is closed, so the handler never picks up a descriptor
    // that is about to close.
    signalWriteFd.store(-1);
    notifier_.reset();
    previous_.reset();
    ::close(readFd_);
    ::close(writeFd_);
    readFd_ = -1;
    writeFd_ = -1;
    handler_ = nullptr;
}

void SignalPipeTerminationRequests::drain()
{
    unsigned char buffer[64];
    for (;;) {
        const ssize_t count = ::read(readFd_, buffer, sizeof buffer);
        // An empty non-blocking pipe reads -1 (EAGAIN), which ends the drain until the notifier
        // fires again.
        if (count <= 0) {
            return;
        }
        for (ssize_t index = 0; index < count; ++index) {
            // The handler may stop the requests, closing the pipe.
            if (!notifier_) {
                return;
            }
            invokeCopy(handler_, signalName(buffer[index]));
        }
    }
}

} // namespace vexlin::platform
