#include "platform/linux/X11WindowPresentation.h"

#include "foundation/MainThread.h"

#include <QGuiApplication>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <string>

namespace vexlin::platform {

namespace {

struct FreePresentationReply {
    void operator()(void* pointer) const { std::free(pointer); }
};

template <typename T> using PresentationReply = std::unique_ptr<T, FreePresentationReply>;

// The connection Qt draws its windows over, when it runs on X11.
xcb_connection_t* qtConnection()
{
    const auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr) {
        return nullptr;
    }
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
    compositorSelection_ = connection_->atom("_NET_WM_CM_S" + std::to_string(connection_->screenNumber()));
    xcb_connection_t* c = connection_->connection();
    if (const std::optional<XExtension> xfixes = connection_->extension(&xcb_xfixes_id)) {
        // XFixes answers nothing before its version is agreed on.
        const PresentationReply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
            c, xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
        if (version && version->major_version >= 1) {
            selectionEvents_
                = connection_->observeEvents(static_cast<uint8_t>(xfixes->firstEvent + XCB_XFIXES_SELECTION_NOTIFY),
                    [weak = weak_from_this()](const xcb_generic_event_t& event) {
                        const auto self = weak.lock();
                        const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
                        if (!self || notify.selection != self->compositorSelection_) {
                            return;
                        }
                        self->compositing_ = notify.subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER
                            && notify.owner != XCB_WINDOW_NONE;
                    });
            xcb_xfixes_select_selection_input(c, connection_->rootWindow(), compositorSelection_,
                XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                    | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            following_ = true;
        }
    }
    // Read after selecting: a change after this read arrives as an event.
    compositing_ = readCompositorOwner() != XCB_WINDOW_NONE;
}

xcb_window_t X11WindowPresentation::readCompositorOwner()
{
    if (compositorSelection_ == XCB_ATOM_NONE || connection_->isLost()) {
        return XCB_WINDOW_NONE;
    }
    xcb_connection_t* c = connection_->connection();
    const PresentationReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, compositorSelection_), nullptr));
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
            PresentationReply<xcb_get_input_focus_reply_t>(
                xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        }
        committed();
    });
}

} // namespace vexlin::platform
