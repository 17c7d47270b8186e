#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/SystemError.h"

#include "foundation/Log.h"
#include "platform/linux/files/InotifyFileWatch.h"
#include "platform/linux/files/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// Whether the file system holding the open file writes a file's data before
// it commits a rename over another file. Asked once per file system: its
// mode does not change while Vexlin runs, short of a remount.
bool fileSystemRenamesFollowData(int fd)
{
    struct statfs system { };
    if (::fstatfs(fd, &system) != 0) {
        return false;
    }
    // Its subvolumes have device numbers of their own, and it orders such
    // renames in every mode.
    if (system.f_type == BTRFS_SUPER_MAGIC) {
        return true;
    }
    // ext2 and ext3 are mounted by the ext4 driver, with its magic number.
    if (system.f_type != EXT4_SUPER_MAGIC) {
        return false;
    }
    struct stat status { };
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    static std::mutex mutex;
    static std::map<dev_t, bool> known;
    const std::lock_guard lock(mutex);
    if (const auto found = known.find(status.st_dev); found != known.end()) {
        return found->second;
    }
    // The driver names its mounts by their block device ("sda1", "dm-0"),
    // and tells each one's options there, its data mode among them (none
    // without a journal).
    const QString device
        = QFileInfo(QStringLiteral("/sys/dev/block/%1:%2").arg(major(status.st_dev)).arg(minor(status.st_dev)))
              .canonicalFilePath()
              .section(QLatin1Char('/'), -1);
    bool follows = false;
    QFile options(QStringLiteral("/proc/fs/ext4/%1/options").arg(device));
    if (!device.isEmpty() && options.open(QIODevice::ReadOnly)) {
        follows = renamesFollowData(
            QStringLiteral("ext4"), QString::fromUtf8(options.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    }
    known.emplace(status.st_dev, follows);
    return follows;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= written;
    }
    return true;
}

// mkstemp() replaces these six characters with letters and digits.
constexpr QLatin1StringView kTemporarySuffix("XXXXXX");

QString temporaryNamePrefix(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QLatin1Char('.');
}

bool isTemporaryNameOf(const QString& candidate, const QString& fileName)
{
    const QString prefix = temporaryNamePrefix(fileName);
    if (candidate.size() != prefix.size() + kTemporarySuffix.size() || !candidate.startsWith(prefix)) {
        return false;
    }
    for (qsizetype index = prefix.size(); index < candidate.size(); ++index) {
        const char16_t c = candidate.at(index).unicode();
        const bool alphanumeric = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

// A write under way, in this process or another, holds a lock on its file.
void removeStaleTemporaryFiles(const QString& path)
{
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QStringList candidates = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : candidates) {
        if (!isTemporaryNameOf(name, target.fileName())) {
            continue;
        }
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        struct stat opened { };
        struct stat named { };
        const bool stale = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            // Still the same file under that name.
            && ::lstat(native.constData(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino;
        if (stale && ::unlink(native.constData()) == 0) {
            qCInfo(lcPreferences).noquote() << "Removed" << folder.filePath(name) << "left by an interrupted write";
        }
        ::close(fd);
    }
}

// Follows the file at a path and, while a symbolic link stands there, the
// file it leads to: the link's folder tells of the link being replaced or
// removed, the target's folder of the file being written.
class LinkFollowingWatch final : public FileWatch {
public:
    LinkFollowingWatch(std::shared_ptr<InotifyWatcher> inotify, QString path, std::function<void()> changed)
        : inotify_(std::move(inotify))
        , path_(std::move(path))
        , changed_(std::move(changed))
        , link_(inotify_, path_, kDefaultsFileEvents, [this] {
            // A copy: the callback may end this watch.
            const std::function<void()> tell = changed_;
            follow();
            tell();
        })
    {
        follow();
    }

    bool isWatching() const override { return link_.isWatching() && (!target_ || target_->isWatching()); }
    void renew() override
    {
        link_.renew();
        follow();
        if (target_) {
            target_->renew();
        }
    }
    bool canWatch() const { return link_.canWatch(); }

private:
    // The events that change what a reader of the file sees, attributes
    // included: an editor may change the permissions alone.
    static constexpr uint32_t kDefaultsFileEvents
        = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;

    // Watches where the link leads now.
    void follow()
    {
        const QString target = finalLinkTarget(path_);
        if (target == path_) {
            target_.reset();
            targetPath_.clear();
            return;
        }
        if (target_ && target == targetPath_) {
            return;
        }
        targetPath_ = target;
        target_ = std::make_unique<InotifyFileWatch>(inotify_, target, kDefaultsFileEvents, changed_);
    }

    std::shared_ptr<InotifyWatcher> inotify_;
    QString path_;
    std::function<void()> changed_;
    InotifyFileWatch link_;
    std::unique_ptr<InotifyFileWatch> target_;
    QString targetPath_;
};

} // namespace

bool renamesFollowData(const QString& fileSystemType, const QStringList& options)
{
    if (fileSystemType == QLatin1String("btrfs")) {
        return true;
    }
    if (fileSystemType != QLatin1String("ext4")) {
        return false;
    }
    // Ordered mode writes the data before the metadata that names it;
    // auto_da_alloc makes a rename over a file name data that waits for its
    // blocks. Full journalling orders everything. Without a journal, or in
    // writeback mode, nothing is ordered.
    return options.contains(QLatin1String("data=journal"))
        || (options.contains(QLatin1String("data=ordered")) && options.contains(QLatin1String("auto_da_alloc")));
}

const AtomicWriteDisk& AtomicWriteDisk::system()
{
    static const AtomicWriteDisk disk{fileSystemRenamesFollowData, ::fsync};
    return disk;
}

FileWriteOutcome writeFileAtomically(
    const QString& path, const QByteArray& bytes, const FileWritePrecondition& unchanged, bool sync)
{
    return writeFileAtomically(path, bytes, unchanged, sync, AtomicWriteDisk::system());
}

FileWriteOutcome writeFileAtomically(const QString& path, const QByteArray& bytes,
    const FileWritePrecondition& unchanged, bool sync, const AtomicWriteDisk& disk)
{
    // The error text names the file; the cause is the error's name alone.
    const auto failure = [](QString error) {
        const char* name = ::strerrorname_np(errno);
        return FileWriteOutcome{std::move(error), QString::fromLatin1(name != nullptr ? name : "EIO"), false, {}};
    };
    // A link (a dotfile manager's, say) stays in place: the file it leads to
    // is the one replaced, from a temporary file beside it.
    const QFileInfo info(finalLinkTarget(path));
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        return failure(QStringLiteral("cannot create folder %1").arg(folder));
    }
    QByteArray pattern = QFile::encodeName(
        folder + QLatin1Char('/') + temporaryNamePrefix(info.fileName()) + QString(kTemporarySuffix));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        return failure(systemError("cannot create a temporary file in", folder));
    }
    const QString temporary = QFile::decodeName(pattern);
    auto fail = [&](const char* what) {
        FileWriteOutcome outcome = failure(systemError(what, temporary));
        ::unlink(pattern.constData());
        ::close(fd);
        return outcome;
    };
    // The lock tells the clean-up at load that this file is being written.
    if (::flock(fd, LOCK_EX) != 0) {
        return fail("cannot lock");
    }
    if (::fchmod(fd, 0600) != 0) {
        return fail("cannot set permissions of");
    }
    if (!writeAll(fd, bytes)) {
        return fail("cannot write");
    }
    // Where the file system writes the data before it commits the rename,
    // the rename alone leaves the one or the other complete file; elsewhere
    // the data must be on the disk first. The rename itself need only be
    // waited for when the caller asks: until it is on the disk, a power
    // failure leaves the previous file, whole.
    const bool syncData = sync || !disk.renamesFollowData(fd);
    if (syncData && disk.flush(fd) != 0) {
        return fail("cannot flush");
    }
    // Writers of this file (another Vexlin on another display) take turns
    // between their last look and their rename, so that neither replaces
    // what the other has just written unseen. Other programs do not take
    // part; the precondition still sees what they wrote before it is asked.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        while (::flock(folderFd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    const auto closeFolder = [folderFd] {
        if (folderFd >= 0) {
            ::close(folderFd);
        }
    };
    // Asked as late as can be: what another program writes before this
    // moment is never replaced unseen.
    if (unchanged && !unchanged()) {
        closeFolder();
        ::unlink(pattern.constData());
        ::close(fd);
        return FileWriteOutcome{QString(), QString(), true, {}};
    }
    // That order holds for a rename over a file only: a new name (the first
    // save) may reach the disk before the data it names, as an empty file.
    const QByteArray target = QFile::encodeName(info.filePath());
    struct stat replaced { };
    if (!syncData && ::lstat(target.constData(), &replaced) != 0 && disk.flush(fd) != 0) {
        closeFolder();
        return fail("cannot flush");
    }
    if (::rename(pattern.constData(), target.constData()) != 0) {
        FileWriteOutcome outcome = failure(systemError("cannot replace the file with", temporary));
        closeFolder();
        ::unlink(pattern.constData());
        ::close(fd);
        return outcome;
    }
    // The rename changed the time of the file's last status change: its
    // identity is taken now.
    struct stat written { };
    const bool examined = ::fstat(fd, &written) == 0;
    if (sync && folderFd >= 0) {
        disk.flush(folderFd);
    }
    closeFolder();
    if (::close(fd) != 0) {
        return failure(systemError("cannot close", path));
    }
    if (!examined) {
        // Written all the same; the next look reads it again.
        return FileWriteOutcome{QString(), QString(), false, std::nullopt};
    }
    return FileWriteOutcome{QString(), QString(), false, fileIdentityOf(written)};
}

