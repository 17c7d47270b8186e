/*
 * Raises and activates Qt's active modal widget, if there is one, and reports whether one was
 * found.
 */
#include "hud/ModalAlertForwarding.h"

#include <QApplication>
#include <QWidget>

namespace vexlin {

bool QtModalAlertForwarder::bringOpenModalAlertForward()
{
    QWidget* alert = QApplication::activeModalWidget();
    if (alert == nullptr) {
        return false;
    }
    alert->raise();
    alert->activateWindow();
    return true;
}

} // namespace vexlin
