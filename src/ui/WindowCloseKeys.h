#pragma once

#include <QKeyEvent>
#include <QKeySequence>

namespace vexlin {

// The keys that close an ordinary window on a Linux desktop: Escape, and
// Ctrl+W (with the platform's other Close keys, such as Ctrl+F4).
inline bool closesWindow(const QKeyEvent& event)
{
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    if (event.key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        return true;
    }
    if (event.key() == Qt::Key_W && modifiers == Qt::ControlModifier) {
        return true;
    }
    return event.matches(QKeySequence::Close);
}

} // namespace vexlin
