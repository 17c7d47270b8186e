#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <optional>

namespace vexlin {

// An application icon rendered off the main thread: rows of bytesPerRow bytes,
// pixelsHigh rows, four bytes a pixel in the order red, green, blue, alpha,
// with the colours premultiplied by alpha.
struct PreparedApplicationIcon {
    QByteArray bitmapData;
    int64_t pixelsWide = 0;
    int64_t pixelsHigh = 0;
    int64_t bytesPerRow = 0;

    // Every icon the loader makes has this canvas: 216 × 216 pixels.
    static constexpr int kCanvasSize = 216;
    static constexpr int kBytesPerRow = kCanvasSize * 4;
    static constexpr int kByteCount = kBytesPerRow * kCanvasSize;
    // Icons are shown at 108 × 108 points, two pixels a point.
    static constexpr double kPointSize = 108.0;

    friend bool operator==(const PreparedApplicationIcon&, const PreparedApplicationIcon&) = default;
};

// Turns a prepared icon into the image the views draw, 108 points wide, on
// the main thread. Nothing when the sizes do not describe the data exactly.
std::optional<QImage> makeApplicationIconImage(const PreparedApplicationIcon& icon);

} // namespace vexlin
