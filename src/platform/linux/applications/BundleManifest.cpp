/*
 * Builds, stores, reads and checks bundle manifests. describe walks the bundle through descriptors
 * opened relative to each folder, hashing every regular file with SHA-256 and recording every
 * symbolic link's target without following it. sign writes that description into the bundle as an
 * XML property list, and read parses it back, checking the version and that both tables hold only
 * data values. ManifestCodeSignatures joins them: createStaticCode reads the stored manifest into
 * a ManifestStaticCode, and checkValidity describes the bundle again and compares the two, so each
 * check sees the bundle as it is at that moment.
 */
#include "platform/linux/applications/BundleManifest.h"

#include "foundation/PropertyList.h"
#include "platform/linux/files/PosixFileSystem.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>

#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

Q_LOGGING_CATEGORY(lcCodeSignature, "com.plumfern.Vexlin.Application")

const QString kFilesKey = QStringLiteral("files");
const QString kSymlinksKey = QStringLiteral("symlinks");
const QString kVersionKey = QStringLiteral("version");

// Hashes one entry by name relative to its folder's descriptor; O_NOFOLLOW makes the open fail on
// a symbolic link instead of hashing what it points to. Nothing when the open or any read fails.
std::optional<QByteArray> digestOf(int parentFd, const std::string& name)
{
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Fixed 64 KiB chunks keep memory use the same whatever the file's size.
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is tried again rather than taken for a failure.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        hash.addData(QByteArrayView(buffer, count));
    }
    ::close(fd);
    return hash.result();
}

// Walks one folder of the bundle; false with the status on the first item
// that cannot be described.
bool describeFolder(int folderFd, const QString& prefix, BundleManifest& manifest, int32_t& status)
{
    // Duplicated because closedir closes the descriptor fdopendir was given, while folderFd is
    // still needed below for fstatat, readlinkat and openat and is closed by the caller.
    const int duplicate = ::dup(folderFd);
    DIR* folder = duplicate >= 0 ? ::fdopendir(duplicate) : nullptr;
    if (folder == nullptr) {
        if (duplicate >= 0) {
            ::close(duplicate);
        }
        status = kCodeSignatureFileUnreadable;
        return false;
    }
    // Names are gathered and the stream closed before any recursion, so only one directory stream
    // is open at a time however deep the bundle is; readdir's order does not matter, as the
    // manifest's maps sort by path.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(folder);

    for (const std::string& name : names) {
        const QString relative = prefix + QFile::decodeName(name.c_str());
        struct stat item { };
        // AT_SYMLINK_NOFOLLOW: a link is described as a link, never as what it points to.
        if (::fstatat(folderFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
            status = kCodeSignatureFileUnreadable;
            return false;
        }
        if (S_ISREG(item.st_mode)) {
            // The manifest itself is left out, as it cannot hold its own digest; the match is on
            // the full relative path, so only "Contents/_CodeSignature/" plus "CodeResources" is
            // skipped, not a file of that name elsewhere.
            if (relative == BundleManifest::kRelativePath) {
                continue;
            }
            const std::optional<QByteArray> digest = digestOf(folderFd, name);
            if (!digest) {
                qCWarning(lcCodeSignature, "Cannot read %s for its digest.", qUtf8Printable(relative));
                status = kCodeSignatureFileUnreadable;
                return false;
            }
            manifest.files.emplace(relative, *digest);
        } else if (S_ISLNK(item.st_mode)) {
            std::vector<char> target(PATH_MAX + 1);
            // readlinkat writes no terminating NUL, so the length it returns, not the buffer,
            // marks where the target ends.
            const ssize_t length = ::readlinkat(folderFd, name.c_str(), target.data(), target.size() - 1);
            if (length < 0) {
                status = kCodeSignatureFileUnreadable;
                return false;
            }
            manifest.symlinks.emplace(relative, QByteArray(target.data(), length));
        } else if (S_ISDIR(item.st_mode)) {
            // O_DIRECTORY and O_NOFOLLOW: if the entry is no longer a real folder when it is
            // opened, the open fails instead of walking somewhere else.
            const int child = ::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                status = kCodeSignatureFileUnreadable;
                return false;
            }
            // The prefix grows by the folder's name and "/", so "Contents" then "MacOS" gives
            // paths such as "Contents/MacOS/tool"; a failure below keeps the status the deeper
            // call set.
            const bool described = describeFolder(child, relative + QLatin1Char('/'), manifest, status);
            ::close(child);
            if (!described) {
                return false;
            }
        } else {
            // Devices, pipes and sockets have no place in a bundle.
            qCWarning(lcCodeSignature, "%s is not a file, a folder or a link.", qUtf8Printable(relative));
            // Any other kind of item fails the walk with the status for an item the signature does
            // not list.
            status = kCodeSignatureFileAdded;
            return false;
        }
    }
    return true;
}

