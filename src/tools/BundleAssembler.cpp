// Finishes the built Vexlin.app: its Info.plist, its icon, the documents the
// installed copy points its user to (copied into Contents/Resources under
// their paths in the source folder, so that the links between them hold),
// and the manifest of its files that the installer checks a copy against.
//
//   vexlin-bundle <Vexlin.app> <version> <icon.svg> [<source folder> <document>...]

#include "foundation/PropertyList.h"
#include "platform/linux/applications/BundleManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgRenderer>

#include <cstdio>

namespace {

using namespace vexlin;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

int fail(const QString& message)
{
    std::fprintf(stderr, "vexlin-bundle: %s\n", qUtf8Printable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4 || arguments.size() == 5) {
        return fail(
            QStringLiteral("usage: vexlin-bundle <Vexlin.app> <version> <icon.svg> [<source folder> <document>...]"));
    }
    const QString bundle = arguments[1];
    const QString version = arguments[2];
    const QString iconSource = arguments[3];
    const QDir contents(bundle + QStringLiteral("/Contents"));
    if (!contents.mkpath(QStringLiteral("Resources"))) {
        return fail(QStringLiteral("cannot create %1/Resources").arg(contents.path()));
    }

    const QByteArray info = PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{
        {QStringLiteral("CFBundleIdentifier"), PropertyListValue(QStringLiteral("com.plumfern.Vexlin"))},
        {QStringLiteral("CFBundleExecutable"), PropertyListValue(QStringLiteral("Vexlin"))},
        {QStringLiteral("CFBundleName"), PropertyListValue(QStringLiteral("Vexlin"))},
        {QStringLiteral("CFBundleDisplayName"), PropertyListValue(QStringLiteral("Vexlin"))},
        {QStringLiteral("CFBundleIconFile"), PropertyListValue(QStringLiteral("Vexlin.png"))},
        {QStringLiteral("CFBundlePackageType"), PropertyListValue(QStringLiteral("APPL"))},
        {QStringLiteral("CFBundleShortVersionString"), PropertyListValue(version)},
        {QStringLiteral("CFBundleVersion"), PropertyListValue(version)},
    }));
    if (info.isEmpty() || !writeFile(contents.filePath(QStringLiteral("Info.plist")), info)) {
        return fail(QStringLiteral("cannot write %1").arg(contents.filePath(QStringLiteral("Info.plist"))));
    }

    QSvgRenderer renderer(iconSource);
    if (!renderer.isValid()) {
        return fail(QStringLiteral("cannot read the icon %1").arg(iconSource));
    }
    QImage icon(512, 512, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    renderer.render(&painter);
    painter.end();
    QByteArray png;
    {
        QSaveFile file(contents.filePath(QStringLiteral("Resources/Vexlin.png")));
        if (!file.open(QIODevice::WriteOnly) || !icon.save(&file, "PNG") || !file.commit()) {
            return fail(QStringLiteral("cannot write the icon"));
        }
    }

    if (arguments.size() > 5) {
        const QDir source(arguments[4]);
        const QDir resources(contents.filePath(QStringLiteral("Resources")));
        for (const QString& document : arguments.mid(5)) {
            QFile file(source.filePath(document));
            if (!file.open(QIODevice::ReadOnly)) {
                return fail(QStringLiteral("cannot read %1").arg(file.fileName()));
            }
            const QString target = resources.filePath(document);
            if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !writeFile(target, file.readAll())) {
                return fail(QStringLiteral("cannot write %1").arg(target));
            }
        }
    }

    // Last: the manifest covers everything written before it.
    if (const std::optional<QString> error = platform::BundleManifest::sign(bundle)) {
        return fail(*error);
    }
    return 0;
}
