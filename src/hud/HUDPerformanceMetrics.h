#pragma once

#include "input/HUDPresentationMeasuring.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// The phases of one HUD presentation, in the order they happen.
enum class HUDPresentationPhase { recognition, snapshotApplied, panelOrdered, firstFrameCommitted };

// "Recognition", "SnapshotApplied", "PanelOrdered" or "FirstFrameCommitted".
const char* signpostName(HUDPresentationPhase phase);

// The log side of the measurement: one interval per presentation with an
// event per phase.
class HUDPresentationSignposting {
public:
    virtual ~HUDPresentationSignposting() = default;

    virtual void begin() = 0;
    virtual void event(HUDPresentationPhase phase) = 0;
    virtual void end(bool cancelled) = 0;
};

// Writes the intervals to the "HUDPresentation" log category: an interval
// "HUDPresentation" with its id, one line per phase event, and an end line
// "outcome=completed" or "outcome=cancelled", at the debug level. The
// category is off unless QT_LOGGING_RULES switches it on, and its filter
// decides whether anything is formatted at all.
class OSHUDPresentationSignposter final : public HUDPresentationSignposting {
public:
    void begin() override;
    void event(HUDPresentationPhase phase) override;
    void end(bool cancelled) override;

    std::optional<uint64_t> intervalState() const { return intervalState_; }

private:
    uint64_t nextIntervalId_ = 1;
    // The id of the open interval.
    std::optional<uint64_t> intervalState_;
};

// Times each presentation from the recognised gesture to the first frame on
// screen. One object is shared by the event tap, which opens a measurement,
// and by the HUD controller, which marks the later phases and closes it.
// Main thread only.
class HUDPerformanceMetrics final : public HUDPresentationMeasuring {
public:
    using Clock = std::function<uint64_t()>;
    using PhaseObserver = std::function<void(HUDPresentationPhase)>;

    HUDPerformanceMetrics(
        Clock nowNanoseconds, PhaseObserver phaseObserver, std::shared_ptr<HUDPresentationSignposting> signposter);

    // The program's metrics: the monotonic clock and the log category.
    static std::shared_ptr<HUDPerformanceMetrics> live();

    // Opens a measurement; one still open is first closed as cancelled.
    void beginRecognition() override;
    void snapshotApplied() override;
    void panelOrdered() override;
    // Closes the open measurement as completed and keeps its duration.
    void firstFrameCommitted() override;
    // Closes the open measurement as cancelled.
    void cancel() override;

    bool isMeasuring() const { return startedAtNanoseconds_.has_value(); }
    // Durations of the completed presentations in milliseconds, oldest first.
    const std::vector<double>& samples() const { return samples_; }

private:
    void mark(HUDPresentationPhase phase);

    Clock nowNanoseconds_;
    PhaseObserver phaseObserver_;
    std::shared_ptr<HUDPresentationSignposting> signposter_;
    std::optional<uint64_t> startedAtNanoseconds_;
    std::vector<double> samples_;
};

} // namespace vexlin
