#pragma once

#include "platform/DefaultsFileStorage.h"
#include "platform/linux/files/InotifyWatcher.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace vexlin::platform {

// Writes bytes to a file atomically: a temporary file beside it (named
// ".<file name>.XXXXXX" and locked while it is written), fsync, rename over
// the target, fsync of the folder. The rename happens only while the
// precondition, asked just before it, holds; writers through this function
// ask it and rename one at a time (a lock on the folder). A symbolic link at
// the path stays: the file it leads to is replaced.
//
// `sync` false leaves out the fsync of the folder, and that of the file
// when the rename replaces a file on a file system that writes a file's data
// before it commits a rename over another file (see renamesFollowData()): a
// power failure then leaves the one or the other complete file all the same,
// though maybe the older one. A write that creates the file (nothing to
// rename over) still waits for its data: no file system orders a new name
// after the data it names.
FileWriteOutcome writeFileAtomically(
    const QString& path, const QByteArray& bytes, const FileWritePrecondition& unchanged, bool sync = true);

// The file system's part in an atomic write, which tests stand in for.
struct AtomicWriteDisk {
    // Whether the file system holding the open file writes a file's data
    // before it commits a rename over another file.
    std::function<bool(int fd)> renamesFollowData;
    // fsync(2).
    std::function<int(int fd)> flush;

    // The file system itself.
    static const AtomicWriteDisk& system();
};
FileWriteOutcome writeFileAtomically(const QString& path, const QByteArray& bytes,
    const FileWritePrecondition& unchanged, bool sync, const AtomicWriteDisk& disk);
// The same without a precondition: an error text, or a null string on success.
QString writeFileAtomically(const QString& path, const QByteArray& bytes);

// Whether a file system of this type, mounted with these options (as the
// driver lists them, one a line, in /proc/fs/ext4/<device>/options), writes
// a file's data before it commits a rename of it over another file, so that
// a replacement needs no fsync to be complete after a power failure: btrfs;
// ext4 (and ext3, which its driver mounts) with a journal in data=ordered
// mode and auto_da_alloc, or in data=journal mode. Not without a journal.
bool renamesFollowData(const QString& fileSystemType, const QStringList& options);

// The defaults store's file work with POSIX calls: reads with open(2) and
// fstat, atomic replacement as writeFileAtomically() above, and following
// through the program's inotify watcher.
class PosixDefaultsFileStorage final : public DefaultsFileStorage {
public:
    // Without a watcher, files are read and written but not followed.
    explicit PosixDefaultsFileStorage(std::shared_ptr<InotifyWatcher> inotify = nullptr);

    IdentifiedFileRead readIdentifiedFile(const QString& path, qint64 maximumSize) const override;
    std::optional<FileIdentity> fileIdentity(const QString& path) const override;
    FileWriteOutcome writeFileAtomically(
        const QString& path, const QByteArray& bytes, const FileWritePrecondition& unchanged) const override;
    FileWriteOutcome writeFileAtomicallyWithoutSync(
        const QString& path, const QByteArray& bytes, const FileWritePrecondition& unchanged) const override;
    // Removes regular files of ours with the temporary name that
    // writeFileAtomically() uses and that no write holds locked.
    void removeInterruptedWrites(const QString& path) const override;
    QString targetPath(const QString& path) const override;
    // A rename within the folder that fails when something has the new name.
    bool moveAside(const QString& path, const QString& asidePath) const override;
    std::unique_ptr<FileWatch> watchFile(const QString& path, std::function<void()> changed) override;

private:
    std::shared_ptr<InotifyWatcher> inotify_;
};

} // namespace vexlin::platform
