#include "catalog/WorkspaceApplicationIconLoader.h"

#include "foundation/PropertyList.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <map>

namespace vexlin {

namespace {

constexpr int kCanvas = PreparedApplicationIcon::kCanvasSize;

// The icon family's element types carry no size in a header the decoder can
// report without decoding; their type names fix it.
QSize iconFamilyElementSize(const QByteArray& type)
{
    static const std::map<QByteArray, QSize> sizes = {
        {"icm#", QSize(16, 12)},
        {"icm4", QSize(16, 12)},
        {"icm8", QSize(16, 12)},
        {"ics#", QSize(16, 16)},
        {"ics4", QSize(16, 16)},
        {"ics8", QSize(16, 16)},
        {"is32", QSize(16, 16)},
        {"ICON", QSize(32, 32)},
        {"ICN#", QSize(32, 32)},
        {"icl4", QSize(32, 32)},
        {"icl8", QSize(32, 32)},
        {"il32", QSize(32, 32)},
        {"ich#", QSize(48, 48)},
        {"ich4", QSize(48, 48)},
        {"ich8", QSize(48, 48)},
        {"ih32", QSize(48, 48)},
        {"it32", QSize(128, 128)},
        {"icp4", QSize(16, 16)},
        {"icp5", QSize(32, 32)},
        {"icp6", QSize(64, 64)},
        {"ic04", QSize(16, 16)},
        {"ic05", QSize(32, 32)},
        {"ic07", QSize(128, 128)},
        {"ic08", QSize(256, 256)},
        {"ic09", QSize(512, 512)},
        {"ic10", QSize(1024, 1024)},
        {"ic11", QSize(32, 32)},
        {"ic12", QSize(64, 64)},
        {"ic13", QSize(256, 256)},
        {"ic14", QSize(512, 512)},
        {"icsb", QSize(18, 18)},
        {"icsB", QSize(36, 36)},
        {"sb24", QSize(24, 24)},
        {"SB24", QSize(48, 48)},
    };
    const auto found = sizes.find(type);
    return found == sizes.end() ? QSize() : found->second;
}

bool withinSourceBounds(QSize size)
{
    return size.width() >= 1 && size.height() >= 1
        && size.width() <= WorkspaceApplicationIconLoader::kMaximumSourceDimension
        && size.height() <= WorkspaceApplicationIconLoader::kMaximumSourceDimension;
}

void drawCentred(QImage& canvas, const QImage& source, double width, double height, double scale)
{
    QPainter painter(&canvas);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(canvas.rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    const double drawnWidth = width * scale;
    const double drawnHeight = height * scale;
    const QRectF target((kCanvas - drawnWidth) * 0.5, (kCanvas - drawnHeight) * 0.5, drawnWidth, drawnHeight);
    painter.drawImage(target, source, QRectF(source.rect()));
}

QImage drawGenericApplicationIcon()
{
    constexpr int size = 512;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    // A neutral rounded tile at the proportions of ordinary application artwork.
    const QRectF tile(52, 52, 408, 408);
    QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
    fill.setColorAt(0.0, QColor(0xf4, 0xf5, 0xf7));
    fill.setColorAt(1.0, QColor(0xc9, 0xcd, 0xd3));
    QPainterPath outline;
    outline.addRoundedRect(tile, 92, 92);
    painter.fillPath(outline, fill);
    painter.setPen(QPen(QColor(0x9a, 0xa0, 0xa8), 6));
    painter.drawPath(outline);

    // Four small panes: "an application", without naming one.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x8a, 0x91, 0x9b));
    constexpr double pane = 88;
    constexpr double gap = 28;
    const double origin = 256 - pane - gap / 2;
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 2; ++column) {
            painter.drawRoundedRect(
                QRectF(origin + column * (pane + gap), origin + row * (pane + gap), pane, pane), 22, 22);
        }
    }
    painter.end();
    return image;
}

} // namespace

WorkspaceApplicationIconLoader::WorkspaceApplicationIconLoader()
    : worker_(std::make_unique<QThreadPool>())
    , stopping_(std::make_shared<std::atomic<bool>>(false))
{
    worker_->setObjectName(QStringLiteral("ApplicationIconLoader"));
    // One thread keeps the preparations serial and in submission order.
    worker_->setMaxThreadCount(1);
}

WorkspaceApplicationIconLoader::~WorkspaceApplicationIconLoader()
{
    stopping_->store(true);
    worker_->waitForDone();
}

void WorkspaceApplicationIconLoader::prepareIcon(const FileUrl& applicationURL, PreparedApplicationIconHandler done)
{
    worker_->start([url = applicationURL, done = std::move(done), stopping = stopping_] {
        if (stopping->load()) {
            done(std::nullopt);
            return;
        }
        done(prepareIconNow(url));
    });
}

std::optional<PreparedApplicationIcon> WorkspaceApplicationIconLoader::prepareIconNow(const FileUrl& applicationURL)
{
    std::optional<QImage> picture;
    if (const auto path = iconFilePath(applicationURL)) {
        picture = readIconFile(*path);
    }
    if (!picture) {
        picture = genericApplicationIcon();
    }
    QByteArray canvas(PreparedApplicationIcon::kByteCount, '\0');
    if (!renderIcon(*picture, canvas)) {
        return std::nullopt;
    }
    return PreparedApplicationIcon{std::move(canvas), kCanvas, kCanvas, PreparedApplicationIcon::kBytesPerRow};
}

