// Letters follow the server's current layout, read through XKB and reloaded
// when the layout changes; a layout without Latin letters falls back to the
// US key positions. The layout is the one the program's factory makes.
#include "input/KeyboardEventTranslator.h"
#include "platform/linux/LivePlatform.h"
#include "platform/linux/x11/X11KeyboardLayout.h"

#include "x11/support/X11Desktop.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;
using platform::KeyPosition;

namespace {

bool setLayout(const char* layout)
{
    return QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(layout)}) == 0;
}

class KeyboardLayoutX11Test : public ::testing::Test {
protected:
    void TearDown() override { setLayout("us"); }
};

TEST_F(KeyboardLayoutX11Test, LettersFollowTheLayoutAsItChanges)
{
    QString error;
    ASSERT_TRUE(setLayout("us"));
    const auto x11 = platform::LivePlatform::DisplayKeyboard::open({}, &error);
    ASSERT_TRUE(x11) << error.toStdString();
    const std::shared_ptr<platform::X11KeyboardLayout> layout = x11->layout;
    KeyboardEventTranslator translator(
        std::make_shared<CurrentInputSourceCharacterTranslator>(layout), makeUSANSILetterTable());
    EXPECT_EQ(layout->text(KeyPosition::a), QStringLiteral("a"));
    EXPECT_EQ(translator.translate(KeyPosition::q), HUDKey::letter(u'Q'));

    ASSERT_TRUE(setLayout("fr"));
    EXPECT_TRUE(waitUntil([&] { return layout->text(KeyPosition::q) == QStringLiteral("a"); }));
    EXPECT_EQ(translator.translate(KeyPosition::q), HUDKey::letter(u'A'));
    EXPECT_EQ(translator.translate(KeyPosition::a), HUDKey::letter(u'Q'));
    EXPECT_EQ(translator.translate(KeyPosition::digit1), HUDKey::number(1)); // types "&"

    ASSERT_TRUE(setLayout("ru"));
    EXPECT_TRUE(waitUntil([&] { return layout->text(KeyPosition::a) != QStringLiteral("q"); }));
    EXPECT_EQ(translator.translate(KeyPosition::a), HUDKey::letter(u'A'));
    EXPECT_EQ(translator.translate(KeyPosition::escape), HUDKey::escape());
}

} // namespace
