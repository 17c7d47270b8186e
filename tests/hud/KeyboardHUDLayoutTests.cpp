/*
 * Pins the keyboard HUD's fixed geometry to literal numbers and checks that hit testing is the
 * exact inverse of key placement. keyFrame turns a row and column into a rectangle inside the
 * given bounds at a scale, and cardFrame and gearButtonFrame place the card and gear around the
 * keys. key maps a point back to the key under it, or to nothing. The flipped flag picks whether y
 * runs from the top or from the bottom of the bounds. The hit tests run once for each of the three
 * size preferences.
 */
#include "hud/KeyboardHUDLayout.h"

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

TEST(KeyboardHUDLayoutTest, DerivedSizes)
{
    // 699 matches the Q-to-P row at scale 1: its 27-point offset plus ten 60-point keys and nine
    // 8-point gaps (27 + 600 + 72).
    EXPECT_EQ(KeyboardHUDLayout::widestRowWidth(), 699);
    // Four 64-point rows and three 10-point gaps: 256 + 30 = 286.
    EXPECT_EQ(KeyboardHUDLayout::rowsHeight(), 286);
    // The content adds 100 points to both the widest row and the rows' height.
    EXPECT_EQ(KeyboardHUDLayout::contentSize(), QSizeF(799, 386));
    EXPECT_EQ(KeyboardHUDLayout::panelContentSize(HUDSizePreference::small), QSizeF(820, 390));
    // Standard and large are the small panel times 1.25 and 1.5, so 390 × 1.25 gives the half
    // point in 487.5.
    EXPECT_EQ(KeyboardHUDLayout::panelContentSize(HUDSizePreference::standard), QSizeF(1025, 487.5));
    EXPECT_EQ(KeyboardHUDLayout::panelContentSize(HUDSizePreference::large), QSizeF(1230, 585));
}

TEST(KeyboardHUDLayoutTest, RowsHoldEveryKeyOnce)
{
    std::vector<HUDKey> keys;
    for (const auto& row : KeyboardHUDLayout::rows()) {
        keys.insert(keys.end(), row.keys.begin(), row.keys.end());
    }
    // Every pair is compared rather than sorted, so only HUDKey's equality is needed; 35 keys make
    // 595 comparisons.
    ASSERT_EQ(keys.size(), 35u);
    for (size_t index = 0; index < keys.size(); ++index) {
        for (size_t other = index + 1; other < keys.size(); ++other) {
            EXPECT_FALSE(keys[index] == keys[other]) << keys[index].description().toStdString();
        }
    }
}

TEST(KeyboardHUDLayoutTest, KeyFramesAtScaleOne)
{
    const QRectF bounds(0, 0, 820, 390);
    // The numbers fit a 743 × 330 card (699 and 286 plus 44) centred in 820 × 390, starting at x
    // 38.5 and y 30, with a 22-point inset that puts the first key at 60.5. Measured from the
    // bottom, y is 390 − 52 − 64 = 274.
    EXPECT_EQ(KeyboardHUDLayout::keyFrame(0, 0, bounds, false, 1), QRectF(60.5, 274, 60, 64));
    EXPECT_EQ(KeyboardHUDLayout::keyFrame(0, 0, bounds, true, 1), QRectF(60.5, 52, 60, 64));
    // Each row starts further right: 27, 45 and 72 points.
    EXPECT_EQ(KeyboardHUDLayout::keyFrame(1, 0, bounds, false, 1).x(), 87.5);
    EXPECT_EQ(KeyboardHUDLayout::keyFrame(2, 0, bounds, false, 1).x(), 105.5);
    EXPECT_EQ(KeyboardHUDLayout::keyFrame(3, 0, bounds, false, 1).x(), 132.5);
    // The second key 8 points after the first, the next row 10 points lower.
    EXPECT_EQ(KeyboardHUDLayout::keyFrame(0, 1, bounds, true, 1).x(), 128.5);
    // In flipped coordinates the second row starts at 52 + 64 + 10 = 126.
    EXPECT_EQ(KeyboardHUDLayout::keyFrame(1, 0, bounds, true, 1).y(), 126);
}

