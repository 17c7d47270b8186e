/*
 * Tests how a key's look, icon, running mark and spoken label are derived from a mapping cache,
 * which key labels can be drawn, how a snapshot's mappings are reduced to distinct ones in key
 * order, and when the view model tells its observers about a change.
 * `KeyboardHUDKeyPresentation::make` reads a key against a cache that holds the snapshot, the
 * running bundle identifiers and the loaded icons. The view model holds such a cache as
 * `current()`. Its setters, `rebuild`, `rebuildIfChanged` and `refreshIcons` report changes
 * through the callback given to `observe`, until the returned token is cancelled.
 */
#include "HUDTestSupport.h"
#include "hud/KeyboardHUDKeyPresentation.h"
#include "hud/KeyboardHUDViewModel.h"
#include "support/MappingStoreFakes.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Letter keys used by the tests below.
const QChar A(QLatin1Char('A'));
const QChar M(QLatin1Char('M'));
const QChar Q(QLatin1Char('Q'));

// Builds a cache from a snapshot, and optionally the running bundle identifiers and the loaded
// icons. Both default to empty, so a test passes only what its case needs.
KeyboardHUDMappingCache cacheOf(
    KeyboardMappingSnapshot snapshot, RunningBundleIdentifierSet running = {}, KeyboardHUDIcons icons = {})
{
    return {std::move(snapshot), std::move(running), std::move(icons)};
}

// One row of the presentation table: the key, and the state, mapping, running mark and spoken
// label expected for it.
struct PresentationCase {
    const char* name;
    HUDKey key;
    KeyboardHUDKeyVisualState state;
    bool hasMapping;
    bool isRunning;
    const char* spoken;
};

