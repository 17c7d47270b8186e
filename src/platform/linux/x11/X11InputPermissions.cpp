/*
 * Answers each permission query afresh from the shared X connection on every call, so both turn
 * false once that connection is lost.
 */
#include "platform/linux/x11/X11InputPermissions.h"

#include "platform/linux/x11/XConnection.h"

namespace vexlin::platform {

X11InputPermissions::X11InputPermissions(std::shared_ptr<XConnection> connection)
    : connection_(std::move(connection))
{
}

bool X11InputPermissions::accessibilityTrusted()
{
    return !connection_->isLost() && connection_->xkb().has_value();
}

bool X11InputPermissions::inputMonitoringGranted()
{
    return !connection_->isLost() && connection_->xinputVersion().has_value();
}

} // namespace vexlin::platform
