/*
 * Keeps one observer list per notification name, made on the first observe of that name, and
 * delivers each post synchronously to that list. Every observer is handed the posting sender and
 * filters it against the sender it registered with, so one list serves all senders of a name.
 */
#include "platform/NotificationCenter.h"

#include "foundation/MainThread.h"

namespace vexlin::platform {

std::shared_ptr<NotificationCenter> NotificationCenter::create()
{
    // A local subclass lets make_shared reach the protected constructor, so centers can only be
    // made as shared objects and shared_from_this in post works.
    struct Constructible : NotificationCenter { };
    return std::make_shared<Constructible>();
}

ObservationTokenPtr NotificationCenter::observe(const QString& name, const void* sender, Handler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::unique_ptr<Observers>& observers = observersByName_[name];
    if (!observers) {
        // With skipped, an observer whose token ends during a delivery is not called later in that
        // same delivery.
        observers = std::make_unique<Observers>(Observers::RemovedDuringNotification::skipped);
    }
    return observers->add([sender, handler = std::move(handler)](const void* postedBy) {
        // A null registered sender matches every posting; otherwise only the identical pointer
        // does.
        if (sender == nullptr || sender == postedBy) {
            handler();
        }
    });
}

void NotificationCenter::post(const QString& name, const void* sender)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto found = observersByName_.find(name);
    // Posting a name nobody observed does nothing and creates no list.
    if (found == observersByName_.end()) {
        return;
    }
    // Keep this center alive while handlers run; one of them may drop it.
    const auto self = shared_from_this();
    found->second->notify(sender);
}

size_t NotificationCenter::observerCount() const
{
    size_t count = 0;
    for (const auto& entry : observersByName_) {
        // Lists are never erased here, so every name ever observed contributes its list's current
        // size.
        count += entry.second->size();
    }
    return count;
}

} // namespace vexlin::platform
