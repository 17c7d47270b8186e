#include "catalog/WorkspaceApplicationIconLoader.h"

#include "foundation/PropertyList.h"
#include "platform/ApplicationLocation.h"
#include "platform/BundleInfoPlist.h"

#include <QBuffer>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QThreadPool>
#include <QXmlStreamReader>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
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

// The formats read besides icon families: their headers give every
// picture's size before it is decoded.
const QList<QByteArray> kSizedFormats = {"png", "jpeg", "jpg", "bmp", "gif", "tiff", "webp"};

// An XPM icon, whose every pixel and colour costs the decoder far more than
// a PNG's, is decoded only when its header describes an icon: at most 512
// pixels square, a colour table no longer than its pixels (or a 256-colour
// palette) and a few characters a pixel.
bool xpmHeaderDescribesAnIcon(const QByteArray& bytes)
{
    const qsizetype open = bytes.indexOf('{');
    const qsizetype start = open < 0 ? -1 : bytes.indexOf('"', open);
    const qsizetype end = start < 0 ? -1 : bytes.indexOf('"', start + 1);
    if (end < 0 || end - start > 256) {
        return false;
    }
    const QList<QByteArray> values = bytes.mid(start + 1, end - start - 1).simplified().split(' ');
    if (values.size() < 4) {
        return false;
    }
    qint64 numbers[4] = {};
    for (int index = 0; index < 4; ++index) {
        bool ok = false;
        numbers[index] = values[index].toLongLong(&ok);
        if (!ok || numbers[index] < 1) {
            return false;
        }
    }
    const auto [width, height, colours, charactersPerPixel] = numbers;
    constexpr qint64 maximumSide = 512;
    return width <= maximumSide && height <= maximumSide && colours <= std::max<qint64>(width * height, 256)
        && charactersPerPixel <= 8;
}

// The work left for one icon.
class DecodeBudget {
public:
    explicit DecodeBudget(qint64 maximumPixels)
        : maximumPixels_(maximumPixels)
    {
    }
    bool allows(QSize size) const
    {
        return attempts_ < WorkspaceApplicationIconLoader::kMaximumDecodeAttempts
            && pixels(size) <= maximumPixels_ - spentPixels_;
    }
    void spend(QSize size)
    {
        ++attempts_;
        spentPixels_ += pixels(size);
    }

private:
    static qint64 pixels(QSize size) { return qint64{size.width()} * size.height(); }

    qint64 maximumPixels_;
    int attempts_ = 0;
    qint64 spentPixels_ = 0;
};

// One element of an icon family.
struct IconFamilyElement {
    QByteArray type;
    QByteArray data;
};

constexpr int kMaximumIconFamilyElements = 1024;

// The elements of an icon family ("icns", its length, then elements of a
// type, a length and data), as far as they are whole.
std::vector<IconFamilyElement> iconFamilyElements(const QByteArray& bytes)
{
    std::vector<IconFamilyElement> elements;
    if (bytes.size() < 8) {
        return elements;
    }
    const qsizetype end = std::min<qsizetype>(bytes.size(), qFromBigEndian<quint32>(bytes.constData() + 4));
    qsizetype position = 8;
    while (position + 8 <= end && elements.size() < kMaximumIconFamilyElements) {
        const qsizetype length = qFromBigEndian<quint32>(bytes.constData() + position + 4);
        if (length < 8 || length > end - position) {
            break;
        }
        elements.push_back({bytes.mid(position, 4), bytes.mid(position + 8, length - 8)});
        position += length;
    }
    return elements;
}

// The size a PNG's header gives, or an invalid size when it is no PNG.
QSize pngSize(const QByteArray& data)
{
    // Signature (8), chunk length (4), "IHDR", width, height.
    if (data.size() < 24 || !data.startsWith("\x89PNG\r\n\x1a\n") || data.mid(12, 4) != "IHDR") {
        return QSize();
    }
    const quint32 width = qFromBigEndian<quint32>(data.constData() + 16);
    const quint32 height = qFromBigEndian<quint32>(data.constData() + 20);
    if (width > quint32(std::numeric_limits<int>::max()) || height > quint32(std::numeric_limits<int>::max())) {
        return QSize();
    }
    return QSize(int(width), int(height));
}

