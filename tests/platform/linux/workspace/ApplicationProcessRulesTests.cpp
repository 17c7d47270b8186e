/*
 * Checks, case by case, which application file applicationOfProcess names for a process. The cases
 * order the rules: a launcher's mark first, then an enclosing bundle, a bundle's linked program,
 * an entry's window class, and last an entry's program. Interpreters, shells and wrappers name
 * nothing by their program alone. The second test checks isInterpreterOrWrapper on paths: a
 * version after the name is ignored, and look-alike names are rejected.
 */
#include "platform/linux/workspace/ApplicationProcessRules.h"

#include <gtest/gtest.h>

using namespace vexlin::platform;

TEST(ApplicationProcessRules, TheFirstRuleThatHoldsNamesTheApplication)
{
    ApplicationPrograms programs;
    // /usr/bin/xterm is both linked by a bundle and an entry's program, so its case shows the
    // bundle winning; /usr/bin/env is linked too, but as a wrapper it names nothing.
    programs.linkedBundlePrograms
        = {{"/usr/bin/xterm", "/Applications/XTerm.app"}, {"/usr/bin/env", "/Applications/Env.app"}};
    // XCalc's class entry lies under a home folder while /usr/bin/xcalc's program entry does not,
    // so the expected path tells which rule held.
    programs.entryWindowClasses = {{"UXTerm", "/usr/share/applications/debian-uxterm.desktop"},
        {"XCalc", "/home/me/.local/share/applications/xcalc.desktop"}};
    // python3.11 and dash are entries' programs, yet as interpreter and shell they never name
    // those entries.
    programs.entryPrograms = {{"/usr/bin/xterm", "/usr/share/applications/debian-xterm.desktop"},
        {"/usr/bin/xcalc", "/usr/share/applications/xcalc.desktop"},
        {"/usr/bin/python3.11", "/usr/share/applications/game.desktop"},
        {"/usr/bin/dash", "/usr/share/applications/script.desktop"}};
    // The process facts point at these window names, or hold nullptr for none.
    const std::vector<std::string> uxterm{"uxterm", "UXTerm"};
    const std::vector<std::string> calculator{"xcalc", "XCalc"};
    // unnamed matches no entry's window class, so only the program rules can name a process that
    // carries it.
    const std::vector<std::string> unnamed{"main", "Main"};

    struct Case {
        const char* name;
        ProcessFacts process;
        std::optional<std::string> application;
    };
    // An expected std::nullopt means no rule held for that process.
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
        {"an interpreter an entry runs is never its program", {"/usr/bin/python3.11", std::nullopt, &unnamed},
            std::nullopt},
        {"nor a shell", {"/usr/bin/dash", std::nullopt, &unnamed}, std::nullopt},
        {"nor a wrapper a bundle links to", {"/usr/bin/env", std::nullopt, &unnamed}, std::nullopt},
        {"an interpreter's window names its entry by class", {"/usr/bin/python3.11", std::nullopt, &calculator},
            "/home/me/.local/share/applications/xcalc.desktop"},
        {"an interpreter started for an application is that application's",
            {"/usr/bin/perl", "/usr/share/applications/b.desktop", nullptr}, "/usr/share/applications/b.desktop"},
        {"no executable at all", {"", std::nullopt, nullptr}, std::nullopt},
    };
    for (const Case& testCase : cases) {
        // The case name goes with any failure, since the loop otherwise hides which row broke.
        EXPECT_EQ(applicationOfProcess(testCase.process, programs), testCase.application) << testCase.name;
    }
}

TEST(ApplicationProcessRules, InterpretersAndWrappersAreToldByTheirNameWithoutItsVersion)
{
    // node has no folder, and python3.11, perl5.36.0, lua5.4 and guile-3.0 carry versions: each is
    // matched by its name before the version.
    for (const char* program : {"/bin/sh", "/usr/bin/bash", "/usr/bin/dash", "/usr/bin/env", "/usr/bin/python3",
             "/usr/bin/python3.11", "/usr/bin/perl5.36.0", "/usr/bin/lua5.4", "/usr/lib/jvm/bin/java",
             "/usr/bin/wine64", "/usr/bin/guile-3.0", "/usr/bin/flatpak", "/usr/bin/xdg-open", "/usr/bin/nice",
             "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", "node"}) {
        EXPECT_TRUE(isInterpreterOrWrapper(program)) << program;
    }
    // vim.basic, envoy, python-config-editor and bashtop begin like listed names but are more than
    // a name plus a version, so none matches; the empty path matches nothing.
    for (const char* program : {"/usr/bin/xterm", "/usr/bin/vim.basic", "/usr/bin/shotwell", "/usr/bin/envoy",
             "/usr/bin/python-config-editor", "/opt/app/bin/app", "/usr/bin/bashtop", ""}) {
        EXPECT_FALSE(isInterpreterOrWrapper(program)) << program;
    }
}
