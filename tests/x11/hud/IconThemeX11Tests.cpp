// Another icon theme named over XSETTINGS, as a desktop's settings manager
// names it: the icons of the mapped desktop entries are drawn again in the
// new theme without a restart, and whoever shows them hears of it.
#include "catalog/ApplicationIconCache.h"
#include "catalog/WorkspaceApplicationIconLoader.h"
#include "foundation/QtMainQueue.h"
#include "platform/linux/applications/XdgIconThemes.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/x11/XSettingsMotionPreference.h"
#include "support/BundleFixture.h"
#include "support/XSettingsFixture.h"
#include "x11/support/X11ClientsTest.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <string>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

QByteArray pngOf(const QColor& colour)
{
    // A solid 48x48 image, the size the themes' index.theme files declare as Fixed for 48x48/apps,
    // encoded as PNG bytes for probe.png.
    QImage image(48, 48, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One desktop entry, as the index read it.
class OneEntry final : public platform::DesktopEntries {
public:
    explicit OneEntry(QString path)
    {
        auto made = std::make_shared<platform::InstalledDesktopEntry>();
        made->identifier = QStringLiteral("org.example.Probe");
        made->path = std::move(path);
        made->application.icon = QStringLiteral("probe");
        entry_ = std::move(made);
    }
    // Returns the one entry whatever identifier is asked for, so any lookup by the loader finds
    // the probe entry.
    platform::InstalledDesktopEntryPtr entry(const QString&) override { return entry_; }
    platform::InstalledDesktopEntryPtr entryAtPath(const QString& path) override
    {
        return path == entry_->path ? entry_ : nullptr;
    }
    std::vector<platform::InstalledDesktopEntryPtr> entries() override { return {entry_}; }
    // The generation stays 0 and the observation token never calls its handler, so the entry set
    // never changes during the test; only the theme does.
    uint64_t entriesGeneration() const override { return 0; }
    ObservationTokenPtr observeChanges(std::function<void()>) override { return ObservationToken::make({}); }

private:
    platform::InstalledDesktopEntryPtr entry_;
};

class IconThemeX11Test : public X11ClientsTest {
protected:
    void SetUp() override
    {
        X11ClientsTest::SetUp();
        // The themes are looked for in $XDG_DATA_HOME/icons first.
        previousDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
        // Birch's probe icon is red and Oak's is blue, so the centre pixel of the loaded icon
        // tells which theme it came from.
        for (const auto& [theme, colour] : {std::pair{"Birch", QColor(Qt::red)}, {"Oak", QColor(Qt::blue)}}) {
            const QString base = folder.filePath(QStringLiteral("icons/") + QLatin1String(theme));
            writeFile(base + QStringLiteral("/index.theme"),
                "[Icon Theme]\nName=" + QByteArray(theme) + "\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\n"
                    + "Type=Fixed\n");
            writeFile(base + QStringLiteral("/48x48/apps/probe.png"), pngOf(colour));
        }
    }

    void TearDown() override
    {
        qputenv("XDG_DATA_HOME", previousDataHome_);
        X11ClientsTest::TearDown();
    }

    // A settings manager naming the theme; the next call renames it.
    void nameTheme(const char* theme)
    {
        platform::XConnection& x = desktop->connection();
        const xcb_atom_t property = x.atom("_XSETTINGS_SETTINGS");
        const QByteArray settings = xsettingsBytes({{"Net/IconThemeName", std::string(theme)}});
        // The first call creates a 1x1 input-only window at (-1,-1) as the manager; later calls
        // reuse it and only replace its settings property.
        if (manager_ == XCB_WINDOW_NONE) {
            manager_ = xcb_generate_id(x.connection());
            xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, manager_, x.rootWindow(), -1, -1, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        // Format 8, so the length is the byte count of the encoded XSETTINGS blob.
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, manager_, property, property, 8,
            static_cast<uint32_t>(settings.size()), settings.constData());
        // Owning the _XSETTINGS_S<screen> selection is what makes manager_ the settings manager
        // for that screen; the flush sends all three requests before the caller goes on.
        xcb_set_selection_owner(
            x.connection(), manager_, x.atom("_XSETTINGS_S" + std::to_string(x.screenNumber())), XCB_CURRENT_TIME);
        x.flush();
    }

    xcb_window_t manager_ = XCB_WINDOW_NONE;

private:
    QByteArray previousDataHome_;
};

} // namespace

TEST_F(IconThemeX11Test, AnotherThemeNamedOverXSettingsRedrawsTheEntriesIcons)
{
    // Named before the settings reader is created, so its first read already finds Birch and the
    // ASSERT on the next line can check it at once.
    nameTheme("Birch");
    const auto settings = platform::XSettingsMotionPreference::create(connection);
    ASSERT_EQ(settings->iconThemeName(), QStringLiteral("Birch"));
    // Captured weakly, so the lambdas the themes keep hold no ownership of the settings reader.
    const std::weak_ptr<platform::XSettingsMotionPreference> weak = settings;
    const auto themes
        = std::make_shared<platform::XdgIconThemes>([weak] { return weak.lock()->iconThemeName(); }, nullptr,
            [weak](std::function<void()> handler) { return weak.lock()->observeIconThemeName(std::move(handler)); });
    const QString entryPath = folder.filePath(QStringLiteral("applications/org.example.Probe.desktop"));
    const auto loader = std::make_shared<WorkspaceApplicationIconLoader>(
        std::make_shared<platform::PosixFileSystem>(), themes, std::make_shared<OneEntry>(entryPath));
    const auto cache = ApplicationIconCache::create(
        loader, std::make_shared<TaskApplicationIconWorkScheduler>(std::make_shared<QtMainQueue>()));
    int heard = 0;
    // Counts icon notifications: one for the first load and one more after the theme change.
    const auto token = cache->observeIcons([&] { ++heard; });

    AppMapping mapping;
    mapping.displayName = QStringLiteral("Probe");
    mapping.bundleIdentifier = QStringLiteral("org.example.Probe");
    mapping.lastKnownURL = FileUrl::fromPath(entryPath, false);
    mapping.resolution = ApplicationResolution::resolved(mapping.lastKnownURL);
    mapping.source = MappingSource::letter(QLatin1Char('P'));
    KeyboardMappingSnapshot snapshot = KeyboardMappingSnapshot::empty();
    snapshot.revision = 1;
    snapshot.applicationCatalogRevision = 1;
    snapshot.letterMappings.insert_or_assign(QLatin1Char('P'), mapping);
    // The snapshot's single letter mapping, P, is what asks the cache to load the probe's icon;
    // the load runs as scheduled work on the Qt main queue, hence the waits below.
    cache->preloadIcons(snapshot);
    const auto colour = [&]() -> std::optional<QColor> {
        const std::optional<QImage> icon = cache->icon(mapping);
        // The middle pixel, (24,24) for a 48x48 icon; empty while the cache has no icon for the
        // mapping yet.
        return icon ? std::optional(icon->pixelColor(icon->width() / 2, icon->height() / 2)) : std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return colour() == QColor(Qt::red); }));
    EXPECT_EQ(heard, 1);

    // Replaces the property on the same manager window, with no new cache or loader, so a blue
    // icon can only come from the change being heard.
    nameTheme("Oak");
    EXPECT_TRUE(waitUntil([&] { return colour() == QColor(Qt::blue); }));
    // Exactly one more notification: the redraw in the new theme, not a repeat of the first load.
    EXPECT_EQ(heard, 2);
}
