// Preparing one application icon from a 1024-pixel source, as the icon
// loader's worker does for every application the mappings reach, and how
// long a crafted hostile icon holds the worker up.
#include "catalog/WorkspaceApplicationIconLoader.h"

#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/HostileInputs.h"
#include "support/IconImageFixture.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vexlin;

namespace {

// Artwork with gradients and fine detail, so that decoding is not trivially cheap.
QImage detailedArtwork(int size)
{
    // The image starts fully transparent, so only the rounded tile drawn below is opaque and the
    // corners stay clear.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tile is inset by a tenth on every side; at 1024 it runs from 102.4 to 921.6 on both axes
    // and is 819.2 wide.
    const QRectF tile(size * 0.1, size * 0.1, size * 0.8, size * 0.8);
    QRadialGradient gradient(tile.center(), size * 0.5);
    gradient.setColorAt(0, QColor(250, 200, 80));
    gradient.setColorAt(1, QColor(40, 90, 200));
    QPainterPath path;
    // The corner radius scales with the size: 0.18 × 1024 = 184.32 pixels.
    path.addRoundedRect(tile, size * 0.18, size * 0.18);
    painter.fillPath(path, gradient);
    // The pen width scales with the size (1024 / 256 = 4 pixels), and its alpha of 160 blends each
    // line with the gradient underneath.
    painter.setPen(QPen(QColor(255, 255, 255, 160), size / 256.0));
    for (int line = 0; line < 64; ++line) {
        const double offset = tile.left() + line * tile.width() / 64;
        painter.drawLine(QPointF(offset, tile.top()), QPointF(tile.right(), offset));
    }
    // Painting ends before the image is returned, so every stroke is in the pixels that get copied
    // out.
    painter.end();
    return image;
}

struct Fixtures {
    QTemporaryDir folder;
    FileUrl iconFamilyBundle;
    FileUrl pngBundle;

    Fixtures()
    {
        // Both bundles hold the same artwork, so the two benchmarks differ only in the file format
        // the loader has to decode.
        const QImage artwork = detailedArtwork(1024);
        testing::BundleSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.family");
        spec.iconFile = QStringLiteral("AppIcon");
        iconFamilyBundle = testing::writeBundle(folder.path(), QStringLiteral("Family.app"), spec);
        testing::writeFile(iconFamilyBundle.path() + QStringLiteral("/Contents/Resources/AppIcon.icns"),
            testing::icnsBytesFromWriter(artwork));

        // The spec is reused, so only the identifier and the icon file name change for the second
        // bundle.
        spec.bundleIdentifier = QStringLiteral("com.example.png");
        spec.iconFile = QStringLiteral("AppIcon.png");
        pngBundle = testing::writeBundle(folder.path(), QStringLiteral("Png.app"), spec);
        testing::writeFile(
            pngBundle.path() + QStringLiteral("/Contents/Resources/AppIcon.png"), testing::pngBytes(artwork));
    }
};

const Fixtures& fixtures()
{
    // The fixture is built once, on first use, so writing the bundles stays outside every timed
    // loop; the temporary folder then lives until the program exits.
    static const Fixtures instance;
    return instance;
}

void prepare(benchmark::State& state, const FileUrl& bundle)
{
    for (auto _ : state) {
        // A PosixFileSystem is constructed in each iteration, so its construction is part of the
        // measured time.
        auto icon = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), bundle);
        // An empty result stops the benchmark with an error instead of reporting the timing of a
        // path that produced nothing. The hostile bundles below must therefore still yield some
        // icon.
        if (!icon) {
            state.SkipWithError("no icon prepared");
            return;
        }
        // Passing the bitmap's data to DoNotOptimize keeps the result observable, so the
        // preparation cannot be optimised away.
        benchmark::DoNotOptimize(icon->bitmapData.constData());
    }
}

void BM_PrepareIconFrom1024PixelIconFamily(benchmark::State& state)
{
    prepare(state, fixtures().iconFamilyBundle);
}
BENCHMARK(BM_PrepareIconFrom1024PixelIconFamily)->Unit(benchmark::kMillisecond);

void BM_PrepareIconFrom1024PixelPng(benchmark::State& state)
{
    prepare(state, fixtures().pngBundle);
}
BENCHMARK(BM_PrepareIconFrom1024PixelPng)->Unit(benchmark::kMillisecond);

struct IconBundles {
    QTemporaryDir folder;
    FileUrl bomb;
    FileUrl linkedOut;

    IconBundles()
    {
        testing::BundleSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.bomb");
        spec.iconFile = QStringLiteral("AppIcon");
        bomb = testing::writeBundle(folder.path(), QStringLiteral("Bomb.app"), spec);
        testing::writeFile(bomb.path() + QStringLiteral("/Contents/Resources/AppIcon.icns"), testing::iconFamilyBomb());

        spec.bundleIdentifier = QStringLiteral("com.example.linked");
        linkedOut = testing::writeBundle(folder.path(), QStringLiteral("Linked.app"), spec);
        // The PNG sits in the temporary folder but outside Linked.app, and the bundle's
        // AppIcon.icns is only a symbolic link to it.
        const QString outside = folder.filePath(QStringLiteral("Outside.png"));
        testing::writeFile(
            outside, testing::pngBytes(testing::iconArtwork(QSize(1024, 1024), QRect(0, 0, 1024, 1024))));
        QFile::link(outside, linkedOut.path() + QStringLiteral("/Contents/Resources/AppIcon.icns"));
    }
};

