#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

namespace vexlin::testing {

// Pixels of a region that satisfy a predicate.
inline int countPixels(const QImage& image, const QRect& region, const std::function<bool(QColor)>& matches)
{
    int count = 0;
    const QRect clipped = region.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            count += matches(image.pixelColor(x, y));
        }
    }
    return count;
}

inline bool near(QColor color, QColor expected, int tolerance = 40)
{
    return std::abs(color.red() - expected.red()) <= tolerance
        && std::abs(color.green() - expected.green()) <= tolerance
        && std::abs(color.blue() - expected.blue()) <= tolerance && color.alpha() > 200;
}

// Renders kept for a look, in the build folder beside the test executable.
inline void keepRender(const QImage& image, const QString& name)
{
    const QDir folder(QCoreApplication::applicationDirPath() + QStringLiteral("/hud-renders"));
    folder.mkpath(QStringLiteral("."));
    image.save(folder.filePath(name + QStringLiteral(".png")));
}

} // namespace vexlin::testing
