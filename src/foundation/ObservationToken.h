#pragma once

#include <functional>
#include <memory>

namespace vexlin {

// Ends an observation. The cancellation runs at most once: at the explicit
// cancel() or when the last holder releases the token, whichever comes first.
// Confined to the main thread, like everything that hands tokens out.
class ObservationToken {
public:
    explicit ObservationToken(std::function<void()> cancellation = {});
    ~ObservationToken();

    ObservationToken(const ObservationToken&) = delete;
    ObservationToken& operator=(const ObservationToken&) = delete;

    static std::shared_ptr<ObservationToken> make(std::function<void()> cancellation);

    void cancel();
    bool isCancelled() const { return cancelled_; }

private:
    std::function<void()> cancellation_;
    bool cancelled_ = false;
};

using ObservationTokenPtr = std::shared_ptr<ObservationToken>;

// Cancels and drops a held token; harmless on an empty holder.
inline void endObservation(ObservationTokenPtr& token)
{
    if (token) {
        token->cancel();
        token.reset();
    }
}

} // namespace vexlin
