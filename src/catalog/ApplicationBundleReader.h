#pragma once

// Who an application bundle is, and whether its files changed since it was
// last read. A fingerprint costs one attribute read per watched file and opens
// nothing; Info.plist, the localized names and the resources listing are read
// only when a bundle is read.

#include "catalog/KeyboardMappings.h"
#include "foundation/FileUrl.h"
#include "foundation/PropertyList.h"
#include "foundation/RegularFileReader.h"
#include "platform/ApplicationRegistry.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vexlin {

// The attributes of a bundle and of the files inside it that tell whether the
// bundle or its icons changed.
struct ApplicationFileFingerprint {
    using Date = std::chrono::sys_time<std::chrono::nanoseconds>;

    // What the file system tells about one item.
    struct Attributes {
        // The item's attributes could be read.
        bool exists = false;
        bool isDirectory = false;
        std::optional<uint64_t> fileSystemNumber;
        std::optional<uint64_t> fileNumber;
        std::optional<Date> modificationDate;
        std::optional<uint64_t> fileSize;

        friend bool operator==(const Attributes&, const Attributes&) = default;
    };

    struct Item : Attributes {
        QString path;

        // An item whose attributes could not be read.
        static Item missing(QString path) { return Item{Attributes{}, std::move(path)}; }

        friend bool operator==(const Item& a, const Item& b)
        {
            // The items of two fingerprints of one location share their path
            // text, so the attributes go first.
            return static_cast<const Attributes&>(a) == static_cast<const Attributes&>(b)
                && a.path.size() == b.path.size() && (a.path.constData() == b.path.constData() || a.path == b.path);
        }
    };

    // The bundle location exists and is a directory.
    bool bundleExists = false;
    // The bundle itself first, then the watched files.
    std::vector<Item> items;

    friend bool operator==(const ApplicationFileFingerprint&, const ApplicationFileFingerprint&) = default;
};

// One successful read of a bundle, with the fingerprint taken right after it.
struct ApplicationMetadataSnapshot {
    ApplicationMetadata metadata;
    ApplicationFileFingerprint fingerprint;
};

class ApplicationMetadataReading {
public:
    virtual ~ApplicationMetadataReading() = default;

    // Called before a series of inspections: a reader that follows file
    // changes takes in those reported so far.
    virtual void beginInspections() { }
    // Whether the reader learns of every change to the bundle's files, and
    // none came since the bundle's last check: checking it again would answer
    // "unchanged" without reading anything.
    virtual bool isWatched(const FileUrl& /*applicationURL*/) { return false; }
    // Moves whenever a watched bundle may have changed (after
    // beginInspections()); nothing for a reader that watches nothing.
    virtual std::optional<uint64_t> watchSequence() { return std::nullopt; }

    // Never fails: unreadable items come back as missing.
    virtual ApplicationFileFingerprint fingerprint(const FileUrl& applicationURL) = 0;
    // Whether a fingerprint taken now would equal the given one. Readers can
    // answer this without building a fingerprint, which keeps the refresh of
    // an unchanged catalog close to the cost of its attribute reads.
    virtual bool fingerprintMatches(const FileUrl& applicationURL, const ApplicationFileFingerprint& fingerprint)
    {
        return this->fingerprint(applicationURL) == fingerprint;
    }
    // Nothing when the location is not a readable application bundle.
    virtual std::optional<ApplicationMetadataSnapshot> readMetadata(const FileUrl& applicationURL) = 0;
};

// A path to inspect, with its file-system form prepared once: a catalog
// refresh asks about the same files over and over.
class InspectedPath {
public:
    // nativePath is NUL-terminated and must outlive this value; null when the
    // path cannot name a local file.
    InspectedPath(QString path, const char* nativePath)
        : path_(std::move(path))
        , nativePath_(nativePath)
    {
    }

    const QString& path() const { return path_; }
    const char* nativePath() const { return nativePath_; }

private:
    QString path_;
    const char* nativePath_;
};

// The reader's access to the file system; its reads (readRegularFile) take
// in Info.plist and the localized names.
class ApplicationBundleFileInspecting : public RegularFileReader {
public:
    // The attributes of the item itself (a symbolic link is not followed);
    // those of a missing item when they cannot be read.
    virtual ApplicationFileFingerprint::Attributes attributesOfItem(const InspectedPath& path) = 0;
    // The entries of a directory given by its absolute path, hidden ones
    // skipped, in no particular order; empty when the directory cannot be
    // read.
    virtual std::vector<FileUrl> contentsOfDirectory(const QString& path) = 0;
    // Why another user could replace the bundle at the absolute path, or
    // nothing (platform::FileSystem::whyOthersMayReplace): such a bundle is
    // no application of the user's.
    virtual std::optional<QString> whyOthersMayReplace(const QString& path) = 0;
};

