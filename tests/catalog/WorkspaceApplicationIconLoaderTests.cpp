/*
 * Checks how WorkspaceApplicationIconLoader turns an application bundle into a 216-pixel prepared
 * icon. It finds the icon file named by Info.plist, keeping the search inside Contents/Resources.
 * It picks one picture from a family, decodes it within a bounded amount of work and draws it
 * aspect-fit, shrinking artwork that reaches the edges. It falls back to a generic icon whenever
 * the file cannot be used. Further tests cover the shape limits on SVG and XPM theme icons, the
 * checks makeApplicationIconImage applies to a raw buffer, and the loader's background thread,
 * which answers requests in order and still answers pending ones when the loader is destroyed.
 */
#include "catalog/WorkspaceApplicationIconLoader.h"

#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/HostileInputs.h"
#include "support/IconImageFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <mutex>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Side of the square canvas every prepared icon is drawn on; the expectations below show it is
// 216.
constexpr int kCanvas = PreparedApplicationIcon::kCanvasSize;

QString resources(const FileUrl& bundle)
{
    // Ends with a slash so a relative name such as AppIcon.icns or ../Art/AppIcon.icns can be
    // appended directly.
    return bundle.path() + QStringLiteral("/Contents/Resources/");
}

QRect visibleBounds(const PreparedApplicationIcon& icon)
{
    // The icon's size fields are narrowed to int here; the last buffer test fills them with
    // int64_t values, so they are wider than int.
    return vexlin::testing::visibleBounds(
        icon.bitmapData, int(icon.pixelsWide), int(icon.pixelsHigh), int(icon.bytesPerRow));
}

// Red, green and blue of the pixel, un-premultiplied.
QColor pixelAt(const PreparedApplicationIcon& icon, int x, int y)
{
    // Each pixel takes four bytes at offset y * bytesPerRow + x * 4, red first and alpha last. For
    // example, (108, 108) on an 864-byte row starts at byte 93744.
    const auto* p = reinterpret_cast<const uchar*>(icon.bitmapData.constData()) + y * icon.bytesPerRow + x * 4;
    // A fully transparent pixel has no colour to recover, and returning early avoids dividing by a
    // zero alpha.
    if (p[3] == 0) {
        return QColor(0, 0, 0, 0);
    }
    // Undoes premultiplication by scaling each channel by 255 / alpha. A red byte of 128 at alpha
    // 128 gives 255.
    return QColor(p[0] * 255 / p[3], p[1] * 255 / p[3], p[2] * 255 / p[3], p[3]);
}

void expectBoundsNear(const QRect& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.left(), expected.left(), 1.0);
    EXPECT_NEAR(actual.top(), expected.top(), 1.0);
    // QRect's right and bottom are inclusive (left + width - 1), while QRectF's are left + width,
    // so one is added before comparing.
    EXPECT_NEAR(actual.right() + 1, expected.right(), 1.0);
    EXPECT_NEAR(actual.bottom() + 1, expected.bottom(), 1.0);
}

} // namespace

