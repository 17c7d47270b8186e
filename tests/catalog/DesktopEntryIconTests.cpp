// A desktop entry's icon: the loader draws what the icon themes find for the
// Icon its entry names (PNG, XPM, SVG), or the generic icon for what it must
// not draw.
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "platform/linux/applications/IconThemeLookup.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QBuffer>
#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace vexlin;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

// One theme with two icon folders: a fixed 48-pixel folder and a scalable folder usable from 1 to
// 256 pixels, so both a PNG and an SVG can be found.
const QByteArray kBirchIndex = R"([Icon Theme]
Name=Birch
Directories=48x48/apps,scalable/apps

[scalable/apps]
Size=48
Type=Scalable
MinSize=1
MaxSize=256

[48x48/apps]
Size=48
Type=Fixed
)";

// Encodes a square image filled with one colour as PNG bytes in memory; the over-large file below
// starts with one of these.
QByteArray pngOf(const QColor& colour, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A plain 48×48 SVG with one rectangle, which the loader must draw.
const QByteArray kSvg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">
<rect x="4" y="4" width="40" height="40" fill="#2060c0"/></svg>)";

// The desktop's themes: birch in one theme folder, loose icons beside.
class DesktopEntryIconTest : public ::testing::Test {
protected:
    // Writes only the theme's index. Icon files are written by each test, and writeFile is given
    // paths whose folders do not exist yet.
    void SetUp() override { writeFile(base + QStringLiteral("/birch/index.theme"), kBirchIndex); }

    platform::IconThemeSearch search() const
    {
        platform::IconThemeSearch search;
        search.themeName = QStringLiteral("birch");
        search.themeFolders = {base};
        // The loose-icons folder, where the XPM is found once the theme has none of that name.
        search.fallbackFolders = {pixmaps};
        return search;
    }

    // Renders the generic icon into a zero-filled canvas of the icon's byte size. The tests
    // compare bitmaps with it to tell a drawn icon from a fallback.
    QByteArray generic() const
    {
        QByteArray canvas(PreparedApplicationIcon::kByteCount, '\0');
        EXPECT_TRUE(WorkspaceApplicationIconLoader::renderIcon(
            WorkspaceApplicationIconLoader::genericApplicationIcon(), canvas));
        return canvas;
    }

    TemporaryDirectory temporary;
    QString base = temporary.filePath(QStringLiteral("icons"));
    QString pixmaps = temporary.filePath(QStringLiteral("pixmaps"));
};

// The themes of a search, looked up in by the icon theme rules.
class BirchThemes final : public platform::IconThemes {
public:
    // Hands out the same search each time, and a new lookup over the real file system on each call
    // to lookup.
    explicit BirchThemes(platform::IconThemeSearch search)
        : search_(std::move(search))
    {
    }

    platform::IconThemeSearch search() override { return search_; }
    std::unique_ptr<platform::IconLookup> lookup(platform::IconThemeSearch search) const override
    {
        return std::make_unique<platform::IconThemeLookup>(
            std::make_shared<platform::PosixFileSystem>(), std::move(search));
    }

private:
    platform::IconThemeSearch search_;
};

// Desktop entries as an index read them; nothing is read again.
class IndexedEntries final : public platform::DesktopEntries {
public:
    void add(const QString& path, const QString& icon)
    {
        auto entry = std::make_shared<platform::InstalledDesktopEntry>();
        entry->identifier = QStringLiteral("e");
        entry->path = path;
        entry->application.icon = icon;
        entries_.push_back(std::move(entry));
    }

    platform::InstalledDesktopEntryPtr entry(const QString&) override { return nullptr; }
    // A linear scan comparing path strings exactly.
    platform::InstalledDesktopEntryPtr entryAtPath(const QString& path) override
    {
        for (const platform::InstalledDesktopEntryPtr& entry : entries_) {
            if (entry->path == path) {
                return entry;
            }
        }
        return nullptr;
    }
    std::vector<platform::InstalledDesktopEntryPtr> entries() override { return entries_; }
    uint64_t entriesGeneration() const override { return 0; }
    ObservationTokenPtr observeChanges(std::function<void()>) override { return ObservationToken::make({}); }

private:
    std::vector<platform::InstalledDesktopEntryPtr> entries_;
};

} // namespace

