/*
 * Tests how a keyboard mapping snapshot becomes a HUD key routing table, and how a key press is
 * decided against that table. routingSnapshot gives each kind of Dock and letter entry once.
 * makeHUDRoutingTable turns these into numeric entries and letter entries. visibleHUDDecision and
 * hiddenHUDDecision then map a key either to a consumed action or to pass-through. The hidden
 * decision also takes a hide rule: a preference callable and a frontmost-application callable.
 */
#include "input/HUDKeyRouting.h"

#include "support/InputFakes.h"

#include "InputTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::testing::ambiguousResolution;
using vexlin::testing::resolvedMapping;
using vexlin::testing::SnapshotBuilder;

namespace {

// kMail is also what the hide rule's frontmost callable returns, so letter M is the frontmost
// application's letter in the decision cases.
const QString kNotes = QStringLiteral("com.example.Notes");
const QString kMail = QStringLiteral("com.example.Mail");
const QString kShell = QStringLiteral("com.example.Shell");

// Dock 1 mapped, 2 unresolved, 3 an unreadable entry, 4 missing; S resolved,
// A ambiguous, M resolved (to the frontmost application in the hide rows).
KeyboardMappingSnapshot routingSnapshot()
{
    // Dock 2 carries a mapping whose application resolution is notFound, so the table lists it as
    // an unresolved problem, not as an available route.
    return SnapshotBuilder()
        .dock(1, kNotes)
        .dockEntry(2,
            NumberMappingEntry::mapped(
                vexlin::testing::appMapping(MappingSource::dock(2), kShell, ApplicationResolution::notFound())))
        .dockEntry(
            3, NumberMappingEntry::unavailable(NumberMappingProblem::invalidDockEntry(QStringLiteral("bad tile"))))
        .letter(u'S', kShell)
        .letter(u'A', QStringLiteral("com.example.Twice"), ambiguousResolution())
        .letter(u'M', kMail);
}

// Wraps an action in the consume disposition, the form every handled key takes in these
// expectations.
HUDKeyboardEventDecision consume(HUDKeyboardAction action)
{
    return {HUDKeyboardEventDisposition::consume, std::move(action)};
}

const HUDKeyboardEventDecision kPass = HUDKeyboardEventDecision::passThrough();

} // namespace

// Dock positions 1 to 9 each get an entry, the missing position 4 included, which becomes an
// emptyDockPosition problem; 0 has none. Letters count 3 because the ambiguous A is kept beside S
// and M, while unmapped letters get no entry.
TEST(HUDRoutingTable, EveryDigitHasARouteAndEveryLetterMappingOne)
{
    const HUDKeyRoutingTable table = makeHUDRoutingTable(routingSnapshot());
    ASSERT_NE(table.number(1), nullptr);
    EXPECT_EQ(*table.number(1), HUDNumericRoutingEntry::available(resolvedMapping(MappingSource::dock(1), kNotes)));
    EXPECT_EQ(*table.number(2),
        HUDNumericRoutingEntry::problem(
            HUDNumericMappingProblem::unresolved(ApplicationResolutionProblem::notFound())));
    EXPECT_EQ(*table.number(4),
        HUDNumericRoutingEntry::problem(
            HUDNumericMappingProblem::unavailable(NumberMappingProblem::emptyDockPosition())));
    for (int digit = 1; digit <= 9; ++digit) {
        EXPECT_NE(table.number(digit), nullptr) << digit;
    }
    EXPECT_EQ(table.number(0), nullptr);
    EXPECT_EQ(table.letters.size(), 3u);
}

