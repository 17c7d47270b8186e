#pragma once

#include "catalog/ApplicationIconProviding.h"
#include "foundation/MainQueue.h"
#include "hud/ShortcutAnimationPaneling.h"
#include "hud/ShortcutAnimationViewModel.h"
#include "input/HUDKey.h"
#include "input/ShortcutAnimationPresenting.h"
#include "platform/MotionPreference.h"
#include "preferences/AppPreferences.h"
#include "ui/GlobalScreenCoordinates.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexlin {

// One display as the system reports it, in global screen coordinates.
struct ShortcutAnimationSystemScreen {
    QRectF frame;
    QRectF visibleFrame;

    friend bool operator==(const ShortcutAnimationSystemScreen&, const ShortcutAnimationSystemScreen&) = default;
};

// One display with the mark of the primary one; a non-empty list has exactly one.
struct ShortcutAnimationScreen {
    QRectF frame;
    QRectF visibleFrame;
    bool isMain = false;

    friend bool operator==(const ShortcutAnimationScreen&, const ShortcutAnimationScreen&) = default;
};

struct ShortcutAnimationScreensAndMouse {
    std::vector<ShortcutAnimationScreen> screens;
    QPointF mouseLocation;
};

class ShortcutAnimationScreenProviding {
public:
    virtual ~ShortcutAnimationScreenProviding() = default;
    virtual ShortcutAnimationScreensAndMouse screensAndMouseLocation() = 0;
};

class ShortcutAnimationMotionProviding {
public:
    virtual ~ShortcutAnimationMotionProviding() = default;
    // Read afresh at every presentation.
    virtual bool reduceMotion() = 0;
};

class ShortcutAnimationScheduling {
public:
    virtual ~ShortcutAnimationScheduling() = default;
    // Runs the action on the main thread after the delay unless the token is
    // cancelled or released first.
    virtual AppPreferenceObservationPtr schedule(double delaySeconds, std::function<void()> action) = 0;
};

// The screens and pointer of what Qt reports: each screen's geometry and
// available geometry, the focused window's screen and the pixel under the
// pointer, all in Qt's coordinates.
ShortcutAnimationScreensAndMouse shortcutAnimationScreensAndMouse(const GlobalScreenCoordinates& coordinates,
    const std::vector<std::pair<QRect, QRect>>& screenGeometries, std::optional<size_t> focusedScreenIndex,
    QPoint pointer);

// Qt's screens, their available areas, the focused window's screen and the pointer.
class SystemShortcutAnimationScreenProvider final : public ShortcutAnimationScreenProviding {
public:
    ShortcutAnimationScreensAndMouse screensAndMouseLocation() override;
};

// The desktop's animation setting; where none is published, motion is not
// reduced.
class SystemShortcutAnimationMotionProvider final : public ShortcutAnimationMotionProviding {
public:
    explicit SystemShortcutAnimationMotionProvider(std::shared_ptr<platform::MotionPreference> preference);

    bool reduceMotion() override;

private:
    std::shared_ptr<platform::MotionPreference> preference_;
};

class SystemShortcutAnimationScheduler final : public ShortcutAnimationScheduling {
public:
    explicit SystemShortcutAnimationScheduler(std::shared_ptr<MainQueue> queue);
    AppPreferenceObservationPtr schedule(double delaySeconds, std::function<void()> action) override;

private:
    std::shared_ptr<MainQueue> queue_;
};

// The badge: the key combination ("Alt+1", "Ctrl+A"), or
// nothing for a key without a label.
std::optional<QString> shortcutLabel(ActivationModifierPreference modifier, const HUDKey& trigger);

// Marks the primary display: the one at the origin, else the main screen,
// else the first.
std::vector<ShortcutAnimationScreen> makeShortcutAnimationScreens(
    const std::vector<ShortcutAnimationSystemScreen>& screens, std::optional<size_t> mainScreenIndex);

// Centres the panel in the available area of the chosen display; nothing
// without any display.
std::optional<QPointF> panelOrigin(ShortcutAnimationDisplayPreference display,
    const std::vector<ShortcutAnimationScreen>& screens, QPointF mouseLocation, QSizeF panelSize);

// Presents the short icon-and-badge animation after a switch, and hides it
// when its time is up. Main thread only.
class ShortcutAnimationController final : public ShortcutAnimationPresenting,
                                          public std::enable_shared_from_this<ShortcutAnimationController> {
    struct Private { };

public:
    static constexpr double kPanelSide = 168;

    static std::shared_ptr<ShortcutAnimationController> create(std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<ShortcutAnimationIconProviding> icons,
        std::shared_ptr<ShortcutAnimationPanelCreating> panelFactory,
        std::shared_ptr<ShortcutAnimationScreenProviding> screens,
        std::shared_ptr<ShortcutAnimationMotionProviding> motion,
        std::shared_ptr<ShortcutAnimationScheduling> scheduler);

    ShortcutAnimationController(Private, std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<ShortcutAnimationIconProviding> icons,
        std::shared_ptr<ShortcutAnimationPanelCreating> panelFactory,
        std::shared_ptr<ShortcutAnimationScreenProviding> screens,
        std::shared_ptr<ShortcutAnimationMotionProviding> motion,
        std::shared_ptr<ShortcutAnimationScheduling> scheduler);

    ShortcutAnimationController(const ShortcutAnimationController&) = delete;
    ShortcutAnimationController& operator=(const ShortcutAnimationController&) = delete;

    void prewarm() override;
    void present(const AppMapping& mapping, ActivationModifierPreference modifier, const HUDKey& trigger) override;
    void hide() override;
    // Hides and ends the preference observation; for the lifecycle only.
    void stop();

    void handlePreferenceChange(const AppPreferenceChange& change);

    const std::shared_ptr<ShortcutAnimationViewModel>& model() const { return model_; }
    ShortcutAnimationPaneling* panel() const { return panel_.get(); }
    uint64_t presentationGeneration() const { return presentationGeneration_; }

private:
    void show(const AppMapping& mapping, const QString& label);

    std::shared_ptr<AppPreferencesProviding> preferences_;
    std::shared_ptr<ShortcutAnimationIconProviding> icons_;
    std::shared_ptr<ShortcutAnimationPanelCreating> panelFactory_;
    std::shared_ptr<ShortcutAnimationScreenProviding> screens_;
    std::shared_ptr<ShortcutAnimationMotionProviding> motion_;
    std::shared_ptr<ShortcutAnimationScheduling> scheduler_;
    std::shared_ptr<ShortcutAnimationViewModel> model_ = std::make_shared<ShortcutAnimationViewModel>();
    std::unique_ptr<ShortcutAnimationPaneling> panel_;
    AppPreferenceObservationPtr hideWork_;
    AppPreferenceObservationPtr preferenceObservation_;
    uint64_t presentationGeneration_ = 0;
};

// Shows nothing, for compositions without an animation. Idle in the program:
// its composition always shows the animation.
class NoOpShortcutAnimationPresenter final : public ShortcutAnimationPresenting {
public:
    void prewarm() override { }
    void present(const AppMapping&, ActivationModifierPreference, const HUDKey&) override { }
    void hide() override { }
};

} // namespace vexlin