TEST(KeyboardHUDLayoutTest, LargeKeysGrowAndStayCentred)
{
    const double scale = KeyboardHUDLayout::scale(HUDSizePreference::large);
    const QRectF bounds(QPointF(0, 0), KeyboardHUDLayout::panelContentSize(HUDSizePreference::large));
    const QRectF first = KeyboardHUDLayout::keyFrame(0, 0, bounds, true, scale);
    const QRectF last = KeyboardHUDLayout::keyFrame(1, 9, bounds, true, scale);
    // 60 × 64 at scale 1 becomes 90 × 96, so the large scale is 1.5.
    EXPECT_EQ(first.size(), QSizeF(90, 96));
    // The widest row (Q to P) leaves equal room on both sides of the card.
    const QRectF card = KeyboardHUDLayout::cardFrame(bounds, scale);
    // Removing row 1's own 27-point offset leaves the card's left inset, which must equal the
    // right inset after P, since this row spans the full 699-point width.
    EXPECT_DOUBLE_EQ(KeyboardHUDLayout::keyFrame(1, 0, bounds, true, scale).x() - 27 * scale - card.x(),
        card.right() - last.right());
    EXPECT_EQ(card.size(), QSizeF(699 * scale + 44 * scale, 286 * scale + 44 * scale));
}

struct Scale {
    const char* name;
    HUDSizePreference size;
};

// Parameterised by Scale so each hit test runs at small, standard and large.
class KeyboardHUDHitTest : public ::testing::TestWithParam<Scale> { };

TEST_P(KeyboardHUDHitTest, EveryKeyIsHitAtItsOwnFrameOnly)
{
    const double scale = KeyboardHUDLayout::scale(GetParam().size);
    const QRectF bounds(QPointF(0, 0), KeyboardHUDLayout::panelContentSize(GetParam().size));
    const auto& rows = KeyboardHUDLayout::rows();
    for (size_t row = 0; row < rows.size(); ++row) {
        for (size_t column = 0; column < rows[row].keys.size(); ++column) {
            const HUDKey& key = rows[row].keys[column];
            SCOPED_TRACE(key.description().toStdString());
            for (const bool flipped : {true, false}) {
                const QRectF frame = KeyboardHUDLayout::keyFrame(
                    static_cast<int>(row), static_cast<int>(column), bounds, flipped, scale);
                // The centre and the top-left corner both hit the key, so a key's left and top
                // edges belong to it.
                EXPECT_EQ(KeyboardHUDLayout::key(frame.center(), bounds, flipped, scale), key);
                EXPECT_EQ(KeyboardHUDLayout::key(frame.topLeft(), bounds, flipped, scale), key);
                // The right edge and the gap after it belong to no key.
                EXPECT_EQ(KeyboardHUDLayout::key(QPointF(frame.right(), frame.center().y()), bounds, flipped, scale),
                    std::nullopt);
                // 7.9 × scale stays just inside the scaled 8-point gap, short of the next key's
                // left edge.
                EXPECT_EQ(KeyboardHUDLayout::key(
                              QPointF(frame.right() + 7.9 * scale, frame.center().y()), bounds, flipped, scale),
                    std::nullopt);
            }
            // The same spot, measured from the top or from the bottom.
            const QRectF flippedFrame
                = KeyboardHUDLayout::keyFrame(static_cast<int>(row), static_cast<int>(column), bounds, true, scale);
            // The 5-point offset moves off the centre, so the mirrored point really tests the
            // conversion between top and bottom coordinates rather than a point that maps onto
            // itself.
            const QPointF fromTop = flippedFrame.center() + QPointF(0, 5);
            const QPointF fromBottom(fromTop.x(), bounds.height() - fromTop.y());
            EXPECT_EQ(KeyboardHUDLayout::key(fromBottom, bounds, false, scale), key);
        }
    }
}

TEST_P(KeyboardHUDHitTest, GapsInsetsAndTheGearHitNothing)
{
    const double scale = KeyboardHUDLayout::scale(GetParam().size);
    const QRectF bounds(QPointF(0, 0), KeyboardHUDLayout::panelContentSize(GetParam().size));
    const QRectF first = KeyboardHUDLayout::keyFrame(0, 0, bounds, true, scale);
    // Halfway into the 10-point gap between the first two rows.
    const QPointF betweenRows(first.center().x(), first.bottom() + 5 * scale);
    // The width itself lies outside because the right edge is exclusive, and -1 lies left of the
    // bounds.
    for (const QPointF point : {betweenRows, QPointF(1, 1), KeyboardHUDLayout::gearButtonFrame(bounds, scale).center(),
             QPointF(bounds.width(), first.center().y()), QPointF(-1, first.center().y())}) {
        EXPECT_EQ(KeyboardHUDLayout::key(point, bounds, true, scale), std::nullopt) << point.x() << ", " << point.y();
    }
}

// The name lambda gives each instance a readable suffix such as large.
INSTANTIATE_TEST_SUITE_P(Scales, KeyboardHUDHitTest,
    ::testing::Values(Scale{"small", HUDSizePreference::small}, Scale{"standard", HUDSizePreference::standard},
        Scale{"large", HUDSizePreference::large}),
    [](const auto& instance) { return std::string(instance.param.name); });

} // namespace
