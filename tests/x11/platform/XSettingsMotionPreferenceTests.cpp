#include "platform/linux/XSettingsMotionPreference.h"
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
