/*
 * Checks that keyCombinationText writes Ctrl before Alt and Shift before Super, joined to the key
 * by plus signs, whatever order the set was built in. Option is shown as Alt and command as Super,
 * caps lock is left out, and an empty set gives the bare key.
 */
#include "platform/KeyCombination.h"

#include <gtest/gtest.h>

using namespace vexlin::platform;

TEST(KeyCombination, WrittenAsTheDesktopWritesThem)
{
    struct Row {
        ModifierSet modifiers;
        const char* key;
        const char* written;
    };
    const Row rows[] = {
        {Modifier::option, "1", "Alt+1"},
        {Modifier::control, "Q", "Ctrl+Q"},
        {{Modifier::option, Modifier::control}, "Escape", "Ctrl+Alt+Escape"},
        {{Modifier::command, Modifier::shift}, "E", "Shift+Super+E"},
        {{Modifier::capsLock, Modifier::option}, "comma", "Alt+comma"},
        {{}, "Escape", "Escape"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(keyCombinationText(row.modifiers, QString::fromLatin1(row.key)), QString::fromLatin1(row.written))
            << row.written;
    }
}
