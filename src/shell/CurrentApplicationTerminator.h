#pragma once

#include <functional>

namespace vexlin {

// Ends the running application through its normal way out.
class CurrentApplicationTerminating {
public:
    virtual ~CurrentApplicationTerminating() = default;
    virtual void terminate() = 0;
};

// Asks the application to quit: the event loop ends and the stop sequence
// runs.
class SystemCurrentApplicationTerminator final : public CurrentApplicationTerminating {
public:
    void terminate() override;
};

} // namespace vexlin
