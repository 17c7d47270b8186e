/*
 * Tells the owner once that the X display is gone, whichever comes first: the shared connection or
 * Qt's warning. Also checks whether an X server answers before Qt starts.
 */
#include "platform/linux/x11/X11DisplayConnection.h"

#include "platform/linux/x11/QtDisplayLossWarning.h"
#include "platform/linux/x11/XConnection.h"

#include <xcb/xcb.h>

#include <utility>

namespace vexlin::platform {

X11DisplayConnection::X11DisplayConnection(std::shared_ptr<XConnection> connection, QString name)
    : connection_(std::move(connection))
    , name_(std::move(name))
{
}

ObservationTokenPtr X11DisplayConnection::observeLoss(std::function<void()> lost)
{
    if (!connection_) {
        return nullptr;
    }
    // Told once, by whichever hears of the loss first.
    auto once = std::make_shared<std::function<void()>>(std::move(lost));
    const auto tell = [once] {
        // std::exchange empties the shared function before calling it, so the second source to
        // fire finds nothing to call.
        if (const auto handler = std::exchange(*once, {})) {
            handler();
        }
    };
    auto ours = connection_->observeConnectionLoss(tell);
    auto qts = QtDisplayLossWarning::observe(tell);
    return ObservationToken::make([ours, qts] {
        ours->cancel();
        qts->cancel();
    });
}

bool X11DisplayConnection::isReachable()
{
    // A null display name means $DISPLAY is used. xcb_connect returns a connection object even on
    // failure, so checking it and disconnecting always apply.
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

} // namespace vexlin::platform
