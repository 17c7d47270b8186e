/*
 * Checks the catalog's mapping values: AppMapping identity, equality and hashing, resolution
 * problem messages, the shared initial and empty snapshots, the order of mapped applications, and
 * which texts count as a mapping letter. The mapping helper builds an AppMapping with a fixed name
 * and location, so each test varies only the source, bundle identifier and resolution it cares
 * about.
 */
#include "catalog/KeyboardMappings.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vexlin;

namespace {

// Resolution defaults to notFound, so a test that needs a different value must pass resolved
// explicitly.
AppMapping mapping(MappingSource source, const QString& bundleIdentifier,
    ApplicationResolution resolution = ApplicationResolution::notFound())
{
    const FileUrl url = FileUrl::fromPath(QStringLiteral("/Applications/App.app"), true);
    return AppMapping{QStringLiteral("App"), bundleIdentifier, url, std::move(resolution), source};
}

} // namespace

TEST(KeyboardMappings, MappingIdentityIsSourceAndBundleIdentifier)
{
    // The identity is the source, written as its kind and value such as dock:7 or letter:M, then a
    // bar and the bundle identifier; the display name and location take no part in it.
    EXPECT_EQ(mapping(MappingSource::dock(7), QStringLiteral("B")).id(), QStringLiteral("dock:7|B"));
    EXPECT_EQ(mapping(MappingSource::letter(QLatin1Char('M')), QStringLiteral("B")).id(), QStringLiteral("letter:M|B"));
}

TEST(KeyboardMappings, EqualityTakesEveryFieldAndTextsCompareCanonically)
{
    const FileUrl url = FileUrl::fromPath(QStringLiteral("/Applications/App.app"), true);
    const AppMapping resolved = mapping(MappingSource::letter(QLatin1Char('S')), QStringLiteral("com.example.app"),
        ApplicationResolution::resolved(url));
    const AppMapping notFound = mapping(MappingSource::letter(QLatin1Char('S')), QStringLiteral("com.example.app"));
    // Two mappings that differ only in resolution must compare unequal, and snapshots holding them
    // must differ as well.
    EXPECT_NE(resolved, notFound);

    KeyboardMappingSnapshot a = KeyboardMappingSnapshot::empty();
    KeyboardMappingSnapshot b = a;
    a.letterMappings.emplace(QLatin1Char('S'), resolved);
    b.letterMappings.emplace(QLatin1Char('S'), notFound);
    EXPECT_NE(a, b);

    AppMapping composed = resolved;
    composed.displayName = QString::fromUtf8("Caf\u00e9");
    AppMapping decomposed = resolved;
    decomposed.displayName = QString::fromUtf8("Cafe\u0301");
    // "Café" written with a precomposed é and with e plus a combining accent are canonically
    // equivalent texts. The mappings must therefore compare equal and hash alike, or an unordered
    // set could keep both.
    EXPECT_EQ(composed, decomposed);
    EXPECT_EQ(std::hash<AppMapping>{}(composed), std::hash<AppMapping>{}(decomposed));

    AppMapping trailingSlash = resolved;
    trailingSlash.lastKnownURL = FileUrl::fromPath(QStringLiteral("/Applications/App.app"), false);
    EXPECT_NE(resolved, trailingSlash) << "URLs compare by their complete text";

    // composed equals decomposed but differs from resolved by its display name, and notFound
    // differs by resolution, so the set holds three entries.
    std::unordered_set<AppMapping> set{resolved, notFound, composed};
    EXPECT_EQ(set.size(), 3u);
}

TEST(KeyboardMappings, ProblemMessages)
{
    const auto problem
        = ApplicationResolutionProblem::ambiguous({FileUrl::fromPath(QStringLiteral("/Applications/A.app"), true),
            FileUrl::fromPath(QStringLiteral("/Users/x/Applications/A.app"), true)});
    EXPECT_TRUE(
        problem.message().endsWith(QStringLiteral("Candidates: /Applications/A.app, /Users/x/Applications/A.app.")))
        << problem.message().toStdString();
    // An empty candidate list still produces the sentence, with nothing between the label and the
    // full stop.
    EXPECT_TRUE(ApplicationResolutionProblem::ambiguous({}).message().endsWith(QStringLiteral("Candidates: .")));
    EXPECT_EQ(ApplicationResolutionProblem::notFound().message(),
        QStringLiteral("The last-known path is no longer valid and no installed copy could be found. Select "
                       "the application again."));

    // notFound carries the same problem as ApplicationResolutionProblem::notFound, while a
    // resolved application has no problem.
    EXPECT_EQ(ApplicationResolution::notFound().problem(), ApplicationResolutionProblem::notFound());
    EXPECT_EQ(
        ApplicationResolution::resolved(FileUrl::fromPath(QStringLiteral("/A.app"), true)).problem(), std::nullopt);
}

