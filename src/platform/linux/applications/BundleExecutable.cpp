#include "platform/linux/applications/BundleExecutable.h"

#include "foundation/PropertyList.h"
#include "platform/BundleInfoPlist.h"
#include "platform/linux/files/ItemOwnership.h"
#include "platform/linux/files/PosixFileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <climits>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

std::optional<QString> resolved(const QString& path)
{
    char buffer[PATH_MAX];
    if (::realpath(QFile::encodeName(path).constData(), buffer) == nullptr) {
        return std::nullopt;
    }
    return QFile::decodeName(buffer);
}

// False when something other than a real folder is there (a link above all);
// a missing entry passes, for the later checks to name.
bool isRealFolderOrMissing(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return true;
    }
    return S_ISDIR(status.st_mode);
}

std::optional<BundleExecutable> refuse(QString* refusal, QString description)
{
    if (refusal != nullptr) {
        *refusal = std::move(description);
    }
    return std::nullopt;
}

} // namespace

std::optional<BundleExecutable> BundleExecutable::locate(const FileUrl& bundleURL, QString* refusal)
{
    const QString bundle = bundleURL.standardized().path();
    struct stat status;
    const std::optional<QString> bundlePath = bundleURL.isFileUrl() && !bundle.isEmpty()
            && ::stat(QFile::encodeName(bundle).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        ? resolved(bundle)
        : std::nullopt;
    if (!bundlePath) {
        //: %1 is the file path of an application bundle.
        //% "%1 cannot be opened: there is no application there."
        return refuse(refusal, qtTrId("diagnostic.workspace.missing-bundle").arg(bundle));
    }
    const auto replaceable = [&](const QString& reason) {
        //: %1 is the file path of an application bundle, %2 why (in English, as the log has it).
        //% "%1 cannot be opened: other users could change what it runs (%2)."
        return refuse(refusal, qtTrId("diagnostic.workspace.replaceable-bundle").arg(bundle, reason));
    };
    const uid_t user = ::geteuid();
    // Nothing of the bundle is read before it passed: what Info.plist names
    // decides what runs.
    if (const std::optional<QString> reason = whyOthersMayReplace(bundle, user)) {
        return replaceable(*reason);
    }
    const auto linkedFolder = [&](const QString& folder) {
        //: %1 is the file path of an application bundle, %2 a folder inside it ("Contents" or "Contents/MacOS").
        //% "%1 cannot be opened: its %2 is a link or no folder, where a folder of the bundle itself belongs."
        return refuse(refusal, qtTrId("diagnostic.workspace.linked-folder").arg(bundle, folder));
    };
    if (!isRealFolderOrMissing(*bundlePath + QStringLiteral("/Contents"))) {
        return linkedFolder(QStringLiteral("Contents"));
    }
    const QString infoPath = BundleInfoPlist::infoPlistPath(*bundlePath);
    struct stat info;
    if (::lstat(QFile::encodeName(infoPath).constData(), &info) == 0) {
        if (const std::optional<QString> reason
            = whyOthersMayReplaceBelow(*bundlePath, QStringLiteral("Contents/Info.plist"), user)) {
            return replaceable(*reason);
        }
    }

    const std::optional<BundleInfoPlist> plist = BundleInfoPlist::from(
        PropertyList::readFile(PosixFileSystem(), infoPath, PropertyList::kMaximumBundleFileSize));
    const std::optional<QString> named = plist ? plist->namedExecutable() : std::nullopt;
    if (!named) {
        //: %1 is the file path of an application bundle.
        //% "%1 cannot be opened: its Info.plist names no program to run."
        return refuse(refusal, qtTrId("diagnostic.workspace.no-executable").arg(bundle));
    }
    const std::optional<QString> name = plist->executableName();
    if (!name) {
        //: %1 is the file path of an application bundle, %2 the program name its Info.plist gives.
        //% "%1 cannot be opened: its Info.plist names the program “%2”, which is not a file in Contents/MacOS."
        return refuse(refusal, qtTrId("diagnostic.workspace.unsafe-executable").arg(bundle, *named));
    }
    if (!isRealFolderOrMissing(BundleInfoPlist::executableFolderPath(*bundlePath))) {
        return linkedFolder(QStringLiteral("Contents/MacOS"));
    }

    BundleExecutable executable;
    executable.bundlePath = *bundlePath;
    executable.path = BundleInfoPlist::executablePath(*bundlePath, *name);
    // Shown as the user named the bundle.
    const QString shownPath = BundleInfoPlist::executablePath(bundle, *name);
    // Opened step by step, each step checked on what was opened: the file
    // that passed is the one started.
    SoundFile::Refusal broken;
    std::unique_ptr<SoundFile> file = SoundFile::open(executable.path, user, &broken);
    if (!file && broken.kind == SoundFile::Refusal::Kind::unreachable) {
        //: %1 is the file path of an application bundle, %2 the file path of its program.
        //% "%1 cannot be opened: its program %2 is missing."
        return refuse(refusal, qtTrId("diagnostic.workspace.missing-executable").arg(bundle, shownPath));
    }
    if (!file && broken.kind == SoundFile::Refusal::Kind::replaceable) {
        return replaceable(broken.reason);
    }
    if (!file || !file->isExecutable()) {
        //: %1 is the file path of an application bundle, %2 the file path of its program.
        //% "%1 cannot be opened: its program %2 is not an executable file."
        return refuse(refusal, qtTrId("diagnostic.workspace.not-executable").arg(bundle, shownPath));
    }
    executable.resolvedPath = file->resolvedPath();
    struct stat entry;
    executable.isLink = ::lstat(QFile::encodeName(executable.path).constData(), &entry) == 0 && S_ISLNK(entry.st_mode);
    executable.file = std::move(file);
    return executable;
}

} // namespace vexlin::platform
