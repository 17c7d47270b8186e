#include "foundation/ObservationToken.h"

#include "foundation/MainThread.h"

namespace vexlin {

ObservationToken::ObservationToken(std::function<void()> cancellation)
    : cancellation_(std::move(cancellation))
{
}

ObservationToken::~ObservationToken()
{
    cancel();
}

std::shared_ptr<ObservationToken> ObservationToken::make(std::function<void()> cancellation)
{
    return std::make_shared<ObservationToken>(std::move(cancellation));
}

void ObservationToken::cancel()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (cancelled_) {
        return;
    }
    cancelled_ = true;
    // Take the action out first so a cancellation that drops the last
    // reference to this token, or cancels it again, cannot run it twice.
    auto action = std::move(cancellation_);
    cancellation_ = nullptr;
    if (action) {
        action();
    }
}

} // namespace vexlin
