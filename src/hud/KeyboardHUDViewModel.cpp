/*
 * Holds the HUD's state and tells observers of each change. Setters store a value and then call
 * publish with the property they touched: the size, theme and phase setters skip equal values,
 * while setCurrent always publishes. The rebuild family builds a new mapping cache from a
 * snapshot, a running set and icons gathered by iconsFor, which walks distinctMappingsInKeyOrder;
 * rebuildIfChanged and refreshIcons first compare with sameIcons and publish only on a difference.
 * Observers sit in a shared map keyed by rising ids, and each caller's token holds only a weak
 * reference to that map, so ending a token after the model is gone does nothing.
 */
#include "hud/KeyboardHUDViewModel.h"

#include "foundation/MainThread.h"
#include "hud/KeyboardHUDLayout.h"

#include <unordered_set>

namespace vexlin {

const KeyboardHUDMappingCache& KeyboardHUDMappingCache::empty()
{
    // A function-local static, built on the first call and then returned by reference to every
    // caller, including each model's constructor.
    static const KeyboardHUDMappingCache cache{KeyboardMappingSnapshot::empty(), {}, {}};
    return cache;
}

std::vector<AppMapping> distinctMappingsInKeyOrder(const KeyboardMappingSnapshot& snapshot)
{
    std::vector<AppMapping> ordered;
    // Digits are visited in ascending order; a position absent from numberEntries, or whose entry
    // yields a null mapping, adds nothing.
    for (int position = 1; position <= 9; ++position) {
        const auto entry = snapshot.numberEntries.find(position);
        if (entry != snapshot.numberEntries.end()) {
            if (const AppMapping* mapping = entry->second.mapping()) {
                ordered.push_back(*mapping);
            }
        }
    }
    // The letters are kept sorted by their map.
    for (const auto& [letter, mapping] : snapshot.letterMappings) {
        ordered.push_back(mapping);
    }
    std::vector<AppMapping> distinct;
    std::unordered_set<AppMapping> seen;
    for (AppMapping& mapping : ordered) {
        // insert reports false for a value already in the set, so the first occurrence in key
        // order is kept and later equal values are dropped; the set keeps its own copy, so moving
        // out of ordered afterwards leaves it intact.
        if (seen.insert(mapping).second) {
            distinct.push_back(std::move(mapping));
        }
    }
    return distinct;
}

bool sameIcons(const KeyboardHUDIcons& a, const KeyboardHUDIcons& b)
{
    // With equal sizes, finding every key of a in b proves the key sets match, so only one
    // direction is checked.
    if (a.size() != b.size()) {
        return false;
    }
    for (const auto& [mapping, image] : a) {
        const auto other = b.find(mapping);
        // Equal cacheKey means the same shared image data; an icon loaded again with identical
        // pixels gets another key and counts as a change.
        if (other == b.end() || other->second.cacheKey() != image.cacheKey()) {
            return false;
        }
    }
    return true;
}

KeyboardHUDViewModel::KeyboardHUDViewModel(HUDSizePreference hudSize, HUDThemePreference hudTheme)
    : current_(KeyboardHUDMappingCache::empty())
    , hudSize_(hudSize)
    , scale_(KeyboardHUDLayout::scale(hudSize))
    , hudTheme_(hudTheme)
{
    // Forces the one-time lookup of the static label during construction, so later calls only
    // return it.
    settingsAccessibilityLabel();
}

const QString& KeyboardHUDViewModel::settingsAccessibilityLabel() const
{
    //: Screen reader label of the gear button on the keyboard HUD.
    //% "Open Vexlin Settings"
    static const QString label = qtTrId("hud.a11y.open-settings");
    return label;
}

void KeyboardHUDViewModel::setCurrent(KeyboardHUDMappingCache cache)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    current_ = std::move(cache);
    publish(Property::current);
}

void KeyboardHUDViewModel::setHudSize(HUDSizePreference size)
{
    setHudSize(size, KeyboardHUDLayout::scale(size));
}

