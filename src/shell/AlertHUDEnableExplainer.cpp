#include "shell/AlertHUDEnableExplainer.h"

#include "foundation/MainThread.h"
#include "shell/WaitingQuestion.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

namespace vexlin {

AlertHUDEnableExplainer::AlertHUDEnableExplainer(AlertRunner runAlert)
    : runAlert_(std::move(runAlert))
{
    if (!runAlert_) {
        runAlert_ = [](QMessageBox& alert) {
            // Waits for the answer without blocking the rest of Vexlin: a
            // modal alert would leave the tray icon dead while it waits.
            QEventLoop answered;
            QObject::connect(&alert, &QDialog::finished, &answered, &QEventLoop::quit);
            alert.show();
            alert.raise();
            alert.activateWindow();
            answered.exec();
        };
    }
}

std::unique_ptr<QMessageBox> AlertHUDEnableExplainer::makeAlert()
{
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::NoIcon);
    //% "Enable the Keyboard HUD?"
    alert->setText(qtTrId("alert.enable-hud.message"));
    alert->setInformativeText(
        //: XInput and XKB are extensions of the X server and are not translated; Alt and Ctrl are the keys' names
        //: as printed on them.
        //% "The keyboard HUD needs an X server with XInput 2.1 and XKB. Vexlin uses them to recognize the HUD's activation gestures in every application. From then on, Alt (or Ctrl, as chosen in Settings) with a letter you gave an application switches to it, also while the HUD is hidden, and the program in front no longer receives that key combination; while the HUD is visible, Vexlin also holds back Escape, the digits and those letters. Vexlin does not record typed text, window titles, or continuous key streams."
        qtTrId("alert.enable-hud.informative"));
    //% "Continue"
    QPushButton* continueButton = alert->addButton(qtTrId("alert.enable-hud.continue"), QMessageBox::AcceptRole);
    //% "Cancel"
    QPushButton* cancelButton = alert->addButton(qtTrId("alert.enable-hud.cancel"), QMessageBox::RejectRole);
    alert->setDefaultButton(continueButton);
    alert->setEscapeButton(cancelButton);
    // A message box is modal to the whole program by default, which would
    // leave the tray icon dead while it waits.
    alert->setWindowModality(Qt::NonModal);
    // Above other windows until it is answered: behind them it would leave
    // Vexlin waiting where nobody sees it. (Set last: the box's own setup
    // sets its flags anew.)
    alert->setWindowFlag(Qt::WindowStaysOnTopHint);
    markAsWaitingQuestion(*alert);
    return alert;
}

bool AlertHUDEnableExplainer::confirmEnable()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Asked again while the alert waits (from the tray menu): the waiting
    // alert comes to the front and answers; this question answers nothing.
    if (waiting_) {
        waiting_->raise();
        waiting_->activateWindow();
        return false;
    }
    const std::unique_ptr<QMessageBox> alert = makeAlert();
    waiting_ = alert.get();
    runAlert_(*alert);
    waiting_ = nullptr;
    // Closing the alert any other way counts as Cancel.
    QAbstractButton* chosen = alert->clickedButton();
    return chosen != nullptr && alert->buttonRole(chosen) == QMessageBox::AcceptRole;
}

} // namespace vexlin
