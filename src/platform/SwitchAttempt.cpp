/*
 * Keeps the attempt's state machine. The first request moves unanswered to failed or requested. A
 * later failing request, or the first settlement, moves requested to settled. Every other call is
 * dropped. Subclasses hear only these transitions, through requestedWith and settledWith.
 * ReportingSwitchAttempt turns them into two callbacks, each emptied when it is called.
 */
#include "platform/SwitchAttempt.h"

#include <utility>

namespace vexlin::platform {

void SwitchAttempt::requested(std::exception_ptr error)
{
    // A failing repeat request goes through settled, so it is reported as the outcome; a
    // succeeding repeat is dropped.
    if (state_ == State::requested) {
        // Asked again under the same switch: only a failure is news.
        if (error) {
            settled(std::move(error));
        }
        return;
    }
    // Failed or settled attempts ignore any further request.
    if (state_ != State::unanswered) {
        return;
    }
    // A request with an error goes straight to failed, which isSettled counts as an outcome, so no
    // settlement is accepted after it.
    state_ = error ? State::failed : State::requested;
    requestedWith(std::move(error));
}

void SwitchAttempt::settled(std::exception_ptr error)
{
    // A settlement before any request, after a failed request, or after an earlier settlement is
    // dropped.
    if (state_ != State::requested) {
        return;
    }
    state_ = State::settled;
    settledWith(std::move(error));
}

namespace {

class ReportingSwitchAttempt final : public SwitchAttempt {
public:
    ReportingSwitchAttempt(
        std::function<void(std::exception_ptr)> requested, std::function<void(std::exception_ptr)> settled)
        : requested_(std::move(requested))
        , settled_(std::move(settled))
    {
    }

protected:
    void requestedWith(std::exception_ptr error) override
    {
        if (error) {
            // A failed request never settles, so the settlement callback is released here rather
            // than kept.
            settled_ = {};
        }
        if (requested_) {
            // std::exchange empties the member before the call, so a callback that re-enters the
            // attempt finds nothing left to call.
            std::exchange(requested_, {})(std::move(error));
        }
    }
    void settledWith(std::exception_ptr error) override
    {
        if (settled_) {
            std::exchange(settled_, {})(std::move(error));
        }
    }

private:
    std::function<void(std::exception_ptr)> requested_;
    std::function<void(std::exception_ptr)> settled_;
};

} // namespace

std::shared_ptr<SwitchAttempt> SwitchAttempt::reporting(
    std::function<void(std::exception_ptr error)> requested, std::function<void(std::exception_ptr error)> settled)
{
    return std::make_shared<ReportingSwitchAttempt>(std::move(requested), std::move(settled));
}

} // namespace vexlin::platform
