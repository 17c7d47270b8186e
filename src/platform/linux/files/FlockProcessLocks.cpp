/*
 * Takes per-name process locks as exclusive, non-blocking flock(2) on lock files in one folder,
 * and finds who holds one by reading the kernel's lock table. tryLock makes the folder, opens or
 * creates the file, locks it and writes the process id into it. The open descriptor then lives in
 * a FlockHeldLock, whose destruction empties the file and closes it, which lets the lock go. A
 * refused lock is traced to its holder by matching the file's device and inode against
 * /proc/locks.
 */
#include "platform/linux/files/FlockProcessLocks.h"
#include "platform/linux/files/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// Letters, digits and a few marks; anything else (a "/" in a display name)
// becomes "_", and so does a leading dot, so a name never leaves the folder.
QString fileNamePart(const QString& name)
{
    // Each UTF-16 unit is checked on its own, so any non-ASCII letter (and each half of a
    // surrogate pair) becomes "_": "Dock/main" gives "Dock_main".
    QString part = name;
    for (QChar& c : part) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-'
            || u == u'_' || u == u'.' || u == u':' || u == u'@';
        if (!plain) {
            c = QLatin1Char('_');
        }
    }
    // After the loop no "/" is left, so only a leading dot is still changed: ".hidden" becomes
    // "_hidden".
    if (part.startsWith(QLatin1Char('.'))) {
        part[0] = QLatin1Char('_');
    }
    return part;
}

class FlockHeldLock final : public HeldProcessLock {
public:
    explicit FlockHeldLock(int descriptor)
        : descriptor_(descriptor)
    {
    }
    // Closing the descriptor is what lets the flock go, so the truncation comes first; its failure
    // is ignored.
    ~FlockHeldLock() override
    {
        // Still ours while it is emptied: nobody reads a process id that is
        // about to be wrong.
        [[maybe_unused]] const int truncated = ::ftruncate(descriptor_, 0);
        ::close(descriptor_);
    }

    FlockHeldLock(const FlockHeldLock&) = delete;
    FlockHeldLock& operator=(const FlockHeldLock&) = delete;

private:
    int descriptor_;
};

// The user's own folder, not a link.
bool isOwnFolder(const QString& path)
{
    struct stat status { };
    // lstat rather than stat, so a link to a folder does not count, and the owner must be the
    // effective user.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == ::geteuid();
}

QString hostName()
{
    char name[256] = {};
    // One byte short of the buffer, so the zeroed last byte ends the name even if gethostname
    // truncates it without a terminator; a failure or an empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return QStringLiteral("localhost");
    }
    return QString::fromLocal8Bit(name);
}

} // namespace

FlockProcessLocks::FlockProcessLocks(QString folder, QString suffix)
    : folder_(std::move(folder))
    , suffix_(std::move(suffix))
{
}

std::shared_ptr<FlockProcessLocks> FlockProcessLocks::forCurrentUser()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder belongs to this computer alone, so its lock names carry no host suffix.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isOwnFolder(runtime)) {
        return std::make_shared<FlockProcessLocks>(QDir::cleanPath(runtime) + QStringLiteral("/vexlin"));
    }
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) {
        config = QDir::homePath() + QStringLiteral("/.config");
    }
    return std::make_shared<FlockProcessLocks>(
        QDir::cleanPath(config) + QStringLiteral("/vexlin"), QLatin1Char('@') + hostName());
}

QString FlockProcessLocks::lockPath(const QString& name) const
{
    // The suffix goes through fileNamePart too, so odd characters in a host name are replaced as
    // well.
    return folder_ + QLatin1Char('/') + fileNamePart(name + suffix_) + QStringLiteral(".lock");
}

ProcessLockAttempt FlockProcessLocks::tryLock(const QString& name)
{
    ProcessLockAttempt attempt;
    const QFileInfo folder(folder_);
    // absolutePath() of the folder's QFileInfo is its parent: mkpath makes the parents, then mkdir
    // makes the last folder itself with mode 0700; mkdir's result is not checked, and a failure
    // shows in the open below.
    if (!folder.isDir()) {
        QDir().mkpath(folder.absolutePath());
        ::mkdir(QFile::encodeName(folder_).constData(), 0700);
    }
    const QString path = lockPath(name);
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes open fail when the lock path is a symbolic link; an existing file is opened
    // without truncation, so its contents stay until the lock is won.
    const int descriptor = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        attempt.error = systemError("cannot open the lock file", path);
        return attempt;
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close can change it, and set back so systemError reports the flock
        // failure.
        const int lockError = errno;
        ::close(descriptor);
        // Another process holds the lock: the attempt carries that holder, or nothing if the table
        // shows none, and neither a lock nor an error.
        if (lockError == EWOULDBLOCK) {
            attempt.holder = holder(name);
        } else {
            errno = lockError;
            attempt.error = systemError("cannot lock", path);
        }
        return attempt;
    }
    const QByteArray processId = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    // Old contents go first, so a shorter id leaves nothing of a longer one: "4242\n" written over
    // "123456\n" would otherwise read "4242\n6\n". A failed write is ignored; the lock is held
    // either way.
    if (::ftruncate(descriptor, 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, processId.constData(), processId.size(), 0);
    }
    attempt.lock = std::make_unique<FlockHeldLock>(descriptor);
    return attempt;
}

std::optional<ProcessId> FlockProcessLocks::holder(const QString& name)
{
    struct stat status { };
    // A missing lock file has no holder.
    if (::stat(QFile::encodeName(lockPath(name)).constData(), &status) != 0) {
        return std::nullopt;
    }
    // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10952961 0 EOF";
    // a waiter's line carries "->" and is not a holder.
    FILE* table = std::fopen("/proc/locks", "re");
    if (table == nullptr) {
        return std::nullopt;
    }
    std::optional<ProcessId> found;
    char line[512];
    while (!found && std::fgets(line, sizeof line, table) != nullptr) {
        if (std::strstr(line, "->") != nullptr) {
            continue;
        }
        char kind[16] = {};
        long long processId = 0;
        unsigned int major = 0;
        unsigned int minor = 0;
        unsigned long long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10952961 0 EOF" gives kind FLOCK, process 4242,
        // device fe:00 read as hex (major 254, minor 0) and inode 10952961; the line counts only
        // when device and inode equal the lock file's own.
        if (std::sscanf(line, "%*d: %15s %*s %*s %lld %x:%x:%llu", kind, &processId, &major, &minor, &inode) == 5
            && std::strcmp(kind, "FLOCK") == 0 && processId > 0 && major == ::major(status.st_dev)
            && minor == ::minor(status.st_dev) && inode == status.st_ino) {
            found = processId;
        }
    }
    std::fclose(table);
    return found;
}

} // namespace vexlin::platform
