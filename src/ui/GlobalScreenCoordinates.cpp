/*
 * Supplies GlobalScreenCoordinates::current, which reads Qt's primary screen geometry at every
 * call. It falls back to a fixed frame when there is no primary screen.
 */
#include "ui/GlobalScreenCoordinates.h"

#include <QGuiApplication>
#include <QScreen>

namespace vexlin {

GlobalScreenCoordinates GlobalScreenCoordinates::current()
{
    if (const QScreen* primary = QGuiApplication::primaryScreen()) {
        return GlobalScreenCoordinates(QRectF(primary->geometry()));
    }
    return GlobalScreenCoordinates(QRectF(0, 0, 1280, 800));
}

} // namespace vexlin
