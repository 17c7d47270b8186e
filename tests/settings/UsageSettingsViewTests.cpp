/*
 * Tests the usage settings pane. Each test builds a model over fake usage, installation,
 * reset-confirmation and icon collaborators, shows the view at a fixed size, publishes snapshots
 * through the fake provider, and checks the cards, labels, list rows and range control. The
 * fixture routes the provider's change callback to the model through a weak pointer. Its settle()
 * drains both Qt events and the manual main queue, so each assertion sees laid-out rows and
 * finished queued work. FakeIconLoader holds icon requests until a test answers them, so a test
 * can see the generic icon first and the redraw after an icon-theme change.
 */
#include "settings/UsageSettingsView.h"

#include "SettingsTestSupport.h"
#include "foundation/ObserverList.h"

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Answers icon requests only when the test says so, on its own schedule.
class FakeIconLoader final : public ApplicationIconLoading {
public:
    // Stores the URL and callback and answers nothing, so requests.size() counts the requests that
    // are still waiting.
    void prepareIcon(const FileUrl& applicationURL, PreparedApplicationIconHandler done) override
    {
        requests.emplace_back(applicationURL, std::move(done));
    }
    // Tests fire changes.notify() to act as an icon-theme change that reaches every handler the
    // view registered.
    ObservationTokenPtr observeIconChanges(std::function<void()> handler) override
    {
        return changes.add(std::move(handler));
    }
    // Builds one canvas-sized bitmap filled with the shade byte and hands that same icon to every
    // waiting request. It then clears the list, so a later request is counted afresh; a second
    // shade lets a test tell the new drawing from the old.
    void answerAll(char shade = 0x7f)
    {
        PreparedApplicationIcon icon;
        icon.pixelsWide = icon.pixelsHigh = PreparedApplicationIcon::kCanvasSize;
        icon.bytesPerRow = PreparedApplicationIcon::kBytesPerRow;
        icon.bitmapData = QByteArray(PreparedApplicationIcon::kByteCount, shade);
        for (auto& [url, done] : requests) {
            done(icon);
        }
        requests.clear();
    }

    std::vector<std::pair<FileUrl, PreparedApplicationIconHandler>> requests;
    ObserverList<> changes;
};

struct UsageViewFixture {
    // The count goes to fullUsageSnapshot; a count of 0 gives an empty list for tests that supply
    // their own rows.
    explicit UsageViewFixture(int applications = 3)
    {
        usage->emptyDays = emptyWindow(*calendar, settingsNow());
        usage->current = fullUsageSnapshot(*calendar, settingsNow(), applications);
        model = std::make_shared<UsageSettingsModel>(
            usage, checker, confirmer, calendar, [] { return settingsNow(); },
            QLocale(QLocale::English, QLocale::UnitedStates));
        // A strong capture would let the provider keep the model alive. The lock skips the call
        // once the model is gone.
        std::weak_ptr<UsageSettingsModel> weak = model;
        usage->setOnChange([weak](const UsageAnalyticsSnapshot& snapshot) {
            if (const auto self = weak.lock()) {
                self->handleSnapshotChange(snapshot);
            }
        });
        view = std::make_unique<UsageSettingsView>(model, icons, queue, nullptr);
        // The fixed size keeps the number of rows on screen stable, which the lazy-list test
        // relies on when it expects fewer than 30 of 200.
        view->resize(779, 680);
        view->show();
        settle();
    }

    // Lets the pane lay out and then take stock of its rows on screen.
    void settle()
    {
        // Events run first so the pane lays out and finds its visible rows; any work this posts to
        // the main queue then runs to completion.
        QApplication::processEvents();
        queue->runUntilIdle();
    }

    // A set lets the result be compared with the model's visible identifiers regardless of row
    // order.
    std::set<QString> shownRows() const
    {
        std::set<QString> shown;
        for (const auto& [identifier, row] : view->appList()->shownRows()) {
            shown.insert(identifier);
        }
        return shown;
    }

    // Members are destroyed in reverse order, so the view goes first, then the model, and only
    // then the fakes they use.
    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<FakeUsageProvider> usage = std::make_shared<FakeUsageProvider>();
    std::shared_ptr<FakeInstallationChecker> checker = std::make_shared<FakeInstallationChecker>();
    std::shared_ptr<FakeResetConfirmer> confirmer = std::make_shared<FakeResetConfirmer>();
    std::shared_ptr<FakeIconLoader> icons = std::make_shared<FakeIconLoader>();
    std::shared_ptr<const UsageCalendar> calendar = berlinCalendar();
    std::shared_ptr<UsageSettingsModel> model;
    std::unique_ptr<UsageSettingsView> view;
};

