#include "support/IconImageFixture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <gtest/gtest.h>

namespace vexlin::testing {

namespace {

void appendBigEndian32(QByteArray& bytes, quint32 value)
{
    char raw[4];
    qToBigEndian(value, raw);
    bytes.append(raw, 4);
}

quint32 crc32(const char* data, qsizetype length)
{
    quint32 crc = 0xffffffffu;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= static_cast<uchar>(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

} // namespace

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

QByteArray icnsBytesFromData(const std::vector<std::pair<QByteArray, QByteArray>>& elements)
{
    QByteArray body;
    for (const auto& [type, data] : elements) {
        body.append(type.left(4));
        appendBigEndian32(body, static_cast<quint32>(data.size() + 8));
        body.append(data);
    }
    QByteArray family("icns");
    appendBigEndian32(family, static_cast<quint32>(body.size() + 8));
    family.append(body);
    return family;
}

QByteArray pngClaimingSize(quint32 width, quint32 height)
{
    QByteArray png = pngBytes(iconArtwork(QSize(4, 4), QRect(0, 0, 4, 4)));
    // Signature (8), chunk length (4), then "IHDR" and its 13 data bytes.
    constexpr int typeOffset = 12;
    constexpr int dataOffset = 16;
    qToBigEndian(width, png.data() + dataOffset);
    qToBigEndian(height, png.data() + dataOffset + 4);
    qToBigEndian(crc32(png.constData() + typeOffset, 4 + 13), png.data() + dataOffset + 13);
    return png;
}

QRect visibleBounds(const QByteArray& rgba, int width, int height, int bytesPerRow)
{
    QRect bounds;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (static_cast<uchar>(rgba[y * bytesPerRow + x * 4 + 3]) > 16) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    return bounds;
}

} // namespace vexlin::testing
