// Theme icons for desktop entries: the lookup by freedesktop.org's icon theme
// rules over the example theme they describe.
#include "platform/linux/applications/IconThemeLookup.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vexlin;
using namespace vexlin::platform;
using vexlin::testing::kOtherUser;
using vexlin::testing::ownBy;
using vexlin::testing::setMode;
using vexlin::testing::TemporaryDirectory;
using vexlin::testing::writeFile;

namespace {

// The icon theme rules' example theme, Birch, which inherits from wood.
const QByteArray kBirchIndex = R"([Icon Theme]
Name=Birch
Name[sv]=Björk
Comment=Icon theme with a wooden look
Comment[sv]=Träinspirerat ikontema
Inherits=wood,default
Directories=48x48/apps,48x48@2/apps,48x48/mimetypes,32x32/apps,32x32@2/apps,scalable/apps,scalable/mimetypes

[scalable/apps]
Size=48
Type=Scalable
MinSize=1
MaxSize=256
Context=Applications

[scalable/mimetypes]
Size=48
Type=Scalable
MinSize=1
MaxSize=256
Context=MimeTypes

[32x32/apps]
Size=32
Type=Fixed
Context=Applications

[32x32@2/apps]
Size=32
Scale=2
Type=Fixed
Context=Applications

[48x48/apps]
Size=48
Type=Fixed
Context=Applications

[48x48@2/apps]
Size=48
Scale=2
Type=Fixed
Context=Applications

[48x48/mimetypes]
Size=48
Type=Fixed
Context=MimeTypes
)";

const QByteArray kWoodIndex = "[Icon Theme]\nName=Wood\nDirectories=64x64/apps,../escape\n\n[64x64/apps]\nSize=64\n"
                              "\n[../escape]\nSize=64\n";
const QByteArray kHicolorIndex = "[Icon Theme]\nName=Hicolor\nDirectories=16x16/apps,128x128/apps\n\n"
                                 "[16x16/apps]\nSize=16\nType=Fixed\n\n[128x128/apps]\nSize=128\nType=Threshold\n";

class IconThemeLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        writeFile(base + QStringLiteral("/birch/index.theme"), kBirchIndex);
        writeFile(base + QStringLiteral("/wood/index.theme"), kWoodIndex);
        writeFile(base + QStringLiteral("/hicolor/index.theme"), kHicolorIndex);
        for (const char* file :
            {"birch/scalable/apps/mozilla.svg", "birch/48x48/apps/mozilla.png", "birch/32x32/apps/mozilla.png",
                "birch/48x48/apps/both.png", "birch/48x48/apps/both.svg", "birch/48x48/apps/both.xpm",
                "birch/32x32/apps/small.png", "birch/48x48/apps/small.png", "wood/64x64/apps/grain.png",
                "wood/escape/outside.png", "hicolor/16x16/apps/tiny.png", "hicolor/128x128/apps/tiny.png"}) {
            writeFile(base + QLatin1Char('/') + QString::fromUtf8(file), "x");
        }
        // The same name in a later theme folder loses to the first.
        writeFile(later + QStringLiteral("/birch/48x48/apps/late.png"), "x");
        writeFile(pixmaps + QStringLiteral("/loose.xpm"), "x");
    }

    IconThemeLookup lookup(const QString& theme = QStringLiteral("birch"))
    {
        platform::IconThemeSearch search;
        search.themeName = theme;
        search.themeFolders = {base, later};
        search.fallbackFolders = {pixmaps};
        return IconThemeLookup(std::make_shared<platform::PosixFileSystem>(), search);
    }

    std::string found(IconThemeLookup& themes, const QString& icon, int size, int scale = 1)
    {
        const std::optional<QString> file = themes.find(icon, size, scale);
        if (!file) {
            return "nothing";
        }
        return file->startsWith(temporary.path()) ? file->mid(temporary.path().size() + 1).toStdString()
                                                  : file->toStdString();
    }

    TemporaryDirectory temporary;
    QString base = temporary.filePath(QStringLiteral("icons"));
    QString later = temporary.filePath(QStringLiteral("share/icons"));
    QString pixmaps = temporary.filePath(QStringLiteral("pixmaps"));
};

} // namespace