TEST(KeyboardHUDKeyPresentationTest, KeysByTheirBinding)
{
    const AppMapping mail = resolvedMapping(QStringLiteral("Mail"), MappingSource::dock(1));
    const AppMapping notes = resolvedMapping(QStringLiteral("Notes"), MappingSource::dock(2));
    const AppMapping ambiguous = unresolvedMapping(QStringLiteral("Twin"), MappingSource::letter(A),
        ApplicationResolution::ambiguous({applicationUrl(QStringLiteral("/a/Twin.app"))}));
    const AppMapping missing
        = unresolvedMapping(QStringLiteral("Gone"), MappingSource::letter(M), ApplicationResolution::notFound());
    // Resolved to a plain program path rather than an application bundle. The row expects it to be
    // invalid, yet its mapping and name are still kept.
    AppMapping notAnApp = resolvedMapping(QStringLiteral("Tool"), MappingSource::dock(5));
    notAnApp.resolution = ApplicationResolution::resolved(applicationUrl(QStringLiteral("/usr/bin/tool")));
    // A mapping whose bundle identifier is empty.
    AppMapping anonymous = resolvedMapping(QStringLiteral("Anon"), MappingSource::letter(Q));
    anonymous.bundleIdentifier.clear();

    // Position 9 is erased so that one row covers a key with no entry at all. Position 6 stays as
    // `snapshotWith` leaves it, and the rows call that an empty Dock position.
    KeyboardMappingSnapshot snapshot = snapshotWith(
        {
            {1, NumberMappingEntry::mapped(mail)},
            {2, NumberMappingEntry::mapped(notes)},
            {3, NumberMappingEntry::unavailable(NumberMappingProblem::invalidDockEntry(QStringLiteral("bad")))},
            {4, NumberMappingEntry::unavailable(NumberMappingProblem::preferencesUnavailable(QStringLiteral("no")))},
            {5, NumberMappingEntry::mapped(notAnApp)},
        },
        {ambiguous, missing, anonymous});
    snapshot.numberEntries.erase(9);
    // The running set holds an empty string next to Mail and Twin, so Anon's empty identifier
    // would count as running if emptiness matched. Only Mail has an icon, so Notes falls back to a
    // placeholder.
    const KeyboardHUDMappingCache cache
        = cacheOf(snapshot, {QStringLiteral("com.example.Mail"), QStringLiteral("com.example.Twin"), QString()},
            {{mail, solidIcon(Qt::red)}});

    using State = KeyboardHUDKeyVisualState;
    const std::vector<PresentationCase> cases{
        {"icon in memory, running", HUDKey::number(1), State::cachedIcon, true, true, "1, bound to Mail, running"},
        {"icon not loaded yet", HUDKey::number(2), State::placeholder, true, false, "2, bound to Notes"},
        {"invalid Dock entry", HUDKey::number(3), State::invalid, false, false, "3, invalid mapping"},
        {"Dock preferences unavailable", HUDKey::number(4), State::invalid, false, false, "4, invalid mapping"},
        {"resolved to something that is no application", HUDKey::number(5), State::invalid, true, false,
            "5, Tool, invalid mapping"},
        {"empty Dock position", HUDKey::number(6), State::unbound, false, false, "6, unbound"},
        {"no entry for the position", HUDKey::number(9), State::unbound, false, false, "9, unbound"},
        {"ambiguous application that runs", HUDKey::letter(A), State::invalid, true, true,
            "A, Twin, invalid mapping, running"},
        {"application not found", HUDKey::letter(M), State::invalid, true, false, "M, Gone, invalid mapping"},
        {"empty bundle identifier never runs", HUDKey::letter(Q), State::placeholder, true, false, "Q, bound to Anon"},
        {"unmapped letter", HUDKey::letter(QLatin1Char('Z')), State::unbound, false, false, "Z, unbound"},
        {"escape", HUDKey::escape(), State::unbound, false, false, "Esc, unbound"},
        {"other", HUDKey::other(), State::unbound, false, false, "Key, unbound"},
    };
    for (const PresentationCase& test : cases) {
        SCOPED_TRACE(test.name);
        const auto presentation = KeyboardHUDKeyPresentation::make(test.key, cache);
        EXPECT_EQ(presentation.visualState, test.state);
        EXPECT_EQ(presentation.mapping.has_value(), test.hasMapping);
        // An icon comes with the presentation exactly when the state is `cachedIcon`, and never
        // with a placeholder.
        EXPECT_EQ(presentation.icon.has_value(), test.state == State::cachedIcon);
        EXPECT_EQ(presentation.isRunning, test.isRunning);
        EXPECT_EQ(presentation.accessibilityLabel, QString::fromUtf8(test.spoken));
    }
}

TEST(KeyboardHUDKeyPresentationTest, OnlyASingleDigitOrLetterIsDrawn)
{
    EXPECT_EQ(drawableKeyLabel(QStringLiteral("7")), QStringLiteral("7"));
    EXPECT_EQ(drawableKeyLabel(QStringLiteral("W")), QStringLiteral("W"));
    EXPECT_EQ(drawableKeyLabel(QStringLiteral("Ä")), QStringLiteral("Ä"));
    // More than one character, a sign, a word, an empty label, punctuation and a space all give
    // nothing to draw. The accepted "Ä" shows that letters beyond ASCII pass.
    for (const char* label : {"10", "-1", "Esc", "", "%", " "}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(drawableKeyLabel(QString::fromUtf8(label)), std::nullopt);
    }
    // A digit outside 1–9 keeps its spoken label but draws nothing.
    const auto presentation = KeyboardHUDKeyPresentation::make(HUDKey::number(12), KeyboardHUDMappingCache::empty());
    EXPECT_EQ(presentation.label, QStringLiteral("12"));
    EXPECT_EQ(drawableKeyLabel(presentation.label), std::nullopt);
}

