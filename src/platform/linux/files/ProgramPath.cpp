/*
 * Finds executables and resolves paths with stat, access and realpath on the locale-encoded path.
 * findProgram takes a colon-separated list such as programSearchPath gives, and tests each
 * candidate with isExecutableFile. Every function signals no result with an empty string.
 */
#include "platform/linux/files/ProgramPath.h"

#include <QFile>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

bool isExecutableFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0')) {
        return false;
    }
    struct stat status { };
    // stat follows links, so a link to an executable regular file counts. access checks X_OK for
    // the real user, not the effective one.
    return ::stat(native.constData(), &status) == 0 && S_ISREG(status.st_mode)
        && ::access(native.constData(), X_OK) == 0;
}

} // namespace

QString findProgram(const QString& program, const QString& searchPath)
{
    if (program.isEmpty()) {
        return {};
    }
    if (program.contains(QLatin1Char('/'))) {
        return program.startsWith(QLatin1Char('/')) && isExecutableFile(program) ? program : QString();
    }
    // With "/usr/bin/:/bin" and "ls", /usr/bin/ls is tried first, then /bin/ls; the trailing slash
    // is not doubled.
    for (const QString& folder : searchPath.split(QLatin1Char(':'))) {
        if (!folder.startsWith(QLatin1Char('/'))) {
            continue;
        }
        const QString candidate
            = folder.endsWith(QLatin1Char('/')) ? folder + program : folder + QLatin1Char('/') + program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

QString programSearchPath()
{
    const QByteArray path = qgetenv("PATH");
    return path.isNull() ? QStringLiteral("/usr/local/bin:/usr/bin:/bin") : QFile::decodeName(path);
}

QString resolvedFilePath(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0')) {
        return {};
    }
    char resolved[PATH_MAX];
    if (::realpath(native.constData(), resolved) == nullptr) {
        return {};
    }
    return QFile::decodeName(QByteArray(resolved));
}

} // namespace vexlin::platform
