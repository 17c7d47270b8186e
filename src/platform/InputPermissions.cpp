/*
 * Logs a warning carrying the URL, because the inert permissions cannot open settings.
 */
#include "platform/InputPermissions.h"

#include "foundation/Log.h"

namespace vexlin::platform {

void InertInputPermissions::openSettingsURL(const QUrl& url)
{
    qCWarning(lcEventTap, "No permission settings can be opened on this desktop: %s", qUtf8Printable(url.toString()));
}

} // namespace vexlin::platform