TEST_F(DesktopEntryIconTest, TheLoaderDrawsThemeIconsOfEveryKindAndTheGenericOneForWhatItMustNotDraw)
{
    const auto files = std::make_shared<platform::PosixFileSystem>();
    // Makes a new theme lookup for each icon. A refused icon is still expected to come back
    // prepared, as the generic bitmap.
    const auto prepare = [&](const QByteArray& icon) {
        platform::IconThemeLookup themes(files, search());
        const auto prepared
            = WorkspaceApplicationIconLoader::prepareDesktopEntryIconNow(*files, &themes, QString::fromUtf8(icon));
        EXPECT_TRUE(prepared);
        return prepared ? prepared->bitmapData : QByteArray();
    };
    // Rendered once, and compared with every result below.
    const QByteArray generic = this->generic();

    writeFile(base + QStringLiteral("/birch/scalable/apps/vector.svg"), kSvg);
    writeFile(base + QStringLiteral("/birch/48x48/apps/bitmap.png"), pngOf(Qt::darkGreen, 48));
    QImage xpm(32, 32, QImage::Format_RGB32);
    xpm.fill(Qt::red);
    // QImage::save does not create the folder, so it is made first.
    ASSERT_TRUE(QDir().mkpath(pixmaps));
    ASSERT_TRUE(xpm.save(pixmaps + QStringLiteral("/legacy.xpm"), "XPM"));
    // An Icon value that is a full path outside the themes, for a 64-pixel PNG.
    const QString absolute = temporary.filePath(QStringLiteral("own.png"));
    writeFile(absolute, pngOf(Qt::magenta, 64));
    for (const QByteArray& drawn :
        {QByteArray("vector"), QByteArray("bitmap"), QByteArray("legacy"), absolute.toUtf8()}) {
        const QByteArray pixels = prepare(drawn);
        // Only checks that each result differs from the generic bitmap, not which pixels it holds.
        EXPECT_NE(pixels, generic) << drawn.toStdString() << " was not drawn";
    }

    // An SVG that would read another file while it is drawn, a file larger
    // than an icon may be, a device, a name leading out of the themes, and
    // nothing at all: the generic icon.
    writeFile(base + QStringLiteral("/birch/scalable/apps/linked.svg"),
        R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="48" height="48">)"
        R"(<image xlink:href="/dev/zero" width="48" height="48"/></svg>)");
    // An internal entity declared in a DOCTYPE and used in the text.
    writeFile(base + QStringLiteral("/birch/scalable/apps/entities.svg"),
        R"(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY a "aaaaaaaaaa">]>)"
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48"><text>&a;</text></svg>)");
    // A valid PNG followed by kMaximumDesktopIconFileSize zero bytes, so the file exceeds the
    // limit by the PNG's size while its start still decodes.
    writeFile(base + QStringLiteral("/birch/48x48/apps/huge.png"),
        pngOf(Qt::blue, 48) + QByteArray(WorkspaceApplicationIconLoader::kMaximumDesktopIconFileSize, '\0'));
    for (const QByteArray& refused :
        {QByteArray("linked"), QByteArray("entities"), QByteArray("huge"), QByteArray("/dev/zero"),
            QByteArray("../../birch/48x48/apps/bitmap"), QByteArray("missing"), QByteArray()}) {
        EXPECT_EQ(prepare(refused), generic) << refused.toStdString() << " was drawn";
    }
}

