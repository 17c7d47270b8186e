/*
 * Classifies a URL by its path extension, compared without letter case: "Foo.APP" is a bundle and
 * "x.Desktop" a desktop entry; a non-file URL or an empty path is none.
 */
#include "platform/ApplicationLocation.h"

namespace vexlin::platform {

ApplicationLocationKind applicationLocationKind(const FileUrl& url)
{
    if (!url.isFileUrl() || url.path().isEmpty()) {
        return ApplicationLocationKind::none;
    }
    const QString extension = url.pathExtension();
    if (extension.compare(QLatin1String("app"), Qt::CaseInsensitive) == 0) {
        return ApplicationLocationKind::bundle;
    }
    if (extension.compare(QLatin1String("desktop"), Qt::CaseInsensitive) == 0) {
        return ApplicationLocationKind::desktopEntry;
    }
    return ApplicationLocationKind::none;
}

} // namespace vexlin::platform
