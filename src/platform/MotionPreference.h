#pragma once

namespace vexlin::platform {

// Whether the desktop asks applications to keep their animations down.
// Main thread only.
class MotionPreference {
public:
    virtual ~MotionPreference() = default;

    // True only where the desktop publishes such a setting and it asks for
    // less motion. Answered from memory.
    virtual bool reducesMotion() = 0;
};

// A desktop that publishes no such setting: motion is never reduced.
class InertMotionPreference final : public MotionPreference {
public:
    bool reducesMotion() override { return false; }
};

} // namespace vexlin::platform
