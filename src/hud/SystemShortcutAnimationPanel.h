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
    bool hasClickHandler() const { return static_cast<bool>(onClicked_); }
    bool isPressed() const { return isPressed_; }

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
    static double nextChange(const ShortcutAnimationGroup& group, bool compositing, double seconds);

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
    // The window's own opacity, which a compositor applies to all of it.
    void setWindowOpacity(double opacity);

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
};

class SystemShortcutAnimationPanelFactory final : public ShortcutAnimationPanelCreating {
public:
    explicit SystemShortcutAnimationPanelFactory(std::shared_ptr<platform::WindowPresentation> windowPresentation);

    std::unique_ptr<ShortcutAnimationPaneling> makePanel(std::shared_ptr<ShortcutAnimationViewModel> model) override;

private:
    std::shared_ptr<platform::WindowPresentation> windowPresentation_;
};

} // namespace vexlin