// The named member as a map of path to bytes; nothing when it is absent, not a dictionary, or any
// one value in it is not data, so a single stray value refuses the whole table.
std::optional<std::map<QString, QByteArray>> dataDictionary(const PropertyListValue& list, const QString& key)
{
    const PropertyListValue* member = list.member(key);
    const auto* dictionary = member ? member->asDictionary() : nullptr;
    if (dictionary == nullptr) {
        return std::nullopt;
    }
    std::map<QString, QByteArray> result;
    for (const auto& [path, value] : *dictionary) {
        const QByteArray* data = value.asData();
        if (data == nullptr) {
            return std::nullopt;
        }
        result.emplace(path, *data);
    }
    return result;
}

// The stored manifest together with the bundle path it was read from; checkValidity knows it by
// its dynamic type.
class ManifestStaticCode final : public StaticCode {
public:
    ManifestStaticCode(QString bundlePath, BundleManifest manifest)
        : bundlePath_(std::move(bundlePath))
        , manifest_(std::move(manifest))
    {
    }
    QString bundlePath() const override { return bundlePath_; }
    const BundleManifest& manifest() const { return manifest_; }

private:
    QString bundlePath_;
    BundleManifest manifest_;
};

} // namespace

std::optional<BundleManifest> BundleManifest::describe(const QString& bundlePath, int32_t* status)
{
    // result refers to the caller's status or to a local, so the code below sets it without
    // testing for null.
    int32_t ignored = kCodeSignatureValid;
    int32_t& result = status != nullptr ? *status : ignored;
    result = kCodeSignatureValid;
    // The bundle's own path is opened following links, so a bundle path that is a link is walked
    // at its target; only items inside it are recorded as links.
    const int bundleFd = ::open(QFile::encodeName(bundlePath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (bundleFd < 0) {
        result = kCodeSignatureBundleMissing;
        return std::nullopt;
    }
    BundleManifest manifest;
    // An empty prefix gives top-level items bare names such as "Contents".
    const bool described = describeFolder(bundleFd, QString(), manifest, result);
    ::close(bundleFd);
    if (!described) {
        return std::nullopt;
    }
    return manifest;
}

QByteArray BundleManifest::toPropertyList() const
{
    // Both tables go under fixed keys beside the version, which read requires to equal kVersion.
    PropertyListValue::Dictionary fileEntries;
    for (const auto& [path, digest] : files) {
        fileEntries.emplace(path, digest);
    }
    PropertyListValue::Dictionary linkEntries;
    for (const auto& [path, target] : symlinks) {
        linkEntries.emplace(path, target);
    }
    return PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{
        {kVersionKey, PropertyListValue(kVersion)},
        {kFilesKey, PropertyListValue(std::move(fileEntries))},
        {kSymlinksKey, PropertyListValue(std::move(linkEntries))},
    }));
}

std::optional<QString> BundleManifest::sign(const QString& bundlePath)
{
    int32_t status = kCodeSignatureValid;
    const std::optional<BundleManifest> manifest = describe(bundlePath, &status);
    if (!manifest) {
        return QStringLiteral("%1 cannot be described (status %2).").arg(bundlePath).arg(status);
    }
    const QByteArray bytes = manifest->toPropertyList();
    // Empty output is taken as the property list failing to form, reported as a path that cannot
    // be written into one.
    if (bytes.isEmpty()) {
        return QStringLiteral("A path in %1 cannot be written into a property list.").arg(bundlePath);
    }
    const QString path = bundlePath + QLatin1Char('/') + kRelativePath;
    // mkpath on the manifest's parent creates Contents/_CodeSignature and any missing folder above
    // it.
    if (!QFileInfo(path).dir().mkpath(QStringLiteral("."))) {
        return QStringLiteral("%1 cannot be created.").arg(QFileInfo(path).path());
    }
    // QSaveFile writes into a temporary file and replaces the manifest only on commit, so a failed
    // write leaves an earlier manifest as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return QStringLiteral("%1 cannot be written: %2").arg(path, file.errorString());
    }
    return std::nullopt;
}

std::optional<BundleManifest> BundleManifest::read(const QString& bundlePath, int32_t* status)
{
    const QString path = bundlePath + QLatin1Char('/') + kRelativePath;
    struct stat item { };
    // lstat: a missing manifest gives its own status, and one that is a link or not a regular file
    // counts as unreadable rather than being followed.
    if (::lstat(QFile::encodeName(path).constData(), &item) != 0) {
        *status = kCodeSignatureMissing;
        return std::nullopt;
    }
    if (!S_ISREG(item.st_mode)) {
        *status = kCodeSignatureUnreadable;
        return std::nullopt;
    }
    // Parsing is capped at kMaximumFileSize, 16 MiB.
    const PropertyList::ParseResult parsed = PropertyList::readFile(PosixFileSystem(), path, kMaximumFileSize);
    // The version must be present, an integer, and equal to kVersion; a manifest of any other
    // version is unreadable.
    const int64_t* version
        = parsed.value && parsed.value->member(kVersionKey) ? parsed.value->member(kVersionKey)->asInteger() : nullptr;
    if (!parsed.value || version == nullptr || *version != kVersion) {
        *status = kCodeSignatureUnreadable;
        return std::nullopt;
    }
    auto files = dataDictionary(*parsed.value, kFilesKey);
    auto symlinks = dataDictionary(*parsed.value, kSymlinksKey);
    if (!files || !symlinks) {
        *status = kCodeSignatureUnreadable;
        return std::nullopt;
    }
    *status = kCodeSignatureValid;
    return BundleManifest{std::move(*files), std::move(*symlinks)};
}

