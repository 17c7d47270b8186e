/*
 * Tests SettingsNavigationModel. They check that raw strings map to destinations and titles, and
 * they cover the pending General shortcut-focus request. That request is dropped whenever a
 * destination other than General is selected, triggers a notification only on a real change, and
 * can be consumed only with an exact id and generation match plus the validator's approval. A
 * final test checks that an observer may end observations while a notification is under way.
 */
#include "settings/SettingsNavigation.h"

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

// The UUIDs differ only in their first field, so two requests share an id exactly when their
// integers match, and the generation is compared separately.
ShortcutFocusRequest request(int id, uint64_t generation)
{
    return {QUuid(static_cast<uint>(id), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), generation};
}

struct NavigationFixture {
    NavigationFixture()
    {
        observation = model.observe([this] { ++changes; });
    }

    SettingsNavigationModel model;
    ObservationTokenPtr observation;
    int changes = 0;
};

TEST(SettingsNavigation, DestinationsByRawValue)
{
    EXPECT_EQ(settingsDestination(QStringLiteral("general")), SettingsDestination::general);
    EXPECT_EQ(settingsDestination(QStringLiteral("usage")), SettingsDestination::usage);
    // Matching is exact: a different case, trailing whitespace, an empty string and unknown names
    // are all rejected.
    for (const char* other : {"General", "", "usage ", "advanced"}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(settingsDestination(QString::fromLatin1(other)));
    }
    EXPECT_EQ(settingsDestinationTitle(SettingsDestination::general), QStringLiteral("General"));
    EXPECT_EQ(settingsDestinationTitle(SettingsDestination::usage), QStringLiteral("Usage"));
}

TEST(SettingsNavigation, LeavingGeneralDropsThePendingRequest)
{
    NavigationFixture f;
    f.model.setGeneralShortcutFocusRequest(request(1, 1));
    EXPECT_EQ(f.changes, 1);
    // Moving to usage drops the request, and the two changes together produce one notification,
    // which brings the count to 2.
    f.model.setSelection(SettingsDestination::usage);
    EXPECT_FALSE(f.model.generalShortcutFocusRequest());
    EXPECT_EQ(f.changes, 2);
    f.model.setSelection(SettingsDestination::usage);
    EXPECT_EQ(f.changes, 2) << "nothing changed, nobody is told";
    f.model.setGeneralShortcutFocusRequest(request(2, 1));
    // The selection stays on usage, yet the request stored in the meantime is still dropped.
    f.model.setSelection(SettingsDestination::usage);
    EXPECT_FALSE(f.model.generalShortcutFocusRequest()) << "even when the selection stays";
    f.model.setSelection(SettingsDestination::general);
    f.model.setGeneralShortcutFocusRequest(request(3, 1));
    f.model.setSelection(SettingsDestination::general);
    EXPECT_TRUE(f.model.generalShortcutFocusRequest()) << "General keeps it";
}

TEST(SettingsNavigation, StoringTheSameRequestTellsNobody)
{
    NavigationFixture f;
    f.model.setGeneralShortcutFocusRequest(request(1, 4));
    f.model.setGeneralShortcutFocusRequest(request(1, 4));
    EXPECT_EQ(f.changes, 1);
    f.model.setGeneralShortcutFocusRequest(request(2, 4));
    // The calls notify for (1,4), (2,4), (2,5) and nullopt, giving 4 in all. The repeated (1,4)
    // does not count, and a new generation alone is enough to count.
    f.model.setGeneralShortcutFocusRequest(request(2, 5));
    f.model.setGeneralShortcutFocusRequest(std::nullopt);
    EXPECT_EQ(f.changes, 4);
}

TEST(SettingsNavigation, ConsumingNeedsThePendingRequestAndTheValidator)
{
    NavigationFixture f;
    EXPECT_FALSE(f.model.consumeGeneralShortcutFocusRequest(request(1, 1))) << "nothing pending";
    f.model.setGeneralShortcutFocusRequest(request(1, 1));
    // With no validator installed, consuming is refused and the pending request stays.
    EXPECT_FALSE(f.model.consumeGeneralShortcutFocusRequest(request(1, 1))) << "the default validator refuses";
    EXPECT_TRUE(f.model.generalShortcutFocusRequest());

    bool current = true;
    f.model.setGeneralShortcutFocusRequestValidator([&current](const ShortcutFocusRequest&) { return current; });
    // The validator approves, yet a different id or generation still fails to match.
    EXPECT_FALSE(f.model.consumeGeneralShortcutFocusRequest(request(2, 1))) << "another id";
    EXPECT_FALSE(f.model.consumeGeneralShortcutFocusRequest(request(1, 2))) << "another generation";
    current = false;
    // A refusing validator leaves the request in place, unchanged.
    EXPECT_FALSE(f.model.consumeGeneralShortcutFocusRequest(request(1, 1)));
    EXPECT_EQ(f.model.generalShortcutFocusRequest(), request(1, 1));
    current = true;
    EXPECT_TRUE(f.model.consumeGeneralShortcutFocusRequest(request(1, 1)));
    EXPECT_FALSE(f.model.generalShortcutFocusRequest());
    // A successful consume clears the request, so a repeat finds nothing pending.
    EXPECT_FALSE(f.model.consumeGeneralShortcutFocusRequest(request(1, 1))) << "only once";
}

} // namespace

namespace {

TEST(SettingsNavigation, AnObserverMayEndObservationsWhileBeingTold)
{
    SettingsNavigationModel model;
    ObservationTokenPtr first;
    ObservationTokenPtr second;
    int firstCalls = 0;
    int secondCalls = 0;
    // The first observer ends both tokens during the first notification. The second observer is
    // still called in that same notification, and after that neither is called again.
    first = model.observe([&] {
        ++firstCalls;
        endObservation(first);
        endObservation(second);
    });
    second = model.observe([&] { ++secondCalls; });
    model.setSelection(SettingsDestination::usage);
    model.setSelection(SettingsDestination::general);
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 1) << "told once, in the notification under way, then no more";
}

} // namespace
