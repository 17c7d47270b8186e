/*
 * Checks that the one-time reporter shows each failure id at most once, remembering a shown id as
 * a true boolean stored in the user defaults it is given. The tests drive it only through
 * report(), setPresenter() and forgetReportsOfKind(), and look at the markers through the defaults
 * themselves. RecordingPresenter keeps every failure it is handed, in order, so each test can
 * compare what was shown. The cases cover a relaunch over a file store, marker keys for empty,
 * dotted, spaced and very long ids, a presenter released before reporting, a marker stored in
 * advance, a marker that cannot be written, and a presenter that reports again from inside
 * present().
 */
#include "preferences/ConfigurationFailureReporter.h"

#include "foundation/ManualMainQueue.h"
#include "preferences/FileUserDefaults.h"
#include "support/InMemoryUserDefaults.h"

#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vexlin;

namespace {

// Each present() call appends the whole failure, so tests can check which failures were shown and
// in what order.
class RecordingPresenter final : public ConfigurationFailurePresenting {
public:
    void present(const ConfigurationFailure& failure) override { presented.push_back(failure); }
    std::vector<ConfigurationFailure> presented;
};

// Only the id varies in most tests; the title parameter lets one test report a known id with other
// texts, to show that only the id decides what counts as a repeat.
ConfigurationFailure failure(const QString& id, const QString& title = QStringLiteral("Title"))
{
    return {id, title, QStringLiteral("Message")};
}

// Reduces what was presented to its ids, for comparisons that do not depend on titles or messages.
std::vector<QString> ids(const RecordingPresenter& presenter)
{
    std::vector<QString> result;
    for (const auto& shown : presenter.presented) {
        result.push_back(shown.id);
    }
    return result;
}

} // namespace

TEST(OneTimeConfigurationFailureReporter, EachIdIsPresentedOnceEvenAcrossARelaunch)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("com.plumfern.Vexlin.plist"));
    // The first reporter's store is released when the inner block ends, which saves its markers;
    // the reopened store must then find them in the file, so the second reporter shows only the id
    // it has never seen.
    const auto dock = failure(QStringLiteral("switch.configuration.dock.3.empty-position"));
    const auto corrupt = failure(QStringLiteral("mapping.persistence.corrupt"));
    {
        auto presenter = std::make_shared<RecordingPresenter>();
        OneTimeConfigurationFailureReporter reporter(FileUserDefaults::open(
            path, std::make_shared<ManualMainQueue>(), std::make_shared<vexlin::platform::PosixDefaultsFileStorage>()));
        reporter.setPresenter(presenter);
        reporter.report(dock);
        reporter.report(dock);
        reporter.report(failure(dock.id, QStringLiteral("Another title"))); // same id, other texts
        reporter.report(corrupt);
        // Four reports of two ids give two presentations, in the order each id was first reported.
        EXPECT_EQ(presenter->presented, (std::vector{dock, corrupt}));
    }

    // Releasing the last holder saved what was pending.
    auto reopened = FileUserDefaults::open(
        path, std::make_shared<ManualMainQueue>(), std::make_shared<vexlin::platform::PosixDefaultsFileStorage>());
    EXPECT_TRUE(
        reopened->boolean(QStringLiteral("configurationFailure.reported.switch.configuration.dock.3.empty-position")));
    auto presenter = std::make_shared<RecordingPresenter>();
    // A new reporter has no memory of this run's reports, so only the markers read back from the
    // file can hide dock and corrupt.
    OneTimeConfigurationFailureReporter reporter(reopened);
    reporter.setPresenter(presenter);
    reporter.report(dock);
    reporter.report(corrupt);
    reporter.report(failure(QStringLiteral("usageAnalytics.persistence.corrupt")));
    EXPECT_EQ(ids(*presenter), std::vector<QString>{"usageAnalytics.persistence.corrupt"});
}

TEST(OneTimeConfigurationFailureReporter, MarkerKeysAreThePrefixAndTheIdAsItStands)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    OneTimeConfigurationFailureReporter reporter(defaults);
    // An empty id still gets a marker, under the bare prefix; ids with dots, spaces and slashes
    // are neither escaped nor split.
    reporter.report(failure(QString()));
    reporter.report(failure(QStringLiteral("switch.configuration.com.example.App.not-found")));
    reporter.report(failure(QStringLiteral("a b/c")));

    std::vector<QString> keys;
    for (const auto& [key, value] : defaults->values()) {
        keys.push_back(key);
        EXPECT_EQ(value, PropertyListValue(true)) << qPrintable(key);
    }
    // The keys are expected in sorted order, not in the order reported, so this comparison relies
    // on values() iterating by key.
    EXPECT_EQ(keys,
        (std::vector<QString>{"configurationFailure.reported.", "configurationFailure.reported.a b/c",
            "configurationFailure.reported.switch.configuration.com.example.App.not-found"}));
}

