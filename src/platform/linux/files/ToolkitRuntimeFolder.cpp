#include "platform/linux/files/ToolkitRuntimeFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

constexpr const char* kVariable = "XDG_RUNTIME_DIR";

QString userName()
{
    struct passwd entry { };
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
        && found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return QString::fromLocal8Bit(found->pw_name);
    }
    return QString::number(::geteuid());
}

} // namespace

ToolkitRuntimeFolder::ToolkitRuntimeFolder(const QString& folder)
    : wasSet_(qEnvironmentVariableIsSet(kVariable))
    , previous_(qgetenv(kVariable))
{
    // The session's own folder, even one Qt will refuse, stays the session's.
    if (!previous_.isEmpty() || !QDir::isAbsolutePath(folder)) {
        return;
    }
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        return;
    }
    // Made just now, or there before: by the user, and private. In a shared
    // temporary folder another user may have made one of that name first.
    struct stat status { };
    if (::lstat(path.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()
        || (status.st_mode & 07777) != 0700) {
        return;
    }
    lent_ = qputenv(kVariable, path);
}

ToolkitRuntimeFolder::~ToolkitRuntimeFolder()
{
    if (!lent_) {
        return;
    }
    if (wasSet_) {
        qputenv(kVariable, previous_);
    } else {
        qunsetenv(kVariable);
    }
}

QString ToolkitRuntimeFolder::standardFolder()
{
    return QDir::tempPath() + QStringLiteral("/runtime-") + userName();
}

} // namespace vexlin::platform
