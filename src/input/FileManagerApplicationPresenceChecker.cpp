#include "input/FileManagerApplicationPresenceChecker.h"

#include <QFileInfo>

namespace vexlin {

bool FileManagerApplicationPresenceChecker::isApplicationPresent(const FileUrl& url)
{
    if (!url.isFileUrl() || url.path().isEmpty()) {
        return false;
    }
    return QFileInfo(url.path()).isDir();
}

} // namespace vexlin
