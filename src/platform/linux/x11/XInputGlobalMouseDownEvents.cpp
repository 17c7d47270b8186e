#include "platform/linux/x11/XInputGlobalMouseDownEvents.h"

#include "foundation/MainThread.h"

#include <QGuiApplication>
#include <QScreen>

#include <xcb/xinput.h>

namespace vexlin::platform {

namespace {

} // namespace

std::shared_ptr<XInputGlobalMouseDownEvents> XInputGlobalMouseDownEvents::create(
    std::shared_ptr<XConnection> connection)
{
    return std::make_shared<XInputGlobalMouseDownEvents>(Private{}, std::move(connection));
}

XInputGlobalMouseDownEvents::XInputGlobalMouseDownEvents(Private, std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
    , observers_(ObserverList<const GlobalMouseDown&>::RemovedDuringNotification::skipped)
{
}

ObservationTokenPtr XInputGlobalMouseDownEvents::observe(std::function<void(const GlobalMouseDown&)> handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost() || !connection_->xinputVersion()) {
        return nullptr;
    }
    ObservationTokenPtr entry = observers_.add(std::move(handler));
    if (!selection_) {
        startSelecting();
    }
    return ObservationToken::make([weak = weak_from_this(), entry] {
        entry->cancel();
        if (const auto self = weak.lock()) {
            self->stopSelectingWhenUnobserved();
        }
    });
}

void XInputGlobalMouseDownEvents::startSelecting()
{
    const std::optional<XExtension> xinput = connection_->extension(&xcb_input_id);
    if (!xinput) {
        return;
    }
    rawPresses_ = connection_->observeGenericEvents(
        xinput->majorOpcode, XCB_INPUT_RAW_BUTTON_PRESS, [weak = weak_from_this()](const xcb_generic_event_t& event) {
            if (const auto self = weak.lock()) {
                self->handleRawPress(reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event).detail);
            }
        });
    // Master devices only: each press once, whichever mouse it came from.
    selection_ = connection_->selectXInputEvents(
        connection_->rootWindow(), XCB_INPUT_DEVICE_ALL_MASTER, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS);
    // Sent at once and not waited for: a window shown right after (on
    // another connection) is mapped by a request that reaches the server
    // after this one, so it is never clicked before the click can be heard,
    // and nothing waits here behind what this connection sent before (the
    // HUD's key grabs). A failed selection comes back as an error to the
    // event loop, after the first frame.
}

void XInputGlobalMouseDownEvents::stopSelectingWhenUnobserved()
{
    if (observers_.empty()) {
        endObservation(selection_);
        endObservation(rawPresses_);
    }
}

void XInputGlobalMouseDownEvents::handleRawPress(uint32_t deviceButton)
{
    if (observers_.empty()) {
        return;
    }
    xcb_connection_t* c = connection_->connection();
    const xcb_query_pointer_cookie_t pointerCookie = xcb_query_pointer(c, connection_->rootWindow());
    const xcb_get_pointer_mapping_cookie_t mappingCookie = xcb_get_pointer_mapping(c);
    const XOwned<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, pointerCookie, nullptr));
    const XOwned<xcb_get_pointer_mapping_reply_t> mapping(xcb_get_pointer_mapping_reply(c, mappingCookie, nullptr));
    if (!pointer || !mapping) {
        return;
    }
    const uint8_t* map = xcb_get_pointer_mapping_map(mapping.get());
    const std::optional<GlobalMouseButton> button
        = mouseButton(deviceButton, std::vector<uint8_t>(map, map + xcb_get_pointer_mapping_map_length(mapping.get())));
    if (!button) {
        return;
    }
    observers_.notify(GlobalMouseDown{*button, logicalPosition(QPoint(pointer->root_x, pointer->root_y))});
}

std::optional<GlobalMouseButton> XInputGlobalMouseDownEvents::mouseButton(
    uint32_t deviceButton, const std::vector<uint8_t>& mapping)
{
    // Buttons past the end of the map keep their numbers.
    const uint32_t logical
        = deviceButton >= 1 && deviceButton <= mapping.size() ? mapping[deviceButton - 1] : deviceButton;
    switch (logical) {
    case 0:
    case 4:
    case 5:
    case 6:
    case 7:
        return std::nullopt;
    case 1:
        return GlobalMouseButton::left;
    case 3:
        return GlobalMouseButton::right;
    default:
        return GlobalMouseButton::other;
    }
}

QPointF XInputGlobalMouseDownEvents::logicalPosition(QPoint nativePosition)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const auto logicalOn = [nativePosition](const QScreen* screen) {
        const QPointF origin = screen->geometry().topLeft();
        return origin + (QPointF(nativePosition) - origin) / screen->devicePixelRatio();
    };
    for (const QScreen* screen : screens) {
        const QRect logical = screen->geometry();
        const QRectF native(logical.topLeft(), QSizeF(logical.size()) * screen->devicePixelRatio());
        if (native.contains(nativePosition)) {
            return logicalOn(screen);
        }
    }
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        return logicalOn(primary);
    }
    return nativePosition;
}

} // namespace vexlin::platform
