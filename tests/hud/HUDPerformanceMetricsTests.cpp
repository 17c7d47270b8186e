/*
 * Drives HUDPerformanceMetrics with a hand-set clock and a recording signposter, and checks which
 * signpost intervals, phases and samples each sequence of calls leaves behind. The fixture's clock
 * lambda reads the mutable now field, so a test moves time by assigning to it between calls. The
 * observer lambda collects each reported phase. The last test checks OSHUDPresentationSignposter's
 * interval state on its own.
 */
#include "hud/HUDPerformanceMetrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlin;

namespace {

// Turns each signposting call into a string, so a whole interval from begin to outcome can be
// compared as one list.
class RecordingSignposter final : public HUDPresentationSignposting {
public:
    void begin() override { log.push_back("begin"); }
    void event(HUDPresentationPhase phase) override { log.push_back(signpostName(phase)); }
    void end(bool cancelled) override { log.push_back(cancelled ? "outcome=cancelled" : "outcome=completed"); }
    std::vector<std::string> log;
};

class HUDPerformanceMetricsTest : public ::testing::Test {
protected:
    // metrics is declared after signposter, so the shared signposter already exists when it is
    // handed over here; both lambdas capture this and read or append to the fixture's fields.
    HUDPerformanceMetricsTest()
        : signposter(std::make_shared<RecordingSignposter>())
        , metrics([this] { return now; }, [this](HUDPresentationPhase phase) { observed.push_back(phase); }, signposter)
    {
    }

    uint64_t now = 1'000'000'000;
    std::vector<HUDPresentationPhase> observed;
    std::shared_ptr<RecordingSignposter> signposter;
    HUDPerformanceMetrics metrics;
};

using Log = std::vector<std::string>;

TEST_F(HUDPerformanceMetricsTest, ACompletedPresentationLogsEveryPhaseAndKeepsItsDuration)
{
    metrics.beginRecognition();
    metrics.snapshotApplied();
    metrics.panelOrdered();
    // This is 16,500,000 clock units after the start, and the expected sample is 16.5, so the
    // clock is read as nanoseconds and the sample is kept in milliseconds.
    now = 1'016'500'000;
    metrics.firstFrameCommitted();

    EXPECT_EQ(signposter->log,
        (Log{"begin", "Recognition", "SnapshotApplied", "PanelOrdered", "FirstFrameCommitted", "outcome=completed"}));
    EXPECT_EQ(observed.size(), 4u);
    EXPECT_EQ(metrics.samples(), std::vector<double>{16.5});
    EXPECT_FALSE(metrics.isMeasuring());
}

TEST_F(HUDPerformanceMetricsTest, CancelledAndStalePhasesLeaveNoSample)
{
    // A second recognition cancels the first.
    metrics.beginRecognition();
    metrics.beginRecognition();
    // Dismissed before the first frame; the late frame and phases do nothing.
    metrics.cancel();
    // After the cancel no interval is open, so these calls log nothing and the expected log ends
    // with that one cancel.
    metrics.firstFrameCommitted();
    metrics.panelOrdered();
    metrics.cancel();

    EXPECT_EQ(signposter->log,
        (Log{"begin", "Recognition", "outcome=cancelled", "begin", "Recognition", "outcome=cancelled"}));
    EXPECT_TRUE(metrics.samples().empty());
}

TEST_F(HUDPerformanceMetricsTest, OnlyTheFirstFirstFrameCounts)
{
    metrics.beginRecognition();
    now += 5'000'000;
    metrics.firstFrameCommitted();
    now += 5'000'000;
    metrics.firstFrameCommitted();
    EXPECT_EQ(metrics.samples(), std::vector<double>{5.0});
}

TEST_F(HUDPerformanceMetricsTest, AClockThatRunsBackwardsCancels)
{
    metrics.beginRecognition();
    now -= 1;
    metrics.firstFrameCommitted();
    EXPECT_EQ(signposter->log, (Log{"begin", "Recognition", "outcome=cancelled"}));
    EXPECT_TRUE(metrics.samples().empty());
}

TEST(OSHUDPresentationSignposterTest, EndsOnlyAnOpenInterval)
{
    OSHUDPresentationSignposter signposter;
    signposter.end(false);
    EXPECT_EQ(signposter.intervalState(), std::nullopt);
    signposter.begin();
    const auto first = signposter.intervalState();
    ASSERT_TRUE(first.has_value());
    signposter.end(true);
    EXPECT_EQ(signposter.intervalState(), std::nullopt);
    signposter.begin();
    EXPECT_NE(signposter.intervalState(), first);
}

} // namespace