// Each case builds its own bundle, with an optional CFBundleIconFile entry, some files and links,
// and the path expected back. Every name that leaves Resources, and every link whose target ends
// outside the bundle, must give no path.
TEST(WorkspaceApplicationIconLoader, FindsTheIconFileInsideTheResourcesOnly)
{
    TemporaryDirectory folder;
    struct Case {
        const char* name;
        std::optional<QString> iconFile;
        QStringList files; // under Contents/Resources, relative
        std::optional<QString> expected; // relative to Contents/Resources
        // Symbolic links to make: the link relative to Contents, its target as written.
        std::vector<std::pair<QString, QString>> links = {};
    };
    const std::vector<Case> cases = {
        {"name with extension", QStringLiteral("AppIcon.icns"), {QStringLiteral("AppIcon.icns")},
            QStringLiteral("AppIcon.icns")},
        {"name without extension", QStringLiteral("AppIcon"), {QStringLiteral("AppIcon.icns")},
            QStringLiteral("AppIcon.icns")},
        {"name as given wins", QStringLiteral("AppIcon"), {QStringLiteral("AppIcon"), QStringLiteral("AppIcon.icns")},
            QStringLiteral("AppIcon")},
        {"other extension", QStringLiteral("Icon.png"), {QStringLiteral("Icon.png")}, QStringLiteral("Icon.png")},
        {"inside after standardizing", QStringLiteral("Art/../AppIcon"), {QStringLiteral("AppIcon.icns")},
            QStringLiteral("AppIcon.icns")},
        {"file missing", QStringLiteral("AppIcon"), {}, std::nullopt},
        {"no entry", std::nullopt, {QStringLiteral("AppIcon.icns")}, std::nullopt},
        {"empty entry", QString(), {QStringLiteral("AppIcon.icns")}, std::nullopt},
        {"leads out of the bundle", QStringLiteral("../../../Outside.png"), {}, std::nullopt},
        {"leads into the bundle's contents", QStringLiteral("../Info.plist"), {}, std::nullopt},
        {"the resources folder itself", QStringLiteral("."), {}, std::nullopt},
        {"a link to a picture outside", QStringLiteral("AppIcon.icns"), {}, std::nullopt,
            {{QStringLiteral("Resources/AppIcon.icns"), QStringLiteral("../../../Outside.png")}}},
        {"a link to a picture outside, found through the extension", QStringLiteral("AppIcon"), {}, std::nullopt,
            {{QStringLiteral("Resources/AppIcon.icns"), folder.filePath(QStringLiteral("Outside.png"))}}},
        {"resources that are a link outside", QStringLiteral("Outside.png"), {}, std::nullopt,
            {{QStringLiteral("Resources"), folder.path()}}},
        {"a link that leads nowhere", QStringLiteral("AppIcon.icns"), {}, std::nullopt,
            {{QStringLiteral("Resources/AppIcon.icns"), QStringLiteral("Missing.icns")}}},
        {"a link to a picture elsewhere in the bundle", QStringLiteral("AppIcon.icns"),
            {QStringLiteral("../Art/AppIcon.icns")}, QStringLiteral("../Art/AppIcon.icns"),
            {{QStringLiteral("Resources/AppIcon.icns"), QStringLiteral("../Art/AppIcon.icns")}}},
    };
    // A real image outside each bundle: an escaping name must not reach it.
    writeFile(folder.filePath(QStringLiteral("Outside.png")), pngBytes(iconArtwork(QSize(8, 8), QRect(0, 0, 8, 8))));

    // Gives every case a bundle of its own name, so files and links from one case never affect
    // another.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleSpec spec;
        spec.bundleIdentifier = QStringLiteral("com.example.app");
        spec.iconFile = c.iconFile;
        const FileUrl bundle = writeBundle(folder.path(), QStringLiteral("App%1.app").arg(index++), spec);
        for (const QString& file : c.files) {
            // The bytes are irrelevant here: iconFilePath only locates the file and never decodes
            // it.
            writeFile(resources(bundle) + file, QByteArray("icon"));
        }
        for (const auto& [link, target] : c.links) {
            const QString path = bundle.path() + QStringLiteral("/Contents/") + link;
            // Clears anything writeBundle already put at that path, such as the Resources folder
            // itself, so the link can take its place.
            QDir(path).removeRecursively();
            // QFile::link takes the target first and the link's name second. A relative target
            // resolves from the folder that holds the link.
            ASSERT_TRUE(QFile::link(target, path));
        }
        // Static lookup: it reads Info.plist through the given file system and returns the icon
        // file's path, or nullopt.
        const auto found = WorkspaceApplicationIconLoader::iconFilePath(platform::PosixFileSystem(), bundle);
        if (c.expected) {
            ASSERT_TRUE(found.has_value());
            // Compared with the canonical path, so a found file is reported with links and dot
            // segments resolved. For example, the bundle-internal link case expects
            // Contents/Art/AppIcon.icns.
            EXPECT_EQ(*found, QFileInfo(resources(bundle) + *c.expected).canonicalFilePath());
        } else {
            // gtest builds the streamed message only when the expectation fails, and at that point
            // found holds a value.
            EXPECT_EQ(found, std::nullopt) << found->toStdString();
        }
    }

    // Unreadable or unexpected Info.plist contents mean no icon file.
    const FileUrl odd = writeBundle(folder.path(), QStringLiteral("Odd.app"), BundleSpec{});
    // A real icon file sits in Resources, so any nullopt below comes from the unusable Info.plist
    // alone.
    writeFile(resources(odd) + QStringLiteral("AppIcon.icns"), QByteArray("icon"));
    const QString info = odd.path() + QStringLiteral("/Contents/Info.plist");
    // A dictionary whose CFBundleIconFile is a number rather than a string.
    writePropertyList(info,
        PropertyListValue(PropertyListValue::Dictionary{{QStringLiteral("CFBundleIconFile"), PropertyListValue(7)}}));
    EXPECT_EQ(WorkspaceApplicationIconLoader::iconFilePath(platform::PosixFileSystem(), odd), std::nullopt);
    // A top-level array instead of a dictionary.
    writePropertyList(info, PropertyListValue(PropertyListValue::Array{PropertyListValue("AppIcon")}));
    EXPECT_EQ(WorkspaceApplicationIconLoader::iconFilePath(platform::PosixFileSystem(), odd), std::nullopt);
    // Bytes that do not parse as a property list at all.
    writeFile(info, QByteArray("not a property list"));
    EXPECT_EQ(WorkspaceApplicationIconLoader::iconFilePath(platform::PosixFileSystem(), odd), std::nullopt);
}

