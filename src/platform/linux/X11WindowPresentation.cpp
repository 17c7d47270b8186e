/*
 * Answers compositing questions over the shared XConnection and frame-commit questions over Qt's
 * own xcb connection, which qtConnection finds. create builds the object first and only then calls
 * followCompositor, because the owner callback captures weak_from_this, which is empty until a
 * shared_ptr owns the object. followCompositor sets the selection atom, following_ and
 * compositing_. After that, the callback keeps compositing_ current, or, when no observation token
 * came back, isCompositing reads the owner again on each call.
 */
#include "platform/linux/X11WindowPresentation.h"

#include "foundation/MainThread.h"

#include <QGuiApplication>
#include <QWindow>

#include <cstdlib>
#include <string>

namespace vexlin::platform {

namespace {

// The connection Qt draws its windows over, when it runs on X11.
xcb_connection_t* qtConnection()
{
    // Null when there is no application or it is only a QCoreApplication, so callers then skip
    // every request on Qt's connection.
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return nullptr;
    }
    // Null when Qt runs on a platform other than xcb, and then so is the result.
    const auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
}

} // namespace

std::shared_ptr<X11WindowPresentation> X11WindowPresentation::create(
    std::shared_ptr<XConnection> connection, std::shared_ptr<MainQueue> queue)
{
    auto presentation = std::make_shared<X11WindowPresentation>(Private{}, std::move(connection), std::move(queue));
    presentation->followCompositor();
    return presentation;
}

X11WindowPresentation::X11WindowPresentation(
    Private, std::shared_ptr<XConnection> connection, std::shared_ptr<MainQueue> queue)
    : connection_(std::move(connection))
    , queue_(std::move(queue))
{
}

void X11WindowPresentation::followCompositor()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (connection_->isLost()) {
        return;
    }
    // The selection name carries the screen number: screen 0 gives _NET_WM_CM_S0, screen 1 gives
    // _NET_WM_CM_S1.
    compositorSelection_ = connection_->atom("_NET_WM_CM_S" + std::to_string(connection_->screenNumber()));
    selectionEvents_
        = connection_->observeSelectionOwner(compositorSelection_, [weak = weak_from_this()](xcb_window_t owner) {
              if (const auto self = weak.lock()) {
                  self->compositing_ = owner != XCB_WINDOW_NONE;
              }
          });
    // A null token means owner changes cannot be followed, so isCompositing reads the owner on
    // every call instead of trusting compositing_.
    following_ = selectionEvents_ != nullptr;
    // Read after following: a change after this read arrives as an event.
    compositing_ = readCompositorOwner() != XCB_WINDOW_NONE;
}

xcb_window_t X11WindowPresentation::readCompositorOwner()
{
    if (compositorSelection_ == XCB_ATOM_NONE || connection_->isLost()) {
        return XCB_WINDOW_NONE;
    }
    xcb_connection_t* c = connection_->connection();
    const XOwned<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, compositorSelection_), nullptr));
    // No reply, whether from an error or a lost connection, counts as no compositor.
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

bool X11WindowPresentation::isCompositing()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!following_) {
        compositing_ = readCompositorOwner() != XCB_WINDOW_NONE;
    }
    return compositing_;
}

void X11WindowPresentation::whenFrameCommitted(QWindow*, std::function<void()> committed)
{
    // Posted: the flush that follows the paint happens before the next turn.
    queue_->post([committed = std::move(committed)] {
        if (xcb_connection_t* qt = qtConnection()) {
            // The reply's content is never used; only its arrival matters, because it orders this
            // round trip after the paint's requests on the same connection.
            XOwned<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        }
        // Called even when Qt is not on X11, so the caller is always told, just one turn later.
        committed();
    });
}

void X11WindowPresentation::stopFollowingOwnProperties(QWindow* window)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    xcb_connection_t* qt = qtConnection();
    if (qt == nullptr || window == nullptr) {
        return;
    }
    // Each client has its own selection of a window's events: this is Qt's.
    const auto id = static_cast<xcb_window_t>(window->winId());
    const XOwned<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(qt, xcb_get_window_attributes(qt, id), nullptr));
    // Nothing is changed when the attributes cannot be read or when Qt never selected property
    // changes.
    if (!attributes || (attributes->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) == 0) {
        return;
    }
    // The request replaces the whole mask, so every other bit Qt selected is passed back
    // unchanged.
    const uint32_t mask = attributes->your_event_mask & ~uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_change_window_attributes(qt, id, XCB_CW_EVENT_MASK, &mask);
    // Sent now instead of waiting in the buffer of Qt's connection.
    xcb_flush(qt);
}

void X11WindowPresentation::flush(QWindow*)
{
    if (xcb_connection_t* qt = qtConnection()) {
        // Off X11 there is no connection and nothing is sent.
        xcb_flush(qt);
    }
}

} // namespace vexlin::platform