// The older raw element of the given type and occurrence, decoded by the
// image reader.
QImage readIconFamilyElement(const QByteArray& bytes, const QByteArray& type, int occurrence)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "icns");
    const int count = std::min(reader.imageCount(), kMaximumIconFamilyElements);
    int seen = 0;
    for (int index = 0; index < count; ++index) {
        if (reader.jumpToImage(index) && reader.subType() == type && seen++ == occurrence) {
            return reader.read();
        }
    }
    return QImage();
}

// An icon family. Its PNG elements are decoded here, at the size their own
// headers give (the element's type may claim another); the older raw
// elements, whose type fixes their size, by the image reader's icon-family
// support.
std::optional<QImage> readIconFamily(const QByteArray& bytes, DecodeBudget& budget, int wantedSize)
{
    struct Representation {
        IconFamilyElement element;
        QSize size;
        bool png = false;
        // Among the elements of its type, which one: how the image reader counts them.
        int occurrence = 0;
    };
    std::vector<Representation> representations;
    std::map<QByteArray, int> occurrences;
    for (IconFamilyElement& element : iconFamilyElements(bytes)) {
        const int occurrence = occurrences[element.type]++;
        const QSize png = pngSize(element.data);
        const QSize size = png.isValid() ? png : iconFamilyElementSize(element.type);
        static const QByteArray jpeg2000Box("\0\0\0\x0cjP  \r\n\x87\n", 12);
        static const QByteArray jpeg2000Stream("\xff\x4f\xff\x51", 4);
        if (!withinSourceBounds(size) || element.data.startsWith(jpeg2000Box)
            || element.data.startsWith(jpeg2000Stream)) {
            // Out of bounds, or JPEG 2000, which no decoder here reads.
            continue;
        }
        representations.push_back({std::move(element), size, png.isValid(), occurrence});
        if (representations.size() == size_t(WorkspaceApplicationIconLoader::kMaximumRepresentationCount)) {
            break;
        }
    }
    std::vector<QSize> sizes;
    for (const Representation& representation : representations) {
        sizes.push_back(representation.size);
    }
    while (const auto best = WorkspaceApplicationIconLoader::bestRepresentation(sizes, wantedSize)) {
        const Representation& representation = representations[*best];
        sizes[*best] = QSize();
        if (!budget.allows(representation.size)) {
            continue;
        }
        budget.spend(representation.size);
        QImage picture;
        if (representation.png) {
            QBuffer buffer;
            buffer.setData(representation.element.data);
            buffer.open(QIODevice::ReadOnly);
            picture = QImageReader(&buffer, "png").read();
        } else {
            picture = readIconFamilyElement(bytes, representation.element.type, representation.occurrence);
        }
        if (!picture.isNull() && picture.size() == representation.size) {
            return picture;
        }
    }
    return std::nullopt;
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
    const QRectF target(
        (canvas.width() - drawnWidth) * 0.5, (canvas.height() - drawnHeight) * 0.5, drawnWidth, drawnHeight);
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

// An SVG document that refers to nothing outside itself: every link (href)
// leads inside it ("#id") or carries its data ("data:"), and it declares no
// entities. A link to a file would have the renderer read whatever the file
// names (a device, a pipe) while it draws.
bool isSelfContainedSvg(const QByteArray& bytes)
{
    if (bytes.startsWith("\x1f\x8b")) {
        // Compressed: what it holds is not looked at, so it is not drawn.
        return false;
    }
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            if (!xml.entityDeclarations().isEmpty()) {
                return false;
            }
            break;
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                if (attribute.name() != QLatin1String("href")) {
                    continue;
                }
                const QStringView value = attribute.value().trimmed();
                if (!value.startsWith(QLatin1Char('#')) && !value.startsWith(QLatin1String("data:"))) {
                    return false;
                }
            }
            break;
        default:
            break;
        }
    }
    return !xml.hasError();
}

} // namespace

WorkspaceApplicationIconLoader::WorkspaceApplicationIconLoader(std::shared_ptr<const platform::FileSystem> files,
    std::shared_ptr<platform::IconThemes> themes, std::shared_ptr<platform::DesktopEntries> desktopEntries)
    : files_(std::move(files))
    , themes_(std::move(themes))
    , desktopEntries_(std::move(desktopEntries))
    , worker_(std::make_unique<QThreadPool>())
    , stopping_(std::make_shared<std::atomic<bool>>(false))
    , lookups_(std::make_shared<ThemeLookups>())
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
    prepareSizedIcon(applicationURL, ApplicationIconRequest{}, std::move(done));
}