TEST(KeyboardHUDViewModelTest, DistinctMappingsInKeyOrder)
{
    const AppMapping dockMail = resolvedMapping(QStringLiteral("Mail"), MappingSource::dock(1));
    const AppMapping letterMail = resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(M));
    const AppMapping letterAtlas = resolvedMapping(QStringLiteral("Atlas"), MappingSource::letter(A));
    KeyboardMappingSnapshot snapshot
        = snapshotWith({{3, NumberMappingEntry::mapped(dockMail)}, {1, NumberMappingEntry::mapped(dockMail)}},
            {letterMail, letterAtlas});
    // A position the HUD never draws is never read.
    snapshot.numberEntries.insert_or_assign(0, NumberMappingEntry::mapped(letterAtlas));

    // Positions 3 and 1 hold the same mapping, so it appears once. Letters come after the digits
    // and are ordered by letter, so Atlas comes before Mail even though Mail was given first. The
    // dock and letter Mail differ in source, and both are kept.
    const auto mappings = distinctMappingsInKeyOrder(snapshot);
    ASSERT_EQ(mappings.size(), 3u);
    EXPECT_EQ(mappings[0], dockMail);
    EXPECT_EQ(mappings[1], letterAtlas);
    EXPECT_EQ(mappings[2], letterMail);
}

// Fixture that records every property the model publishes, in order. The token is kept so that a
// test can end the observation.
class KeyboardHUDViewModelObservation : public ::testing::Test {
protected:
    KeyboardHUDViewModelObservation()
    {
        token = model.observe([this](KeyboardHUDViewModel::Property property) { published.push_back(property); });
    }

    // Starts at the standard size and the system theme, so setting those same values again counts
    // as no change.
    KeyboardHUDViewModel model{HUDSizePreference::standard, HUDThemePreference::system};
    FakeIconProvider icons;
    std::vector<KeyboardHUDViewModel::Property> published;
    MappingObservationTokenPtr token;
};

TEST_F(KeyboardHUDViewModelObservation, StartsEmptyAndPublishesOnlyRealChanges)
{
    // A fresh model has no mappings, so every digit is unbound.
    for (int digit = 1; digit <= 9; ++digit) {
        EXPECT_EQ(KeyboardHUDKeyPresentation::make(HUDKey::number(digit), model.current()).visualState,
            KeyboardHUDKeyVisualState::unbound);
    }
    EXPECT_EQ(model.settingsAccessibilityLabel(), QStringLiteral("Open Vexlin Settings"));

    // Each of these repeats the value the model already has, so none of them publishes.
    model.setHudTheme(HUDThemePreference::system);
    model.setHudSize(HUDSizePreference::standard);
    model.setContentAnimationPhase(KeyboardHUDContentAnimationPhase::visible);
    EXPECT_TRUE(published.empty());

    model.setHudTheme(HUDThemePreference::dark);
    model.setContentAnimationPhase(KeyboardHUDContentAnimationPhase::fadingOut);
    EXPECT_EQ(published,
        (std::vector{KeyboardHUDViewModel::Property::hudTheme, KeyboardHUDViewModel::Property::contentAnimationPhase}));
}

TEST_F(KeyboardHUDViewModelObservation, RebuildAlwaysPublishesRefreshOnlyForNewIcons)
{
    const AppMapping dockMail = resolvedMapping(QStringLiteral("Mail"), MappingSource::dock(1));
    const AppMapping letterMail = resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(M));
    const KeyboardMappingSnapshot snapshot = snapshotWith({{1, NumberMappingEntry::mapped(dockMail)}}, {letterMail});

    // The snapshot is the same both times, yet each rebuild publishes. No icon is loaded yet, so
    // key 1 shows a placeholder.
    model.rebuild(snapshot, {}, icons);
    model.rebuild(snapshot, {}, icons);
    EXPECT_EQ(published.size(), 2u);
    EXPECT_EQ(KeyboardHUDKeyPresentation::make(HUDKey::number(1), model.current()).visualState,
        KeyboardHUDKeyVisualState::placeholder);

    // The provider still has no icon, so refreshing finds nothing new and stays silent.
    model.refreshIcons(icons);
    EXPECT_EQ(published.size(), 2u);

    // The first icon for Mail is new, so exactly one more notification follows.
    icons.store(QStringLiteral("com.example.Mail"), solidIcon(Qt::blue));
    model.refreshIcons(icons);
    EXPECT_EQ(published.size(), 3u);
    // One image, two entries: one per key that reaches the application.
    ASSERT_EQ(model.current().icons.size(), 2u);
    EXPECT_EQ(model.current().icons.at(dockMail).cacheKey(), model.current().icons.at(letterMail).cacheKey());
    EXPECT_EQ(KeyboardHUDKeyPresentation::make(HUDKey::letter(M), model.current()).visualState,
        KeyboardHUDKeyVisualState::cachedIcon);

    // Refreshing with the same image object publishes nothing.
    model.refreshIcons(icons);
    EXPECT_EQ(published.size(), 3u);
    // A new image object for the same application counts as new, even with equal pixels.
    icons.store(QStringLiteral("com.example.Mail"), solidIcon(Qt::blue));
    model.refreshIcons(icons);
    EXPECT_EQ(published.size(), 4u);
}

