/*
 * Maps the Settings panes to raw strings, localized titles and sidebar symbols, and implements the
 * navigation model. The model holds the selected pane and a pending shortcut-focus request, and
 * notifies observers only on a real change of either. A request is consumed only when it matches
 * the pending one and the installed validator accepts it. Selecting any pane other than General
 * drops the pending request.
 */
#include "settings/SettingsNavigation.h"

#include "foundation/MainThread.h"

namespace vexlin {

QString rawValue(SettingsDestination destination)
{
    // With only two destinations, anything that is not General is Usage.
    return destination == SettingsDestination::general ? QStringLiteral("general") : QStringLiteral("usage");
}

std::optional<SettingsDestination> settingsDestination(const QString& raw)
{
    // Parsing goes through rawValue, so it can never disagree with it; the comparison is
    // case-sensitive, so "General" gives nothing.
    for (const SettingsDestination destination : kAllSettingsDestinations) {
        if (raw == rawValue(destination)) {
            return destination;
        }
    }
    return std::nullopt;
}

QString settingsDestinationTitle(SettingsDestination destination)
{
    switch (destination) {
    case SettingsDestination::general:
        //: Settings sidebar row for the General pane.
        //% "General"
        return qtTrId("settings.sidebar.general");
    case SettingsDestination::usage:
        //: Settings sidebar row for the Usage pane.
        //% "Usage"
        return qtTrId("settings.sidebar.usage");
    }
    // Reached only for a value outside the enum's listed cases.
    return QString();
}

SettingsSymbol settingsDestinationSymbol(SettingsDestination destination)
{
    return destination == SettingsDestination::general ? SettingsSymbol::gearshape : SettingsSymbol::chartBar;
}

SettingsNavigationModel::SettingsNavigationModel()
    : validator_([](const ShortcutFocusRequest&) { return false; })
{
}

ObservationTokenPtr SettingsNavigationModel::observe(std::function<void()> action)
{
    return observers_.add(std::move(action));
}

void SettingsNavigationModel::setSelection(SettingsDestination destination)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // One notification covers both changes; switching to Usage with a request pending notifies
    // once.
    bool changed = false;
    if (selection_ != destination) {
        selection_ = destination;
        changed = true;
    }
    if (destination != SettingsDestination::general && generalShortcutFocusRequest_) {
        generalShortcutFocusRequest_.reset();
        changed = true;
    }
    if (changed) {
        observers_.notify();
    }
}

void SettingsNavigationModel::setGeneralShortcutFocusRequest(const std::optional<ShortcutFocusRequest>& request)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (generalShortcutFocusRequest_ != request) {
        generalShortcutFocusRequest_ = request;
        observers_.notify();
    }
}

bool SettingsNavigationModel::consumeGeneralShortcutFocusRequest(const ShortcutFocusRequest& request)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A request that is not the pending one leaves the pending one in place.
    if (!generalShortcutFocusRequest_ || *generalShortcutFocusRequest_ != request) {
        return false;
    }
    // An empty validator function refuses as well.
    if (!validator_ || !validator_(request)) {
        return false;
    }
    // Clearing through the setter makes observers hear of the consumption.
    setGeneralShortcutFocusRequest(std::nullopt);
    return true;
}

} // namespace vexlin
