#pragma once

#include "foundation/MainQueue.h"
#include "platform/FileIdentity.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace vexlin::platform {

// What an atomic write of a file came to.
struct FileWriteOutcome {
    // Null when the file was written, or when nothing was (superseded).
    QString error;
    // The reason alone, without file names (an error name such as "ENOSPC").
    QString cause;
    // The file changed under the writer before it could be replaced, so it
    // was left as the other program wrote it: nothing was written.
    bool superseded = false;
    // The file as written.
    std::optional<FileIdentity> written;
};

// Asked just before a file is replaced: false when the file in its place is
// no longer the one the new bytes were made from.
using FileWritePrecondition = std::function<bool()>;

// Follows one file for changes made by anyone. The following ends when the
// watch is destroyed.
class FileWatch {
public:
    virtual ~FileWatch() = default;

    // False while the file's folder is not followed: it was missing when the
    // watch began or went away since (a change of its own, already told).
    virtual bool isWatching() const = 0;
    // Follows the folder again when it is not followed; the folder may exist
    // by now.
    virtual void renew() = 0;
};

// The file work of a defaults store (FileUserDefaults): reading its file,
// telling which file is there, replacing it atomically, clearing away what
// interrupted writes left, and following it for other programs' edits. The
// platform does it, so that the store makes no calls of the operating system;
// the composition root hands the store the platform's implementation.
//
// Everything but watchFile() may be called from any thread: the store's
// writer thread reads and writes through it.
class DefaultsFileStorage : public IdentifiedFileReader {
public:
    // The identity of the file at the path, following a symbolic link as a
    // read does; nothing when nothing is there or it cannot be examined.
    virtual std::optional<FileIdentity> fileIdentity(const QString& path) const = 0;

    // Writes the bytes so that the file is replaced completely or not at all
    // (a temporary file beside it, flushed, renamed over it), and only while
    // the precondition, asked just before the replacement, holds. Creates the
    // file's folder when it is missing. A symbolic link at the path stays in
    // place: the file it leads to is replaced.
    virtual FileWriteOutcome writeFileAtomically(
        const QString& path, const QByteArray& bytes, const FileWritePrecondition& unchanged) const = 0;
    // The same, for bytes whose loss in a power failure would cost little
    // (counts added since the last write): the file is still replaced
    // completely or not at all, also by a power failure, but the rename is
    // not waited for, and where the file system itself writes a file's data
    // before it commits a rename over another file, nothing waits for the
    // disk at all; a power failure may then lose the last seconds of such
    // writes. By default it is writeFileAtomically().
    virtual FileWriteOutcome writeFileAtomicallyWithoutSync(
        const QString& path, const QByteArray& bytes, const FileWritePrecondition& unchanged) const
    {
        return writeFileAtomically(path, bytes, unchanged);
    }

    // Removes what interrupted writes of the file left beside it; a write
    // under way, in this process or another, is left alone.
    virtual void removeInterruptedWrites(const QString& path) const = 0;

    // Where the file at the path really is: the file a symbolic link there
    // leads to, or the path itself. What is moved aside, or written, is there.
    virtual QString targetPath(const QString& path) const { return path; }

    // Renames the file at the path (a file that looks damaged) to asidePath,
    // beside it, and never over an item already there: false when it could
    // not be moved.
    virtual bool moveAside(const QString& path, const QString& asidePath) const = 0;

    // Waits before a file that looks damaged is looked at again: another
    // program may still be writing it. Called on the writer's thread.
    virtual void pause(Milliseconds duration) const { std::this_thread::sleep_for(duration); }

    // Calls `changed` on the main thread, from the event loop, whenever the
    // file may have changed: written, replaced, removed, its folder gone.
    // Nothing when this storage cannot follow files. Main thread only.
    virtual std::unique_ptr<FileWatch> watchFile(const QString& path, std::function<void()> changed) = 0;
};

} // namespace vexlin::platform
