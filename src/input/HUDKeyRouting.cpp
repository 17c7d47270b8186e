/*
 * Builds the routing table from a mapping snapshot and turns HUD keys into a decision of forward
 * or consume plus an action. makeHUDRoutingTable fills all nine digit slots and one entry per
 * letter mapping. visibleHUDDecision and hiddenHUDDecision then look keys up in that table. Both
 * send letters through letterDecision, and the hidden path differs only by keeping execute
 * outcomes and possibly swapping in a hide action.
 */
#include "input/HUDKeyRouting.h"

#include "switching/AppHiding.h"

namespace vexlin {

const HUDKeyboardEventDecision& HUDKeyboardEventDecision::passThrough()
{
    // The function-local static is built on first call and returned by reference, so callers that
    // change a decision work on their own copy.
    static const HUDKeyboardEventDecision decision{HUDKeyboardEventDisposition::forward, HUDKeyboardAction::none()};
    return decision;
}

const HUDNumericRoutingEntry* HUDKeyRoutingTable::number(int digit) const
{
    // The range check keeps digit - 1 within indexes 0–8; digit 0 or 10 yields null and the key
    // passes through.
    if (digit < 1 || digit > 9 || !numbers[digit - 1]) {
        return nullptr;
    }
    return &*numbers[digit - 1];
}

namespace {

// Checks run in order: missing position, then the entry's own problem, then the resolution problem
// of its mapping. A position absent from the snapshot is reported like an empty Dock position.
HUDNumericRoutingEntry numericRoute(const NumberMappingEntry* entry)
{
    if (entry == nullptr) {
        return HUDNumericRoutingEntry::problem(
            HUDNumericMappingProblem::unavailable(NumberMappingProblem::emptyDockPosition()));
    }
    if (const NumberMappingProblem* problem = entry->problem()) {
        return HUDNumericRoutingEntry::problem(HUDNumericMappingProblem::unavailable(*problem));
    }
    // An entry without a problem is read as carrying a mapping.
    const AppMapping& mapping = *entry->mapping();
    if (std::optional<ApplicationResolutionProblem> problem = mapping.resolution.problem()) {
        return HUDNumericRoutingEntry::problem(HUDNumericMappingProblem::unresolved(std::move(*problem)));
    }
    return HUDNumericRoutingEntry::available(mapping);
}

HUDKeyboardEventDecision consume(HUDKeyboardAction action)
{
    return {HUDKeyboardEventDisposition::consume, std::move(action)};
}

} // namespace

HUDKeyRoutingTable makeHUDRoutingTable(const KeyboardMappingSnapshot& snapshot)
{
    HUDKeyRoutingTable table;
    // Every position 1–9 gets a route, so table.number returns null only for out-of-range digits.
    // For example, position 4 missing from numberEntries becomes
    // problem(unavailable(emptyDockPosition)).
    for (int position = 1; position <= 9; ++position) {
        const auto entry = snapshot.numberEntries.find(position);
        table.numbers[position - 1] = numericRoute(entry == snapshot.numberEntries.end() ? nullptr : &entry->second);
    }
    for (const auto& [letter, mapping] : snapshot.letterMappings) {
        if (std::optional<ApplicationResolutionProblem> problem = mapping.resolution.problem()) {
            // An unresolved letter keeps its mapping alongside the problem.
            table.letters.emplace(letter, HUDLetterRoutingEntry::unresolved(mapping, std::move(*problem)));
        } else {
            table.letters.emplace(letter, HUDLetterRoutingEntry::available(mapping));
        }
    }
    return table;
}

HUDKeyboardEventDecision letterDecision(QChar letter, const HUDLetterRoutes& letters)
{
    const auto entry = letters.find(letter);
    if (entry == letters.end()) {
        return HUDKeyboardEventDecision::passThrough();
    }
    // An unresolved letter is still swallowed, but it opens the editor instead of switching.
    if (const ApplicationResolutionProblem* problem = entry->second.problem()) {
        return consume(HUDKeyboardAction::openLetterEditor(letter, *problem));
    }
    return consume(HUDKeyboardAction::execute(entry->second.mapping(), HUDKey::letter(letter)));
}

HUDKeyboardEventDecision visibleHUDDecision(const HUDKey& key, const HUDKeyRoutingTable& table)
{
    switch (key.kind()) {
    case HUDKey::Kind::number: {
        const HUDNumericRoutingEntry* entry = table.number(key.digit());
        if (entry == nullptr) {
            return HUDKeyboardEventDecision::passThrough();
        }
        if (const AppMapping* mapping = entry->mapping()) {
            return consume(HUDKeyboardAction::execute(*mapping, key));
        }
        // With no mapping the entry holds a problem, so the press opens that digit's info rather
        // than passing through.
        return consume(HUDKeyboardAction::openNumericInfo(key.digit(), *entry->problemValue()));
    }
    case HUDKey::Kind::letter:
        return letterDecision(key.letterValue(), table.letters);
    case HUDKey::Kind::escape:
        return consume(HUDKeyboardAction::dismiss());
    case HUDKey::Kind::other:
        break;
    }
    return HUDKeyboardEventDecision::passThrough();
}

HUDKeyboardEventDecision hiddenHUDDecision(
    const HUDKey& key, const HUDKeyRoutingTable& table, const HUDHideRuleInputs& hideRule)
{
    if (!key.isLetter()) {
        return HUDKeyboardEventDecision::passThrough();
    }
    // Only an execute outcome is kept. A letter that would open the editor is forwarded like an
    // unknown one, so the hidden path never opens the editor.
    HUDKeyboardEventDecision decision = letterDecision(key.letterValue(), table.letters);
    const auto* execute = decision.action.as<HUDKeyboardAction::Execute>();
    if (execute == nullptr) {
        return HUDKeyboardEventDecision::passThrough();
    }
    // The preference and frontmost callbacks run only here, once a switch is certain. The
    // disposition stays consume and only the action changes.
    if (shortcutHidesFrontmostApplication(
            execute->mapping, hideRule.hidesFrontmostApplication(), hideRule.frontmostBundleIdentifier)) {
        // The new action is built from execute->mapping before the assignment replaces the variant
        // that execute points into.
        decision.action = HUDKeyboardAction::hideApplication(execute->mapping);
    }
    return decision;
}

} // namespace vexlin
