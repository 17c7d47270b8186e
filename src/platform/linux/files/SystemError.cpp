/*
 * Turns errno values into locale text for messages; systemError reads errno once, at the moment it
 * is called.
 */
#include "platform/linux/files/SystemError.h"

#include <cerrno>
#include <cstring>

namespace vexlin::platform {

QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, errnoText(errno));
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace vexlin::platform
