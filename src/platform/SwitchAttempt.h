#pragma once

#include <exception>
#include <functional>
#include <memory>

namespace vexlin::platform {

// One open of an application, from the request to the desktop's answer.
// Whoever asks the desktop makes the attempt, and the desktop tells the same
// attempt through every step of its own (the open again when the window asked
// forward turned out to be gone among them) two things: that it was asked for
// the application (or why it could not be), and later how that turned out (a
// window of the application became the active one, or why that did not
// happen). The attempt reports that and keeps the rules of what counts, so no
// step has to:
// - only the first request is heard; a step that asks again under the same
//   attempt (an open again) is heard only when it fails, and that failure is
//   how it turned out;
// - a failed request is also how it turned out: nothing settles it later, and
//   nothing said afterwards is heard;
// - after a request that went out, only the first settlement is heard; one
//   that comes before the request is not (no step tells one then).
// What follows a failed request (trying again) is for whoever made the
// attempt to decide. Main thread.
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
};

} // namespace vexlin::platform
