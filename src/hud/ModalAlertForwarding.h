#pragma once

#include <memory>

namespace vexlin {

// A modal alert of Vexlin's that is open (Settings' "Reset usage", a move
// to confirm): the window it belongs to waits for its answer, and no other
// of Vexlin's windows may be opened or changed meanwhile.
class ModalAlertForwarding {
public:
    virtual ~ModalAlertForwarding() = default;
    // Brings the open modal alert forward and says true; says false when
    // none is open.
    virtual bool bringOpenModalAlertForward() = 0;
};

// The application's active modal widget, as Qt knows it.
class QtModalAlertForwarder final : public ModalAlertForwarding {
public:
    bool bringOpenModalAlertForward() override;
};

} // namespace vexlin