// A visible HUD handles digits, escape and every mapped letter, and a problem opens an explanation
// or the letter editor. A hidden HUD acts only on resolved letters and passes everything else,
// digits and escape included.
TEST(HUDRouting, DecisionsByVisibilityKeyAndMappingState)
{
    const HUDKeyRoutingTable table = makeHUDRoutingTable(routingSnapshot());
    const AppMapping notes = resolvedMapping(MappingSource::dock(1), kNotes);
    const AppMapping shell = resolvedMapping(MappingSource::letter(u'S'), kShell);
    const AppMapping mail = resolvedMapping(MappingSource::letter(u'M'), kMail);

    struct Case {
        const char* name;
        bool hudVisible;
        HUDKey key;
        bool hidesFrontmost;
        HUDKeyboardEventDecision expected;
    };
    const Case cases[] = {
        {"visible: mapped digit switches", true, HUDKey::number(1), false,
            consume(HUDKeyboardAction::execute(notes, HUDKey::number(1)))},
        {"visible: unresolved digit explains", true, HUDKey::number(2), false,
            consume(HUDKeyboardAction::openNumericInfo(
                2, HUDNumericMappingProblem::unresolved(ApplicationResolutionProblem::notFound())))},
        {"visible: unreadable Dock entry explains", true, HUDKey::number(3), false,
            consume(HUDKeyboardAction::openNumericInfo(3,
                HUDNumericMappingProblem::unavailable(
                    NumberMappingProblem::invalidDockEntry(QStringLiteral("bad tile")))))},
        {"visible: empty Dock position explains", true, HUDKey::number(4), false,
            consume(HUDKeyboardAction::openNumericInfo(
                4, HUDNumericMappingProblem::unavailable(NumberMappingProblem::emptyDockPosition())))},
        {"visible: resolved letter switches", true, HUDKey::letter(u'S'), false,
            consume(HUDKeyboardAction::execute(shell, HUDKey::letter(u'S')))},
        {"visible: ambiguous letter opens the editor", true, HUDKey::letter(u'A'), false,
            consume(HUDKeyboardAction::openLetterEditor(u'A', *ambiguousResolution().problem()))},
        {"visible: unmapped letter passes", true, HUDKey::letter(u'Q'), false, kPass},
        {"visible: escape dismisses", true, HUDKey::escape(), false, consume(HUDKeyboardAction::dismiss())},
        {"visible: other passes", true, HUDKey::other(), false, kPass},
        {"visible: frontmost letter still switches", true, HUDKey::letter(u'M'), true,
            consume(HUDKeyboardAction::execute(mail, HUDKey::letter(u'M')))},
        {"hidden: resolved letter switches", false, HUDKey::letter(u'S'), false,
            consume(HUDKeyboardAction::execute(shell, HUDKey::letter(u'S')))},
        {"hidden: ambiguous letter is typed", false, HUDKey::letter(u'A'), false, kPass},
        {"hidden: unmapped letter is typed", false, HUDKey::letter(u'Q'), false, kPass},
        {"hidden: digits belong to the hot keys", false, HUDKey::number(1), false, kPass},
        {"hidden: escape passes", false, HUDKey::escape(), false, kPass},
        {"hidden: frontmost letter hides with the preference", false, HUDKey::letter(u'M'), true,
            consume(HUDKeyboardAction::hideApplication(mail))},
        {"hidden: frontmost letter switches without it", false, HUDKey::letter(u'M'), false,
            consume(HUDKeyboardAction::execute(mail, HUDKey::letter(u'M')))},
        {"hidden: another letter switches with it", false, HUDKey::letter(u'S'), true,
            consume(HUDKeyboardAction::execute(shell, HUDKey::letter(u'S')))},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // The frontmost callable always answers kMail, so for letter M the preference alone picks
        // between hiding and switching; for S the preference makes no difference.
        const HUDHideRuleInputs hideRule{
            [&] { return row.hidesFrontmost; }, [] { return std::optional<QString>(kMail); }};
        // Only the hidden decision takes the hide rule; the visible one ignores frontmost state.
        const HUDKeyboardEventDecision decision
            = row.hudVisible ? visibleHUDDecision(row.key, table) : hiddenHUDDecision(row.key, table, hideRule);
        EXPECT_EQ(decision, row.expected);
    }
}

// Hiding needs an exact identifier match. With no frontmost application, or with
// "com.example.mail" against "com.example.Mail", the letter switches instead, so the comparison is
// case-sensitive.
TEST(HUDRouting, HiddenHideRuleNeedsAFrontmostApplicationWithTheSameIdentifier)
{
    const HUDKeyRoutingTable table = makeHUDRoutingTable(routingSnapshot());
    const AppMapping mail = resolvedMapping(MappingSource::letter(u'M'), kMail);
    int frontmostReads = 0;
    // Captures frontmost by value and the counter by reference, so frontmostReads counts every
    // time the decision asks which application is frontmost.
    const auto decide = [&](std::optional<QString> frontmost, bool hides) {
        return hiddenHUDDecision(HUDKey::letter(u'M'), table,
            {[hides] { return hides; },
                [&, frontmost] {
                    ++frontmostReads;
                    return frontmost;
                }});
    };
    EXPECT_EQ(decide(std::nullopt, true), consume(HUDKeyboardAction::execute(mail, HUDKey::letter(u'M'))));
    EXPECT_EQ(decide(QStringLiteral("com.example.mail"), true),
        consume(HUDKeyboardAction::execute(mail, HUDKey::letter(u'M'))));
    EXPECT_EQ(frontmostReads, 2);
    // The frontmost application is not even asked when the preference is off.
    decide(kMail, false);
    EXPECT_EQ(frontmostReads, 2);
}