// Reads Info.plist and the localized names of a bundle, and remembers which
// icon resources it holds so that later fingerprints watch them too.
//
// Given bundle watches, it answers a fingerprint check without reading any
// attribute when the bundle's watch has not moved since the same fingerprint
// was last confirmed by reading them; bundles without a covering watch are
// read every time.
class BundleApplicationMetadataReader final : public ApplicationMetadataReading {
public:
    // Info.plist and InfoPlist.strings larger than this are not read.
    static constexpr qint64 kMaximumInfoFileSize = PropertyList::kMaximumBundleFileSize;
    // Longer display names are cut (at a character boundary): a name is shown
    // on a key and stored with the letter mappings, and a bundle may carry a
    // name of any length.
    static constexpr qsizetype kMaximumDisplayNameLength = 256;

    using PreferredLanguagesProvider = std::function<QStringList()>;

    // Without a provider, the localized names follow the system's UI languages.
    explicit BundleApplicationMetadataReader(std::shared_ptr<ApplicationBundleFileInspecting> inspector,
        PreferredLanguagesProvider preferredLanguages = {},
        std::shared_ptr<platform::ApplicationBundleWatching> bundleWatching = nullptr);

    void beginInspections() override;
    bool isWatched(const FileUrl& applicationURL) override;
    std::optional<uint64_t> watchSequence() override;
    ApplicationFileFingerprint fingerprint(const FileUrl& applicationURL) override;
    bool fingerprintMatches(const FileUrl& applicationURL, const ApplicationFileFingerprint& fingerprint) override;
    std::optional<ApplicationMetadataSnapshot> readMetadata(const FileUrl& applicationURL) override;

    // The icon resources recorded at the bundle's last successful read.
    std::vector<FileUrl> watchedResourceURLs(const FileUrl& applicationURL) const;

private:
    // The paths a fingerprint asks about, with their native forms kept
    // together in one buffer.
    struct WatchPlan {
        QByteArray nativePaths;
        std::vector<InspectedPath> paths;
        // The bundle's watch, and the fingerprint that attribute reads last
        // confirmed while it stood at confirmedCount.
        std::shared_ptr<const platform::ApplicationBundleWatch> bundleWatch;
        std::optional<uint64_t> confirmedCount;
        ApplicationFileFingerprint confirmedFingerprint;
    };

    WatchPlan& watchPlan(const FileUrl& standardizedURL);
    // The count of the bundle's watch while it covers the bundle; read before
    // the files, so that a change while they are read moves it past.
    std::optional<uint64_t> coveredCount(WatchPlan& plan);
    static bool unchangedSinceConfirmed(const WatchPlan& plan, const ApplicationFileFingerprint& fingerprint);
    ApplicationFileFingerprint takeFingerprint(WatchPlan& plan, std::optional<uint64_t> countBefore);
    // Logs why the bundle is left out of the catalog, once while it stays so.
    void leftOut(const FileUrl& url, const QString& reason);

    std::shared_ptr<ApplicationBundleFileInspecting> inspector_;
    PreferredLanguagesProvider preferredLanguages_;
    std::shared_ptr<platform::ApplicationBundleWatching> bundleWatching_;
    std::unordered_map<FileUrl, std::vector<FileUrl>> watchedResourceURLsByApplicationURL_;
    // Why each bundle that could not be read was left out, as last logged.
    std::unordered_map<FileUrl, QString> loggedFailures_;
    // Built once per location, since a catalog refresh fingerprints every
    // known location again and again.
    std::unordered_map<FileUrl, WatchPlan> watchPlansByApplicationURL_;
};

// The form in which application locations are stored and compared: the
// standardized file URL, in directory form for a bundle (a directory) and in
// file form for a desktop entry ("*.desktop", a file). Other URLs only have
// their "." and ".." segments resolved.
FileUrl standardizedApplicationURL(const FileUrl& url);

// A name to show, at most BundleApplicationMetadataReader::
// kMaximumDisplayNameLength UTF-16 units, never cut inside a character (a
// surrogate pair, a letter with its combining marks).
QString clampedApplicationDisplayName(const QString& name);

// The catalog fingerprint of an application read: a hash of its identity and
// of its fingerprint's items, seeded once per process (compared within one
// run only).
QString applicationCatalogFingerprint(
    const QString& bundleIdentifier, const QString& displayName, const ApplicationFileFingerprint& fingerprint);

// Orders locations ascending by path (Unicode scalars after canonical
// composition, no case folding), stably.
void sortLocationsByPath(std::vector<FileUrl>& locations);

} // namespace vexlin
