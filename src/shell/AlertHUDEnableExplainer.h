#pragma once

#include "shell/HUDEnableExplaining.h"

#include <functional>
#include <memory>

class QMessageBox;

namespace vexlin {

// Explains the keyboard HUD's permissions in a modal alert: "Continue"
// agrees, "Cancel" or Escape declines.
class AlertHUDEnableExplainer final : public HUDEnableExplaining {
public:
    // Shows the alert and returns once it is answered; the default runs it
    // modally.
    using AlertRunner = std::function<void(QMessageBox& alert)>;

    explicit AlertHUDEnableExplainer(AlertRunner runAlert = {});

    bool confirmEnable() override;

    // The alert as shown: "Continue" (the accepting button) and "Cancel".
    static std::unique_ptr<QMessageBox> makeAlert();

private:
    AlertRunner runAlert_;
};

} // namespace vexlin