// The chosen index is the smallest picture whose smaller side is at least 216, with the earliest
// winning a tie. If none reaches 216, the largest usable one is chosen. Pictures with a zero,
// negative or invalid side are skipped, and nullopt means nothing was usable. For example, {16,
// 128, 256, 512, 1024} gives 2, {16, 32, 128} gives 2, and {QSize(1024, 200), QSize(300, 300)}
// gives 1, because 200 falls short.
TEST(WorkspaceApplicationIconLoader, BestRepresentationIsTheSmallestOfAtLeast216Pixels)
{
    auto squares = [](std::initializer_list<int> sizes) {
        std::vector<QSize> result;
        for (int size : sizes) {
            result.emplace_back(size, size);
        }
        return result;
    };
    struct Case {
        const char* name;
        std::vector<QSize> sizes;
        std::optional<size_t> expected;
    };
    const std::vector<Case> cases = {
        {"full family", squares({16, 128, 256, 512, 1024}), 2},
        {"family out of order", squares({1024, 512, 256, 16}), 2},
        {"only small ones", squares({16, 32, 128}), 2},
        {"tie goes to the earliest", squares({512, 256, 256}), 1},
        {"small tie goes to the earliest", squares({64, 128, 128}), 1},
        {"exactly 216", squares({215, 216, 217}), 1},
        {"smaller side counts", {QSize(1024, 200), QSize(300, 300)}, 1},
        {"nothing usable", {QSize(0, 512), QSize(), QSize(512, -1)}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WorkspaceApplicationIconLoader::bestRepresentation(c.sizes), c.expected);
    }
}

