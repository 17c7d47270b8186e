#pragma once

#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"
#include "platform/DesktopEntry.h"
#include "platform/FileIdentity.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vexlin::platform {

// One installed application described by a desktop entry: the file that
// holds its desktop file ID, first in the XDG order of the applications
// folders, readable, of Type=Application and with its TryExec program
// present.
struct InstalledDesktopEntry {
    // The desktop file ID without ".desktop" ("debian-xterm").
    QString identifier;
    // The file's absolute path in its applications folder.
    QString path;
    // The file as it was read.
    FileIdentity identity;
    DesktopApplication application;
    // Listed where programs are chosen: not NoDisplay, and shown in the
    // current desktop by OnlyShowIn and NotShowIn.
    bool isOffered = true;
    // The program of Exec found on PATH with its links resolved (what /proc
    // names as the executable of its processes); empty when it is not found.
    QString resolvedProgram;

    // The file URL of path, made when asked: most entries are never asked.
    FileUrl url() const { return FileUrl::fromPath(path, false); }

    // The path with every symbolic link resolved: path itself where no link
    // was followed, empty where it could not be resolved.
    const QString& resolvedPath() const { return resolvedPath_.get() != nullptr ? *resolvedPath_.get() : path; }
    void setResolvedPath(const QString& resolved)
    {
        if (resolved == path) {
            resolvedPath_.reset();
        } else {
            resolvedPath_.make() = resolved;
        }
    }

private:
    // Kept only where it differs from path: most entries are no links.
    HeldApart<QString> resolvedPath_;
};

using InstalledDesktopEntryPtr = std::shared_ptr<const InstalledDesktopEntry>;

// The desktop entries of the XDG applications folders ($XDG_DATA_HOME and
// each of $XDG_DATA_DIRS, in that order). Main thread.
class DesktopEntries {
public:
    virtual ~DesktopEntries() = default;

    // The entry of a desktop file ID (without ".desktop"); null when no
    // application holds it.
    virtual InstalledDesktopEntryPtr entry(const QString& identifier) = 0;
    // The entry whose file is at the path (its path in the folder or with
    // links resolved); null when that file is no installed application (not
    // one, not readable, or another file holds its ID).
    virtual InstalledDesktopEntryPtr entryAtPath(const QString& path) = 0;
    // Every installed application, ascending by identifier.
    virtual std::vector<InstalledDesktopEntryPtr> entries() = 0;
    // Moves whenever any answer above could change.
    virtual uint64_t entriesGeneration() const = 0;
    // Whether every change to the folders is seen as it happens (inotify);
    // where not, the entries are those of the last look.
    virtual bool followsChanges() const { return false; }
    // The handler runs on the main thread after the entries changed.
    virtual ObservationTokenPtr observeChanges(std::function<void()> handler) = 0;
};

// No desktop entries.
class InertDesktopEntries final : public DesktopEntries {
public:
    InstalledDesktopEntryPtr entry(const QString&) override { return nullptr; }
    InstalledDesktopEntryPtr entryAtPath(const QString&) override { return nullptr; }
    std::vector<InstalledDesktopEntryPtr> entries() override { return {}; }
    uint64_t entriesGeneration() const override { return 0; }
    ObservationTokenPtr observeChanges(std::function<void()>) override { return ObservationToken::make({}); }
};

} // namespace vexlin::platform
