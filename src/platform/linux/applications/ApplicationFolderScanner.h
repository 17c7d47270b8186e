#pragma once

#include "foundation/PropertyList.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

struct stat;

namespace vexlin::platform {

// An application bundle found in the application folders.
struct ScannedApplicationBundle {
    QString path; // absolute, without "." or ".." segments
    // CFBundleIdentifier of Contents/Info.plist as BundleInfoPlist takes it
    // (trimmed); nothing when the file is missing, not a regular file, too
    // large or not a readable property list, or names no identifier.
    std::optional<QString> bundleIdentifier;
    // The topmost folder above it that other users may add to (native
    // path), where it lies below one; empty otherwise.
    QByteArray sharedTree;

    friend bool operator==(const ScannedApplicationBundle&, const ScannedApplicationBundle&) = default;
};

// What one scan saw.
struct ApplicationFolderScan {
    std::vector<ScannedApplicationBundle> bundles; // ascending by path
    // Application folders that do not exist yet: their nearest existing
    // ancestor, and the name whose appearance there could bring them.
    std::vector<std::pair<QByteArray, QByteArray>> awaitedEntries;
};

// A file name ending in ".app", in any case.
bool hasApplicationExtension(const QByteArray& name);

enum class ScannedFolderKind { folder, bundle };

// Told of every folder (native path) just before the scan lists it, and of
// every bundle just before its Info.plist is read: a watch set up there sees
// any change that the scan itself might miss. sharedTree is the topmost
// folder other users may add to that the item lies in or below (it may be
// the folder itself); empty when there is none.
using ScanVisitor = std::function<void(const QByteArray& path, ScannedFolderKind kind, const QByteArray& sharedTree)>;

// Lists the application folders for "*.app" bundles (the extension in any
// case). Descends into ordinary sub-folders but neither into bundles nor
// through symbolic links, so a link loop cannot trap it; a link named like a
// bundle that points at a folder counts as a bundle. Hidden names (a leading
// dot) are skipped, folders and bundles alike, and so are unreadable folders.
// Only what no other user could change is looked at (see ItemOwnership.h): an
// application folder that fails the ownership rule is not listed (it is
// visited, to be watched), and a sub-folder or bundle that fails it is
// passed over unvisited, its Info.plist unread. Info.plist files are read
// again only when they changed.
class ApplicationFolderScanner {
public:
    // Real Info.plist files are a few kilobytes.
    static constexpr qint64 kMaximumInfoPlistSize = PropertyList::kMaximumBundleFileSize;

    explicit ApplicationFolderScanner(qint64 maximumInfoPlistSize = kMaximumInfoPlistSize);

    ApplicationFolderScan scan(const std::vector<QString>& folders, const ScanVisitor& visitor = {});

private:
    struct CachedInfo {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modified = 0; // nanoseconds
        int64_t changed = 0; // nanoseconds
        std::optional<QString> bundleIdentifier;
    };

    // infoStatus: Info.plist's, when the caller has it (no link).
    std::optional<QString> readBundleIdentifier(const QByteArray& bundlePath, const struct stat* infoStatus);

    qint64 maximumInfoPlistSize_;
    std::map<QByteArray, CachedInfo> cache_;
    std::map<QByteArray, CachedInfo> nextCache_;
};

} // namespace vexlin::platform
