/*
 * Reads the core keyboard's keymap from the X server through xkbcommon-x11 and answers which
 * character a virtual key types, without modifiers, in the current group. The constructor needs
 * the XKB extension, a context and the core keyboard's device id, loads the keymap, then asks for
 * new-keyboard, map and state notifications for that device and routes them to handleXkbEvent. A
 * keymap or keyboard change rebuilds the keymap and state together, while a state notification
 * only updates the state's masks, so text() follows the locked group. When any step fails state_
 * stays null and text() returns nothing.
 */
#include "platform/linux/X11KeyboardLayout.h"

#include "foundation/Log.h"
#include "platform/linux/X11KeyCodes.h"
#include "platform/linux/XConnection.h"

// xkb.h names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace vexlin::platform {

namespace {

// The first bytes every XKB event shares.
struct XkbEventHeader {
    uint8_t responseType;
    uint8_t xkbType;
    uint16_t sequence;
    xcb_timestamp_t time;
    // The four fields before it take 1+1+2+4 bytes, so deviceID sits at byte 8, where every XKB
    // event carries it.
    uint8_t deviceID;
};

} // namespace

X11KeyboardLayout::X11KeyboardLayout(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
{
    const std::optional<XExtension> xkb = connection_->xkb();
    if (!xkb) {
        return;
    }
    context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // With no context the id stays -1, so the next check also covers a failed xkb_context_new.
    deviceId_ = context_ ? xkb_x11_get_core_keyboard_device_id(connection_->connection()) : -1;
    if (deviceId_ < 0) {
        return;
    }
    // The keymap is loaded before events are selected; if loading fails here, a later map
    // notification can still load it.
    reloadKeymap();

    constexpr uint16_t kEvents
        = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    constexpr uint16_t kMapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS
        | XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS
        | XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    constexpr uint16_t kStateParts
        = XCB_XKB_STATE_PART_GROUP_BASE | XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = kStateParts;
    details.stateDetails = kStateParts;
    xcb_xkb_select_events_aux(connection_->connection(), static_cast<xcb_xkb_device_spec_t>(deviceId_), kEvents, 0, 0,
        kMapParts, kMapParts, &details);
    connection_->flush();
    // Every XKB event arrives under the extension's one first event code; xkbType tells them
    // apart.
    observation_ = connection_->observeEvents(xkb->firstEvent,
        [this](const xcb_generic_event_t& event) { handleXkbEvent(reinterpret_cast<const uint8_t*>(&event)); });
}

X11KeyboardLayout::~X11KeyboardLayout()
{
    endObservation(observation_);
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

void X11KeyboardLayout::reloadKeymap()
{
    // The new keymap and state replace the old ones only once both exist, so a failed reload keeps
    // the previous layout.
    xkb_keymap* keymap
        = xkb_x11_keymap_new_from_device(context_, connection_->connection(), deviceId_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_state* state = keymap ? xkb_x11_state_new_from_device(keymap, connection_->connection(), deviceId_) : nullptr;
    if (state == nullptr) {
        xkb_keymap_unref(keymap);
        qCWarning(lcEventTap, "The keyboard layout could not be read; letters follow the US key positions.");
        return;
    }
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    keymap_ = keymap;
    state_ = state;
}

void X11KeyboardLayout::handleXkbEvent(const uint8_t* event)
{
    const auto* header = reinterpret_cast<const XkbEventHeader*>(event);
    // Notifications for other keyboard devices are ignored.
    if (header->deviceID != deviceId_) {
        return;
    }
    switch (header->xkbType) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        reloadKeymap();
        break;
    case XCB_XKB_STATE_NOTIFY: {
        const auto* state = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event);
        if (state_ != nullptr) {
            // The server's base, latched and locked modifiers and groups are copied in as they
            // are, so key_get_layout below returns the group now in effect.
            xkb_state_update_mask(state_, state->baseMods, state->latchedMods, state->lockedMods,
                static_cast<xkb_layout_index_t>(state->baseGroup), static_cast<xkb_layout_index_t>(state->latchedGroup),
                static_cast<xkb_layout_index_t>(state->lockedGroup));
        }
        break;
    }
    default:
        break;
    }
}

std::optional<QString> X11KeyboardLayout::text(uint16_t virtualKeyCode)
{
    const std::optional<uint8_t> keycode = x11KeyCode(virtualKeyCode);
    if (!keycode || state_ == nullptr) {
        return std::nullopt;
    }
    // The effective group for this key, since a key may have fewer groups than the keymap.
    const xkb_layout_index_t group = xkb_state_key_get_layout(state_, *keycode);
    if (group == XKB_LAYOUT_INVALID) {
        return std::nullopt;
    }
    const xkb_keysym_t* symbols = nullptr;
    // Level 0 is the unmodified symbol; a key with no symbol or with several at that level types
    // nothing here.
    if (xkb_keymap_key_get_syms_by_level(keymap_, *keycode, group, 0, &symbols) != 1) {
        return std::nullopt;
    }
    // Dead keys and function keys type no character.
    const uint32_t character = xkb_keysym_to_utf32(symbols[0]);
    if (character == 0) {
        return std::nullopt;
    }
    // One UTF-32 code point becomes a one-character QString.
    const char32_t text[] = {character};
    return QString::fromUcs4(text, 1);
}

} // namespace vexlin::platform
