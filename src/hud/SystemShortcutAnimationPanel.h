#pragma once

#include "hud/ShortcutAnimationPaneling.h"
#include "hud/ShortcutAnimationView.h"
#include "platform/WindowPresentation.h"

#include <QVariantAnimation>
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
    bool isAnimating() const { return driver_.state() == QAbstractAnimation::Running; }
    // The group that plays now, or played last.
    const ShortcutAnimationGroup& group() const { return group_; }
    // Shows the animation's state at a moment, as the running animation would.
    void showFrameAt(double seconds);
    // What is drawn of a moment of the animation: as it is under a
    // compositor; without one, solid or not at all.
    static ShortcutAnimationFrame shownFrame(const ShortcutAnimationFrame& frame, bool compositing);

private:
    void applyFrame(const ShortcutAnimationFrame& frame);
    // Draws the view's frame into the window's backing store and sends it to
    // the window system now, exposed or not.
    void paintFrame();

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
    QVariantAnimation driver_;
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
