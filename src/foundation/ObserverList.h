#pragma once

#include "foundation/MainThread.h"
#include "foundation/ObservationToken.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vexlin {

// The observers of one observable: handlers added with a token that removes
// them again, called in the order they were added.
//
// notify() works on a copy of the list taken when it begins, so a handler
// may add or remove observers (itself included) or drop the observable:
// observers added meanwhile are first called on the next notification. What
// happens to an observer removed meanwhile that has not been called yet is
// the observable's choice, made once at construction. Each handler stays
// alive until its own call returns, even when it ends its observation.
//
// Tokens hold the list weakly: cancelling one after the list is gone does
// nothing. Main thread only.
template <typename... Args> class ObserverList {
public:
    using Handler = std::function<void(Args...)>;

    enum class RemovedDuringNotification {
        // Still called in the notification under way; not in later ones.
        stillCalled,
        // Not called from the moment it is removed.
        skipped,
    };

    explicit ObserverList(RemovedDuringNotification removed = RemovedDuringNotification::stillCalled)
        : removed_(removed)
    {
    }

    ObserverList(const ObserverList&) = delete;
    ObserverList& operator=(const ObserverList&) = delete;

    // The handler is not called now, only by later notifications.
    [[nodiscard]] ObservationTokenPtr add(Handler handler)
    {
        VEXLIN_ASSERT_MAIN_THREAD();
        const uint64_t id = state_->nextId++;
        state_->entries.emplace(id, std::make_shared<Entry>(Entry{std::move(handler), false}));
        return ObservationToken::make([weakState = std::weak_ptr<State>(state_), id] {
            if (const auto state = weakState.lock()) {
                const auto found = state->entries.find(id);
                if (found != state->entries.end()) {
                    found->second->removed = true;
                    state->entries.erase(found);
                }
            }
        });
    }

    void notify(Args... args) const
    {
        VEXLIN_ASSERT_MAIN_THREAD();
        // Held here, not through `this`: a handler may destroy the observable.
        const std::shared_ptr<State> state = state_;
        const RemovedDuringNotification removed = removed_;
        std::vector<std::shared_ptr<Entry>> snapshot;
        snapshot.reserve(state->entries.size());
        for (const auto& entry : state->entries) {
            snapshot.push_back(entry.second);
        }
        for (const auto& entry : snapshot) {
            if (entry->removed && removed == RemovedDuringNotification::skipped) {
                continue;
            }
            entry->handler(args...);
        }
    }

    bool empty() const { return state_->entries.empty(); }
    size_t size() const { return state_->entries.size(); }

private:
    struct Entry {
        Handler handler;
        bool removed;
    };
    struct State {
        std::map<uint64_t, std::shared_ptr<Entry>> entries;
        uint64_t nextId = 0;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
    RemovedDuringNotification removed_;
};

} // namespace vexlin