TEST_F(IconThemeLookupTest, FindsIconsAsTheThemeRulesSay)
{
    struct Case {
        const char* icon;
        int size;
        int scale;
        const char* file;
    };
    const std::vector<Case> cases = {
        // The first folder whose size matches, in the theme's order.
        {"mozilla", 48, 1, "icons/birch/48x48/apps/mozilla.png"},
        {"mozilla", 32, 1, "icons/birch/32x32/apps/mozilla.png"},
        {"mozilla", 216, 1, "icons/birch/scalable/apps/mozilla.svg"},
        // No folder of that scale holds it: the closest size.
        {"small", 32, 2, "icons/birch/48x48/apps/small.png"},
        {"small", 36, 1, "icons/birch/32x32/apps/small.png"},
        // PNG, then SVG, then XPM.
        {"both", 48, 1, "icons/birch/48x48/apps/both.png"},
        // An extension written in the entry is left out.
        {"mozilla.png", 48, 1, "icons/birch/48x48/apps/mozilla.png"},
        // The theme's parents, then hicolor, then the folders outside themes.
        {"grain", 48, 1, "icons/wood/64x64/apps/grain.png"},
        {"tiny", 100, 1, "icons/hicolor/128x128/apps/tiny.png"},
        {"tiny", 16, 1, "icons/hicolor/16x16/apps/tiny.png"},
        {"loose", 48, 1, "pixmaps/loose.xpm"},
        {"late", 48, 1, "share/icons/birch/48x48/apps/late.png"},
        // Absolute paths stand as they are; names never lead out of a folder.
        {"/usr/share/pixmaps/x.png", 48, 1, "/usr/share/pixmaps/x.png"},
        {"../../etc/passwd", 48, 1, "nothing"},
        {"apps/mozilla", 48, 1, "nothing"},
        {"..", 48, 1, "nothing"},
        {"outside", 48, 1, "nothing"},
        {"missing", 48, 1, "nothing"},
        {"", 48, 1, "nothing"},
    };
    IconThemeLookup themes = lookup();
    for (const Case& testCase : cases) {
        EXPECT_EQ(found(themes, QString::fromUtf8(testCase.icon), testCase.size, testCase.scale), testCase.file)
            << testCase.icon << " at " << testCase.size << "@" << testCase.scale;
    }
    // Without the desktop naming a theme, hicolor alone.
    IconThemeLookup plain = lookup(QStringLiteral("hicolor"));
    EXPECT_EQ(found(plain, QStringLiteral("mozilla"), 48), "nothing");
    EXPECT_EQ(found(plain, QStringLiteral("tiny"), 100), "icons/hicolor/128x128/apps/tiny.png");
}