// An id may carry a bundle identifier of any length from a Dock file: its
// marker is stored under a key of bounded length that still finds it, keeps
// it apart from another long id's and still belongs to its kind.
TEST(OneTimeConfigurationFailureReporter, ALongIdIsRememberedUnderABoundedKey)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    auto presenter = std::make_shared<RecordingPresenter>();
    OneTimeConfigurationFailureReporter reporter(defaults);
    reporter.setPresenter(presenter);
    // The identifier is over 100000 characters, far past the 200-character bound checked below,
    // and the two ids differ only after it, so a key cut to a fixed length alone would merge them.
    const QString identifier = QStringLiteral("com.example.") + QString(100000, QLatin1Char('x'));
    const QString notFound = QStringLiteral("switch.configuration.") + identifier + QStringLiteral(".not-found");
    const QString ambiguous = QStringLiteral("switch.configuration.") + identifier + QStringLiteral(".ambiguous");

    reporter.report(failure(notFound));
    reporter.report(failure(notFound));
    reporter.report(failure(ambiguous));
    EXPECT_EQ(ids(*presenter), (std::vector<QString>{notFound, ambiguous}));
    ASSERT_EQ(defaults->values().size(), 2U);
    for (const auto& [key, value] : defaults->values()) {
        EXPECT_LE(key.size(), 200);
        EXPECT_TRUE(key.startsWith(QStringLiteral("configurationFailure.reported.switch.configuration.com.example.")));
    }

    // The test expects one marker left and notFound still hidden below, so the kind's markers go
    // except the one for the id passed as the second argument.
    reporter.forgetReportsOfKind(QStringLiteral("switch.configuration."), notFound);
    ASSERT_EQ(defaults->values().size(), 1U) << "the other long id's marker goes, as its kind's do";
    // A relaunched reporter has no in-run memory, so presented staying at two shows the stored
    // marker alone hides notFound.
    OneTimeConfigurationFailureReporter relaunched(defaults);
    relaunched.setPresenter(presenter);
    relaunched.report(failure(notFound));
    EXPECT_EQ(presenter->presented.size(), 2U) << "the kept marker still hides it";
}

TEST(OneTimeConfigurationFailureReporter, AFailureWithoutPresenterStillCountsAsReported)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    OneTimeConfigurationFailureReporter reporter(defaults);
    auto presenter = std::make_shared<RecordingPresenter>();
    reporter.setPresenter(presenter);
    presenter.reset(); // the presenter is held weakly

    // With no live presenter nothing is shown, yet the marker is written, so the later presenter
    // is never given this id.
    reporter.report(failure(QStringLiteral("usageAnalytics.persistence.load")));

    auto laterPresenter = std::make_shared<RecordingPresenter>();
    reporter.setPresenter(laterPresenter);
    reporter.report(failure(QStringLiteral("usageAnalytics.persistence.load")));
    EXPECT_TRUE(laterPresenter->presented.empty());
}

TEST(OneTimeConfigurationFailureReporter, AMarkerAlreadyStoredKeepsTheFailureHidden)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    // A marker written before the reporter exists hides the failure from the very first report.
    ASSERT_TRUE(defaults->set(QStringLiteral("configurationFailure.reported.mapping.persistence.corrupt"), true));
    auto presenter = std::make_shared<RecordingPresenter>();
    OneTimeConfigurationFailureReporter reporter(defaults);
    reporter.setPresenter(presenter);
    reporter.report(failure(QStringLiteral("mapping.persistence.corrupt")));
    EXPECT_TRUE(presenter->presented.empty());
}

TEST(OneTimeConfigurationFailureReporter, AMarkerThatCannotBeStoredStillShowsTheFailure)
{
    auto defaults = std::make_shared<InMemoryUserDefaults>();
    // Every write fails, so no marker can be stored; the reporter must still present the failure
    // and remember it for the rest of this run.
    defaults->writeFilter = [](const QString&) -> std::optional<QString> { return QStringLiteral("disk full"); };
    auto presenter = std::make_shared<RecordingPresenter>();
    OneTimeConfigurationFailureReporter reporter(defaults);
    reporter.setPresenter(presenter);

    reporter.report(failure(QStringLiteral("mapping.persistence.corrupt")));
    reporter.report(failure(QStringLiteral("mapping.persistence.corrupt")));
    EXPECT_EQ(presenter->presented.size(), 1u) << "once in this run";
    EXPECT_TRUE(defaults->values().empty());

    // A fresh reporter has neither in-run memory nor a stored marker, so the failure is shown a
    // second time.
    OneTimeConfigurationFailureReporter relaunched(defaults);
    relaunched.setPresenter(presenter);
    relaunched.report(failure(QStringLiteral("mapping.persistence.corrupt")));
    EXPECT_EQ(presenter->presented.size(), 2u) << "nothing remembered it across the launch";
}

TEST(OneTimeConfigurationFailureReporter, TheMarkerIsWrittenBeforeThePresenterRuns)
{
    // Its present() calls report() with the same failure; that nested call must already find the
    // marker, or the failure would be presented twice and calls would reach two.
    class ReentrantPresenter final : public ConfigurationFailurePresenting {
    public:
        void present(const ConfigurationFailure& shown) override
        {
            ++calls;
            // A presenter that reports again must not show the failure twice.
            reporter->report(shown);
        }
        OneTimeConfigurationFailureReporter* reporter = nullptr;
        int calls = 0;
    };
    OneTimeConfigurationFailureReporter reporter(std::make_shared<InMemoryUserDefaults>());
    auto presenter = std::make_shared<ReentrantPresenter>();
    presenter->reporter = &reporter;
    reporter.setPresenter(presenter);
    reporter.report(failure(QStringLiteral("mapping.persistence.corrupt")));
    EXPECT_EQ(presenter->calls, 1);
}
