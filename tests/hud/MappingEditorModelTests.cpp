/*
 * Checks MappingEditorModel on its own, with no view, by calling its setters and reading back the
 * text it derives. Content is either a letter state (unbound, bound, invalid or ambiguous) or a
 * digit with an optional dock entry. The tests check that the heading, action title and dock-slot
 * description follow from the content, the save state and the activation modifier. They also check
 * which property changes reach observers. A fresh model starts on an unbound A with the option
 * modifier and an idle save state.
 */
#include "HUDTestSupport.h"
#include "hud/MappingEditorModel.h"
#include "support/MappingStoreFakes.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

using Property = MappingEditorModel::Property;

// The letter the default model shows; every letter case here reuses it, so headings read "…+A".
const QChar A(QLatin1Char('A'));

TEST(MappingEditorModelTest, ANewModelShowsAnUnboundAIdleWithTheOptionModifierAndButtonsThatDoNothing)
{
    MappingEditorModel model;
    EXPECT_EQ(model.content(), MappingEditorContent::letter(MappingEditorLetterState::unbound(A)));
    EXPECT_EQ(model.saveState(), MappingEditorSaveState::idle());
    EXPECT_FALSE(model.icon().has_value());
    EXPECT_EQ(model.heading(), QStringLiteral("Alt+A"));
    EXPECT_EQ(model.actionTitle(), QStringLiteral("Select Application…"));
    // A fresh model's actions must be callable and do nothing; the test passes as long as these
    // two calls return.
    model.selectApplication();
    model.remove();
}

TEST(MappingEditorModelTest, ObserversHearOnlyOfValuesThatDiffer)
{
    MappingEditorModel model;
    std::vector<Property> heard;
    // Bound to a name so the token lives to the end of the test instead of being dropped at once.
    const auto token = model.observe([&](Property property) { heard.push_back(property); });
    const AppMapping safari = resolvedMapping(QStringLiteral("Safari"), MappingSource::letter(A));

    // Round one changes each of the four properties once; round two repeats identical values and
    // must add nothing, so the expected list opens with exactly one of each.
    for (int round = 0; round < 2; ++round) {
        model.setContent(MappingEditorContent::letter(MappingEditorLetterState::bound(A, safari)));
        model.setSaveState(MappingEditorSaveState::error(QStringLiteral("No.")));
        model.setIcon(solidIcon(Qt::red));
        model.setActivationModifier(ActivationModifierPreference::control);
    }
    // An equal image is an equal icon, even when it is another object.
    model.setIcon(solidIcon(Qt::red));
    // Trace: after both rounds the list holds content, saveState, icon and activationModifier; the
    // equal red icon adds nothing, green adds icon, and "No!" differs from "No." so it adds
    // saveState, giving six entries.
    model.setIcon(solidIcon(Qt::green));
    model.setSaveState(MappingEditorSaveState::error(QStringLiteral("No!")));

    EXPECT_EQ(heard,
        (std::vector{Property::content, Property::saveState, Property::icon, Property::activationModifier,
            Property::icon, Property::saveState}));
}

// A digit has no title at all, which is why the expected title is optional; any letter state that
// carries a mapping, even an invalid or ambiguous one, shows the same "Replace…".
TEST(MappingEditorModelTest, TheButtonTitleDependsOnlyOnWhetherALetterHasAMapping)
{
    const AppMapping mapping = resolvedMapping(QStringLiteral("Mail"), MappingSource::letter(A));
    struct Case {
        const char* name;
        MappingEditorContent content;
        std::optional<QString> title;
    };
    const QString replace = QStringLiteral("Replace…");
    const Case cases[] = {
        {"digit", MappingEditorContent::number(2, NumberMappingEntry::mapped(mapping)), std::nullopt},
        {"unbound", MappingEditorContent::letter(MappingEditorLetterState::unbound(A)),
            QStringLiteral("Select Application…")},
        {"bound", MappingEditorContent::letter(MappingEditorLetterState::bound(A, mapping)), replace},
        {"invalid", MappingEditorContent::letter(MappingEditorLetterState::invalid(A, mapping)), replace},
        {"ambiguous", MappingEditorContent::letter(MappingEditorLetterState::ambiguous(A, mapping, {})), replace},
    };
    // One model serves every row, so each setContent replaces the previous row's content and the
    // title depends only on the current row.
    MappingEditorModel model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setContent(c.content);
        EXPECT_EQ(model.actionTitle(), c.title);
    }
}

