#include "shell/AlertHUDEnableExplainer.h"

#include "foundation/MainThread.h"

#include <QMessageBox>
#include <QPushButton>

namespace vexlin {

AlertHUDEnableExplainer::AlertHUDEnableExplainer(AlertRunner runAlert)
    : runAlert_(std::move(runAlert))
{
    if (!runAlert_) {
        runAlert_ = [](QMessageBox& alert) { alert.exec(); };
    }
}

std::unique_ptr<QMessageBox> AlertHUDEnableExplainer::makeAlert()
{
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::NoIcon);
    //% "Enable the Keyboard HUD?"
    alert->setText(qtTrId("alert.enable-hud.message"));
    alert->setInformativeText(
        //: XInput and XKB are extensions of the X server and are not translated.
        //% "The keyboard HUD needs an X server with XInput 2.1 and XKB. Vexlin uses them to recognize the HUD's activation gestures in every application and to hold back Escape or mapped keys only while the HUD is visible. Vexlin does not record typed text, window titles, or continuous key streams."
        qtTrId("alert.enable-hud.informative"));
    //% "Continue"
    QPushButton* continueButton = alert->addButton(qtTrId("alert.enable-hud.continue"), QMessageBox::AcceptRole);
    //% "Cancel"
    QPushButton* cancelButton = alert->addButton(qtTrId("alert.enable-hud.cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(continueButton);
    alert->setEscapeButton(cancelButton);
    return alert;
}

bool AlertHUDEnableExplainer::confirmEnable()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::unique_ptr<QMessageBox> alert = makeAlert();
    runAlert_(*alert);
    // Closing the alert any other way counts as Cancel.
    QAbstractButton* chosen = alert->clickedButton();
    return chosen != nullptr && alert->buttonRole(chosen) == QMessageBox::AcceptRole;
}

} // namespace vexlin
