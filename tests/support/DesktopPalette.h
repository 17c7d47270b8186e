#pragma once

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>

namespace vexlin::testing {

// The desktop switching between light and dark while Vexlin runs: the
// application's palette changes under the windows, as the platform theme
// changes it. The palette Vexlin started with comes back at the end.
class DesktopPalette {
public:
    DesktopPalette()
        : original_(QGuiApplication::palette())
    {
    }
    ~DesktopPalette() { switchTo(original_); }

    DesktopPalette(const DesktopPalette&) = delete;
    DesktopPalette& operator=(const DesktopPalette&) = delete;

    // A dark palette: light text on dark windows, a light accent.
    static QPalette dark()
    {
        return make(QColor(0x3c, 0x3c, 0x3c), QColor(0x28, 0x28, 0x28), QColor(0x5a, 0xb0, 0xff));
    }
    // A light one: dark text on light windows, a deep accent.
    static QPalette light()
    {
        return make(QColor(0xee, 0xee, 0xee), QColor(0xf4, 0xf4, 0xf4), QColor(0x10, 0x50, 0xb0));
    }

    // Returns once the windows have heard of it.
    void switchTo(const QPalette& palette)
    {
        QGuiApplication::setPalette(palette);
        QCoreApplication::processEvents();
    }

private:
    static QPalette make(const QColor& button, const QColor& window, const QColor& accent)
    {
        QPalette palette(button, window);
        palette.setColor(QPalette::Highlight, accent);
        return palette;
    }

    QPalette original_;
};

} // namespace vexlin::testing
