#pragma once

#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// Converts between a window's frame (decorations included) and its content.
class WindowMetrics {
public:
    virtual ~WindowMetrics() = default;

    virtual QRectF contentRect(const QRectF& frameRect) const = 0;
    virtual QRectF frameRect(const QRectF& contentRect) const = 0;
};

// A top-level widget's decorations as the window manager reports them; the
// rectangle unchanged when the widget is gone or has none yet.
class QtWindowMetrics final : public WindowMetrics {
public:
    explicit QtWindowMetrics(QWidget* window)
        : window_(window)
    {
    }

    QRectF contentRect(const QRectF& frameRect) const override;
    QRectF frameRect(const QRectF& contentRect) const override;

private:
    QPointer<QWidget> window_;
};

// Decides the Settings window's sizes and frames without touching the
// window: the size and centred frame of each presentation, a zoom to the
// screen's full height and back, and what a move to another screen changes.
// Each decision is a list of intents, applied in order by the window's
// controller. Rectangles are in Qt's global coordinates; V is the available
// area of the screen in use, F the window's current frame. Main thread.
class SettingsWindowGeometry {
public:
    struct Intent {
        enum class Kind { setMinContentSize, setContentSize, setFrame };

        static Intent setMinContentSize(QSizeF size) { return {Kind::setMinContentSize, size, {}, false}; }
        static Intent setContentSize(QSizeF size) { return {Kind::setContentSize, size, {}, false}; }
        static Intent setFrame(QRectF frame, bool animate) { return {Kind::setFrame, {}, frame, animate}; }

        Kind kind;
        QSizeF size;
        QRectF frame;
        bool animate;

        // Exact: every coordinate, and the animate flag of frame intents.
        friend bool operator==(const Intent& a, const Intent& b);
    };

    static constexpr double kMargin = 80;
    static constexpr QSizeF kMaximumContentSize{960, 680};
    static constexpr QSizeF kMaximumMinimumContentSize{760, 560};

    explicit SettingsWindowGeometry(std::shared_ptr<WindowMetrics> metrics);

    // 40 points free on each side of V, never above 960 × 680.
    QSizeF preferredContentSize(const QRectF& visibleFrame) const;
    // The preferred size, never above 760 × 560.
    QSizeF minimumContentSize(const QRectF& visibleFrame) const;

    std::vector<Intent> presentationIntents(const QRectF& visibleFrame, const QRectF& currentFrame);
    std::vector<Intent> verticalZoomIntents(const QRectF& visibleFrame, const QRectF& currentFrame);
    std::vector<Intent> restoreIntents(const QRectF& visibleFrame, const QRectF& currentFrame);
    std::vector<Intent> screenChangeIntents(const QRectF& visibleFrame, const QRectF& currentFrame);
    // The zoomed frame: V's full height, the current width within bounds.
    QRectF standardFrame(const QRectF& visibleFrame, const QRectF& currentFrame) const;

    // The user moved or resized the window: the zoom ends without intents.
    void recordUserFrame(const QRectF& currentFrame);

    bool isVerticallyZoomed() const { return isVerticallyZoomed_; }
    const std::optional<QRectF>& normalFrame() const { return normalFrame_; }
    const std::optional<QRectF>& savedNormalFrame() const { return savedNormalFrame_; }
    const std::optional<QRectF>& lastVisibleFrame() const { return lastVisibleFrame_; }

private:
    QSizeF frameSize(QSizeF contentSize) const;
    // A saved frame sized against V's minimum and moved with the visible frame.
    QRectF restoredFrame(const QRectF& target, const QRectF& previous, const QRectF& visibleFrame) const;

    std::shared_ptr<WindowMetrics> metrics_;
    bool isVerticallyZoomed_ = false;
    std::optional<QRectF> normalFrame_;
    std::optional<QRectF> savedNormalFrame_;
    std::optional<QRectF> lastVisibleFrame_;
};

} // namespace vexlin