// A shared data folder (mode 1777) listed before the system's, as in
// XDG_DATA_DIRS: what another user put there is passed over as if it were not
// there. Their hicolor index.theme does not describe hicolor, their folder is
// not listed, and their files in a folder open to all (a pipe, a link to a
// device, a picture) neither stand for an icon nor hide the system's.
TEST_F(IconThemeLookupTest, AnotherUsersThemeFilesInASharedFolderNeitherStandForNorHideTheSystems)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making files of another user needs root";
    }
    setMode(temporary.path(), 0755);
    const QString shared = temporary.filePath(QStringLiteral("shared/icons"));
    ASSERT_TRUE(QDir().mkpath(shared));
    setMode(temporary.filePath(QStringLiteral("shared")), 01777);
    setMode(shared, 01777);
    // Their own hicolor, which would describe no folder the system's icons
    // are in.
    ASSERT_TRUE(QDir().mkpath(shared + QStringLiteral("/hicolor")));
    ownBy(shared + QStringLiteral("/hicolor"), kOtherUser);
    writeFile(shared + QStringLiteral("/hicolor/index.theme"),
        "[Icon Theme]\nName=Theirs\nDirectories=evil\n\n[evil]\nSize=128\nType=Threshold\n");
    ownBy(shared + QStringLiteral("/hicolor/index.theme"), kOtherUser);
    writeFile(shared + QStringLiteral("/hicolor/evil/tiny.png"), "theirs");
    // A folder of theirs holding a picture of their choosing.
    const QString theirFolder = shared + QStringLiteral("/birch/48x48/apps");
    ASSERT_TRUE(QDir().mkpath(theirFolder));
    setMode(shared + QStringLiteral("/birch"), 01777);
    ownBy(shared + QStringLiteral("/birch/48x48"), kOtherUser);
    ownBy(theirFolder, kOtherUser);
    writeFile(theirFolder + QStringLiteral("/mozilla.png"), "theirs");
    ownBy(theirFolder + QStringLiteral("/mozilla.png"), kOtherUser);
    // Root's folder open to all: their pipe and their link to a device,
    // beside root's own icon, which counts.
    const QString open = shared + QStringLiteral("/birch/32x32/apps");
    ASSERT_TRUE(QDir().mkpath(open));
    setMode(open, 01777);
    ASSERT_EQ(::mkfifo(QFile::encodeName(open + QStringLiteral("/mozilla.png")).constData(), 0644), 0);
    ownBy(open + QStringLiteral("/mozilla.png"), kOtherUser);
    ASSERT_EQ(::symlink("/dev/zero", QFile::encodeName(open + QStringLiteral("/small.png")).constData()), 0);
    ownBy(open + QStringLiteral("/small.png"), kOtherUser);
    writeFile(open + QStringLiteral("/rootsown.png"), "x");

    platform::IconThemeSearch search;
    search.themeName = QStringLiteral("birch");
    search.themeFolders = {shared, base, later};
    search.fallbackFolders = {pixmaps};
    IconThemeLookup themes(std::make_shared<platform::PosixFileSystem>(), search);
    EXPECT_EQ(found(themes, QStringLiteral("tiny"), 100), "icons/hicolor/128x128/apps/tiny.png");
    EXPECT_EQ(found(themes, QStringLiteral("mozilla"), 48), "icons/birch/48x48/apps/mozilla.png");
    EXPECT_EQ(found(themes, QStringLiteral("mozilla"), 32), "icons/birch/32x32/apps/mozilla.png");
    EXPECT_EQ(found(themes, QStringLiteral("small"), 32), "icons/birch/32x32/apps/small.png");
    EXPECT_EQ(found(themes, QStringLiteral("rootsown"), 32), "shared/icons/birch/32x32/apps/rootsown.png");
}

TEST_F(IconThemeLookupTest, SizeMatchingAndDistanceFollowTheDirectoryTypes)
{
    using Type = IconThemeLookup::Directory::Type;
    const IconThemeLookup::Directory fixed{QStringLiteral("48"), 48, 1, 48, 48, 2, Type::fixed};
    const IconThemeLookup::Directory scalable{QStringLiteral("s"), 48, 1, 16, 256, 2, Type::scalable};
    const IconThemeLookup::Directory threshold{QStringLiteral("t"), 48, 1, 48, 48, 2, Type::threshold};
    const IconThemeLookup::Directory doubled{QStringLiteral("d"), 48, 2, 48, 48, 2, Type::fixed};
    EXPECT_TRUE(fixed.matchesSize(48, 1));
    EXPECT_FALSE(fixed.matchesSize(47, 1));
    EXPECT_EQ(fixed.sizeDistance(32, 1), 16);
    EXPECT_TRUE(scalable.matchesSize(216, 1));
    EXPECT_EQ(scalable.sizeDistance(8, 1), 8);
    EXPECT_EQ(scalable.sizeDistance(300, 1), 44);
    EXPECT_TRUE(threshold.matchesSize(50, 1));
    EXPECT_FALSE(threshold.matchesSize(51, 1));
    EXPECT_EQ(threshold.sizeDistance(60, 1), 10);
    EXPECT_FALSE(doubled.matchesSize(48, 1));
    EXPECT_EQ(doubled.sizeDistance(48, 2), 0);
    EXPECT_EQ(doubled.sizeDistance(48, 1), 48);
}
