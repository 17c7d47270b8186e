/*
 * Builds "<what> <path>: <reason>" from the current errno, so call it straight after the failing
 * call.
 */
#include "platform/linux/SystemError.h"

#include <cerrno>
#include <cstring>

namespace vexlin::platform {

QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace vexlin::platform
