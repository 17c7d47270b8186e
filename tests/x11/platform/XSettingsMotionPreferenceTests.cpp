#include "platform/linux/applications/XdgIconThemes.h"
#include "platform/linux/x11/XSettingsMotionPreference.h"
#include "support/XSettingsFixture.h"
#include "x11/support/X11ClientsTest.h"

#include <gtest/gtest.h>

#include <string>

using namespace vexlin;
using namespace vexlin::testing;
using platform::XSettingsMotionPreference;

namespace {

// A settings manager as desktops run one: it owns the screen's
// _XSETTINGS_S selection and publishes its settings on its window.
class XSettingsMotionPreferenceTest : public X11ClientsTest {
protected:
    xcb_window_t startManager(const QByteArray& settings)
    {
        platform::XConnection& x = desktop->connection();
        const xcb_window_t manager = xcb_generate_id(x.connection());
        xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, manager, x.rootWindow(), -1, -1, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        publish(manager, settings);
        xcb_set_selection_owner(
            x.connection(), manager, x.atom("_XSETTINGS_S" + std::to_string(x.screenNumber())), XCB_CURRENT_TIME);
        x.flush();
        return manager;
    }

    void publish(xcb_window_t manager, const QByteArray& settings)
    {
        platform::XConnection& x = desktop->connection();
        const xcb_atom_t property = x.atom("_XSETTINGS_SETTINGS");
        xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, manager, property, property, 8,
            static_cast<uint32_t>(settings.size()), settings.constData());
        x.flush();
    }

    static QByteArray animations(int32_t enabled)
    {
        return xsettingsBytes({{"Net/ThemeName", std::string("Adwaita")}, {"Gtk/EnableAnimations", enabled}});
    }
};

TEST_F(XSettingsMotionPreferenceTest, FollowsTheDesktopsAnimationSwitch)
{
    // No settings manager: nothing asks for less motion.
    const auto preference = XSettingsMotionPreference::create(connection);
    EXPECT_FALSE(preference->reducesMotion());

    const xcb_window_t manager = startManager(animations(0));
    EXPECT_TRUE(waitUntil([&] { return preference->reducesMotion(); }));
    // One made while the manager runs knows at once.
    EXPECT_TRUE(XSettingsMotionPreference::create(connection)->reducesMotion());

    publish(manager, animations(1));
    EXPECT_TRUE(waitUntil([&] { return !preference->reducesMotion(); }));
    publish(manager, animations(0));
    EXPECT_TRUE(waitUntil([&] { return preference->reducesMotion(); }));
    // Unreadable settings ask for nothing.
    publish(manager, QByteArray("garbage"));
    EXPECT_TRUE(waitUntil([&] { return !preference->reducesMotion(); }));

    publish(manager, animations(0));
    EXPECT_TRUE(waitUntil([&] { return preference->reducesMotion(); }));
    xcb_destroy_window(desktop->connection().connection(), manager);
    desktop->connection().flush();
    EXPECT_TRUE(waitUntil([&] { return !preference->reducesMotion(); }));
}

} // namespace

// The desktop's icon theme as its settings manager names it: each change of
// the name is told (a manager coming, another name, the manager gone), a
// rewrite that keeps it is not; the icon themes follow it and tell of a
// change only when their search differs.
TEST_F(XSettingsMotionPreferenceTest, TellsOfAnotherIconThemeName)
{
    const auto themed = [](const char* theme, int32_t animations = 1) {
        return xsettingsBytes({{"Net/IconThemeName", std::string(theme)}, {"Gtk/EnableAnimations", animations}});
    };
    const auto preference = XSettingsMotionPreference::create(connection);
    int told = 0;
    const ObservationTokenPtr token = preference->observeIconThemeName([&] { ++told; });
    const std::weak_ptr<XSettingsMotionPreference> weak = preference;
    platform::XdgIconThemes themes([weak] { return weak.lock() ? weak.lock()->iconThemeName() : std::nullopt; },
        nullptr,
        [weak](std::function<void()> handler) { return weak.lock()->observeIconThemeName(std::move(handler)); });
    int searchesChanged = 0;
    const ObservationTokenPtr themesToken = themes.observeChanges([&] { ++searchesChanged; });
    EXPECT_EQ(themes.search().themeName, QStringLiteral("hicolor"));

    const xcb_window_t manager = startManager(themed("Adwaita"));
    EXPECT_TRUE(waitUntil([&] { return told == 1; }));
    EXPECT_EQ(preference->iconThemeName(), QStringLiteral("Adwaita"));
    EXPECT_EQ(searchesChanged, 1);
    EXPECT_EQ(themes.search().themeName, QStringLiteral("Adwaita"));

    // Another setting changed, the name kept: nothing to tell.
    publish(manager, themed("Adwaita", 0));
    EXPECT_TRUE(waitUntil([&] { return preference->reducesMotion(); }));
    publish(manager, themed("Papirus", 0));
    EXPECT_TRUE(waitUntil([&] { return told == 2; }));
    EXPECT_EQ(preference->iconThemeName(), QStringLiteral("Papirus"));
    EXPECT_EQ(searchesChanged, 2);

    // A name that searches as the default does: told by the settings, not
    // by the themes, whose search stays.
    publish(manager, themed("Papirus/../hicolor"));
    EXPECT_TRUE(waitUntil([&] { return told == 3; }));
    EXPECT_EQ(searchesChanged, 3) << "hicolor after Papirus";
    publish(manager, themed(""));
    EXPECT_TRUE(waitUntil([&] { return told == 4; }));
    EXPECT_EQ(searchesChanged, 3);

    publish(manager, themed("Adwaita"));
    EXPECT_TRUE(waitUntil([&] { return told == 5; }));
    xcb_destroy_window(desktop->connection().connection(), manager);
    desktop->connection().flush();
    EXPECT_TRUE(waitUntil([&] { return told == 6; }));
    EXPECT_EQ(preference->iconThemeName(), std::nullopt);
    EXPECT_EQ(searchesChanged, 5);
    EXPECT_EQ(themes.search().themeName, QStringLiteral("hicolor"));
}
