// A bundle whose Info.plist and InfoPlist.strings hold any bytes: the input is
// a two-byte big-endian length, that many bytes of Info.plist, then the
// strings file. An input that is a property list itself (binary, or XML from
// its declaration on) is the Info.plist whole, so that crafted lists of up to
// the 1 MiB a bundle's list may be reach the reader at their full size. Read
// or refused, never a crash; the icon lookup likewise.
#include "FuzzInput.h"

#include "catalog/ApplicationBundleReader.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "platform/linux/files/PosixFileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        vexlin::fuzz::broken("the bundle can be written");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vexlin;
    static QTemporaryDir folder;
    static const QString bundle = folder.filePath(QStringLiteral("Fuzz.app"));
    static const bool made = QDir().mkpath(bundle + QStringLiteral("/Contents/Resources/en.lproj"));
    if (!made) {
        fuzz::broken("the bundle's folders can be made");
    }
    const QByteArray input = fuzz::bytesOf(data, size);
    if (input.startsWith("bplist00") || input.startsWith("<?xml")) {
        write(bundle + QStringLiteral("/Contents/Info.plist"), input);
        write(bundle + QStringLiteral("/Contents/Resources/en.lproj/InfoPlist.strings"), QByteArray());
    } else {
        const qsizetype infoSize = size < 2 ? 0 : std::min<qsizetype>((data[0] << 8) | data[1], input.size() - 2);
        write(bundle + QStringLiteral("/Contents/Info.plist"), input.mid(2, infoSize));
        write(bundle + QStringLiteral("/Contents/Resources/en.lproj/InfoPlist.strings"), input.mid(2 + infoSize));
    }

    BundleApplicationMetadataReader reader(
        std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>()),
        [] { return QStringList{QStringLiteral("en")}; });
    const FileUrl url = FileUrl::fromPath(bundle, true);
    if (const auto snapshot = reader.readMetadata(url)) {
        if (snapshot->metadata.bundleIdentifier.trimmed().isEmpty() || snapshot->metadata.displayName.isEmpty()) {
            fuzz::broken("a bundle that is read has an identifier and a name");
        }
    }
    (void)WorkspaceApplicationIconLoader::iconFilePath(platform::PosixFileSystem(), url);
    return 0;
}
