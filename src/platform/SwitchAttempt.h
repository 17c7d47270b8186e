#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace vexlin::platform {

// One switch to an application, from the press to the desktop's answer.
// Whoever starts the switch makes the attempt, and the same attempt goes
// through every step on the way: the catalog's retry, the desktop's open, and
// the open again when the window asked forward turned out to be gone. Each
// step tells it two things: that the desktop was asked for the application
// (or why it could not be), and later how the switch turned out (a window of
// the application became the active one, or why that did not happen). The
// attempt keeps the rules of what counts, so no step has to:
// - only the first request is heard; a step that asks again under the same
//   switch (an open again) is heard only when it fails, and that failure is
//   how the switch turned out;
// - a failed request is also how the switch turned out: nothing settles it
//   later;
// - after a request that went out, only the first settlement is heard; one
//   that comes before the request is not (no step tells one then);
// - a retry armed before a request runs in place of that request's failure,
//   once.
// Main thread.
class SwitchAttempt {
    enum class State { unanswered, failed, requested, settled };

public:
    virtual ~SwitchAttempt() = default;

    // The desktop was asked for the application (nothing), or why it could
    // not be.
    void requested(std::exception_ptr error);
    // How a switch whose request went out turned out: nothing once it
    // reached the application, or why it did not after all.
    void settled(std::exception_ptr error);

    // When the next request fails, `retry` runs in its place and the failure
    // is not heard: the attempt waits for the request of what `retry` does.
    // A request that goes out drops it unrun.
    void retryIfRequestFails(std::function<void()> retry);

    // True once it is known how the switch turned out: a failed request, or
    // a settlement heard.
    bool isSettled() const { return state_ == State::failed || state_ == State::settled; }

    // An attempt that tells the two functions what it hears (either may be
    // empty), for those that only listen.
    static std::shared_ptr<SwitchAttempt> reporting(std::function<void(std::exception_ptr error)> requested,
        std::function<void(std::exception_ptr error)> settled = {});

protected:
    // Each runs at most once, by the rules above; a failed request is told
    // here and never followed by settledWith.
    virtual void requestedWith(std::exception_ptr error) = 0;
    virtual void settledWith(std::exception_ptr error) = 0;

private:
    State state_ = State::unanswered;
    std::function<void()> retry_;
};

} // namespace vexlin::platform
