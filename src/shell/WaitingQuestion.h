#pragma once

class QWidget;

namespace vexlin {

// A window of Vexlin's that waits for the user's answer (the HUD's enable
// alert) without blocking the rest of Vexlin: the tray icon stays usable
// meanwhile and raises it, since behind other windows nobody would see it.
void markAsWaitingQuestion(QWidget& window);
// The visible window so marked, if there is one.
QWidget* waitingQuestion();

} // namespace vexlin
