/*
 * Computes the Settings window's sizes and frames as ordered lists of intents for a controller to
 * apply, never moving the window itself. The intent methods take V (the screen's available area)
 * and the current frame, and keep the zoom state between calls in isVerticallyZoomed_,
 * normalFrame_, savedNormalFrame_ and lastVisibleFrame_. Presentation centres a frame built from
 * the preferred content size. Vertical zoom saves the current frame and returns standardFrame, and
 * restore brings the saved frame back, moved with V and resized to fit it. A screen change
 * refreshes the minimum and re-zooms only when V changed while zoomed. WindowMetrics converts
 * content sizes to frame sizes through the widget's current decoration offsets.
 */
#include "settings/SettingsWindowGeometry.h"

#include "ui/GlobalScreenCoordinates.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vexlin {

namespace {

// Widths and heights count as magnitudes.
double widthOf(const QRectF& rect)
{
    return std::abs(rect.width());
}

double heightOf(const QRectF& rect)
{
    return std::abs(rect.height());
}

// A position clamped so that a length starting there stays inside [low, high];
// the low end when the length does not fit.
double clampPosition(double position, double low, double high, double length)
{
    // Example: low 0, high 100, length 40 clamps position 80 to 60. With length 120 the test fails
    // (0 > -20), so the result is low.
    if (low <= high - length) {
        return std::min(std::max(position, low), high - length);
    }
    return low;
}

bool exactlyEqual(QSizeF a, QSizeF b)
{
    // Compares coordinates exactly, not with the fuzzy comparison Qt's own size operator uses.
    return a.width() == b.width() && a.height() == b.height();
}

} // namespace

bool operator==(const SettingsWindowGeometry::Intent& a, const SettingsWindowGeometry::Intent& b)
{
    if (a.kind != b.kind) {
        return false;
    }
    // Frame intents compare frame and animate; the other kinds compare only size, since they leave
    // frame empty.
    if (a.kind == SettingsWindowGeometry::Intent::Kind::setFrame) {
        return exactlyEqual(a.frame, b.frame) && a.animate == b.animate;
    }
    return exactlyEqual(a.size, b.size);
}

QRectF QtWindowMetrics::contentRect(const QRectF& frameRect) const
{
    // With no widget, for example once the QPointer has been cleared by its destruction, the
    // decorations count as zero.
    if (!window_) {
        return frameRect;
    }
    const QRect frame = window_->frameGeometry();
    const QRect content = window_->geometry();
    // The offsets are the gaps between the widget's frame and client geometry. Example: frame top
    // 50, content top 80, other edges equal gives adjusted(0, 30, 0, 0). The off-by-one of
    // QRect::right and QRect::bottom cancels because both rectangles have it.
    return frameRect.adjusted(content.left() - frame.left(), content.top() - frame.top(),
        content.right() - frame.right(), content.bottom() - frame.bottom());
}

QRectF QtWindowMetrics::frameRect(const QRectF& contentRect) const
{
    if (!window_) {
        return contentRect;
    }
    const QRect frame = window_->frameGeometry();
    const QRect content = window_->geometry();
    // The exact inverse of contentRect: the same offsets with their signs flipped.
    return contentRect.adjusted(frame.left() - content.left(), frame.top() - content.top(),
        frame.right() - content.right(), frame.bottom() - content.bottom());
}

SettingsWindowGeometry::SettingsWindowGeometry(std::shared_ptr<WindowMetrics> metrics)
    : metrics_(std::move(metrics))
{
}

QSizeF SettingsWindowGeometry::preferredContentSize(const QRectF& visibleFrame) const
{
    const QRectF available = metrics_->contentRect(visibleFrame);
    // Width is the least of V's content width, V's width less 80, and 960. Example: V is 1440×900
    // with a 30-point title bar, so 870 high; width min(1440, 1360, 960) = 960 and height min(870,
    // 820, 680) = 680. A V of 800×600 gives 720×520. A V narrower than 80 gives 0.
    const double width = std::min(
        std::min(widthOf(available), std::max(widthOf(visibleFrame) - kMargin, 0.0)), kMaximumContentSize.width());
    const double height = std::min(
        std::min(heightOf(available), std::max(heightOf(visibleFrame) - kMargin, 0.0)), kMaximumContentSize.height());
    return QSizeF(width, height);
}

QSizeF SettingsWindowGeometry::minimumContentSize(const QRectF& visibleFrame) const
{
    const QSizeF preferred = preferredContentSize(visibleFrame);
    // Example: a preferred size of 960×680 gives 760×560, and 720×520 stays 720×520.
    return QSizeF(std::min(preferred.width(), kMaximumMinimumContentSize.width()),
        std::min(preferred.height(), kMaximumMinimumContentSize.height()));
}

QSizeF SettingsWindowGeometry::frameSize(QSizeF contentSize) const
{
    // The frame of that content placed at the origin; only its extent is used.
    const QRectF frame = metrics_->frameRect(QRectF(QPointF(0, 0), contentSize));
    return QSizeF(widthOf(frame), heightOf(frame));
}

