#pragma once

#include "shell/HUDEnableExplaining.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <memory>

namespace vexlin {

// Explains the keyboard HUD's permissions in an alert that waits for its
// answer above other windows: "Continue" agrees, "Cancel" or Escape
// declines. One alert at a time.
class AlertHUDEnableExplainer final : public HUDEnableExplaining {
public:
    // Shows the alert and returns once it is answered; the default waits
    // for the answer in an event loop of its own, blocking no other window.
    using AlertRunner = std::function<void(QMessageBox& alert)>;

    explicit AlertHUDEnableExplainer(AlertRunner runAlert = {});

    bool confirmEnable() override;

    // The alert as shown: "Continue" (the accepting button) and "Cancel".
    static std::unique_ptr<QMessageBox> makeAlert();

private:
    AlertRunner runAlert_;
    QPointer<QMessageBox> waiting_;
};

} // namespace vexlin
