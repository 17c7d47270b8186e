#include "platform/linux/x11/XSettingsMotionPreference.h"

#include "foundation/MainThread.h"

#include <cstdlib>
#include <string>

namespace vexlin::platform {

namespace {

// Settings lists are a few kilobytes; more than this is not read.
constexpr uint32_t kMaximumSettingsBytes = 256 * 1024;

constexpr std::string_view kEnableAnimations = "Gtk/EnableAnimations";
constexpr std::string_view kIconThemeName = "Net/IconThemeName";

enum SettingType : uint8_t { kIntegerSetting = 0, kStringSetting = 1, kColorSetting = 2 };

} // namespace

std::shared_ptr<XSettingsMotionPreference> XSettingsMotionPreference::create(std::shared_ptr<XConnection> connection)
{
    auto preference = std::make_shared<XSettingsMotionPreference>(Private{}, std::move(connection));
    preference->follow();
    return preference;
}

XSettingsMotionPreference::XSettingsMotionPreference(Private, std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
{
}

void XSettingsMotionPreference::follow()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return;
    }
    const std::string selection = "_XSETTINGS_S" + std::to_string(connection_->screenNumber());
    const std::vector<xcb_atom_t> atoms = connection_->atoms({selection, "_XSETTINGS_SETTINGS"});
    managerSelection_ = atoms[0];
    settingsProperty_ = atoms[1];
    ownerChanges_
        = connection_->observeSelectionOwner(managerSelection_, [weak = weak_from_this()](xcb_window_t owner) {
              if (const auto self = weak.lock()) {
                  self->manage(owner);
              }
          });
    following_ = ownerChanges_ != nullptr;
    // Read after following: a new manager after this read arrives as an event.
    xcb_connection_t* c = connection_->connection();
    const XOwned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, managerSelection_), nullptr));
    manage(owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE));
}

void XSettingsMotionPreference::manage(xcb_window_t owner)
{
    endObservation(managerEvents_);
    endObservation(managerMask_);
    manager_ = owner;
    if (manager_ != XCB_WINDOW_NONE && !connection_->isLost()) {
        // The manager announces each change by rewriting its property.
        managerMask_ = connection_->selectEvents(manager_, XCB_EVENT_MASK_PROPERTY_CHANGE);
        managerEvents_
            = connection_->observeWindowEvents(manager_, [weak = weak_from_this()](const xcb_generic_event_t& event) {
                  const auto self = weak.lock();
                  if (self && (event.response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                      && reinterpret_cast<const xcb_property_notify_event_t&>(event).atom == self->settingsProperty_) {
                      self->readSettings();
                  }
              });
    }
    readSettings();
}

void XSettingsMotionPreference::readSettings()
{
    const std::optional<QString> themeBefore = std::move(iconThemeName_);
    reducesMotion_ = false;
    iconThemeName_.reset();
    readManagerSettings();
    if (iconThemeName_ != themeBefore) {
        iconThemeObservers_.notify();
    }
}

void XSettingsMotionPreference::readManagerSettings()
{
    if (manager_ == XCB_WINDOW_NONE || connection_->isLost()) {
        return;
    }
    xcb_connection_t* c = connection_->connection();
    const XOwned<xcb_get_property_reply_t> reply(xcb_get_property_reply(c,
        xcb_get_property(c, 0, manager_, settingsProperty_, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaximumSettingsBytes / 4),
        nullptr));
    if (!reply || reply->format != 8) {
        return;
    }
    const QByteArray settings(
        static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
    const std::optional<int32_t> enabled = integerSetting(settings, kEnableAnimations);
    reducesMotion_ = enabled && *enabled == 0;
    if (const std::optional<QByteArray> theme = stringSetting(settings, kIconThemeName); theme && !theme->isEmpty()) {
        iconThemeName_ = QString::fromUtf8(*theme);
    }
}

ObservationTokenPtr XSettingsMotionPreference::observeIconThemeName(std::function<void()> handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    return iconThemeObservers_.add(std::move(handler));
}

std::optional<QString> XSettingsMotionPreference::iconThemeName()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Looks for a new manager where XFixes cannot tell of one.
    reducesMotion();
    return iconThemeName_;
}

bool XSettingsMotionPreference::reducesMotion()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!following_ && !connection_->isLost()) {
        // Without XFixes a new manager goes unnoticed: look for it each time.
        xcb_connection_t* c = connection_->connection();
        const XOwned<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, managerSelection_), nullptr));
        manage(owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE));
    }
    return reducesMotion_;
}