TEST_F(KeyboardHUDViewModelObservation, RebuildIfChangedPublishesOnlyWhatDiffers)
{
    const AppMapping dockMail = resolvedMapping(QStringLiteral("Mail"), MappingSource::dock(1));
    const AppMapping letterNotes = resolvedMapping(QStringLiteral("Notes"), MappingSource::letter(M));
    // The base snapshot has revision 1, so the revision row differs only in its revision number.
    const KeyboardMappingSnapshot base = snapshotWith({{1, NumberMappingEntry::mapped(dockMail)}}, {}, 1);
    const RunningBundleIdentifierSet none;
    // Each row gives what `rebuildIfChanged` receives and a change to make to the provider first,
    // and says whether one notification must follow.
    const struct {
        const char* name;
        KeyboardMappingSnapshot snapshot;
        RunningBundleIdentifierSet running;
        std::function<void(FakeIconProvider&)> icons;
        bool publishes;
    } cases[] = {
        {"nothing changed", base, none, [](FakeIconProvider&) {}, false},
        {"another mapping", snapshotWith({{1, NumberMappingEntry::mapped(dockMail)}}, {letterNotes}, 1), none,
            [](FakeIconProvider&) {}, true},
        {"a new revision", snapshotWith({{1, NumberMappingEntry::mapped(dockMail)}}, {}, 2), none,
            [](FakeIconProvider&) {}, true},
        {"an application started", base, {QStringLiteral("com.example.Mail")}, [](FakeIconProvider&) {}, true},
        {"an icon arrived", base, none,
            [](FakeIconProvider& provider) { provider.store(QStringLiteral("com.example.Mail"), solidIcon(Qt::blue)); },
            true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeIconProvider provider;
        // Each row starts from a rebuild of the base with an empty provider, and then forgets that
        // rebuild's notification. Only what `rebuildIfChanged` publishes is counted.
        model.rebuild(base, none, provider);
        published.clear();
        testCase.icons(provider);
        model.rebuildIfChanged(testCase.snapshot, testCase.running, provider);
        EXPECT_EQ(published.size(), testCase.publishes ? 1u : 0u);
        // Whether it publishes or not, the model ends up holding exactly the snapshot and running
        // set it was given. It holds one icon entry if the provider had Mail's icon, and none
        // otherwise.
        EXPECT_EQ(model.current().snapshot, testCase.snapshot);
        EXPECT_EQ(model.current().runningBundleIdentifiers, testCase.running);
        EXPECT_EQ(model.current().icons.size(), provider.icon(dockMail) ? 1u : 0u);
    }
}

TEST_F(KeyboardHUDViewModelObservation, AnEndedObservationHearsNothing)
{
    // After cancelling, a real size change reaches no observer.
    token->cancel();
    model.setHudSize(HUDSizePreference::large);
    EXPECT_TRUE(published.empty());
}

} // namespace
