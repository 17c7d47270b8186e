#include "platform/linux/files/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

FileIdentity fileIdentityOf(const struct stat& status)
{
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
        static_cast<int64_t>(status.st_size),
        static_cast<int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec,
        static_cast<uint32_t>(status.st_mode), static_cast<uint32_t>(status.st_uid),
        static_cast<uint32_t>(status.st_gid),
        static_cast<int64_t>(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec};
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat status { };
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || ::stat(native.constData(), &status) != 0) {
        return std::nullopt;
    }
    return fileIdentityOf(status);
}

QString finalLinkTarget(const QString& path)
{
    // As many links as the kernel follows in one path (MAXSYMLINKS).
    constexpr int kMaximumLinks = 40;
    QString current = path;
    for (int followed = 0; followed < kMaximumLinks; ++followed) {
        const QByteArray native = QFile::encodeName(current);
        struct stat status { };
        if (native.isEmpty() || ::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return current;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length <= 0 || length >= target.size()) {
            return path;
        }
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        // A relative target is relative to the link's own folder.
        current = QDir::isAbsolutePath(next) ? next : QFileInfo(current).absolutePath() + QLatin1Char('/') + next;
    }
    return path;
}

IdentifiedFileRead readRegularFile(const QString& path, qint64 maximumSize)
{
    IdentifiedFileRead read;
    const auto fail = [&read](const QString& reason, RegularFileProblem kind) {
        read.error = reason;
        read.problem = kind;
        return read;
    };
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0')) {
        return fail(QStringLiteral("invalid path %1").arg(path), RegularFileProblem::inaccessible);
    }
    // What is not a regular file is not opened at all: opening a device may
    // act (a terminal, a tape). The check is made again on what was opened,
    // which may have been swapped in meanwhile: O_NONBLOCK keeps a pipe or
    // device from blocking the open, and O_NOCTTY keeps a terminal from
    // becoming the program's controlling terminal (whose hang-up would end
    // it).
    struct stat before { };
    if (::stat(native.constData(), &before) == 0 && !S_ISREG(before.st_mode)) {
        read.identity = fileIdentityOf(before);
        return fail(QStringLiteral("%1 is not a regular file").arg(path), RegularFileProblem::notRegular);
    }
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        const int openError = errno;
        return fail(QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(openError))),
            openError == ENOENT ? RegularFileProblem::missing : RegularFileProblem::inaccessible);
    }
    struct stat status { };
    if (::fstat(descriptor, &status) != 0) {
        const QString reason
            = QStringLiteral("cannot examine %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(descriptor);
        return fail(reason, RegularFileProblem::inaccessible);
    }
    read.identity = fileIdentityOf(status);
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return fail(QStringLiteral("%1 is not a regular file").arg(path), RegularFileProblem::notRegular);
    }
    if (status.st_size > maximumSize) {
        ::close(descriptor);
        return fail(
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maximumSize), RegularFileProblem::tooLarge);
    }
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(status.st_size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > maximumSize) {
                break;
            }
            // The file grew since fstat; keep reading up to one byte past the cap.
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, static_cast<qsizetype>(maximumSize) + 1));
        }
        const ssize_t count = ::read(descriptor, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            const QString reason
                = QStringLiteral("cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            ::close(descriptor);
            return fail(reason, RegularFileProblem::inaccessible);
        }
        if (count == 0) {
            break;
        }
        filled += count;
    }
    ::close(descriptor);
    // A file that grew past the cap after the size check is refused too.
    if (filled > maximumSize) {
        return fail(
            QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maximumSize), RegularFileProblem::tooLarge);
    }
    bytes.truncate(filled);
    read.bytes = std::move(bytes);
    return read;
}

} // namespace vexlin::platform
