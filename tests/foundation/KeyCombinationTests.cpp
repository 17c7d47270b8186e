/*
 * Checks that keyCombination joins modifier names and a key with "+", gives the key alone for no
 * modifiers and skips an empty modifier name, as in "Super+E".
 */
#include "foundation/KeyCombination.h"

#include <gtest/gtest.h>

using namespace vexlin;

TEST(KeyCombination, WrittenAsTheDesktopWritesThem)
{
    EXPECT_EQ(keyCombination(QStringLiteral("Alt"), QStringLiteral("1")), QStringLiteral("Alt+1"));
    EXPECT_EQ(keyCombination(QStringLiteral("Ctrl"), QStringLiteral("Q")), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(keyCombination({QStringLiteral("Ctrl"), QStringLiteral("Alt")}, QStringLiteral("Escape")),
        QStringLiteral("Ctrl+Alt+Escape"));
    EXPECT_EQ(keyCombination(QStringList{}, QStringLiteral("Escape")), QStringLiteral("Escape"));
    EXPECT_EQ(keyCombination({QString(), QStringLiteral("Super")}, QStringLiteral("E")), QStringLiteral("Super+E"));
}