ObservationTokenPtr WorkspaceApplicationIconLoader::observeIconChanges(std::function<void()> handler)
{
    return themes_ ? themes_->observeChanges(std::move(handler)) : ObservationToken::make({});
}

void WorkspaceApplicationIconLoader::prepareSizedIcon(
    const FileUrl& applicationURL, const ApplicationIconRequest& request, PreparedApplicationIconHandler done)
{
    const int size = std::clamp(request.pixelSize, 1, kCanvas);
    // Called off before it began: nothing is read or drawn.
    const auto skipped = [stopping = stopping_, cancelled = request.cancelled] {
        return stopping->load() || (cancelled && cancelled->load());
    };
    if (!platform::isDesktopEntryLocation(applicationURL)) {
        worker_->start([files = files_, url = applicationURL, done = std::move(done), skipped, size] {
            if (skipped()) {
                done(std::nullopt);
                return;
            }
            done(prepareIconNow(*files, url, size));
        });
        return;
    }
    // The icon as the entry, read when it was indexed, names it now, and the
    // themes as the desktop names them now; the folders are read there.
    const platform::InstalledDesktopEntryPtr entry
        = desktopEntries_ ? desktopEntries_->entryAtPath(applicationURL.path()) : nullptr;
    QString icon = entry ? entry->application.icon : QString();
    platform::IconThemeSearch search = themes_ ? themes_->search() : platform::IconThemeSearch{};
    ++lookups_->pending;
    worker_->start([files = files_, themes = themes_, icon = std::move(icon), done = std::move(done), skipped,
                       lookups = lookups_, search = std::move(search), size]() mutable {
        std::optional<PreparedApplicationIcon> prepared;
        if (!skipped()) {
            if (themes && (!lookups->lookup || lookups->lookup->search() != search)) {
                lookups->lookup = themes->lookup(std::move(search));
            }
            prepared = prepareDesktopEntryIconNow(*files, lookups->lookup.get(), icon, size);
        }
        if (--lookups->pending == 0) {
            lookups->lookup.reset();
        }
        done(std::move(prepared));
    });
}

namespace {

// The picture drawn into a canvas of the size, as a prepared icon.
std::optional<PreparedApplicationIcon> preparedCanvas(const QImage& picture, int size)
{
    const int bytesPerRow = size * 4;
    QByteArray canvas(bytesPerRow * size, '\0');
    if (!WorkspaceApplicationIconLoader::renderIcon(picture, canvas, size)) {
        return std::nullopt;
    }
    return PreparedApplicationIcon{std::move(canvas), size, size, bytesPerRow};
}

} // namespace

std::optional<PreparedApplicationIcon> WorkspaceApplicationIconLoader::prepareDesktopEntryIconNow(
    const RegularFileReader& files, platform::IconLookup* lookup, const QString& icon, int size)
{
    std::optional<QString> path;
    if (lookup != nullptr) {
        path = lookup->find(icon, size);
    } else if (icon.startsWith(QLatin1Char('/'))) {
        path = icon;
    }
    std::optional<QImage> picture;
    if (path) {
        const RegularFileRead read = files.readRegularFile(*path, kMaximumDesktopIconFileSize);
        if (read.bytes) {
            picture = readDesktopIconData(*read.bytes, size);
        }
    }
    if (!picture) {
        picture = genericApplicationIcon();
    }
    return preparedCanvas(*picture, size);
}