namespace {

// One setting found in an _XSETTINGS_SETTINGS property: its type and value
// bytes (an integer's four, a string's text, a colour's eight).
struct FoundSetting {
    uint8_t type = 0;
    QByteArray value;
    bool mostSignificantFirst = false;
};

std::optional<FoundSetting> findSetting(const QByteArray& settings, std::string_view name)
{
    // Byte order, 3 unused, serial, number of settings; then each setting:
    // type, 1 unused, name length (16 bits), the name padded to 4 bytes, the
    // serial of its last change, and its value: 32 bits for an integer, a
    // 32-bit length and the bytes padded to 4 for a string, 4 × 16 bits for
    // a colour.
    const auto* data = reinterpret_cast<const uint8_t*>(settings.constData());
    const size_t size = static_cast<size_t>(settings.size());
    if (size < 12 || data[0] > 1) {
        return std::nullopt;
    }
    const bool mostSignificantFirst = data[0] == 1;
    const auto card16 = [&](size_t at) {
        return mostSignificantFirst ? uint16_t((data[at] << 8) | data[at + 1])
                                    : uint16_t(data[at] | (data[at + 1] << 8));
    };
    const auto card32 = [&](size_t at) {
        return mostSignificantFirst
            ? (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8) | data[at + 3]
            : uint32_t(data[at]) | (uint32_t(data[at + 1]) << 8) | (uint32_t(data[at + 2]) << 16)
                | (uint32_t(data[at + 3]) << 24);
    };
    const auto found = [&](uint8_t type, size_t at, size_t length) {
        return FoundSetting{
            type, settings.mid(static_cast<qsizetype>(at), static_cast<qsizetype>(length)), mostSignificantFirst};
    };
    const uint32_t count = card32(8);
    size_t at = 12;
    // Every setting takes at least 12 bytes, so a false count runs out of data.
    for (uint32_t index = 0; index < count; ++index) {
        if (size - at < 4) {
            return std::nullopt;
        }
        const uint8_t type = data[at];
        const size_t nameLength = card16(at + 2);
        at += 4;
        const size_t paddedName = (nameLength + 3) & ~size_t(3);
        if (size - at < paddedName + 4) {
            return std::nullopt;
        }
        const bool wanted = std::string_view(reinterpret_cast<const char*>(data + at), nameLength) == name;
        at += paddedName + 4;
        switch (type) {
        case kIntegerSetting:
            if (size - at < 4) {
                return std::nullopt;
            }
            if (wanted) {
                return found(type, at, 4);
            }
            at += 4;
            break;
        case kStringSetting: {
            if (size - at < 4) {
                return std::nullopt;
            }
            const uint64_t length = card32(at);
            const uint64_t padded = (length + 3) & ~uint64_t(3);
            at += 4;
            if (size - at < padded) {
                return std::nullopt;
            }
            if (wanted) {
                return found(type, at, static_cast<size_t>(length));
            }
            at += static_cast<size_t>(padded);
            break;
        }
        case kColorSetting:
            if (size - at < 8) {
                return std::nullopt;
            }
            if (wanted) {
                return found(type, at, 8);
            }
            at += 8;
            break;
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<int32_t> XSettingsMotionPreference::integerSetting(const QByteArray& settings, std::string_view name)
{
    const std::optional<FoundSetting> setting = findSetting(settings, name);
    if (!setting || setting->type != kIntegerSetting) {
        return std::nullopt;
    }
    const auto* data = reinterpret_cast<const uint8_t*>(setting->value.constData());
    const uint32_t value = setting->mostSignificantFirst
        ? (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) | data[3]
        : uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) | (uint32_t(data[3]) << 24);
    return static_cast<int32_t>(value);
}

std::optional<QByteArray> XSettingsMotionPreference::stringSetting(const QByteArray& settings, std::string_view name)
{
    const std::optional<FoundSetting> setting = findSetting(settings, name);
    if (!setting || setting->type != kStringSetting) {
        return std::nullopt;
    }
    return setting->value;
}

} // namespace vexlin::platform
