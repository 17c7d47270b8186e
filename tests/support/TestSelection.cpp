/*
 * Narrows gtest's run to the tests whose defining file is on a list, then applies the user's
 * --gtest_filter to those tests by matching each full name here. The result overwrites the filter
 * flag with an explicit colon-joined list of names. It therefore has to run after InitGoogleTest
 * has parsed the flags and before RUN_ALL_TESTS reads them.
 */
#include "support/TestSelection.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

namespace vexlin::testing {

namespace {

// Whether text matches a --gtest_filter pattern: '*' any run of characters,
// '?' any one.
bool matchesPattern(std::string_view text, std::string_view pattern)
{
    if (pattern.empty()) {
        return text.empty();
    }
    if (pattern.front() == '*') {
        // A leading '*' tries every split, including the one that skips all of the text. Matching
        // "a*c" against "abc": 'a' matches, then '*' tries "bc" (fails on 'b' against 'c'), then
        // "c", which matches.
        for (std::size_t skipped = 0; skipped <= text.size(); ++skipped) {
            if (matchesPattern(text.substr(skipped), pattern.substr(1))) {
                return true;
            }
        }
        return false;
    }
    // Any other pattern character consumes exactly one text character; once the text is used up,
    // only '*' can still match.
    return !text.empty() && (pattern.front() == '?' || pattern.front() == text.front())
        && matchesPattern(text.substr(1), pattern.substr(1));
}

bool matchesAnyPattern(std::string_view text, std::string_view patterns)
{
    while (true) {
        // npos used as a length makes substr take the rest, so the last ':'-separated piece needs
        // no case of its own.
        const std::size_t end = patterns.find(':');
        if (matchesPattern(text, patterns.substr(0, end))) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        patterns.remove_prefix(end + 1);
    }
}

// gtest's filter: positive patterns, then '-' and negative ones; no positive
// pattern means every test.
bool matchesFilter(const std::string& name, std::string_view filter)
{
    const std::size_t dash = filter.find('-');
    std::string_view positive = filter.substr(0, dash);
    // Everything after the first '-' is negative. "-Slow.*" leaves positive empty, which then
    // stands for "*", so every test except the Slow ones is selected.
    const std::string_view negative = dash == std::string_view::npos ? std::string_view() : filter.substr(dash + 1);
    if (positive.empty()) {
        positive = "*";
    }
    return matchesAnyPattern(name, positive) && !(dash != std::string_view::npos && matchesAnyPattern(name, negative));
}

// The list names sources by their absolute paths; a test's file is the path
// its compiler was handed, which a compiler cache may have made relative to
// the build ("../../tests/x11/hud/X.cpp"): that one is the listed source it
// ends.
bool isListed(const std::set<std::string>& sources, std::string_view file)
{
    if (sources.count(std::string(file)) != 0) {
        return true;
    }
    if (file.empty() || file.front() == '/') {
        return false;
    }
    while (file.substr(0, 3) == "../" || file.substr(0, 2) == "./") {
        file.remove_prefix(file.substr(0, 2) == "./" ? 2 : 3);
    }
    // The leading '/' makes the match end on a whole path component, so "b.cpp" is not taken for
    // the end of "/src/ab.cpp".
    const std::string suffix = "/" + std::string(file);
    for (const std::string& source : sources) {
        if (source.size() > suffix.size()
            && source.compare(source.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

bool selectTestsOfListedSources()
{
    const QByteArray listPath = qgetenv("VEXLIN_TEST_SOURCES");
    if (listPath.isEmpty()) {
        return true;
    }
    std::ifstream list(listPath.constData());
    if (!list) {
        std::fprintf(stderr, "The list of test sources %s cannot be read.\n", listPath.constData());
        return false;
    }
    std::set<std::string> sources;
    // Empty lines are skipped, so a trailing newline adds no empty path.
    for (std::string line; std::getline(list, line);) {
        if (!line.empty()) {
            sources.insert(line);
        }
    }

    const std::string filter = GTEST_FLAG_GET(filter);
    std::string selected;
    int defined = 0;
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    for (int suiteIndex = 0; suiteIndex < unit.total_test_suite_count(); ++suiteIndex) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(suiteIndex);
        for (int testIndex = 0; testIndex < suite.total_test_count(); ++testIndex) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(testIndex);
            if (!isListed(sources, test.file())) {
                continue;
            }
            // Listed tests are counted before the filter. A filter that picks none of them is a
            // valid, empty run; only a list with no tests at all is an error.
            ++defined;
            const std::string name = std::string(suite.name()) + "." + test.name();
            if (matchesFilter(name, filter)) {
                selected += (selected.empty() ? "" : ":") + name;
            }
        }
    }
    if (defined == 0) {
        std::fprintf(stderr, "The sources that %s lists define no test.\n", listPath.constData());
        return false;
    }
    // No name matches "-*": the filter chose none of these tests.
    GTEST_FLAG_SET(filter, selected.empty() ? std::string("-*") : selected);
    return true;
}

} // namespace vexlin::testing
