#include "input/FileManagerApplicationPresenceChecker.h"

#include "foundation/ApplicationLocation.h"

#include <QFileInfo>

namespace vexlin {

bool FileManagerApplicationPresenceChecker::isApplicationPresent(const FileUrl& url)
{
    if (!url.isFileUrl() || url.path().isEmpty()) {
        return false;
    }
    // A bundle is a folder, a desktop entry a file.
    const QFileInfo info(url.path());
    return isDesktopEntryLocation(url) ? info.isFile() : info.isDir();
}

} // namespace vexlin
