/*
 * Builds test images and their encoded bytes. Painted artwork goes through Qt's PNG or icns
 * writer, and hand-made icon families wrap such PNGs through icnsBytesFromData. pngClaimingSize
 * edits a real encoder's output in place, and visibleBounds reads decoded pixels back to find
 * where the artwork landed.
 */
#include "support/IconImageFixture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

namespace vexlin::testing {

QImage iconArtwork(QSize canvas, QRect opaque, QColor color)
{
    QImage image(canvas, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(opaque, color);
    painter.end();
    return image;
}

QByteArray pngBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save is recorded as a test failure but the test goes on, returning whatever the
    // buffer holds, possibly nothing.
    EXPECT_TRUE(image.save(&buffer, "png"));
    return bytes;
}

QByteArray icnsBytesFromWriter(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "icns");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return bytes;
}

QByteArray icnsBytes(const std::vector<std::pair<QByteArray, QImage>>& elements)
{
    std::vector<std::pair<QByteArray, QByteArray>> encoded;
    for (const auto& [type, image] : elements) {
        encoded.emplace_back(type, pngBytes(image));
    }
    return icnsBytesFromData(encoded);
}

QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    QByteArray png = pngBytes(iconArtwork(QSize(4, 4), QRect(0, 0, 4, 4)));
    // Signature (8), chunk length (4), then "IHDR" and its 13 data bytes.
    constexpr int typeOffset = 12;
    constexpr int dataOffset = 16;
    // Width goes to bytes 16–19 and height to 20–23. The CRC after the 13 data bytes, at 29,
    // covers type and data: 17 bytes from offset 12. It is recomputed after both writes.
    qToBigEndian(width, png.data() + dataOffset);
    qToBigEndian(height, png.data() + dataOffset + 4);
    qToBigEndian(pngCrc(png.constData() + typeOffset, 4 + 13), png.data() + dataOffset + 13);
    return png;
}

QRect visibleBounds(const QByteArray& rgba, int width, int height, int bytesPerRow)
{
    QRect bounds;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Alpha is each pixel's fourth byte: with bytesPerRow 16, pixel (2, 1) reads byte 1*16
            // + 2*4 + 3 = 27. Uniting a null QRect with a pixel yields that pixel.
            if (static_cast<uchar>(rgba[y * bytesPerRow + x * 4 + 3]) > 16) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

} // namespace vexlin::testing
