#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "settings/SettingsSymbols.h"

#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace vexlin {

// The panes of the Settings window, in sidebar order.
enum class SettingsDestination { general, usage };

inline constexpr std::array<SettingsDestination, 2> kAllSettingsDestinations
    = {SettingsDestination::general, SettingsDestination::usage};

QString rawValue(SettingsDestination destination);
// Nothing for any text but "general" and "usage".
std::optional<SettingsDestination> settingsDestination(const QString& raw);
// The localized sidebar title.
QString settingsDestinationTitle(SettingsDestination destination);
SettingsSymbol settingsDestinationSymbol(SettingsDestination destination);

// Asks the General pane to bring its shortcut card into view, on behalf of
// one presentation of the window.
struct ShortcutFocusRequest {
    QUuid id;
    uint64_t generation = 0;

    friend bool operator==(const ShortcutFocusRequest&, const ShortcutFocusRequest&) = default;
};

// Which pane the window shows, and the pending request for the shortcut
// card. Observers hear of real changes only. Main thread.
class SettingsNavigationModel {
public:
    using Validator = std::function<bool(const ShortcutFocusRequest&)>;

    SettingsNavigationModel();

    ObservationTokenPtr observe(std::function<void()> action);

    SettingsDestination selection() const { return selection_; }
    // Any pane but General also drops a pending request.
    void setSelection(SettingsDestination destination);

    const std::optional<ShortcutFocusRequest>& generalShortcutFocusRequest() const
    {
        return generalShortcutFocusRequest_;
    }
    void setGeneralShortcutFocusRequest(const std::optional<ShortcutFocusRequest>& request);

    // Decides whether a request is still current; refuses everything until
    // the window controller installs its own.
    void setGeneralShortcutFocusRequestValidator(Validator validator) { validator_ = std::move(validator); }

    // True, and the request cleared, only when it is the pending one and
    // still current.
    bool consumeGeneralShortcutFocusRequest(const ShortcutFocusRequest& request);

private:
    SettingsDestination selection_ = SettingsDestination::general;
    std::optional<ShortcutFocusRequest> generalShortcutFocusRequest_;
    Validator validator_;
    ObserverList<> observers_;
};

} // namespace vexlin