TEST(KeyboardMappings, SharedSnapshotsHoldTheNineDigits)
{
    const auto& initial = NumberMappingSnapshot::initial();
    const auto& empty = KeyboardMappingSnapshot::empty();
    ASSERT_EQ(initial.entries.size(), 9u);
    ASSERT_EQ(empty.numberEntries.size(), 9u);
    // Positions run from 1 to 9, and at() throws if a digit is missing, so the size assertions
    // above guard this loop.
    for (int position = 1; position <= 9; ++position) {
        const NumberMappingProblem* waiting = initial.entries.at(position).problem();
        ASSERT_NE(waiting, nullptr);
        // Before dock data loads, every digit reports preferencesUnavailable; the empty snapshot
        // instead reports emptyDockPosition for each digit.
        EXPECT_EQ(waiting->kind(), NumberMappingProblem::Kind::preferencesUnavailable);
        EXPECT_EQ(waiting->text(), QStringLiteral("Dock mappings have not loaded yet."));
        EXPECT_EQ(empty.numberEntries.at(position).problem()->kind(), NumberMappingProblem::Kind::emptyDockPosition);
    }
    EXPECT_EQ(initial.revision, 0u);
    EXPECT_TRUE(empty.mappedApplications().empty());
}

TEST(KeyboardMappings, MappedApplicationsListDigitsBeforeLetters)
{
    KeyboardMappingSnapshot snapshot = KeyboardMappingSnapshot::empty();
    for (int position : {2, 5, 9}) {
        snapshot.numberEntries.insert_or_assign(
            position, NumberMappingEntry::mapped(mapping(MappingSource::dock(position), QStringLiteral("d"))));
    }
    // Position 3 holds a problem instead of a mapping and must be left out, so three dock mappings
    // plus four letters give seven entries.
    snapshot.numberEntries.insert_or_assign(
        3, NumberMappingEntry::unavailable(NumberMappingProblem::invalidDockEntry(QStringLiteral("x"))));
    for (QChar letter : {QLatin1Char('A'), QLatin1Char('B'), QLatin1Char('C'), QLatin1Char('D')}) {
        snapshot.letterMappings.emplace(letter, mapping(MappingSource::letter(letter), QStringLiteral("d")));
    }
    const auto list = snapshot.mappedApplications();
    ASSERT_EQ(list.size(), 7u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(list[i].source.isDock());
    }
    for (size_t i = 3; i < 7; ++i) {
        EXPECT_TRUE(list[i].source.isLetter());
    }
}

// Only a single letter from A to Z is accepted, upper-cased. ß, accented letters, combining marks,
// digits, punctuation, empty text and two letters all give no letter.
TEST(KeyboardMappings, TheLetterCheck)
{
    struct Case {
        const char* name;
        const char* text;
        std::optional<char> expected;
    };
    const Case cases[] = {
        {"lower-case letter", "q", 'Q'},
        {"upper-case letter", "Z", 'Z'},
        {"first letter", "a", 'A'},
        {"digit", "1", std::nullopt},
        {"nothing", "", std::nullopt},
        {"two letters", "ab", std::nullopt},
        {"sharp s, two letters when upper-cased", "\u00df", std::nullopt},
        {"precomposed A with acute", "\u00c1", std::nullopt},
        {"A followed by a combining acute", "A\u0301", std::nullopt},
        {"a followed by a combining acute", "a\u0301", std::nullopt},
        {"punctuation", "-", std::nullopt},
        {"e with acute", "\u00e9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto letter = normalizedMappingLetter(QString::fromUtf8(c.text));
        if (c.expected) {
            ASSERT_TRUE(letter);
            EXPECT_EQ(*letter, QLatin1Char(*c.expected));
        } else {
            EXPECT_FALSE(letter);
        }
    }
    // sortLetters orders letters ascending, turning Q, A, M into A, M, Q.
    EXPECT_EQ(sortLetters({QLatin1Char('Q'), QLatin1Char('A'), QLatin1Char('M')}),
        (std::vector<QChar>{QLatin1Char('A'), QLatin1Char('M'), QLatin1Char('Q')}));
}
