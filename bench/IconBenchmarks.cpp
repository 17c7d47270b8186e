// Preparing one application icon from a 1024-pixel source, as the icon
// loader's worker does for every application the mappings reach.
#include "catalog/WorkspaceApplicationIconLoader.h"

#include "support/BundleFixture.h"
#include "support/IconImageFixture.h"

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
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(size * 0.1, size * 0.1, size * 0.8, size * 0.8);
    QRadialGradient gradient(tile.center(), size * 0.5);
    gradient.setColorAt(0, QColor(250, 200, 80));
    gradient.setColorAt(1, QColor(40, 90, 200));
    QPainterPath path;
    path.addRoundedRect(tile, size * 0.18, size * 0.18);
    painter.fillPath(path, gradient);
    painter.setPen(QPen(QColor(255, 255, 255, 160), size / 256.0));
    for (int line = 0; line < 64; ++line) {
        const double offset = tile.left() + line * tile.width() / 64;
        painter.drawLine(QPointF(offset, tile.top()), QPointF(tile.right(), offset));
    }
    painter.end();
    return image;
}

struct Fixtures {
    QTemporaryDir folder;
    FileUrl iconFamilyBundle;
    FileUrl pngBundle;

    Fixtures()
    {
        const QImage artwork = detailedArtwork(1024);
        testing::BundleSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.family");
        spec.iconFile = QStringLiteral("AppIcon");
        iconFamilyBundle = testing::writeBundle(folder.path(), QStringLiteral("Family.app"), spec);
        testing::writeFile(iconFamilyBundle.path() + QStringLiteral("/Contents/Resources/AppIcon.icns"),
            testing::icnsBytesFromWriter(artwork));

        spec.bundleIdentifier = QStringLiteral("com.example.png");
        spec.iconFile = QStringLiteral("AppIcon.png");
        pngBundle = testing::writeBundle(folder.path(), QStringLiteral("Png.app"), spec);
        testing::writeFile(
            pngBundle.path() + QStringLiteral("/Contents/Resources/AppIcon.png"), testing::pngBytes(artwork));
    }
};

const Fixtures& fixtures()
{
    static const Fixtures instance;
    return instance;
}

void prepare(benchmark::State& state, const FileUrl& bundle)
{
    for (auto _ : state) {
        auto icon = WorkspaceApplicationIconLoader::prepareIconNow(bundle);
        if (!icon) {
            state.SkipWithError("no icon prepared");
            return;
        }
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

} // namespace