void KeyboardHUDViewModel::setHudSize(HUDSizePreference size, double scale)
{
    // Either difference publishes: a scale refitted to a new screen under the same size still
    // announces hudSize.
    if (hudSize_ != size || scale_ != scale) {
        hudSize_ = size;
        scale_ = scale;
        publish(Property::hudSize);
    }
}

void KeyboardHUDViewModel::setHudTheme(HUDThemePreference theme)
{
    if (hudTheme_ != theme) {
        hudTheme_ = theme;
        publish(Property::hudTheme);
    }
}

void KeyboardHUDViewModel::setContentAnimationPhase(KeyboardHUDContentAnimationPhase phase)
{
    if (contentAnimationPhase_ != phase) {
        contentAnimationPhase_ = phase;
        publish(Property::contentAnimationPhase);
    }
}

KeyboardHUDIcons KeyboardHUDViewModel::iconsFor(
    const KeyboardMappingSnapshot& snapshot, KeyboardHUDIconProviding& iconProvider)
{
    KeyboardHUDIcons icons;
    // The vector is a temporary the loop owns, so its mappings can be moved into the map; a
    // mapping the provider has no icon for gets no entry.
    for (AppMapping& mapping : distinctMappingsInKeyOrder(snapshot)) {
        if (auto image = iconProvider.icon(mapping)) {
            icons.emplace(std::move(mapping), std::move(*image));
        }
    }
    return icons;
}

void KeyboardHUDViewModel::rebuild(const KeyboardMappingSnapshot& snapshot,
    const RunningBundleIdentifierSet& runningBundleIdentifiers, KeyboardHUDIconProviding& iconProvider)
{
    setCurrent(KeyboardHUDMappingCache{snapshot, runningBundleIdentifiers, iconsFor(snapshot, iconProvider)});
}

void KeyboardHUDViewModel::rebuildIfChanged(const KeyboardMappingSnapshot& snapshot,
    const RunningBundleIdentifierSet& runningBundleIdentifiers, KeyboardHUDIconProviding& iconProvider)
{
    // The icons are gathered before the comparison because a newly arrived icon alone must also
    // count as a change.
    KeyboardHUDIcons icons = iconsFor(snapshot, iconProvider);
    if (current_.snapshot == snapshot && current_.runningBundleIdentifiers == runningBundleIdentifiers
        && sameIcons(icons, current_.icons)) {
        return;
    }
    setCurrent(KeyboardHUDMappingCache{snapshot, runningBundleIdentifiers, std::move(icons)});
}

void KeyboardHUDViewModel::refreshIcons(KeyboardHUDIconProviding& iconProvider)
{
    KeyboardHUDIcons icons = iconsFor(current_.snapshot, iconProvider);
    if (sameIcons(icons, current_.icons)) {
        return;
    }
    setCurrent(KeyboardHUDMappingCache{current_.snapshot, current_.runningBundleIdentifiers, std::move(icons)});
}

std::optional<NumberMappingEntry> KeyboardHUDViewModel::numberEntry(int position) const
{
    const auto found = current_.snapshot.numberEntries.find(position);
    if (found == current_.snapshot.numberEntries.end()) {
        return std::nullopt;
    }
    return found->second;
}

MappingObservationTokenPtr KeyboardHUDViewModel::observe(std::function<void(Property)> observer)
{
    // Ids only grow, so the erase a token performs can never remove an observer registered later.
    const uint64_t id = observers_->nextId++;
    observers_->byId.emplace(id, std::move(observer));
    // The token holds a weak pointer: once the model and its observers are destroyed, lock fails
    // and ending the token is a no-op.
    return ObservationToken::make([weakObservers = std::weak_ptr(observers_), id] {
        if (auto observers = weakObservers.lock()) {
            observers->byId.erase(id);
        }
    });
}

void KeyboardHUDViewModel::publish(Property property)
{
    // A copy: an observer may end its own observation while it runs.
    const auto observers = observers_->byId;
    // The map is ordered by id, so observers run in registration order; one added while publishing
    // is not in the copy and hears only later changes.
    for (const auto& [id, observer] : observers) {
        observer(property);
    }
}

} // namespace vexlin