int32_t ManifestCodeSignatures::createStaticCode(const QString& bundlePath, std::shared_ptr<const StaticCode>& code)
{
    // Cleared first, so after any failure the caller holds no code. The bundle path must be a
    // folder, links followed; then the stored manifest's status decides.
    code.reset();
    struct stat item { };
    if (::stat(QFile::encodeName(bundlePath).constData(), &item) != 0 || !S_ISDIR(item.st_mode)) {
        return kCodeSignatureBundleMissing;
    }
    int32_t status = kCodeSignatureValid;
    std::optional<BundleManifest> manifest = BundleManifest::read(bundlePath, &status);
    if (!manifest) {
        return status;
    }
    code = std::make_shared<ManifestStaticCode>(bundlePath, std::move(*manifest));
    return kCodeSignatureValid;
}

int32_t ManifestCodeSignatures::checkValidity(const StaticCode& code)
{
    // Only codes made by createStaticCode carry a manifest; any other kind gives unsupported.
    const auto* manifestCode = dynamic_cast<const ManifestStaticCode*>(&code);
    if (manifestCode == nullptr) {
        return kCodeSignatureUnsupported;
    }
    const BundleManifest& expected = manifestCode->manifest();
    int32_t status = kCodeSignatureValid;
    // The bundle is described here, not when the code was created, so changes made since then are
    // seen.
    const std::optional<BundleManifest> actual = BundleManifest::describe(code.bundlePath(), &status);
    if (!actual) {
        return status;
    }
    // Missing or changed first, then what was added.
    const auto compare = [](const std::map<QString, QByteArray>& wanted, const std::map<QString, QByteArray>& found,
                             const std::map<QString, QByteArray>& otherKind) -> int32_t {
        // Every wanted path must be found with an equal value, the first mismatch in path order
        // being reported; a path missing from found but present in otherKind changed kind, say a
        // file replaced by a link, and counts as modified, otherwise as missing.
        for (const auto& [path, value] : wanted) {
            const auto match = found.find(path);
            if (match == found.end()) {
                qCWarning(lcCodeSignature, "%s %s.", qUtf8Printable(path),
                    otherKind.contains(path) ? "changed its kind" : "is missing");
                return otherKind.contains(path) ? kCodeSignatureFileModified : kCodeSignatureFileMissing;
            }
            if (match->second != value) {
                qCWarning(lcCodeSignature, "%s was modified.", qUtf8Printable(path));
                return kCodeSignatureFileModified;
            }
        }
        return kCodeSignatureValid;
    };
    // Files are compared before links.
    if (const int32_t files = compare(expected.files, actual->files, actual->symlinks); files != kCodeSignatureValid) {
        return files;
    }
    if (const int32_t links = compare(expected.symlinks, actual->symlinks, actual->files);
        links != kCodeSignatureValid) {
        return links;
    }
    // Once every expected path was found with the same kind, a size difference can only come from
    // extra items: 3 files expected and 4 found means one was added.
    if (actual->files.size() != expected.files.size() || actual->symlinks.size() != expected.symlinks.size()) {
        return kCodeSignatureFileAdded;
    }
    return kCodeSignatureValid;
}

std::optional<QString> ManifestCodeSignatures::errorMessage(int32_t status)
{
    // English text for each known status; nothing for any other value, valid included.
    switch (status) {
    case kCodeSignatureBundleMissing:
        return QStringLiteral("The application bundle does not exist or is not a folder.");
    case kCodeSignatureMissing:
        return QStringLiteral("The application bundle has no code signature.");
    case kCodeSignatureUnreadable:
        return QStringLiteral("The code signature cannot be read.");
    case kCodeSignatureFileMissing:
        return QStringLiteral("A file that the code signature lists is missing.");
    case kCodeSignatureFileModified:
        return QStringLiteral("A file of the application bundle has been modified.");
    case kCodeSignatureFileAdded:
        return QStringLiteral("The application bundle holds an item that the code signature does not list.");
    case kCodeSignatureFileUnreadable:
        return QStringLiteral("A file of the application bundle cannot be read.");
    case kCodeSignatureUnsupported:
        return QStringLiteral("This kind of code signature cannot be checked.");
    default:
        break;
    }
    return std::nullopt;
}

} // namespace vexlin::platform
