/*
 * Tests ObserverList, which on notify calls its handlers in the order they were added and hands
 * back an ObservationToken for each; ending that token, by cancel or by releasing it, removes the
 * handler and frees what it captured. A list is built with a RemovedDuringNotification choice that
 * decides whether observers removed during a notification are still called in that same pass.
 * Observers added during a notification first hear the next one. The tests also cover a token
 * outliving its list, a handler ending its own observation, and a handler destroying the list
 * while it notifies.
 */
#include "foundation/ObserverList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vexlin;

using Removed = ObserverList<int>::RemovedDuringNotification;

TEST(ObserverList, CallsItsObserversInOrderUntilTheirTokensEnd)
{
    ObserverList<int> list;
    std::vector<std::string> calls;
    auto first = list.add([&](int value) { calls.push_back("first " + std::to_string(value)); });
    auto second = list.add([&](int value) { calls.push_back("second " + std::to_string(value)); });
    auto third = list.add([&](int value) { calls.push_back("third " + std::to_string(value)); });
    EXPECT_TRUE(calls.empty()) << "no call when added";

    list.notify(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 1", "second 1", "third 1"}));

    calls.clear();
    second->cancel();
    // Releasing the last holder ends the observation just as cancel does.
    third.reset();
    list.notify(2);
    EXPECT_EQ(calls, std::vector<std::string>{"first 2"}) << "cancelled and released tokens both end the observation";
    EXPECT_EQ(list.size(), 1u);
}

TEST(ObserverList, ReleasesWhatAHandlerCapturesWhenItsTokenEnds)
{
    ObserverList<> list;
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = captured;
    auto token = list.add([captured] { ++*captured; });
    // From here only the handler's copy keeps the int alive.
    captured.reset();
    EXPECT_FALSE(watch.expired());
    token->cancel();
    // Cancelling frees the stored handler at once, not at the next notify.
    EXPECT_TRUE(watch.expired());
}

TEST(ObserverList, ATokenOutlivingItsListEndsQuietly)
{
    ObservationTokenPtr token;
    {
        ObserverList<> list;
        token = list.add([] {});
    }
    // The list is already destroyed; cancelling afterwards must do nothing harmful.
    token->cancel();
    EXPECT_TRUE(token->isCancelled());
}

// During a notification one observer removes itself and a later one and adds
// a new one. The list never breaks; what the later one sees depends on the
// list's choice.
TEST(ObserverList, ChangesDuringANotificationTakeEffectAsChosen)
{
    struct Case {
        const char* name;
        Removed removed;
        std::vector<std::string> firstNotification;
    };
    const std::vector<Case> cases = {
        {"removed observers are still called", Removed::stillCalled, {"changer", "removed"}},
        {"removed observers are skipped", Removed::skipped, {"changer"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The choice is fixed when the list is built and applies to every notification.
        ObserverList<int> list(test.removed);
        std::vector<std::string> calls;
        ObservationTokenPtr changer;
        ObservationTokenPtr removed;
        ObservationTokenPtr added;
        changer = list.add([&](int) {
            calls.push_back("changer");
            endObservation(changer);
            endObservation(removed);
            // Added during the pass, the new observer is called in neither case until the next
            // notify.
            added = list.add([&](int) { calls.push_back("added"); });
        });
        removed = list.add([&](int) { calls.push_back("removed"); });

        list.notify(1);
        EXPECT_EQ(calls, test.firstNotification);

        calls.clear();
        list.notify(2);
        EXPECT_EQ(calls, std::vector<std::string>{"added"}) << "the changes hold from the next notification on";
    }
}

TEST(ObserverList, AHandlerThatEndsItsOwnObservationKeepsItsCaptureUntilItReturns)
{
    ObserverList<> list;
    ObservationTokenPtr token;
    auto text = std::make_shared<std::string>("still here");
    std::string seen;
    token = list.add([&token, text, &seen] {
        endObservation(token);
        seen = *text; // the handler's own capture, read after its token ended
    });
    text.reset();
    list.notify();
    EXPECT_EQ(seen, "still here");
    // The handler that ended its own observation is gone once notify returns.
    EXPECT_TRUE(list.empty());
}

TEST(ObserverList, AHandlerMayDestroyTheObservable)
{
    auto list = std::make_unique<ObserverList<>>();
    int later = 0;
    // Resets the unique_ptr from inside notify, destroying the list while it is still calling its
    // observers.
    auto destroyer = list->add([&] { list.reset(); });
    auto survivor = list->add([&] { ++later; });
    list->notify();
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(later, 1) << "observers after the one that destroyed the list are still told";
    // Ends the remaining token after its list is gone.
    survivor->cancel();
}
