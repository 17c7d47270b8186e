/*
 * Times one HUD presentation at a time. beginRecognition takes the start from the injected clock
 * and opens a signpost interval. mark passes the middle phases to the signposter and the phase
 * observer, but only while a start is held. firstFrameCommitted and cancel clear the start and
 * close the interval as completed or cancelled, and each completed duration is appended to
 * samples_ in milliseconds. The signposter numbers its intervals from 1 and logs each step at
 * debug level.
 */
#include "hud/HUDPerformanceMetrics.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <chrono>

namespace vexlin {

const char* signpostName(HUDPresentationPhase phase)
{
    switch (phase) {
    case HUDPresentationPhase::recognition:
        return "Recognition";
    case HUDPresentationPhase::snapshotApplied:
        return "SnapshotApplied";
    case HUDPresentationPhase::panelOrdered:
        return "PanelOrdered";
    case HUDPresentationPhase::firstFrameCommitted:
        return "FirstFrameCommitted";
    }
    // Reached only for a value outside the enumeration; the log line then carries an empty phase
    // name.
    return "";
}

void OSHUDPresentationSignposter::begin()
{
    // Ids start at 1 and grow by one per begin, so an event line showing id=0 was logged with no
    // interval open.
    intervalState_ = nextIntervalId_++;
    qCDebug(lcHUDPresentation, "HUDPresentation begin id=%llu", static_cast<unsigned long long>(*intervalState_));
}

void OSHUDPresentationSignposter::event(HUDPresentationPhase phase)
{
    qCDebug(lcHUDPresentation, "HUDPresentation event=%s id=%llu", signpostName(phase),
        static_cast<unsigned long long>(intervalState_.value_or(0)));
}

void OSHUDPresentationSignposter::end(bool cancelled)
{
    // An end with no open interval logs nothing, so cancelling twice writes a single end line.
    if (!intervalState_) {
        return;
    }
    qCDebug(lcHUDPresentation, "HUDPresentation end id=%llu %s", static_cast<unsigned long long>(*intervalState_),
        cancelled ? "outcome=cancelled" : "outcome=completed");
    intervalState_.reset();
}

HUDPerformanceMetrics::HUDPerformanceMetrics(
    Clock nowNanoseconds, PhaseObserver phaseObserver, std::shared_ptr<HUDPresentationSignposting> signposter)
    : nowNanoseconds_(std::move(nowNanoseconds))
    , phaseObserver_(std::move(phaseObserver))
    , signposter_(std::move(signposter))
{
}

std::shared_ptr<HUDPerformanceMetrics> HUDPerformanceMetrics::live()
{
    // steady_clock is CLOCK_MONOTONIC on Linux: it stands still while the
    // machine sleeps, so a presentation interrupted by a suspend does not
    // leave a huge sample.
    return std::make_shared<HUDPerformanceMetrics>(
        [] {
            return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        },
        [](HUDPresentationPhase) {}, std::make_shared<OSHUDPresentationSignposter>());
}

void HUDPerformanceMetrics::beginRecognition()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A measurement still running is closed as cancelled before the new start is taken, so at most
    // one interval is open at a time.
    if (startedAtNanoseconds_) {
        startedAtNanoseconds_.reset();
        signposter_->end(true);
    }
    startedAtNanoseconds_ = nowNanoseconds_();
    signposter_->begin();
    signposter_->event(HUDPresentationPhase::recognition);
    phaseObserver_(HUDPresentationPhase::recognition);
}

void HUDPerformanceMetrics::snapshotApplied()
{
    mark(HUDPresentationPhase::snapshotApplied);
}

void HUDPerformanceMetrics::panelOrdered()
{
    mark(HUDPresentationPhase::panelOrdered);
}

void HUDPerformanceMetrics::mark(HUDPresentationPhase phase)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!startedAtNanoseconds_) {
        return;
    }
    // Phases before a beginRecognition, or after the measurement closed, are dropped from the log
    // and the observer alike.
    signposter_->event(phase);
    phaseObserver_(phase);
}

void HUDPerformanceMetrics::firstFrameCommitted()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!startedAtNanoseconds_) {
        return;
    }
    const uint64_t now = nowNanoseconds_();
    const uint64_t start = *startedAtNanoseconds_;
    startedAtNanoseconds_.reset();
    // A clock that reads earlier than the start gives no sample; the interval closes as cancelled
    // instead of storing a wrapped difference.
    if (now < start) {
        signposter_->end(true);
        return;
    }
    // Nanoseconds to milliseconds: a start at 5'000'000 and a commit at 7'500'000 store 2.5.
    samples_.push_back(static_cast<double>(now - start) / 1'000'000.0);
    // Logged before end(false), so the final phase lands inside its interval.
    signposter_->event(HUDPresentationPhase::firstFrameCommitted);
    phaseObserver_(HUDPresentationPhase::firstFrameCommitted);
    signposter_->end(false);
}

void HUDPerformanceMetrics::cancel()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!startedAtNanoseconds_) {
        return;
    }
    startedAtNanoseconds_.reset();
    signposter_->end(true);
}

} // namespace vexlin
