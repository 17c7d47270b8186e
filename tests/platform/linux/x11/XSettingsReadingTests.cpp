/*
 * Checks XSettingsMotionPreference::integerSetting, which scans a serialized settings blob built
 * by xsettingsBytes for one named setting. It returns that setting's 32-bit integer value, or
 * nullopt when the setting is absent, has another type, or the data cannot be parsed. The table
 * mixes well-formed blobs in both byte orders with deliberately damaged ones, so the reader has to
 * cope with bad lengths and counts.
 */
#include "platform/linux/x11/XSettingsMotionPreference.h"
#include "support/XSettingsFixture.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;
using platform::XSettingsMotionPreference;

namespace {

constexpr std::string_view kAnimations = "Gtk/EnableAnimations";

TEST(XSettingsReadingTest, FindsTheIntegerSettingAmongOthers)
{
    // Settings of several kinds come before and after the wanted one, so the reader must step over
    // strings, integers and a four-part 16-bit value to reach it.
    const std::vector<XSetting> desktop{
        {"Net/ThemeName", std::string("Adwaita")},
        {"Gtk/CursorBlinkTime", int32_t(1200)},
        {"Gtk/ColorScheme", std::array<uint16_t, 4>{1, 2, 3, 4}},
        {"Gtk/EnableAnimations", int32_t(0)},
        {"Xft/DPI", int32_t(98304)},
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<int32_t> value;
    };
    const QByteArray valid = xsettingsBytes(desktop);
    const QByteArray alone = xsettingsBytes({{"Gtk/EnableAnimations", int32_t(0)}});
    QByteArray unknownOrder = valid;
    // Byte 0 holds the byte order; 2 names neither order, so the whole blob is rejected.
    unknownOrder[0] = 2;
    QByteArray hugeCount = xsettingsBytes(desktop);
    // Bytes 8 to 11 hold the setting count. Set to all ones, the value 0 is still found, so the
    // reader stops at the end of the data instead of trusting the count.
    hugeCount[8] = hugeCount[9] = hugeCount[10] = hugeCount[11] = char(0xff);
    QByteArray hugeString
        = xsettingsBytes({{"Net/ThemeName", std::string("Adwaita")}, {"Gtk/EnableAnimations", int32_t(0)}});
    // The string's length field, after the 12-byte header and its 4 + 16 + 4 bytes.
    hugeString[36] = hugeString[37] = hugeString[38] = hugeString[39] = char(0xff);
    // A name must match exactly and the type must be integer. A value cut short by two bytes, or a
    // string whose length runs past the data, yields nullopt rather than a read beyond the end.
    const std::vector<Case> cases{
        {"least significant byte first", valid, 0},
        {"most significant byte first", xsettingsBytes(desktop, true), 0},
        {"switched on", xsettingsBytes({{"Gtk/EnableAnimations", int32_t(1)}}), 1},
        {"not published", xsettingsBytes({{"Xft/DPI", int32_t(98304)}}), std::nullopt},
        {"a string of that name", xsettingsBytes({{"Gtk/EnableAnimations", std::string("0")}}), std::nullopt},
        {"a longer name that starts alike", xsettingsBytes({{"Gtk/EnableAnimationsX", int32_t(0)}}), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"cut in its value", alone.left(alone.size() - 2), std::nullopt},
        {"unknown byte order", unknownOrder, std::nullopt},
        {"a count beyond the data", hugeCount, 0},
        {"a string longer than the data", hugeString, std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(XSettingsMotionPreference::integerSetting(test.bytes, kAnimations), test.value);
    }
}

} // namespace