const IconBundles& iconBundles()
{
    static const IconBundles instance;
    return instance;
}

// The icon family of 64 damaged 4096-pixel pictures: the generic icon.
void BM_PrepareIconFamilyBomb(benchmark::State& state)
{
    prepare(state, iconBundles().bomb);
}
BENCHMARK(BM_PrepareIconFamilyBomb)->Unit(benchmark::kMillisecond);

void BM_PrepareIconLinkedOutOfTheBundle(benchmark::State& state)
{
    prepare(state, iconBundles().linkedOut);
}
BENCHMARK(BM_PrepareIconLinkedOutOfTheBundle)->Unit(benchmark::kMillisecond);

// The worst a well-formed icon may cost: a family of 64 pictures of the given
// size that each fail after decoding in full, tried up to the work allowed.
void BM_ReadIconFamilyOfDamagedPictures(benchmark::State& state)
{
    // The family holds 64 identical entries, each damaged at the size given by the benchmark's
    // argument (1024 or 2048). It is built once, so only readIconData is timed.
    const QByteArray family = testing::icnsBytesFromData(std::vector<std::pair<QByteArray, QByteArray>>(
        64, {QByteArray("ic10"), testing::damagedPng(static_cast<int>(state.range(0)))}));
    for (auto _ : state) {
        benchmark::DoNotOptimize(WorkspaceApplicationIconLoader::readIconData(family));
    }
}
BENCHMARK(BM_ReadIconFamilyOfDamagedPictures)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// The worst a theme icon of up to 4 MiB may cost to refuse or draw: each
// crafted file's processor time.
struct HostileDesktopIcon {
    const char* name;
    // A plain function pointer, so named functions and capture-free lambdas can both fill the
    // table.
    QByteArray (*make)();
};

QByteArray svgOfOneLongPath()
{
    QByteArray path("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\"><path d=\"M0 0");
    // Each segment " l1 1 l-1 0" adds 11 bytes. Stopping within 64 bytes of the limit leaves room
    // for the 9-byte closing text, so the result stays below kMaximumSvgFileSize.
    while (path.size() < WorkspaceApplicationIconLoader::kMaximumSvgFileSize - 64) {
        path += " l1 1 l-1 0";
    }
    return path + "\"/></svg>";
}

QByteArray svgOfManyPaths()
{
    QByteArray svg("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"48\">");
    // The loop writes kMaximumSvgElements − 3 paths. The x coordinate, index % 48, keeps every
    // path starting inside the 48-pixel canvas.
    for (qsizetype index = 0; index + 3 < WorkspaceApplicationIconLoader::kMaximumSvgElements; ++index) {
        svg += "<path d=\"M" + QByteArray::number(index % 48) + " 0 l4 4 l-4 4 z\" fill=\"#123456\"/>";
    }
    return svg + "</svg>";
}

QByteArray pngOf2000Pixels()
{
    return testing::pngBytes(testing::iconArtwork(QSize(2000, 2000), QRect(0, 0, 2000, 2000)));
}

// The position of each entry is the argument DenseRange passes below, so reordering the table
// changes which run is which.
const HostileDesktopIcon kHostileDesktopIcons[] = {
    {"svg nested 580,000 deep", [] { return testing::deeplyNestedSvg(); }},
    {"svg of 500,000 elements", [] { return testing::svgOfManyElements(); }},
    {"svg of the most elements allowed, each a path", svgOfManyPaths},
    {"svg of one path of 1 MiB", svgOfOneLongPath},
    {"property list nested 200,000 deep", [] { return testing::deeplyNestedXmlPlist(200000); }},
    {"xpm of 1000 x 1000 pixels", [] { return testing::xpmOf(1000, 1000, 4096, 4); }},
    {"xpm of 200,000 colours", [] { return testing::xpmOf(64, 64, 200000, 3); }},
    {"png of 2000 x 2000 pixels", pngOf2000Pixels},
};

void BM_RefuseOrDrawHostileDesktopIcon(benchmark::State& state)
{
    const HostileDesktopIcon& icon = kHostileDesktopIcons[state.range(0)];
    state.SetLabel(icon.name);
    // The hostile bytes are built once, outside the loop, so only refusing or drawing them is
    // timed.
    const QByteArray bytes = icon.make();
    bool drawn = false;
    const auto once = [&] {
        // A fresh zeroed canvas is allocated in every iteration, so its allocation counts toward
        // the time.
        QByteArray canvas(PreparedApplicationIcon::kByteCount, '\0');
        const std::optional<QImage> picture = WorkspaceApplicationIconLoader::readDesktopIconData(bytes);
        // The && skips renderIcon when reading refuses the data. drawn reflects only the last
        // iteration.
        drawn = picture && WorkspaceApplicationIconLoader::renderIcon(*picture, canvas);
        benchmark::DoNotOptimize(canvas.constData());
    };
    for (auto _ : state) {
        once();
    }
    state.counters["drawn"] = drawn ? 1 : 0;
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_RefuseOrDrawHostileDesktopIcon)
    ->DenseRange(0, static_cast<int64_t>(std::size(kHostileDesktopIcons)) - 1)
    ->Unit(benchmark::kMillisecond);

} // namespace
