#pragma once

#include "support/HostileInputs.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>

#include <utility>
#include <vector>

namespace vexlin::testing {

// A transparent canvas with one opaque rectangle of the given colour.
QImage iconArtwork(QSize canvas, QRect opaque, QColor color = QColor(200, 40, 40));

// The image encoded as PNG.
QByteArray pngBytes(const QImage& image);

// The image encoded through the image writer's icon-family format, which
// stores a single size.
QByteArray icnsBytesFromWriter(const QImage& image);

// An icon family assembled element by element, each a PNG under its element
// type ("ic07" 128, "ic08" 256, "ic09" 512, "ic10" 1024, "icp4" 16, "ic11" 32…).
QByteArray icnsBytes(const std::vector<std::pair<QByteArray, QImage>>& elements);
// icnsBytesFromData(), the same with each element's data given as it is, is in HostileInputs.h.

// A small valid PNG whose header claims the given size (with a correct
// checksum, so only the size is wrong).
QByteArray pngClaimingSize(quint32 width, quint32 height);

// The box of pixels whose alpha exceeds 16 in a 4-bytes-per-pixel RGBA
// buffer; an empty rectangle when there is none.
QRect visibleBounds(const QByteArray& rgba, int width, int height, int bytesPerRow);

} // namespace vexlin::testing
