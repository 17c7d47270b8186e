/*
 * Marks a top-level window with a dynamic property and finds the marked one among the
 * application's top-level widgets.
 */
#include "shell/WaitingQuestion.h"

#include <QApplication>
#include <QWidget>

namespace vexlin {

namespace {

constexpr const char* kWaitingQuestion = "vexlin.waitingQuestion";

} // namespace

void markAsWaitingQuestion(QWidget& window)
{
    window.setProperty(kWaitingQuestion, true);
}

QWidget* waitingQuestion()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Hidden marked windows are passed over; with several, the first in Qt's list wins.
        if (window->isVisible() && window->property(kWaitingQuestion).toBool()) {
            return window;
        }
    }
    return nullptr;
}

} // namespace vexlin
