#pragma once

#include "hud/KeyboardHUDPanelCreating.h"
#include "hud/KeyboardHUDView.h"
#include "platform/WindowPresentation.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

// The HUD's window: frameless, above other windows, never focused, yet the
// first press and release on a drawn key counts as a click. It hit-tests
// presses itself with the layout's geometry, so a click needs no help from
// the key widgets; presses elsewhere (the gear button) go to the view.
class NonactivatingKeyboardHUDPanel final : public QWidget {
    Q_OBJECT

public:
    explicit NonactivatingKeyboardHUDPanel(Qt::WindowFlags flags);

    std::function<void(const HUDKey&)> onHUDKeyClicked;
    const std::optional<HUDKey>& pressedHUDKey() const { return pressedHUDKey_; }

    // Hides the window and forgets a press in progress.
    void orderOut();

    // The key under a point of the content view.
    std::optional<HUDKey> hudKey(QPointF pointInContent) const;

    void setContentView(KeyboardHUDView* view);
    KeyboardHUDView* contentView() const { return contentView_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    KeyboardHUDView* contentView_ = nullptr;
    std::optional<HUDKey> pressedHUDKey_;
};

// The panel as the controller drives it. Its frame is kept in global screen
// coordinates exactly as set; the window itself sits on the nearest pixel.
class SystemKeyboardHUDPanel final : public KeyboardHUDPaneling {
public:
    SystemKeyboardHUDPanel(std::shared_ptr<KeyboardHUDViewModel> model,
        const KeyboardHUDPanelConfiguration& configuration,
        std::shared_ptr<platform::WindowPresentation> windowPresentation);
    ~SystemKeyboardHUDPanel() override;

    SystemKeyboardHUDPanel(const SystemKeyboardHUDPanel&) = delete;
    SystemKeyboardHUDPanel& operator=(const SystemKeyboardHUDPanel&) = delete;

    bool isVisible() const override;
    QRectF frame() const override;
    double alphaValue() const override;
    void setAlphaValue(double alpha) override;
    void setFrameOrigin(QPointF origin) override;
    void setContentSize(QSizeF size) override;
    void setAppearance(std::optional<ColorScheme> appearance) override;
    void present(std::function<void()> completion) override;
    void orderOut() override;
    // After kDrawAheadDelay without another request, and only while hidden.
    void drawAhead(std::function<void()> prepare) override;

    static constexpr int kDrawAheadDelayMilliseconds = 250;
    // How often the content was drawn ahead.
    int drawnAheadCount() const { return drawnAheadCount_; }
    // Whether the window's shape is still to be made (it is made at the
    // first show or drawing ahead, not when the panel is built).
    bool isShapePending() const { return shapeStale_; }

    NonactivatingKeyboardHUDPanel* panel() const { return panel_.get(); }
    KeyboardHUDView* view() const { return view_; }

private:
    void placeWindow();
    void paintOffScreen();
    // Draws the whole window into its backing store, exposed or not; false
    // when it has none.
    bool drawIntoBackingStore();
    void applyShape();
    void painted();

    std::unique_ptr<NonactivatingKeyboardHUDPanel> panel_;
    KeyboardHUDView* view_;
    std::shared_ptr<platform::WindowPresentation> windowPresentation_;
    bool compositing_ = false;
    // The window's shape waits for the next show or drawing ahead.
    bool shapeStale_ = true;
    QPointF origin_;
    QSizeF contentSize_;
    std::function<void()> pendingFirstFrame_;
    std::unique_ptr<QTimer> drawAheadTimer_;
    std::function<void()> prepareAhead_;
    int drawnAheadCount_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class SystemKeyboardHUDPanelFactory final : public KeyboardHUDPanelCreating {
public:
    explicit SystemKeyboardHUDPanelFactory(std::shared_ptr<platform::WindowPresentation> windowPresentation);

    std::unique_ptr<KeyboardHUDPaneling> makePanel(
        std::shared_ptr<KeyboardHUDViewModel> model, const KeyboardHUDPanelConfiguration& configuration) override;

    // The window of the last panel made, while it exists.
    NonactivatingKeyboardHUDPanel* createdPanel() const { return createdPanel_; }

private:
    std::shared_ptr<platform::WindowPresentation> windowPresentation_;
    QPointer<NonactivatingKeyboardHUDPanel> createdPanel_;
};

} // namespace vexlin