// renderIcon scales the picture to fit the 216 canvas, centred. If the visible artwork then spans
// 0.9 of the canvas or more, it is drawn again so that it spans 0.82. Expected boxes are within
// one pixel, on the canvas.
TEST(WorkspaceApplicationIconLoader, DrawsArtworkAspectFitAndShrinksWhatReachesTheEdges)
{
    struct Case {
        const char* name;
        QSize canvas;
        QRect opaque;
        QRectF expected; // visible box on the 216-pixel canvas
    };
    const std::vector<Case> cases = {
        // Scale 216/512: the 256-pixel square spans 108 pixels, centred; 0.5 stays.
        {"half extent stays", QSize(512, 512), QRect(128, 128, 256, 256), QRectF(54, 54, 108, 108)},
        // 216 × 108 at (0, 54) reaches the edges (extent 1.0), so it is drawn
        // again at 0.82: 177.12 × 88.56 at (19.44, 63.72).
        {"wide picture opaque to its edges", QSize(512, 256), QRect(0, 0, 512, 256),
            QRectF(19.44, 63.72, 177.12, 88.56)},
        // Just under the limit (194/216 < 0.9): drawn as it is.
        {"just within the limit", QSize(216, 216), QRect(11, 11, 194, 194), QRectF(11, 11, 194, 194)},
        // Just over (196/216): shrunk so that it spans 0.82 of the canvas.
        {"just over the limit", QSize(216, 216), QRect(10, 10, 196, 196),
            QRectF(108 - 88.56, 108 - 88.56, 177.12, 177.12)},
        // A smaller picture is enlarged to fit; off-centre artwork keeps its place in it.
        {"small picture is enlarged", QSize(108, 108), QRect(0, 0, 54, 54), QRectF(0, 0, 108, 108)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray canvas(PreparedApplicationIcon::kByteCount, '\0');
        // renderIcon draws into the caller's buffer, which holds kByteCount bytes, and reports
        // whether it could.
        ASSERT_TRUE(WorkspaceApplicationIconLoader::renderIcon(iconArtwork(c.canvas, c.opaque), canvas));
        expectBoundsNear(visibleBounds(canvas, kCanvas, kCanvas, PreparedApplicationIcon::kBytesPerRow), c.expected);
    }

    // Filled with 0x7f first, to show that renderIcon clears every byte rather than only drawing
    // over them.
    QByteArray transparent(PreparedApplicationIcon::kByteCount, '\x7f');
    ASSERT_TRUE(WorkspaceApplicationIconLoader::renderIcon(iconArtwork(QSize(64, 64), QRect()), transparent));
    EXPECT_EQ(transparent, QByteArray(PreparedApplicationIcon::kByteCount, '\0'))
        << "a fully transparent picture leaves every byte zero";

    QByteArray unused(PreparedApplicationIcon::kByteCount, '\0');
    // A null image cannot be drawn, so the call reports failure.
    EXPECT_FALSE(WorkspaceApplicationIconLoader::renderIcon(QImage(), unused));
}

// visibleExtent bounds the pixels whose alpha exceeds 16 and returns the larger of the box's width
// and height fractions. Here columns 6 to 9 give 4 / 10 = 0.4 and rows 3 to 12 give 10 / 20 = 0.5,
// so the result is 0.5.
TEST(WorkspaceApplicationIconLoader, VisibleExtentCountsAlphaAbove16)
{
    QImage buffer(10, 20, QImage::Format_RGBA8888_Premultiplied);
    buffer.fill(Qt::transparent);
    // With no visible pixel the extent is zero.
    EXPECT_EQ(WorkspaceApplicationIconLoader::visibleExtent(buffer.constBits(), 10, 20, buffer.bytesPerLine()), 0.0);
    // An alpha of exactly 16 is not counted: the threshold is strictly above.
    buffer.setPixelColor(0, 0, QColor(0, 0, 0, 16)); // not visible
    buffer.setPixelColor(6, 3, QColor(0, 0, 0, 17));
    buffer.setPixelColor(9, 12, QColor(0, 0, 0, 17));
    // Width 4 of 10 against height 10 of 20: the larger fraction.
    EXPECT_DOUBLE_EQ(
        WorkspaceApplicationIconLoader::visibleExtent(buffer.constBits(), 10, 20, buffer.bytesPerLine()), 0.5);
}

// prepareIconNow runs the whole path synchronously: it finds the file, reads and picks a picture,
// then renders it to the 216-pixel canvas.
TEST(WorkspaceApplicationIconLoader, PreparesIconsFromPngAndIconFamilyFiles)
{
    TemporaryDirectory folder;
    const QString identifier = QStringLiteral("com.example.app");
    // Each picture is opaque to its edges and a single colour, so the centre pixel shows which
    // size was drawn.
    auto art = [](int size, QColor color) { return iconArtwork(QSize(size, size), QRect(0, 0, size, size), color); };

    // An icon family of five sizes, each in its own colour: the 256-pixel one is drawn.
    const FileUrl family = writeBundleWithIcon(folder.path(), QStringLiteral("Family.app"), identifier,
        {.fileName = QStringLiteral("AppIcon.icns"),
            .bytes = icnsBytes({{"icp4", art(16, Qt::black)}, {"ic07", art(128, Qt::red)},
                {"ic08", art(256, Qt::green)}, {"ic09", art(512, Qt::blue)}, {"ic10", art(1024, Qt::yellow)}}),
            .entry = QStringLiteral("AppIcon")});
    const auto fromFamily = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), family);
    ASSERT_TRUE(fromFamily.has_value());
    // 216 pixels of four bytes give 864 bytes a row and 864 * 216 = 186624 bytes.
    EXPECT_EQ(fromFamily->pixelsWide, 216);
    EXPECT_EQ(fromFamily->pixelsHigh, 216);
    EXPECT_EQ(fromFamily->bytesPerRow, 864);
    EXPECT_EQ(fromFamily->bitmapData.size(), 186624);
    // Green is the 256-pixel picture, the smallest that reaches 216.
    EXPECT_EQ(pixelAt(*fromFamily, 108, 108), QColor(Qt::green));
    // Opaque to its edges: shrunk to 0.82 of the canvas.
    expectBoundsNear(visibleBounds(*fromFamily), QRectF(19.44, 19.44, 177.12, 177.12));

    // The best size cannot be decoded: the next best one is drawn.
    const FileUrl damaged = writeBundleWithIcon(folder.path(), QStringLiteral("Damaged.app"), identifier,
        {QStringLiteral("Damaged.icns"),
            icnsBytesFromData({{"ic07", pngBytes(art(128, Qt::red))}, {"ic08", pngBytes(art(256, Qt::green)).left(100)},
                {"ic09", pngBytes(art(512, Qt::blue))}})});
    // The 256-pixel element is cut to 100 bytes, so it fails to decode. Blue shows that the
    // 512-pixel picture is drawn next, not the 128-pixel red one.
    const auto fromDamaged = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), damaged);
    ASSERT_TRUE(fromDamaged.has_value());
    EXPECT_EQ(pixelAt(*fromDamaged, 108, 108), QColor(Qt::blue));

    // Only small sizes: the largest one is enlarged.
    const FileUrl small = writeBundleWithIcon(folder.path(), QStringLiteral("Small.app"), identifier,
        {QStringLiteral("Small.icns"),
            icnsBytes({{"icp4", art(16, Qt::black)}, {"ic11", art(32, Qt::blue)}, {"ic07", art(128, Qt::red)}})});
    const auto fromSmall = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), small);
    ASSERT_TRUE(fromSmall.has_value());
    // No picture reaches 216, so the largest, 128 pixels and red, is enlarged.
    EXPECT_EQ(pixelAt(*fromSmall, 108, 108), QColor(Qt::red));

    // A 1024-pixel family written by the image writer, with artwork inside a
    // transparent margin: scale 216/1024 puts 512 pixels at 108.
    const FileUrl written = writeBundleWithIcon(folder.path(), QStringLiteral("Written.app"), identifier,
        {QStringLiteral("Written.icns"),
            icnsBytesFromWriter(iconArtwork(QSize(1024, 1024), QRect(256, 384, 512, 256)))});
    const auto fromWritten = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), written);
    ASSERT_TRUE(fromWritten.has_value());
    // 216 / 1024 maps (256, 384, 512, 256) to (54, 81, 108, 54). The extent is 0.5, so there is no
    // second shrink.
    expectBoundsNear(visibleBounds(*fromWritten), QRectF(54, 81, 108, 54));

    // A PNG named with its extension.
    const FileUrl png = writeBundleWithIcon(folder.path(), QStringLiteral("Png.app"), identifier,
        {QStringLiteral("Icon.png"), pngBytes(iconArtwork(QSize(1024, 1024), QRect(0, 0, 512, 1024)))});
    const auto fromPng = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), png);
    ASSERT_TRUE(fromPng.has_value());
    // The left half reaches three edges (extent 1.0): 88.56 × 177.12, offset left of centre.
    expectBoundsNear(visibleBounds(*fromPng), QRectF(19.44, 19.44, 88.56, 177.12));
}

