#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "platform/MotionPreference.h"
#include "platform/linux/x11/XConnection.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace vexlin::platform {

// The desktop's animation switch as X11 desktops publish it: the settings
// manager of the screen (the owner of _XSETTINGS_S<screen>) keeps the
// desktop's settings in its window's _XSETTINGS_SETTINGS property, among them
// the integer "Gtk/EnableAnimations". Motion is reduced while that setting is
// 0; without a manager, or a manager without the setting, it is not.
//
// The manager and its property are followed (XFixes selection events, the
// window's property changes), so asking costs nothing.
class XSettingsMotionPreference final : public MotionPreference,
                                        public std::enable_shared_from_this<XSettingsMotionPreference> {
    struct Private { };

public:
    static std::shared_ptr<XSettingsMotionPreference> create(std::shared_ptr<XConnection> connection);
    XSettingsMotionPreference(Private, std::shared_ptr<XConnection> connection);

    XSettingsMotionPreference(const XSettingsMotionPreference&) = delete;
    XSettingsMotionPreference& operator=(const XSettingsMotionPreference&) = delete;

    bool reducesMotion() override;

    // The integer setting of that name in an _XSETTINGS_SETTINGS property;
    // nothing when it is missing, of another type, or the data is malformed.
    static std::optional<int32_t> integerSetting(const QByteArray& settings, std::string_view name);
    // The same for a string setting ("Net/IconThemeName"), as UTF-8.
    static std::optional<QByteArray> stringSetting(const QByteArray& settings, std::string_view name);

    // The desktop's icon theme ("Net/IconThemeName"), as its settings
    // manager publishes it; nothing without one. Answered from memory.
    std::optional<QString> iconThemeName();
    // The handler runs on the main thread each time that name changes (the
    // manager published another, or a manager came or went); not at
    // registration.
    [[nodiscard]] ObservationTokenPtr observeIconThemeName(std::function<void()> handler);

private:
    void follow();
    void manage(xcb_window_t owner);
    // Reads the manager's settings again, and tells of a new theme name.
    void readSettings();
    void readManagerSettings();

    std::shared_ptr<XConnection> connection_;
    xcb_atom_t managerSelection_ = XCB_ATOM_NONE;
    xcb_atom_t settingsProperty_ = XCB_ATOM_NONE;
    xcb_window_t manager_ = XCB_WINDOW_NONE;
    bool following_ = false;
    bool reducesMotion_ = false;
    std::optional<QString> iconThemeName_;
    ObserverList<> iconThemeObservers_;
    ObservationTokenPtr ownerChanges_;
    ObservationTokenPtr managerEvents_;
    ObservationTokenPtr managerMask_;
};

} // namespace vexlin::platform
