#pragma once

#include "hud/ShortcutAnimationPaneling.h"
#include "hud/ShortcutAnimationView.h"
#include "platform/WindowPresentation.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexlin {

// The animation's window: frameless, above everything, never focused,
// click-through and invisible to assistive technologies.
class NonactivatingShortcutAnimationPanel final : public QWidget {
    Q_OBJECT

public:
    NonactivatingShortcutAnimationPanel();

    // While set, a press and release on the panel calls it; nothing sets it
    // today, and clearing it makes the panel let every click through.
    void setClickHandler(std::function<void()> handler);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onClicked_;
    bool isPressed_ = false;
};

class SystemShortcutAnimationPanel final : public ShortcutAnimationPaneling {
public:
    static constexpr int kSide = 168;

    SystemShortcutAnimationPanel(std::shared_ptr<ShortcutAnimationViewModel> model,
        std::shared_ptr<platform::WindowPresentation> windowPresentation);
    ~SystemShortcutAnimationPanel() override;

    SystemShortcutAnimationPanel(const SystemShortcutAnimationPanel&) = delete;
    SystemShortcutAnimationPanel& operator=(const SystemShortcutAnimationPanel&) = delete;

    void clearClickHandler() override;
    void setFrameOrigin(QPointF origin) override;
    void show(const ShortcutAnimationTimeline& timeline) override;
    void hide() override;
    void prepareLayout() override;

    NonactivatingShortcutAnimationPanel* panel() const { return panel_.get(); }
    ShortcutAnimationContainerView* containerView() const { return container_; }
    ShortcutAnimationView* view() const { return view_; }
    bool isAnimating() const { return tick_.isActive(); }
    // Whether a presentation shows now. Its window, once shown, stays mapped
    // between presentations, shaped to nothing and fully transparent, so that
    // a show or hide costs no map, no unmap and none of Qt's round trips.
    bool isOnScreen() const { return onScreen_; }
    // The group that plays now, or played last.
    const ShortcutAnimationGroup& group() const { return group_; }
    // Shows the animation's state at a moment, as the running animation would.
    void showFrameAt(double seconds);
    // What is drawn of a moment of the animation: under a compositor, its
    // fade as it is and its growth in sixteenths; without one, solid or not
    // at all, and growing in eighths.
    static ShortcutAnimationFrame shownFrame(const ShortcutAnimationGroup& group, double seconds, bool compositing);
    // After the moment `seconds` of the group, the next one worth showing:
    // a display frame later while what is shown moves, the moment it
    // changes while it stands still; the group's end at the latest.
    // With `scaleOnly`, only the drawing's scale counts (its opacity is
    // scheduled with the window system).
    static double nextChange(
        const ShortcutAnimationGroup& group, bool compositing, double seconds, bool scaleOnly = false);
    // Whether the window system applies the fade of the presentation that
    // plays now on its own, at the fade's moments, without waking Vexlin.
    bool isFadeScheduled() const { return fadeScheduled_; }
    // Whether it applies the growth's steps too (their drawings kept).
    bool isGrowthScheduled() const { return growthScheduled_; }

private:
    // Shows the moment `seconds` of the group; its end or later: nothing.
    void applyFrame(double seconds);
    // The animation's clock: each moment shown is followed by the next one
    // that looks different, a display frame later while the drawing moves,
    // and no sooner than it changes while it does not.
    void tick();
    void scheduleAfter(double seconds);
    // Draws the view's frame into the window's backing store within the
    // rectangle and sends it to the window system now, exposed or not.
    void paintFrame(const QRect& changed);
    // Under a compositor: shows the view's frame within the rectangle as a
    // copy of a drawing the window system keeps, each handed to it once.
    // False where it keeps none: the frame is then painted through Qt.
    bool showKeptDrawing(const QRect& changed);
    // The drawing of the view's frame the window system keeps, handed to it
    // on first use; null where it keeps none (or the window is not mapped).
    std::shared_ptr<platform::KeptWindowDrawing> keptDrawing();
    // Where the view's frame puts its kept drawing, in the window's device
    // pixels.
    QPoint keptDrawingOrigin() const;
    // A rectangle of the window in its device pixels.
    QRect devicePixels(const QRect& area) const;
    // The window's own opacity, which a compositor applies to all of it;
    // true when it changed and went to the window system.
    bool setWindowOpacity(double opacity);
    // Nothing of the window shows or takes input, though it stays mapped.
    void takeOffScreen();
    // Under a compositor, once the window is mapped: hands the window
    // system the opacity of every display frame of the group at once.
    void scheduleFade();
    // Ends a scheduled fade, the window left transparent.
    void stopScheduledFade();

    // What the window shows now, so that a moment that looks the same as the
    // last one costs nothing.
    struct Applied {
        ShortcutAnimationFrame frame;
        bool compositing = false;
    };

    std::unique_ptr<NonactivatingShortcutAnimationPanel> panel_;
    ShortcutAnimationContainerView* container_;
    ShortcutAnimationView* view_;
    std::shared_ptr<platform::WindowPresentation> windowPresentation_;
    QTimer tick_;
    QElapsedTimer clock_;
    ShortcutAnimationGroup group_;
    std::optional<Applied> applied_;
    bool onScreen_ = false;
    bool fadeScheduled_ = false;
    bool growthScheduled_ = false;
    // The drawings the window system keeps for the window, by the image
    // each was made from, the most recently shown last.
    std::vector<std::pair<qint64, std::shared_ptr<platform::KeptWindowDrawing>>> kept_;
};

class SystemShortcutAnimationPanelFactory final : public ShortcutAnimationPanelCreating {
public:
    explicit SystemShortcutAnimationPanelFactory(std::shared_ptr<platform::WindowPresentation> windowPresentation);

    std::unique_ptr<ShortcutAnimationPaneling> makePanel(std::shared_ptr<ShortcutAnimationViewModel> model) override;

private:
    std::shared_ptr<platform::WindowPresentation> windowPresentation_;
};

} // namespace vexlin
