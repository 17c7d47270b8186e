#pragma once

namespace vexlin {

// The timing of one presentation of the HUD, from the recognised gesture to
// its first committed frame. One instance is shared by the event tap (which
// only begins measurements) and the HUD.
class HUDPresentationMeasuring {
public:
    virtual ~HUDPresentationMeasuring() = default;

    // Opens a measurement; one still open is first closed as cancelled.
    virtual void beginRecognition() = 0;
    // The keyboard content was rebuilt; ignored without an open measurement.
    virtual void snapshotApplied() = 0;
    // The panel was ordered in; ignored without an open measurement.
    virtual void panelOrdered() = 0;
    // Closes the open measurement as completed; ignored when none is open.
    virtual void firstFrameCommitted() = 0;
    // Closes the open measurement as cancelled; ignored when none is open.
    virtual void cancel() = 0;
};

} // namespace vexlin