TEST(MappingEditorModelTest, ADigitsDescriptionSaysWhatItsDockPositionHolds)
{
    const FileUrl first = applicationUrl(QStringLiteral("/Applications/Editor.app"));
    const FileUrl second = applicationUrl(QStringLiteral("/Users/me/Applications/Editor.app"));
    // Wraps a resolution in an unresolved "Editor" mapping whose source is the given Dock
    // position, so each row varies only the resolution.
    const auto dock = [](int position, ApplicationResolution resolution) {
        return NumberMappingEntry::mapped(
            unresolvedMapping(QStringLiteral("Editor"), MappingSource::dock(position), std::move(resolution)));
    };
    // Every expected text starts with this line with %1 filled by the row's position, e.g. 4 gives
    // "…Dock position 4.\n", followed by one line about what the slot holds.
    const QString source = QStringLiteral("Automatically mapped from Dock position %1.\n");
    struct Case {
        const char* name;
        int position;
        std::optional<NumberMappingEntry> entry;
        QString expected;
    };
    // "no entry" and "empty position" expect the same second line; the ambiguous row lists its
    // candidates in the order given, comma-separated, ending with a full stop.
    const Case cases[] = {
        {"no entry", 3, std::nullopt,
            source.arg(3) + QStringLiteral("No application is available in this Dock position.")},
        {"empty position", 7, NumberMappingEntry::unavailable(NumberMappingProblem::emptyDockPosition()),
            source.arg(7) + QStringLiteral("No application is available in this Dock position.")},
        {"Dock not read yet", 1,
            NumberMappingEntry::unavailable(
                NumberMappingProblem::preferencesUnavailable(QStringLiteral("Dock mappings have not loaded yet."))),
            source.arg(1) + QStringLiteral("Dock mappings have not loaded yet.")},
        {"resolved", 2, dock(2, ApplicationResolution::resolved(first)),
            source.arg(2) + QStringLiteral("Editor\n/Applications/Editor.app")},
        {"two copies", 4, dock(4, ApplicationResolution::ambiguous({first, second})),
            source.arg(4)
                + QStringLiteral("Multiple installed copies match this Dock item. Remove, uninstall, or move unwanted "
                                 "duplicate copies off this computer so only the intended installed copy remains, then "
                                 "reopen Vexlin. Candidates: /Applications/Editor.app, "
                                 "/Users/me/Applications/Editor.app.")},
        {"gone", 5, dock(5, ApplicationResolution::notFound()),
            source.arg(5)
                + QStringLiteral("The pinned application could not be found. Correct or remove its entry in the "
                                 "persistent-apps array of the Dock file to refresh this mapping.")},
    };
    MappingEditorModel model;
    // Checked before any digit is set: the default letter content yields no description.
    EXPECT_FALSE(model.dockSlotDescription().has_value()) << "letters have none";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setContent(MappingEditorContent::number(c.position, c.entry));
        EXPECT_EQ(model.dockSlotDescription(), c.expected);
    }
}

// The modifier survives a change of content and the key survives a change of modifier: Ctrl stays
// when A becomes 3, and 3 stays when Ctrl becomes Alt.
TEST(MappingEditorModelTest, HeadingsNameTheModifierAndTheKey)
{
    MappingEditorModel model;
    model.setActivationModifier(ActivationModifierPreference::control);
    EXPECT_EQ(model.heading(), QStringLiteral("Ctrl+A"));
    model.setContent(MappingEditorContent::number(3, std::nullopt));
    EXPECT_EQ(model.heading(), QStringLiteral("Ctrl+3"));
    model.setActivationModifier(ActivationModifierPreference::option);
    EXPECT_EQ(model.heading(), QStringLiteral("Alt+3"));
}

} // namespace
