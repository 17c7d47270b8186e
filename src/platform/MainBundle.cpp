/*
 * Finds the running copy's folder from its executable path: a path ending in an .app folder's
 * Contents/MacOS yields that .app folder, any other path the executable's own folder.
 */
#include "platform/MainBundle.h"

#include <QCoreApplication>
#include <QStringList>

namespace vexlin::platform {

MainBundle MainBundle::forExecutable(const QString& executablePath)
{
    const QString path = standardizedPath(executablePath);
    const QStringList parts = path.split(QLatin1Char('/'));
    // "", …, "Name.app", "Contents", "MacOS", "executable"
    const qsizetype count = parts.size();
    // "/Apps/V.app/Contents/MacOS/V" splits into six parts; the first three, joined, give
    // "/Apps/V.app". A part that is only ".app" fails the size check.
    if (count >= 5 && parts[count - 2] == QLatin1String("MacOS") && parts[count - 3] == QLatin1String("Contents")
        && parts[count - 4].endsWith(QLatin1String(".app"), Qt::CaseInsensitive) && parts[count - 4].size() > 4) {
        const QString bundlePath = parts.mid(0, count - 3).join(QLatin1Char('/'));
        return {FileUrl::fromPath(bundlePath, true), path};
    }
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // A path with no slash, or an executable directly under the root, maps to "/".
    const QString folder = slash <= 0 ? QStringLiteral("/") : path.left(slash);
    return {FileUrl::fromPath(folder, true), path};
}

MainBundle MainBundle::current()
{
    return forExecutable(QCoreApplication::applicationFilePath());
}

} // namespace vexlin::platform