std::vector<SettingsWindowGeometry::Intent> SettingsWindowGeometry::presentationIntents(
    const QRectF& visibleFrame, const QRectF&)
{
    // A new presentation drops any zoom. The current frame is not read.
    isVerticallyZoomed_ = false;
    savedNormalFrame_.reset();
    lastVisibleFrame_ = visibleFrame;
    const QSizeF preferred = preferredContentSize(visibleFrame);
    const QSizeF size = frameSize(preferred);
    // The frame is centred on V, then pushed inside it. Example: V is (0, 25, 1440, 875) and the
    // frame is 960×710; x = 720 − 480 = 240 and y = 462.5 − 355 = 107.5.
    const double x = clampPosition(visibleFrame.center().x() - size.width() / 2, visibleFrame.left(),
        visibleFrame.left() + widthOf(visibleFrame), size.width());
    const double y = clampPosition(visibleFrame.center().y() - size.height() / 2, visibleFrame.top(),
        visibleFrame.top() + heightOf(visibleFrame), size.height());
    const QRectF frame(x, y, size.width(), size.height());
    normalFrame_ = frame;
    // The minimum goes first, so the following content size and frame are not held back by a
    // larger earlier minimum.
    return {Intent::setMinContentSize(minimumContentSize(visibleFrame)), Intent::setContentSize(preferred),
        Intent::setFrame(frame, false)};
}

std::vector<SettingsWindowGeometry::Intent> SettingsWindowGeometry::verticalZoomIntents(
    const QRectF& visibleFrame, const QRectF& currentFrame)
{
    // The frame before zooming, which restoreIntents brings back.
    savedNormalFrame_ = currentFrame;
    normalFrame_ = currentFrame;
    isVerticallyZoomed_ = true;
    lastVisibleFrame_ = visibleFrame;
    return {Intent::setMinContentSize(minimumContentSize(visibleFrame)),
        Intent::setFrame(standardFrame(visibleFrame, currentFrame), true)};
}

QRectF SettingsWindowGeometry::restoredFrame(
    const QRectF& target, const QRectF& previous, const QRectF& visibleFrame) const
{
    const QSizeF minimum = frameSize(minimumContentSize(visibleFrame));
    // The target's size lies between the minimum frame size and V's size. V wins when V is smaller
    // than the minimum.
    const double width = std::min(std::max(widthOf(target), minimum.width()), widthOf(visibleFrame));
    const double height = std::min(std::max(heightOf(target), minimum.height()), heightOf(visibleFrame));
    // The frame moves with V's top-left corner. Example: V moves from left 0 to left 1440, so a
    // target at left 200 becomes 1640, then is clamped into V.
    const double x = clampPosition(target.left() + (visibleFrame.left() - previous.left()), visibleFrame.left(),
        visibleFrame.left() + widthOf(visibleFrame), width);
    const double y = clampPosition(target.top() + (visibleFrame.top() - previous.top()), visibleFrame.top(),
        visibleFrame.top() + heightOf(visibleFrame), height);
    return QRectF(x, y, width, height);
}

std::vector<SettingsWindowGeometry::Intent> SettingsWindowGeometry::restoreIntents(
    const QRectF& visibleFrame, const QRectF& currentFrame)
{
    const QRectF previous = lastVisibleFrame_.value_or(visibleFrame);
    // The saved frame if zoomed, else the last normal frame, else the current frame.
    const QRectF target = savedNormalFrame_.value_or(normalFrame_.value_or(currentFrame));
    const QRectF frame = restoredFrame(target, previous, visibleFrame);
    isVerticallyZoomed_ = false;
    savedNormalFrame_.reset();
    lastVisibleFrame_ = visibleFrame;
    normalFrame_ = frame;
    return {Intent::setMinContentSize(minimumContentSize(visibleFrame)), Intent::setFrame(frame, true)};
}

std::vector<SettingsWindowGeometry::Intent> SettingsWindowGeometry::screenChangeIntents(
    const QRectF& visibleFrame, const QRectF& currentFrame)
{
    // The first call counts as a change.
    const bool changed = !lastVisibleFrame_ || !exactlyEqual(*lastVisibleFrame_, visibleFrame);
    const QRectF previous = lastVisibleFrame_.value_or(visibleFrame);
    lastVisibleFrame_ = visibleFrame;
    std::vector<Intent> intents{Intent::setMinContentSize(minimumContentSize(visibleFrame))};
    // When not zoomed, the current frame only becomes the normal frame.
    if (!isVerticallyZoomed_) {
        normalFrame_ = currentFrame;
        return intents;
    }
    if (changed) {
        // When zoomed onto a changed V, the saved frame follows V, and the zoom is redone for the
        // new height without animation.
        if (savedNormalFrame_) {
            savedNormalFrame_ = restoredFrame(*savedNormalFrame_, previous, visibleFrame);
        }
        intents.push_back(Intent::setFrame(standardFrame(visibleFrame, currentFrame), false));
    }
    return intents;
}

QRectF SettingsWindowGeometry::standardFrame(const QRectF& visibleFrame, const QRectF& currentFrame) const
{
    const QRectF available = metrics_->contentRect(visibleFrame);
    const QSizeF minimum = minimumContentSize(visibleFrame);
    // The current content width, held between the minimum width and V's content width.
    const double contentWidth
        = std::min(std::max(widthOf(metrics_->contentRect(currentFrame)), minimum.width()), widthOf(available));
    // The minimum height only completes the rectangle; only the resulting frame width is used,
    // capped at V's width.
    const double width
        = std::min(widthOf(metrics_->frameRect(QRectF(0, 0, contentWidth, minimum.height()))), widthOf(visibleFrame));
    // x keeps the current left edge where it fits; the frame always spans V from top to bottom.
    const double x
        = clampPosition(currentFrame.left(), visibleFrame.left(), visibleFrame.left() + widthOf(visibleFrame), width);
    return QRectF(x, visibleFrame.top(), width, heightOf(visibleFrame));
}

void SettingsWindowGeometry::recordUserFrame(const QRectF& currentFrame)
{
    // A user move or resize ends the zoom, and the frame becomes the normal one.
    isVerticallyZoomed_ = false;
    savedNormalFrame_.reset();
    normalFrame_ = currentFrame;
}

} // namespace vexlin