TEST(WorkspaceApplicationIconLoader, UnusableIconFilesGiveTheGenericIcon)
{
    TemporaryDirectory folder;
    BundleSpec plain;
    plain.bundleIdentifier = QStringLiteral("com.example.plain");
    // A bundle with no icon entry still yields a prepared icon, the generic one, against which
    // every bad case is compared.
    const auto generic = WorkspaceApplicationIconLoader::prepareIconNow(
        platform::PosixFileSystem(), writeBundle(folder.path(), QStringLiteral("Plain.app"), plain));
    ASSERT_TRUE(generic.has_value());
    EXPECT_GT(visibleBounds(*generic).width(), 100) << "the generic icon is visible artwork";

    const QByteArray goodPng = pngBytes(iconArtwork(QSize(300, 300), QRect(0, 0, 300, 300), Qt::red));
    // A valid picture outside the bundle, so the escaping name below would find a real file if it
    // were followed.
    writeFile(folder.filePath(QStringLiteral("Elsewhere.png")), goodPng);
    struct Case {
        const char* name;
        QString iconFile;
        QByteArray bytes; // written as Contents/Resources/<iconFile> unless empty name
    };
    const std::vector<Case> cases = {
        {"not an image", QStringLiteral("AppIcon.icns"), QByteArray("just some text, no picture")},
        {"empty file", QStringLiteral("AppIcon.icns"), QByteArray()},
        {"truncated PNG", QStringLiteral("AppIcon.png"), goodPng.left(goodPng.size() / 2)},
        {"zero-sized PNG", QStringLiteral("AppIcon.png"), pngClaimingSize(0, 0)},
        {"absurdly large PNG", QStringLiteral("AppIcon.png"), pngClaimingSize(100000, 100000)},
        {"large beyond icons", QStringLiteral("AppIcon.png"), pngClaimingSize(20000, 8)},
        {"truncated icon family", QStringLiteral("AppIcon.icns"),
            icnsBytes({{"ic08", iconArtwork(QSize(256, 256), QRect(0, 0, 256, 256))}}).left(100)},
        {"a name leading out of the bundle", QStringLiteral("../../../Elsewhere.png"), QByteArray()},
        {"64 damaged 4096-pixel pictures", QStringLiteral("AppIcon.icns"), iconFamilyBomb()},
        {"a 4096-pixel picture, beyond the work allowed", QStringLiteral("AppIcon.png"), damagedPng(4096)},
        {"a vector picture", QStringLiteral("AppIcon.svg"),
            QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\">"
                       "<rect width=\"512\" height=\"512\" fill=\"red\"/></svg>")},
    };
    // Each unusable file must give back the generic icon exactly, never nullopt or a partly drawn
    // picture.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleSpec spec = plain;
        spec.iconFile = c.iconFile;
        const FileUrl bundle = writeBundle(folder.path(), QStringLiteral("Bad%1.app").arg(index++), spec);
        // A name starting with .. is not written inside the bundle. Its target resolves to
        // Elsewhere.png in the temporary folder.
        if (!c.iconFile.startsWith(QLatin1String(".."))) {
            writeFile(resources(bundle) + c.iconFile, c.bytes);
        }
        const auto prepared = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), bundle);
        ASSERT_TRUE(prepared.has_value());
        // The vector case shows that a bundle icon in SVG falls back to the generic icon, unlike
        // the theme icons read by readDesktopIconData.
        EXPECT_EQ(*prepared, *generic);
    }
}

