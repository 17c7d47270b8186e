/*
 * Checks applicationOfProcess against a table of processes and one shared set of known programs.
 * Each case gives a process's executable, an optional launcher mark and a pointer to its window
 * class names, which may be null, together with the application expected, or none. The cases are
 * ordered so that each shows a rule winning over the ones after it: the launcher's mark, then an
 * enclosing bundle, then a bundle's linked program, then an entry's window class, then an entry's
 * program.
 */
#include "platform/linux/ApplicationProcessRules.h"

#include <gtest/gtest.h>

using namespace vexlin::platform;

TEST(ApplicationProcessRules, TheFirstRuleThatHoldsNamesTheApplication)
{
    ApplicationPrograms programs;
    // /usr/bin/xterm is also an entry's program, so the xterm case shows the linked bundle winning
    // over that entry.
    programs.linkedBundlePrograms = {{"/usr/bin/xterm", "/Applications/XTerm.app"}};
    programs.entryWindowClasses = {{"UXTerm", "/usr/share/applications/debian-uxterm.desktop"},
        {"XCalc", "/home/me/.local/share/applications/xcalc.desktop"}};
    programs.entryPrograms = {{"/usr/bin/xterm", "/usr/share/applications/debian-xterm.desktop"},
        {"/usr/bin/xcalc", "/usr/share/applications/xcalc.desktop"}};
    // Only the capitalised names "UXTerm" and "XCalc" appear among the entries' window classes, so
    // the "unnamed" pair matches no entry.
    const std::vector<std::string> uxterm{"uxterm", "UXTerm"};
    const std::vector<std::string> calculator{"xcalc", "XCalc"};
    const std::vector<std::string> unnamed{"main", "Main"};

    struct Case {
        const char* name;
        ProcessFacts process;
        std::optional<std::string> application;
    };
    const std::vector<Case> cases = {
        {"the launcher's mark, whatever the program", {"/usr/bin/xterm", "/usr/share/applications/a.desktop", &uxterm},
            "/usr/share/applications/a.desktop"},
        {"inside a bundle's Contents/MacOS", {"/Applications/Tool.app/Contents/MacOS/tool", std::nullopt, &uxterm},
            "/Applications/Tool.app"},
        {"a nested helper bundle is its own",
            {"/Applications/Tool.app/Contents/Helpers/Help.app/Contents/MacOS/help", std::nullopt, nullptr},
            "/Applications/Tool.app/Contents/Helpers/Help.app"},
        {"a bundle's linked program before any entry", {"/usr/bin/xterm", std::nullopt, &uxterm},
            "/Applications/XTerm.app"},
        {"an entry's window class before an entry's program", {"/usr/bin/xcalc", std::nullopt, &calculator},
            "/home/me/.local/share/applications/xcalc.desktop"},
        {"an entry's program", {"/usr/bin/xcalc", std::nullopt, &unnamed}, "/usr/share/applications/xcalc.desktop"},
        {"a window class alone", {"/opt/calc/bin/calc", std::nullopt, &calculator},
            "/home/me/.local/share/applications/xcalc.desktop"},
        {"nothing", {"/usr/bin/xclock", std::nullopt, &unnamed}, std::nullopt},
        {"no executable at all", {"", std::nullopt, nullptr}, std::nullopt},
    };
    // Each failure carries the case's name, so rows of the table can be told apart.
    for (const Case& testCase : cases) {
        EXPECT_EQ(applicationOfProcess(testCase.process, programs), testCase.application) << testCase.name;
    }
}