TEST(UsageSettingsView, ShowsTheTotalsSinceWhenAndErrors)
{
    UsageViewFixture f;
    EXPECT_NE(f.view->findChild<QWidget*>(QStringLiteral("settings.page.usage.content")), nullptr);
    EXPECT_NE(f.view->findChild<FullWidthSegmentedControl*>(QStringLiteral("settings.usage.range")), nullptr);
    auto* reset = f.view->findChild<QPushButton*>(QStringLiteral("settings.usage.reset"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Reset Usage…"));
    EXPECT_EQ(reset->accessibleName(), reset->text());

    // Totals of 1234 HUD, 5 digit and 13 letter shortcuts give an overall of 1234 + 5 + 13 = 1252,
    // shown with US grouping as "1,252".
    UsageAnalyticsSnapshot snapshot = f.usage->current;
    snapshot.lifetimeTotals = UsageTotals{1234, 5, 13};
    f.usage->publish(snapshot);
    QStringList values;
    for (const UsageSummaryCardView* card : f.view->cards()) {
        values.append(card->title() + QLatin1Char('=') + card->valueText());
    }
    EXPECT_EQ(values, QStringList({"Overall=1,252", "HUD=1,234", "Digit Shortcuts=5", "Letter Shortcuts=13"}));
    EXPECT_TRUE(f.view->countingSinceLabel()->isVisible());
    EXPECT_EQ(f.view->countingSinceLabel()->text(), QStringLiteral("since Nov 6, 2023"));
    EXPECT_TRUE(f.view->countingSinceLabel()->alignment() & Qt::AlignRight);
    EXPECT_FALSE(f.view->errorLabel()->isVisible());

    // Setting an error and clearing startedOn must show the error, hide the since label and leave
    // the cards on their last totals.
    snapshot.persistenceError = UsageAnalyticsStoreError::persistenceFailed(
        UsageAnalyticsPersistenceOperation::save, QStringLiteral("disk full"));
    snapshot.startedOn.reset();
    f.usage->publish(snapshot);
    EXPECT_TRUE(f.view->errorLabel()->isVisible());
    EXPECT_EQ(f.view->errorLabel()->text(), QStringLiteral("Usage analytics save failed: disk full"));
    EXPECT_FALSE(f.view->countingSinceLabel()->isVisible());
    EXPECT_EQ(f.view->cards()[1]->valueText(), QStringLiteral("1,234")) << "the cards stay";
}

TEST(UsageSettingsView, TheRangeChangesOnlyTheList)
{
    UsageViewFixture f;
    UsageAnalyticsSnapshot snapshot = f.usage->current;
    // Dropping one 90-day row leaves two rows there, while the initially selected range still
    // shows three.
    snapshot.last90DayAppRows.pop_back();
    f.usage->publish(snapshot);
    f.settle();
    // The chart revision and overall card are recorded so the test can show that switching range
    // leaves them untouched.
    const uint64_t chart = f.model->chartRevision();
    const QString overall = f.view->cards()[0]->valueText();
    EXPECT_EQ(f.shownRows().size(), 3u);
    f.view->rangeControl()->segment(0)->click();
    f.settle();
    EXPECT_EQ(f.model->selectedRange(), UsageAnalyticsRange::last90Days);
    EXPECT_EQ(f.shownRows().size(), 2u);
    EXPECT_EQ(f.model->chartRevision(), chart);
    EXPECT_EQ(f.view->cards()[0]->valueText(), overall);
    EXPECT_EQ(f.view->rangeControl()->accessibleDescription(), QStringLiteral("Last 90 Days"));
}

TEST(UsageSettingsView, OnlyRowsOnScreenExistAndAskForTheirApplication)
{
    UsageViewFixture f(200);
    const std::set<QString> shown = f.shownRows();
    ASSERT_FALSE(shown.empty());
    EXPECT_LT(shown.size(), 30u) << "a lazy list: rows are made as they come on screen";
    // The model learns exactly the rows on screen, and the checker is asked once for each of them.
    EXPECT_EQ(f.model->visibleAppBundleIdentifiers(), shown);
    EXPECT_EQ(f.checker->questions.size(), shown.size()) << "one installation check per row on screen";

    QScrollBar* scroll = f.view->scrollArea()->verticalScrollBar();
    scroll->setValue(scroll->maximum());
    f.settle();
    const std::set<QString> bottom = f.shownRows();
    EXPECT_TRUE(bottom.count(QStringLiteral("com.example.application199")));
    EXPECT_FALSE(bottom.count(QStringLiteral("com.example.application0")));
    EXPECT_EQ(f.model->visibleAppBundleIdentifiers(), bottom);

    // Hiding reports no visible rows; showing again restores the bottom rows, because the scroll
    // position is kept.
    f.view->hide();
    f.settle();
    EXPECT_TRUE(f.model->visibleAppBundleIdentifiers().empty()) << "a hidden pane has no rows on screen";
    f.view->show();
    f.settle();
    EXPECT_EQ(f.model->visibleAppBundleIdentifiers(), bottom);
}

TEST(UsageSettingsView, RowsDrawTheirApplication)
{
    UsageViewFixture f(0);
    UsageAnalyticsSnapshot snapshot = f.usage->current;
    // The two rows share a display name but differ in identifier, so rows must be keyed by
    // identifier.
    snapshot.allTimeAppRows = {
        UsageAppRow{"com.a.notes", "Notes", 3, 1},
        UsageAppRow{"com.b.notes", "Notes", 8, 0},
    };
    const FileUrl notes = FileUrl::fromPath(QStringLiteral("/Applications/Notes.app"), true);
    // Only the first application is installed, so exactly one icon request is expected.
    f.checker->installed.emplace("com.a.notes", notes);
    f.usage->publish(snapshot);
    f.settle();
    const auto& rows = f.view->appList()->shownRows();
    ASSERT_EQ(rows.size(), 2u);
    UsageAppRowView* first = rows.at(QStringLiteral("com.a.notes"));
    EXPECT_EQ(first->accessibleName(), QStringLiteral("Notes, com.a.notes"));
    EXPECT_EQ(first->accessibleDescription(), QStringLiteral("Success 3, failure 1, total 4"));
    EXPECT_EQ(first->nameLabel()->toolTip(), QStringLiteral("com.a.notes"));
    EXPECT_EQ(first->totalLabel()->text(), QStringLiteral("4"));
    // Bars are scaled to the largest total: com.b.notes totals 8, so 3/8 and 1/8 here, and 8/8 = 1
    // with no failure for com.b.notes.
    EXPECT_EQ(first->bar()->fractions(), std::make_pair(3.0 / 8, 1.0 / 8));
    EXPECT_EQ(rows.at(QStringLiteral("com.b.notes"))->bar()->fractions(), std::make_pair(1.0, 0.0));

    // The installed application's icon arrives later, off the main thread.
    ASSERT_EQ(f.icons->requests.size(), 1u);
    EXPECT_EQ(f.icons->requests[0].first, notes);
    const QImage generic = first->iconLabel()->pixmap().toImage();
    f.icons->answerAll();
    // The answer is applied on a main-queue turn, so the queue must run before the pixmap changes.
    f.queue->runUntilIdle();
    const QImage drawn = first->iconLabel()->pixmap().toImage();
    EXPECT_NE(drawn, generic);

    // Another icon theme: the icon is asked for again and drawn anew; the
    // old one stands meanwhile.
    f.icons->changes.notify();
    // The theme change issues a new request, and until it is answered the earlier drawing stays.
    ASSERT_EQ(f.icons->requests.size(), 1u);
    EXPECT_EQ(f.icons->requests[0].first, notes);
    f.queue->runUntilIdle();
    EXPECT_EQ(first->iconLabel()->pixmap().toImage(), drawn);
    f.icons->answerAll(0x20);
    f.queue->runUntilIdle();
    EXPECT_NE(first->iconLabel()->pixmap().toImage(), drawn);
    EXPECT_NE(first->iconLabel()->pixmap().toImage(), generic);
}

TEST(UsageSettingsView, StackedBarShares)
{
    struct Case {
        int64_t success;
        int64_t failure;
        int64_t maximum;
        std::pair<double, double> shares;
    };
    // Worked cases: 3 and 1 of 8 give 0.375 and 0.125. A zero maximum gives 0 and 0. A negative
    // success counts as 0 while 2 of 4 gives 0.5. 9 + 3 = 12 exceeds 6, so both are divided by 12,
    // giving 0.75 and 0.25.
    const Case cases[] = {
        {3, 1, 8, {0.375, 0.125}}, {6, 2, 8, {0.75, 0.25}}, {0, 0, 8, {0, 0}}, {5, 5, 0, {0, 0}}, {-3, 2, 4, {0, 0.5}},
        {9, 3, 6, {0.75, 0.25}}, // more than the maximum: scaled down together
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.success << "/" << c.failure << " of " << c.maximum);
        EXPECT_EQ(usageStackedBarFractions(c.success, c.failure, c.maximum), c.shares);
    }
}

TEST(UsageSettingsView, ResetAsksFirst)
{
    UsageViewFixture f;
    // The first click is declined, so the confirmer is asked but no reset happens and the cards
    // keep their counts.
    f.view->resetButton()->click();
    EXPECT_EQ(f.confirmer->asked, 1);
    EXPECT_EQ(f.usage->resets, 0);
    EXPECT_NE(f.view->cards()[0]->valueText(), QStringLiteral("0"));
    f.confirmer->answer = true;
    f.view->resetButton()->click();
    EXPECT_EQ(f.usage->resets, 1);
    // The reset's new snapshot reaches the view only after settling, and then the cards read 0 and
    // the list is empty.
    f.settle();
    EXPECT_EQ(f.view->cards()[0]->valueText(), QStringLiteral("0"));
    EXPECT_TRUE(f.shownRows().empty());
}

} // namespace