// The worker draws the icon the index read from the entry, in the desktop's
// themes: the entry's file itself is not read again (here it is not even
// there). An entry the index does not hold gets the generic icon.
TEST_F(DesktopEntryIconTest, TheLoaderTakesTheIconTheIndexReadFromTheEntry)
{
    writeFile(base + QStringLiteral("/birch/48x48/apps/bitmap.png"), pngOf(Qt::darkGreen, 48));
    // Never written: the loader must draw from what the index holds.
    const QString indexed = temporary.filePath(QStringLiteral("applications/indexed.desktop"));
    const QString unknown = temporary.filePath(QStringLiteral("applications/unknown.desktop"));
    // On disk with an icon that could be drawn, but the index does not hold it.
    writeFile(unknown, "[Desktop Entry]\nType=Application\nName=U\nExec=true\nIcon=bitmap\n");
    const auto entries = std::make_shared<IndexedEntries>();
    entries->add(indexed, QStringLiteral("bitmap"));

    const auto files = std::make_shared<platform::PosixFileSystem>();
    platform::IconThemeLookup themes(files, search());
    const auto expected
        = WorkspaceApplicationIconLoader::prepareDesktopEntryIconNow(*files, &themes, QStringLiteral("bitmap"));
    ASSERT_TRUE(expected);
    // Without this check, a fallback would match `expected` and the test would prove nothing.
    ASSERT_NE(expected->bitmapData, generic());

    // The answers arrive through callbacks, so promises carry them back. The waits have a
    // 30-second limit, so a hang fails the test instead of blocking it.
    std::promise<std::optional<PreparedApplicationIcon>> fromIndex;
    std::promise<std::optional<PreparedApplicationIcon>> fromUnknown;
    auto indexedIcon = fromIndex.get_future();
    auto unknownIcon = fromUnknown.get_future();
    WorkspaceApplicationIconLoader loader(files, std::make_shared<BirchThemes>(search()), entries);
    loader.prepareIcon(FileUrl::fromPath(indexed, false),
        [&](std::optional<PreparedApplicationIcon> prepared) { fromIndex.set_value(std::move(prepared)); });
    loader.prepareIcon(FileUrl::fromPath(unknown, false),
        [&](std::optional<PreparedApplicationIcon> prepared) { fromUnknown.set_value(std::move(prepared)); });
    ASSERT_EQ(indexedIcon.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(unknownIcon.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The loader's icon for the indexed entry must equal the one prepared directly for the same
    // Icon value.
    EXPECT_EQ(indexedIcon.get(), expected);
    const std::optional<PreparedApplicationIcon> unknownPrepared = unknownIcon.get();
    ASSERT_TRUE(unknownPrepared);
    EXPECT_EQ(unknownPrepared->bitmapData, generic());
}

// Asked for a smaller canvas (a list's rows), the worker draws the icon at
// that size; one called off while it waits its turn is answered with
// nothing, undrawn.
TEST_F(DesktopEntryIconTest, TheLoaderDrawsAtTheSizeAskedAndSkipsWhatWasCalledOff)
{
    writeFile(base + QStringLiteral("/birch/48x48/apps/bitmap.png"), pngOf(Qt::darkGreen, 48));
    const QString path = temporary.filePath(QStringLiteral("applications/indexed.desktop"));
    const auto entries = std::make_shared<IndexedEntries>();
    entries->add(path, QStringLiteral("bitmap"));
    const auto files = std::make_shared<platform::PosixFileSystem>();
    platform::IconThemeLookup themes(files, search());
    // The fifth argument asks for a 32-pixel canvas instead of the default.
    const auto expected
        = WorkspaceApplicationIconLoader::prepareDesktopEntryIconNow(*files, &themes, QStringLiteral("bitmap"), 32);
    ASSERT_TRUE(expected);
    EXPECT_EQ(expected->pixelsWide, 32);
    EXPECT_EQ(expected->pixelsHigh, 32);
    // 32 pixels × 4 bytes each = 128 bytes per row.
    EXPECT_EQ(expected->bytesPerRow, 128);
    const std::optional<QImage> image = makeApplicationIconImage(*expected);
    ASSERT_TRUE(image);
    // The source is one solid colour, so the centre pixel keeps that colour after scaling from 48
    // to 32.
    EXPECT_EQ(image->pixelColor(16, 16), QColor(Qt::darkGreen));

    WorkspaceApplicationIconLoader loader(files, std::make_shared<BirchThemes>(search()), entries);
    // The first preparation holds the worker until the second is called off.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::optional<PreparedApplicationIcon>> first;
    std::promise<std::optional<PreparedApplicationIcon>> second;
    auto firstIcon = first.get_future();
    auto secondIcon = second.get_future();
    // Shared with the request and read by the loader. It is still false when the request is
    // queued.
    const auto calledOff = std::make_shared<std::atomic<bool>>(false);
    loader.prepareSizedIcon(FileUrl::fromPath(path, false), ApplicationIconRequest{32, nullptr},
        [&](std::optional<PreparedApplicationIcon> prepared) {
            // Blocks inside the first callback until the test releases it.
            released.wait();
            first.set_value(std::move(prepared));
        });
    loader.prepareSizedIcon(FileUrl::fromPath(path, false), ApplicationIconRequest{32, calledOff},
        [&](std::optional<PreparedApplicationIcon> prepared) { second.set_value(std::move(prepared)); });
    // Set while the second request still waits behind the blocked first one.
    calledOff->store(true);
    release.set_value();
    ASSERT_EQ(firstIcon.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_EQ(secondIcon.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The first request was not called off and gets the same 32-pixel icon as the direct
    // preparation.
    EXPECT_EQ(firstIcon.get(), expected);
    // The second request, called off before its turn, is answered with nothing.
    EXPECT_EQ(secondIcon.get(), std::nullopt);
}