std::optional<QImage> WorkspaceApplicationIconLoader::readDesktopIconData(const QByteArray& bytes, int size)
{
    if (bytes.size() > kMaximumDesktopIconFileSize) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    const QByteArray format = reader.format();
    if (format == "svg" || format == "svgz") {
        if (bytes.size() > kMaximumSvgFileSize || !xmlShapeWithinBounds(bytes) || !isSelfContainedSvg(bytes)) {
            return std::nullopt;
        }
        QSize drawn = reader.size();
        if (!drawn.isValid() || drawn.isEmpty()) {
            drawn = QSize(size, size);
        }
        reader.setScaledSize(drawn.scaled(size, size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
        QImage picture = reader.read();
        if (picture.isNull()) {
            return std::nullopt;
        }
        return picture;
    }
    if (format != "xpm" && !kSizedFormats.contains(format)) {
        return std::nullopt;
    }
    return readThemeIconData(bytes, size);
}

std::optional<PreparedApplicationIcon> WorkspaceApplicationIconLoader::prepareIconNow(
    const platform::FileSystem& files, const FileUrl& applicationURL, int size)
{
    std::optional<QImage> picture;
    if (const auto path = iconFilePath(files, applicationURL)) {
        picture = readIconFile(files, *path, size);
    }
    if (!picture) {
        picture = genericApplicationIcon();
    }
    return preparedCanvas(*picture, size);
}

std::optional<QString> WorkspaceApplicationIconLoader::iconFilePath(
    const platform::FileSystem& files, const FileUrl& applicationURL)
{
    const QString bundle = standardizedPath(applicationURL.path());
    const std::optional<platform::BundleInfoPlist> info = platform::BundleInfoPlist::from(PropertyList::readFile(
        files, platform::BundleInfoPlist::infoPlistPath(bundle), PropertyList::kMaximumBundleFileSize));
    const std::optional<QString> name = info ? info->iconFile() : std::nullopt;
    if (!name) {
        return std::nullopt;
    }
    // The name comes from the bundle: one that leads out of its resources
    // (through "..") is treated as no name at all.
    const QString resources = platform::BundleInfoPlist::resourcesPath(bundle);
    const QString candidate = standardizedPath(resources + QLatin1Char('/') + *name);
    if (!candidate.startsWith(resources + QLatin1Char('/'))) {
        return std::nullopt;
    }
    // So is a file that a symbolic link (the file itself, or a folder on its
    // way) puts outside the bundle.
    const auto insideBundle = [&](const QString& file) -> std::optional<QString> {
        const std::optional<QString> real = files.canonicalPath(file);
        const std::optional<QString> realBundle = files.canonicalPath(bundle);
        if (!real || !realBundle || !real->startsWith(*realBundle + QLatin1Char('/'))) {
            return std::nullopt;
        }
        return real;
    };
    if (files.isRegularFile(candidate)) {
        return insideBundle(candidate);
    }
    if (const QString file = candidate + QStringLiteral(".icns"); files.isRegularFile(file)) {
        return insideBundle(file);
    }
    return std::nullopt;
}

std::optional<size_t> WorkspaceApplicationIconLoader::bestRepresentation(
    const std::vector<QSize>& pixelSizes, int wantedSize)
{
    std::optional<size_t> smallestLargeEnough;
    std::optional<size_t> largest;
    auto sizeAt = [&](size_t index) { return std::min(pixelSizes[index].width(), pixelSizes[index].height()); };
    for (size_t index = 0; index < pixelSizes.size(); ++index) {
        const int size = sizeAt(index);
        if (size < 1) {
            continue;
        }
        if (size >= wantedSize && (!smallestLargeEnough || size < sizeAt(*smallestLargeEnough))) {
            smallestLargeEnough = index;
        }
        if (!largest || size > sizeAt(*largest)) {
            largest = index;
        }
    }
    return smallestLargeEnough ? smallestLargeEnough : largest;
}

std::optional<QImage> WorkspaceApplicationIconLoader::readIconFile(
    const RegularFileReader& files, const QString& path, int size)
{
    const RegularFileRead read = files.readRegularFile(path, kMaximumIconFileSize);
    if (!read.bytes) {
        return std::nullopt;
    }
    return readIconData(*read.bytes, size);
}

std::optional<QImage> WorkspaceApplicationIconLoader::readIconData(const QByteArray& bytes, int size)
{
    return readPicture(bytes, false, kMaximumDecodedPixels, size);
}

std::optional<QImage> WorkspaceApplicationIconLoader::readThemeIconData(const QByteArray& bytes, int size)
{
    return readPicture(bytes, true, kMaximumThemeIconPixels, size);
}

std::optional<QImage> WorkspaceApplicationIconLoader::readPicture(
    const QByteArray& bytes, bool allowXpm, qint64 maximumPixels, int wantedSize)
{
    DecodeBudget budget(maximumPixels);
    if (bytes.startsWith("icns")) {
        return readIconFamily(bytes, budget, wantedSize);
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // What the bytes are decides the decoder, not what the file is called.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead() || !(kSizedFormats.contains(reader.format()) || (allowXpm && reader.format() == "xpm"))) {
        return std::nullopt;
    }
    if (reader.format() == "xpm" && !xpmHeaderDescribesAnIcon(bytes)) {
        return std::nullopt;
    }
    const int count = std::clamp(reader.imageCount(), 1, kMaximumRepresentationCount);
    const bool several = count > 1;

    // Every representation's size, from its header.
    std::vector<QSize> sizes(static_cast<size_t>(count));
    for (int index = 0; index < count; ++index) {
        if (several && !reader.jumpToImage(index)) {
            continue;
        }
        if (const QSize size = reader.size(); withinSourceBounds(size)) {
            sizes[static_cast<size_t>(index)] = size;
        }
    }

    // A representation that cannot be decoded (a compression the decoder
    // lacks, damaged data) gives way to the next best one, while the budget
    // lasts.
    while (const auto best = bestRepresentation(sizes, wantedSize)) {
        const int index = static_cast<int>(*best);
        const QSize size = sizes[*best];
        sizes[*best] = QSize();
        if (!budget.allows(size)) {
            continue;
        }
        if (several && !reader.jumpToImage(index)) {
            continue;
        }
        budget.spend(size);
        QImage picture = reader.read();
        if (!picture.isNull() && picture.size() == size) {
            return picture;
        }
    }
    return std::nullopt;
}

bool WorkspaceApplicationIconLoader::xmlShapeWithinBounds(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    // Past the end of what is sought: a document cut short is judged by
    // what it holds, the parser refuses the rest.
    const auto after = [&](qsizetype from, QByteArrayView what) {
        const qsizetype found = bytes.indexOf(what, from);
        return found < 0 ? size : found + what.size();
    };
    int depth = 0;
    qsizetype elements = 0;
    qsizetype position = 0;
    while ((position = bytes.indexOf('<', position)) >= 0) {
        const QByteArrayView rest = bytes.sliced(position);
        if (rest.startsWith("<!--")) {
            position = after(position + 4, "-->");
        } else if (rest.startsWith("<![CDATA[")) {
            position = after(position + 9, "]]>");
        } else if (rest.startsWith("<?")) {
            position = after(position + 2, "?>");
        } else if (rest.startsWith("<!")) {
            // A document type declaration; an internal subset ends at its
            // bracket, and what it declares is refused later anyway.
            const qsizetype close = bytes.indexOf('>', position);
            if (close < 0) {
                break;
            }
            const qsizetype subset = bytes.first(close).indexOf('[', position);
            position = subset >= 0 ? after(after(subset, "]"), ">") : close + 1;
        } else if (rest.startsWith("</")) {
            depth = std::max(0, depth - 1);
            position = after(position + 2, ">");
        } else {
            if (++depth > kMaximumSvgNesting || ++elements > kMaximumSvgElements) {
                return false;
            }
            // To the tag's end, past quoted attribute values, which may hold '>'.
            qsizetype index = position + 1;
            char quote = 0;
            for (; index < size; ++index) {
                const char c = bytes[index];
                if (quote) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (index < size && bytes[index - 1] == '/') {
                --depth; // empty: it closes itself
            }
            position = index + 1;
        }
        if (position >= size) {
            break;
        }
    }
    return true;
}

QImage WorkspaceApplicationIconLoader::genericApplicationIcon()
{
    static const QImage icon = drawGenericApplicationIcon();
    return icon;
}

bool WorkspaceApplicationIconLoader::renderIcon(const QImage& picture, QByteArray& canvas, int size)
{
    if (picture.isNull() || picture.width() < 1 || picture.height() < 1 || size < 1 || size > kCanvas
        || canvas.size() != qsizetype{size} * size * 4) {
        return false;
    }
    QImage target(reinterpret_cast<uchar*>(canvas.data()), size, size, qsizetype{size} * 4,
        QImage::Format_RGBA8888_Premultiplied);
    if (target.isNull()) {
        return false;
    }

    const double width = picture.width();
    const double height = picture.height();
    const double scale = std::min(size / width, size / height);

    // Straight bilinear sampling skips detail when shrinking by more than
    // half; an area-averaged copy at the drawn size keeps it.
    QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (scale < 0.5) {
        source = source.scaled(static_cast<int>(std::ceil(width * scale)), static_cast<int>(std::ceil(height * scale)),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    drawCentred(target, source, width, height, scale);
    const double extent = visibleExtent(target.constBits(), size, size, qsizetype{size} * 4);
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
