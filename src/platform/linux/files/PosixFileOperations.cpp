/*
 * Copies, moves, replaces and removes files and folders with POSIX calls, throwing
 * FileOperationError with the action, the path and the system's error text. Recursive copy and
 * removal work relative to open parent folder descriptors, never following a symbolic link, so a
 * link is copied or removed as a link. Moves and replacements use renameat2 with RENAME_NOREPLACE
 * or RENAME_EXCHANGE and fall back to plain rename when the kernel or file system rejects the
 * flags. After a copy, move or replacement succeeds, the destination's folder is fsynced so the
 * new name reaches the disk.
 */
#include "platform/linux/files/PosixFileOperations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

Q_LOGGING_CATEGORY(lcFileOperations, "com.plumfern.Vexlin.Application")

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Takes the error code as an argument because other calls between the failure and the throw can
// change errno; callers save it first where that happens.
[[noreturn]] void failWith(const QString& action, const QString& path, int error)
{
    throw FileOperationError(
        QStringLiteral("Could not %1 “%2”: %3.").arg(action, path, QString::fromLocal8Bit(std::strerror(error))));
}

// Closes a descriptor on every way out.
class FileDescriptor {
public:
    // Takes ownership even of a negative value, which is held but never closed, so the result of
    // open can be wrapped before it is checked.
    explicit FileDescriptor(int fd)
        : fd_(fd)
    {
    }
    ~FileDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Calls renameat2 through syscall(); both paths resolve against the current directory, and failure
// returns -1 with errno set.
int renameWithFlags(const std::string& from, const std::string& to, unsigned int flags)
{
    return static_cast<int>(::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags));
}

// These errors mean the flags cannot be honoured, so callers retry with plain rename; any other
// error is a real failure.
bool renameFlagsUnsupported(int error)
{
    // Old kernels and some file systems know no renameat2 flags.
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> entriesOf(int directoryFd, const QString& path)
{
    // closedir closes the descriptor that fdopendir took over, so a duplicate is handed over and
    // the caller's descriptor stays open for its own FileDescriptor.
    const int duplicate = ::dup(directoryFd);
    if (duplicate < 0) {
        failWith(QStringLiteral("read"), path, errno);
    }
    DIR* directory = ::fdopendir(duplicate);
    if (directory == nullptr) {
        const int error = errno;
        ::close(duplicate);
        failWith(QStringLiteral("read"), path, error);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; errno, zeroed here, tells the two apart
    // afterwards.
    errno = 0;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    const int error = errno;
    ::closedir(directory);
    if (error != 0) {
        failWith(QStringLiteral("read"), path, error);
    }
    return names;
}

void copyFileContents(int from, int to, const QString& path)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(from, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWith(QStringLiteral("copy"), path, errno);
        }
        if (count == 0) {
            return;
        }
        ssize_t written = 0;
        // write may take fewer bytes than asked. Example: read gives 65536, write takes 40000, and
        // the next write sends the other 25536 from buffer + 40000.
        while (written < count) {
            const ssize_t step = ::write(to, buffer + written, static_cast<size_t>(count - written));
            if (step < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failWith(QStringLiteral("copy"), path, errno);
            }
            written += step;
        }
    }
}