std::optional<QString> WorkspaceApplicationIconLoader::iconFilePath(const FileUrl& applicationURL)
{
    const QString bundle = standardizedPath(applicationURL.path());
    const auto info
        = PropertyList::readFile(bundle + QStringLiteral("/Contents/Info.plist"), PropertyList::kMaximumBundleFileSize);
    if (!info.value) {
        return std::nullopt;
    }
    const PropertyListValue* entry = info.value->member(QStringLiteral("CFBundleIconFile"));
    const QString* name = entry ? entry->asString() : nullptr;
    if (!name || name->isEmpty()) {
        return std::nullopt;
    }
    // The name comes from the bundle: one that leads out of its resources
    // (through "..") is treated as no name at all.
    const QString resources = bundle + QStringLiteral("/Contents/Resources");
    const QString candidate = standardizedPath(resources + QLatin1Char('/') + *name);
    if (!candidate.startsWith(resources + QLatin1Char('/'))) {
        return std::nullopt;
    }
    if (QFileInfo(candidate).isFile()) {
        return candidate;
    }
    const QString withExtension = candidate + QStringLiteral(".icns");
    if (QFileInfo(withExtension).isFile()) {
        return withExtension;
    }
    return std::nullopt;
}

std::optional<size_t> WorkspaceApplicationIconLoader::bestRepresentation(const std::vector<QSize>& pixelSizes)
{
    std::optional<size_t> smallestLargeEnough;
    std::optional<size_t> largest;
    auto sizeAt = [&](size_t index) { return std::min(pixelSizes[index].width(), pixelSizes[index].height()); };
    for (size_t index = 0; index < pixelSizes.size(); ++index) {
        const int size = sizeAt(index);
        if (size < 1) {
            continue;
        }
        if (size >= kCanvas && (!smallestLargeEnough || size < sizeAt(*smallestLargeEnough))) {
            smallestLargeEnough = index;
        }
        if (!largest || size > sizeAt(*largest)) {
            largest = index;
        }
    }
    return smallestLargeEnough ? smallestLargeEnough : largest;
}

std::optional<QImage> WorkspaceApplicationIconLoader::readIconFile(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.size() > kMaximumIconFileSize) {
        return std::nullopt;
    }
    QImageReader reader(path);
    // What the bytes are decides the decoder, not what the file is called.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    const int count = std::clamp(reader.imageCount(), 1, kMaximumRepresentationCount);
    const bool several = count > 1;

    // Learn every representation's size, from its header where the format
    // has one, so that nothing is decoded before it is known to be sane.
    std::vector<QSize> sizes(static_cast<size_t>(count));
    std::map<int, QImage> decoded;
    for (int index = 0; index < count; ++index) {
        if (several && !reader.jumpToImage(index)) {
            continue;
        }
        QSize size = reader.size();
        if (!size.isValid()) {
            size = iconFamilyElementSize(reader.subType());
        }
        if (!size.isValid()) {
            // No header to ask: decode it, within the decoder's allocation limit.
            QImage image = reader.read();
            if (image.isNull()) {
                continue;
            }
            size = image.size();
            decoded.emplace(index, std::move(image));
        }
        if (withinSourceBounds(size)) {
            sizes[static_cast<size_t>(index)] = size;
        }
    }

    // A representation that cannot be decoded (a compression the decoder
    // lacks, damaged data) gives way to the next best one.
    while (const auto best = bestRepresentation(sizes)) {
        const int index = static_cast<int>(*best);
        QImage picture;
        if (const auto found = decoded.find(index); found != decoded.end()) {
            picture = std::move(found->second);
        } else if (!several || reader.jumpToImage(index)) {
            picture = reader.read();
        }
        if (!picture.isNull() && withinSourceBounds(picture.size())) {
            return picture;
        }
        sizes[*best] = QSize();
    }
    return std::nullopt;
}

QImage WorkspaceApplicationIconLoader::genericApplicationIcon()
{
    static const QImage icon = drawGenericApplicationIcon();
    return icon;
}

bool WorkspaceApplicationIconLoader::renderIcon(const QImage& picture, QByteArray& canvas)
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1
        || canvas.size() != PreparedApplicationIcon::kByteCount) {
        return false;
    }
    QImage target(reinterpret_cast<uchar*>(canvas.data()), kCanvas, kCanvas, PreparedApplicationIcon::kBytesPerRow,
        QImage::Format_RGBA8888_Premultiplied);
    if (target.isNull()) {
        return false;
    }

    const double width = picture.width();
    const double height = picture.height();
    const double scale = std::min(kCanvas / width, kCanvas / height);

    // Straight bilinear sampling skips detail when shrinking by more than
    // half; an area-averaged copy at the drawn size keeps it.
    QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (scale < 0.5) {
        source = source.scaled(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    drawCentred(target, source, width, height, scale);
    const double extent = visibleExtent(target.constBits(), kCanvas, kCanvas, PreparedApplicationIcon::kBytesPerRow);
    if (extent > kExtentLimit) {
        drawCentred(target, source, width, height, scale * kTargetExtent / extent);
    }
    return true;
}

double WorkspaceApplicationIconLoader::visibleExtent(const uchar* pixels, int width, int height, qsizetype bytesPerRow)
{
    if (!pixels || width < 1 || height < 1 || bytesPerRow < qsizetype{width} * 4) {
        return 0;
    }
    int minX = width;
    int maxX = -1;
    int minY = height;
    int maxY = -1;
    for (int y = 0; y < height; ++y) {
        const uchar* row = pixels + y * bytesPerRow;
        for (int x = 0; x < width; ++x) {
            if (row[x * 4 + 3] > kVisibleAlphaThreshold) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0) {
        return 0;
    }
    return std::max(double(maxX - minX + 1) / width, double(maxY - minY + 1) / height);
}

} // namespace vexlin