QString writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    return writeFileAtomically(path, bytes, {}).error;
}

PosixDefaultsFileStorage::PosixDefaultsFileStorage(std::shared_ptr<InotifyWatcher> inotify)
    : inotify_(std::move(inotify))
{
}

IdentifiedFileRead PosixDefaultsFileStorage::readIdentifiedFile(const QString& path, qint64 maximumSize) const
{
    return platform::readRegularFile(path, maximumSize);
}

std::optional<FileIdentity> PosixDefaultsFileStorage::fileIdentity(const QString& path) const
{
    return platform::fileIdentity(path);
}

FileWriteOutcome PosixDefaultsFileStorage::writeFileAtomically(
    const QString& path, const QByteArray& bytes, const FileWritePrecondition& unchanged) const
{
    return platform::writeFileAtomically(path, bytes, unchanged);
}

FileWriteOutcome PosixDefaultsFileStorage::writeFileAtomicallyWithoutSync(
    const QString& path, const QByteArray& bytes, const FileWritePrecondition& unchanged) const
{
    return platform::writeFileAtomically(path, bytes, unchanged, false);
}

void PosixDefaultsFileStorage::removeInterruptedWrites(const QString& path) const
{
    removeStaleTemporaryFiles(finalLinkTarget(path));
}

QString PosixDefaultsFileStorage::targetPath(const QString& path) const
{
    return finalLinkTarget(path);
}

bool PosixDefaultsFileStorage::moveAside(const QString& path, const QString& asidePath) const
{
    return QFile::rename(path, asidePath);
}

std::unique_ptr<FileWatch> PosixDefaultsFileStorage::watchFile(const QString& path, std::function<void()> changed)
{
    if (!inotify_) {
        return nullptr;
    }
    auto watch = std::make_unique<LinkFollowingWatch>(inotify_, path, std::move(changed));
    if (!watch->canWatch()) {
        qCWarning(lcPreferences).noquote() << "Cannot follow" << path << "for changes by other programs";
    }
    return watch;
}

} // namespace vexlin::platform
