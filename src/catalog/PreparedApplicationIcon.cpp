#include "catalog/PreparedApplicationIcon.h"

#include <cstring>
#include <limits>

namespace vexlin {

std::optional<QImage> makeApplicationIconImage(const PreparedApplicationIcon& icon)
{
    if (icon.pixelsWide <= 0 || icon.pixelsHigh <= 0) {
        return std::nullopt;
    }
    // The sizes come with the data; every product is checked before it is trusted.
    int64_t minimumRowBytes = 0;
    int64_t expectedLength = 0;
    if (__builtin_mul_overflow(icon.pixelsWide, int64_t{4}, &minimumRowBytes) || icon.bytesPerRow < minimumRowBytes
        || __builtin_mul_overflow(icon.bytesPerRow, icon.pixelsHigh, &expectedLength)
        || expectedLength != static_cast<int64_t>(icon.bitmapData.size())) {
        return std::nullopt;
    }
    // QImage measures in int; the row bytes bound the width, the length bounds both.
    constexpr int64_t intMax = std::numeric_limits<int>::max();
    if (icon.bytesPerRow > intMax || icon.pixelsHigh > intMax) {
        return std::nullopt;
    }

    QImage image(
        static_cast<int>(icon.pixelsWide), static_cast<int>(icon.pixelsHigh), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    const auto rowBytes = static_cast<size_t>(minimumRowBytes);
    const char* source = icon.bitmapData.constData();
    for (int row = 0; row < image.height(); ++row) {
        std::memcpy(image.scanLine(row), source + static_cast<qsizetype>(row) * icon.bytesPerRow, rowBytes);
    }
    image.setDevicePixelRatio(static_cast<double>(icon.pixelsWide) / PreparedApplicationIcon::kPointSize);
    return image;
}

} // namespace vexlin