// readIconData tries pictures in preference order, and a failed decode still uses up part of the
// allowance. Three failures followed by a good picture succeed, while four do not, so four
// attempts fit. 1200² + 1300² pixels fit, while 2 * 1200² + 1300² do not.
TEST(WorkspaceApplicationIconLoader, BoundsTheWorkSpentOnOneIcon)
{
    auto art = [](int size) { return pngBytes(iconArtwork(QSize(size, size), QRect(0, 0, size, size))); };
    // Copies of a 256-pixel damaged PNG. Each is the preferred size, so all of them are tried
    // before the 512-pixel picture.
    const std::vector<std::pair<QByteArray, QByteArray>> fourDamaged(4, {"ic08", damagedPng(256)});
    const std::vector<std::pair<QByteArray, QByteArray>> threeDamaged(3, {"ic08", damagedPng(256)});
    // Takes the vector by value, so the shared lists above stay unchanged between cases.
    auto with = [](std::vector<std::pair<QByteArray, QByteArray>> elements, QByteArray type, QByteArray data) {
        elements.emplace_back(std::move(type), std::move(data));
        return icnsBytesFromData(elements);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<QSize> drawn;
    };
    const std::vector<Case> cases = {
        {"three damaged pictures before a good one", with(threeDamaged, "ic09", art(512)), QSize(512, 512)},
        {"four damaged pictures use up the attempts", with(fourDamaged, "ic09", art(512)), std::nullopt},
        {"pixels left for the good picture", icnsBytesFromData({{"ic10", damagedPng(1200)}, {"ic10", art(1300)}}),
            QSize(1300, 1300)},
        {"pixels used up by damaged pictures",
            icnsBytesFromData({{"ic10", damagedPng(1200)}, {"ic10", damagedPng(1200)}, {"ic10", art(1300)}}),
            std::nullopt},
        {"JPEG 2000, which nothing here decodes, gives way",
            icnsBytesFromData(
                {{"ic10", QByteArray("\0\0\0\x0cjP  \r\n\x87\n", 12) + QByteArray(64, 'x')}, {"ic07", art(128)}}),
            QSize(128, 128)},
        // Raw elements are sized by their type and decoded by the image reader.
        {"a one-bit picture with its mask", icnsBytesFromData({{"ICN#", QByteArray(256, '\xff')}}), QSize(32, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> picture = WorkspaceApplicationIconLoader::readIconData(c.bytes);
        // Compares sizes only, with nullopt standing for no picture.
        EXPECT_EQ(picture ? std::optional<QSize>(picture->size()) : std::nullopt, c.drawn);
    }
}

// A theme icon is drawn only when its shape is an icon's: XML nesting
// deeper or elements more numerous than any drawn icon's are refused by a
// plain scan before a parser builds a tree of them, whatever else the
// document says.
TEST(WorkspaceApplicationIconLoader, RefusesDocumentsShapedLikeNoIcon)
{
    // The svg root adds one nesting level and one element, and the closing rect adds one more
    // element.
    const auto svg = [](const QByteArray& body) {
        return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">" + body
            + "<rect width=\"64\" height=\"64\" fill=\"red\"/></svg>";
    };
    const auto nested
        = [](int levels) { return QByteArray("<g>").repeated(levels) + QByteArray("</g>").repeated(levels); };
    constexpr int nesting = WorkspaceApplicationIconLoader::kMaximumSvgNesting;
    constexpr auto elements = WorkspaceApplicationIconLoader::kMaximumSvgElements;
    struct Case {
        const char* name;
        QByteArray bytes;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {"a plain icon", svg(""), true},
        // The document's own svg element is one level: groups fill the rest.
        {"nested as deep as allowed", svg(nested(nesting - 1)), true},
        {"one level deeper", svg(nested(nesting)), false},
        {"as many elements as allowed", svg(QByteArray("<g/>").repeated(elements - 2)), true},
        {"one element more", svg(QByteArray("<g/>").repeated(elements - 1)), false},
        {"siblings that close themselves do not nest", svg(QByteArray("<g/>").repeated(nesting * 4)), true},
        {"a '>' or '/>' inside a quoted value is no tag's end",
            svg(QByteArray("<g id=\"a/>\" class='b/>'>").repeated(nesting) + QByteArray("</g>").repeated(nesting)),
            false},
        {"tags in comments, character data and declarations count for nothing",
            svg("<!-- " + nested(nesting * 2) + " --><![CDATA[" + nested(nesting * 2) + "]]><?pi " + nested(nesting * 2)
                + " ?>"),
            true},
        {"a property list nested 200,000 deep", deeplyNestedXmlPlist(200000), false},
        {"an SVG nested 580,000 deep", deeplyNestedSvg(), false},
        {"an SVG of 500,000 elements", svgOfManyElements(), false},
        {"an SVG larger than a megabyte", svg("<desc>" + QByteArray(1024 * 1024, 'x') + "</desc>"), false},
        {"an SVG just under a megabyte", svg("<desc>" + QByteArray(1000 * 1000, 'x') + "</desc>"), true},
        // XPM: the header tells, before a pixel or colour is decoded.
        {"a small XPM", xpmOf(48, 48, 16, 1), true},
        {"an XPM with a 256-colour palette", xpmOf(8, 8, 256, 2), true},
        {"an XPM as large as allowed", xpmOf(512, 512, 64, 1), true},
        {"an XPM wider than icons are", xpmOf(513, 4, 4, 1), false},
        {"an XPM of 1000 x 1000 pixels", xpmOf(1000, 1000, 4096, 4), false},
        {"more colours than pixels", xpmOf(64, 64, 200000, 3), false},
        {"more characters a pixel than any icon's", xpmOf(4, 4, 2, 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // readDesktopIconData returns an image only for data whose shape passes these checks and
        // then decodes.
        EXPECT_EQ(WorkspaceApplicationIconLoader::readDesktopIconData(c.bytes).has_value(), c.drawn);
    }
}

// makeApplicationIconImage accepts a buffer only when its length equals bytesPerRow * height and
// each row holds width * 4 bytes. Any product that overflows is refused, not wrapped.
TEST(WorkspaceApplicationIconLoader, MakesImagesOnlyFromConsistentBuffers)
{
    PreparedApplicationIcon icon;
    icon.pixelsWide = 216;
    icon.pixelsHigh = 216;
    icon.bytesPerRow = 864;
    icon.bitmapData = QByteArray(186624, '\0');
    // One premultiplied half-transparent red pixel at (3, 1).
    icon.bitmapData[864 + 3 * 4 + 0] = char(128);
    icon.bitmapData[864 + 3 * 4 + 3] = char(128);

    const auto image = makeApplicationIconImage(icon);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->size(), QSize(216, 216));
    // 216 pixels shown as 108 points means a device pixel ratio of 2.
    EXPECT_EQ(image->deviceIndependentSize(), QSizeF(108, 108));
    const QColor pixel = image->pixelColor(3, 1);
    EXPECT_EQ(pixel.alpha(), 128);
    EXPECT_NEAR(pixel.red(), 255, 1);
    EXPECT_EQ(image->pixelColor(0, 0).alpha(), 0);

    // Rows with padding are copied row by row.
    PreparedApplicationIcon padded{QByteArray(2 * 12, '\xff'), 2, 2, 12};
    const auto paddedImage = makeApplicationIconImage(padded);
    ASSERT_TRUE(paddedImage.has_value());
    EXPECT_EQ(paddedImage->pixelColor(1, 1), QColor(255, 255, 255, 255));

    // These values make width * 4 and rows * bytesPerRow overflow 64 bits.
    constexpr int64_t huge = std::numeric_limits<int64_t>::max();
    struct Case {
        const char* name;
        PreparedApplicationIcon icon;
    };
    const std::vector<Case> cases = {
        {"rows too short", {QByteArray(863 * 216, '\0'), 216, 216, 863}},
        {"one byte short", {QByteArray(186623, '\0'), 216, 216, 864}},
        {"one byte over", {QByteArray(186625, '\0'), 216, 216, 864}},
        {"no width", {QByteArray(), 0, 216, 864}},
        {"negative height", {QByteArray(), 216, -1, 864}},
        {"width overflows the row bytes", {QByteArray(16, '\0'), huge / 2, 1, 16}},
        {"rows overflow the length", {QByteArray(16, '\0'), 1, huge / 4, huge / 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeApplicationIconImage(c.icon), std::nullopt);
    }
}

// Four requests for one bundle must be answered in request order. Each answer must arrive on a
// thread other than the test's and must equal the synchronous result.
TEST(WorkspaceApplicationIconLoader, PreparesOnItsOwnThreadOneAtATime)
{
    TemporaryDirectory folder;
    const FileUrl bundle
        = writeBundleWithIcon(folder.path(), QStringLiteral("App.app"), QStringLiteral("com.example.app"),
            {QStringLiteral("AppIcon.png"), pngBytes(iconArtwork(QSize(256, 256), QRect(64, 64, 128, 128)))});
    // The synchronous result every asynchronous answer must equal.
    const auto expected = WorkspaceApplicationIconLoader::prepareIconNow(platform::PosixFileSystem(), bundle);

    std::mutex mutex;
    std::vector<int> order;
    std::vector<QThread*> threads;
    std::promise<void> finished;
    constexpr int count = 4;
    {
        WorkspaceApplicationIconLoader loader(std::make_shared<platform::PosixFileSystem>());
        for (int i = 0; i < count; ++i) {
            // The callbacks run off the test thread, so the shared vectors are changed only under
            // the mutex.
            loader.prepareIcon(bundle, [&, i](std::optional<PreparedApplicationIcon> prepared) {
                EXPECT_EQ(prepared, expected);
                std::lock_guard lock(mutex);
                order.push_back(i);
                threads.push_back(QThread::currentThread());
                // The last request completes the promise. If answers came out of order, the order
                // check below fails.
                if (i == count - 1) {
                    finished.set_value();
                }
            });
        }
        // Blocks the test until the fourth answer has arrived.
        finished.get_future().wait();
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (QThread* thread : threads) {
        EXPECT_NE(thread, QThread::currentThread());
    }
}

// Twenty requests are still pending when the loader goes out of scope, and each callback must
// still run exactly once.
TEST(WorkspaceApplicationIconLoader, AnswersEveryRequestWhenDestroyed)
{
    TemporaryDirectory folder;
    const FileUrl bundle = writeBundle(folder.path(), QStringLiteral("App.app"), BundleSpec{});
    // Atomic because the callbacks increment it from the loader's thread.
    std::atomic<int> answered = 0;
    {
        WorkspaceApplicationIconLoader loader(std::make_shared<platform::PosixFileSystem>());
        for (int i = 0; i < 20; ++i) {
            loader.prepareIcon(bundle, [&](std::optional<PreparedApplicationIcon>) { ++answered; });
        }
    }
    // Read after the scope ends, so destroying the loader must answer every pending request before
    // it returns.
    EXPECT_EQ(answered.load(), 20);
}