// Copies `name` in the source folder to `destinationName` in the
// destination folder.
void copyEntry(int sourceParent, const std::string& name, int destinationParent, const std::string& destinationName,
    const QString& sourcePath)
{
    struct stat status { };
    if (::fstatat(sourceParent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        failWith(QStringLiteral("copy"), sourcePath, errno);
    }
    // Permission bits only: a copy never gains set-id bits.
    const mode_t permissions = status.st_mode & 0777;

    if (S_ISLNK(status.st_mode)) {
        // Sized one past the link's length so a full read can be told from a truncated one.
        // Example: st_size 12 gives 13 bytes, readlinkat returns 12 and the terminator goes at
        // index 12; a length of 13 would mean truncation.
        std::vector<char> target(static_cast<size_t>(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
        const ssize_t length = ::readlinkat(sourceParent, name.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<size_t>(length) >= target.size()) {
            failWith(QStringLiteral("copy"), sourcePath, length < 0 ? errno : ENAMETOOLONG);
        }
        target[static_cast<size_t>(length)] = '\0';
        if (::symlinkat(target.data(), destinationParent, destinationName.c_str()) != 0) {
            failWith(QStringLiteral("copy"), sourcePath, errno);
        }
        return;
    }
    if (S_ISREG(status.st_mode)) {
        FileDescriptor from(::openat(sourceParent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (from.get() < 0) {
            failWith(QStringLiteral("copy"), sourcePath, errno);
        }
        // O_EXCL never overwrites or follows anything already at the name; the file stays 0600
        // until its contents are in, then gets the source's bits.
        FileDescriptor to(::openat(
            destinationParent, destinationName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (to.get() < 0) {
            failWith(QStringLiteral("copy"), sourcePath, errno);
        }
        copyFileContents(from.get(), to.get(), sourcePath);
        if (::fchmod(to.get(), permissions) != 0 || ::fsync(to.get()) != 0) {
            failWith(QStringLiteral("copy"), sourcePath, errno);
        }
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        // Created 0700 so its items can be written even when the source folder is read-only; its
        // own bits are applied after the recursion.
        if (::mkdirat(destinationParent, destinationName.c_str(), 0700) != 0) {
            failWith(QStringLiteral("copy"), sourcePath, errno);
        }
        FileDescriptor from(::openat(sourceParent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        FileDescriptor to(
            ::openat(destinationParent, destinationName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (from.get() < 0 || to.get() < 0) {
            failWith(QStringLiteral("copy"), sourcePath, errno);
        }
        // Children keep their names; only the path used in error messages grows.
        for (const std::string& child : entriesOf(from.get(), sourcePath)) {
            copyEntry(
                from.get(), child, to.get(), child, sourcePath + QLatin1Char('/') + QFile::decodeName(child.c_str()));
        }
        // Last, so a read-only folder can still be filled.
        if (::fchmod(to.get(), permissions) != 0 || ::fsync(to.get()) != 0) {
            failWith(QStringLiteral("copy"), sourcePath, errno);
        }
        return;
    }
    // Devices, pipes and sockets end the copy here.
    throw FileOperationError(
        QStringLiteral("Could not copy “%1”: it is neither a file, a folder nor a link.").arg(sourcePath));
}

void removeEntry(int parent, const std::string& name, const QString& path)
{
    struct stat status { };
    // A missing entry counts as removed, so removing something already gone succeeds.
    if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return;
        }
        failWith(QStringLiteral("remove"), path, errno);
    }
    if (S_ISDIR(status.st_mode)) {
        // A read-only folder (copied as it was) must let its items go. Never
        // through a link put in its place since: that would change the mode
        // of whatever it leads to.
        if ((status.st_mode & 0700) != 0700) {
            ::fchmodat(parent, name.c_str(), (status.st_mode & 07777) | 0700, AT_SYMLINK_NOFOLLOW);
        }
        // O_NOFOLLOW makes the open fail if a link replaced the folder after fstatat, so removal
        // never walks into the link's target.
        FileDescriptor directory(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (directory.get() < 0) {
            failWith(QStringLiteral("remove"), path, errno);
        }
        // Depth first: the folder's items go before the folder itself, which unlinkat with
        // AT_REMOVEDIR needs.
        for (const std::string& child : entriesOf(directory.get(), path)) {
            removeEntry(directory.get(), child, path + QLatin1Char('/') + QFile::decodeName(child.c_str()));
        }
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            failWith(QStringLiteral("remove"), path, errno);
        }
        return;
    }
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT) {
        failWith(QStringLiteral("remove"), path, errno);
    }
}

// The open parent folder of a path and the path's last name.
struct ParentAndName {
    int parentFd;
    std::string name;
};

// The caller owns parentFd and must wrap it. Example: "/a/b/c" opens "/a/b" and gives the name
// "c".
ParentAndName openParent(const QString& path, const QString& action)
{
    const QFileInfo info(path);
    const int parentFd = ::open(nativePath(info.absolutePath()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) {
        failWith(action, path, errno);
    }
    return {parentFd, nativePath(info.fileName())};
}

// Best effort: an open or fsync failure is ignored, since the rename it follows has already
// happened.
void syncFolderOf(const QString& path)
{
    FileDescriptor parent(
        ::open(nativePath(QFileInfo(path).absolutePath()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() >= 0) {
        ::fsync(parent.get());
    }
}

} // namespace

void PosixFileOperations::removeReplacedItem(const QString& path)
{
    // The replacement is in place: what is left of the old item is not worth
    // failing for.
    try {
        removeItem(path);
    } catch (const FileOperationError& error) {
        qCWarning(lcFileOperations, "The replaced item stays behind: %s", qUtf8Printable(error.description()));
    }
}

// Only entries owned by the effective user, not following links, are listed; an unreadable folder
// gives an empty list instead of throwing, and entries that cannot be examined are skipped.
std::vector<QString> PosixFileOperations::ownItemNames(const QString& folder)
{
    std::vector<QString> names;
    const int descriptor = ::open(nativePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return names;
    }
    DIR* directory = ::fdopendir(descriptor);
    // On success closedir closes the descriptor; on failure it is still the caller's to close.
    if (directory == nullptr) {
        ::close(descriptor);
        return names;
    }
    while (const dirent* entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        struct stat status { };
        if (name == "." || name == ".."
            || ::fstatat(::dirfd(directory), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0
            || status.st_uid != ::geteuid()) {
            continue;
        }
        names.push_back(QFile::decodeName(name));
    }
    ::closedir(directory);
    return names;
}

// lstat, so a link whose target is missing still counts as existing.
bool PosixFileOperations::itemExists(const QString& path)
{
    struct stat status { };
    return ::lstat(nativePath(path).c_str(), &status) == 0;
}

// Follows links, and needs both write and search access, which adding or removing entries
// requires.
bool PosixFileOperations::isWritableDirectory(const QString& path)
{
    struct stat status { };
    const std::string native = nativePath(path);
    return ::stat(native.c_str(), &status) == 0 && S_ISDIR(status.st_mode)
        && ::access(native.c_str(), W_OK | X_OK) == 0;
}

void PosixFileOperations::createDirectory(const QString& path)
{
    if (!QDir().mkpath(path)) {
        // The cause is whatever errno mkpath left behind, with EACCES when that is zero.
        failWith(QStringLiteral("create the folder"), path, errno != 0 ? errno : EACCES);
    }
}

void PosixFileOperations::copyItem(const QString& source, const QString& destination)
{
    const ParentAndName from = openParent(source, QStringLiteral("copy"));
    // Wrapped at once so that a throw from the second openParent still closes this descriptor.
    const FileDescriptor sourceParent(from.parentFd);
    const ParentAndName to = openParent(destination, QStringLiteral("copy"));
    const FileDescriptor destinationParent(to.parentFd);
    struct stat status { };
    // Anything at the destination, even a dangling link, ends the copy before anything is written.
    if (::fstatat(destinationParent.get(), to.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        failWith(QStringLiteral("copy to"), destination, EEXIST);
    }
    copyEntry(sourceParent.get(), from.name, destinationParent.get(), to.name, source);
    ::fsync(destinationParent.get());
}

void PosixFileOperations::replaceItem(const QString& destination, const QString& replacement)
{
    const std::string target = nativePath(destination);
    const std::string incoming = nativePath(replacement);
    // The exchange swaps both names in one step, so the destination is never absent; afterwards
    // the replacement's path holds the old item.
    if (renameWithFlags(incoming, target, RENAME_EXCHANGE) == 0) {
        syncFolderOf(destination);
        // The old item now sits where the replacement was.
        removeReplacedItem(replacement);
        return;
    }
    const int error = errno;
    if (!renameFlagsUnsupported(error)) {
        failWith(QStringLiteral("replace"), destination, error);
    }
    // Without an exchange: the old item steps aside, the new one takes its
    // place, and the old one goes back should that fail.
    const QString aside = replacement + QStringLiteral(".old");
    const std::string asideNative = nativePath(aside);
    if (::rename(target.c_str(), asideNative.c_str()) != 0) {
        failWith(QStringLiteral("replace"), destination, errno);
    }
    if (::rename(incoming.c_str(), target.c_str()) != 0) {
        // Saved because the restoring rename below may change errno.
        const int moveError = errno;
        ::rename(asideNative.c_str(), target.c_str());
        failWith(QStringLiteral("replace"), destination, moveError);
    }
    syncFolderOf(destination);
    removeReplacedItem(aside);
}

void PosixFileOperations::moveItem(const QString& source, const QString& destination)
{
    const std::string from = nativePath(source);
    const std::string to = nativePath(destination);
    // RENAME_NOREPLACE refuses an existing destination in the same step as the move.
    if (renameWithFlags(from, to, RENAME_NOREPLACE) == 0) {
        syncFolderOf(destination);
        return;
    }
    int error = errno;
    if (renameFlagsUnsupported(error)) {
        // Without the flag, existence is checked first and the plain rename follows.
        if (itemExists(destination)) {
            failWith(QStringLiteral("move to"), destination, EEXIST);
        }
        if (::rename(from.c_str(), to.c_str()) == 0) {
            syncFolderOf(destination);
            return;
        }
        error = errno;
    }
    // Reached with the renameat2 error, or with the fallback rename's error.
    failWith(QStringLiteral("move to"), destination, error);
}

void PosixFileOperations::removeItem(const QString& path)
{
    // Errors propagate to the caller, unlike removeReplacedItem(); an item already missing counts
    // as removed.
    const ParentAndName item = openParent(path, QStringLiteral("remove"));
    const FileDescriptor parent(item.parentFd);
    removeEntry(parent.get(), item.name, path);
}

} // namespace vexlin::platform
