#include "platform/NotificationCenter.h"

#include "foundation/MainThread.h"

#include <vector>

namespace vexlin::platform {

std::shared_ptr<NotificationCenter> NotificationCenter::create()
{
    struct Constructible : NotificationCenter { };
    return std::make_shared<Constructible>();
}

ObservationTokenPtr NotificationCenter::observe(const QString& name, const void* sender, Handler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const uint64_t id = nextId_++;
    observers_.emplace(id, Observer{name, sender, std::make_shared<Handler>(std::move(handler))});
    std::weak_ptr<NotificationCenter> weak = weak_from_this();
    return ObservationToken::make([weak, id] {
        if (auto center = weak.lock()) {
            center->observers_.erase(id);
        }
    });
}

void NotificationCenter::post(const QString& name, const void* sender)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::vector<uint64_t> matching;
    for (const auto& [id, observer] : observers_) {
        if (observer.name == name && (observer.sender == nullptr || observer.sender == sender)) {
            matching.push_back(id);
        }
    }
    // Keep this center alive while handlers run; one of them may drop it.
    auto self = shared_from_this();
    for (uint64_t id : matching) {
        const auto found = observers_.find(id);
        if (found == observers_.end()) {
            continue;
        }
        const std::shared_ptr<Handler> handler = found->second.handler;
        (*handler)();
    }
}

} // namespace vexlin::platform
