#pragma once

#include "catalog/ApplicationIconProviding.h"
#include "catalog/KeyboardMappings.h"
#include "catalog/RunningApplicationMonitor.h"
#include "foundation/MainQueue.h"
#include "hud/HUDOutsideClickMonitoring.h"
#include "hud/KeyboardHUDPanelCreating.h"
#include "hud/KeyboardHUDViewModel.h"
#include "hud/MappingEditorCoordinating.h"
#include "hud/SettingsPresenting.h"
#include "input/HUDPresentationMeasuring.h"
#include "input/KeyboardHUDRouting.h"
#include "input/ShortcutAnimationPresenting.h"
#include "preferences/AppPreferences.h"
#include "switching/AppHiding.h"
#include "switching/AppSwitching.h"
#include "ui/WindowPlacement.h"
#include "usage/UsageAnalytics.h"

#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vexlin {

// Times the HUD's content fade after a mapping change.
class ModalAlertForwarding;

class HUDContentAnimationScheduling {
public:
    virtual ~HUDContentAnimationScheduling() = default;

    // Runs the action on the main thread after the delay (seconds, finite and
    // not negative) unless the returned token is cancelled first.
    virtual MappingObservationTokenPtr schedule(double delaySeconds, std::function<void()> action) = 0;
};

// Delayed work on the main queue.
class SystemHUDContentAnimationScheduler final : public HUDContentAnimationScheduling {
public:
    explicit SystemHUDContentAnimationScheduler(std::shared_ptr<MainQueue> queue);

    MappingObservationTokenPtr schedule(double delaySeconds, std::function<void()> action) override;

private:
    std::shared_ptr<MainQueue> queue_;
};

// The keyboard HUD: shows its panel centred on the chosen display, hides it,
// performs the actions the event tap routes to it, turns clicks on keys and
// on the gear button into editor and Settings requests, and keeps the
// visible panel current. Main thread only.
class KeyboardHUDController final : public KeyboardHUDRouting,
                                    public std::enable_shared_from_this<KeyboardHUDController> {
    struct Private { };

public:
    struct Dependencies {
        std::shared_ptr<KeyboardMappingProviding> mappings;
        std::shared_ptr<KeyboardHUDIconProviding> iconProvider;
        std::shared_ptr<RunningApplicationMonitoring> runningApplications;
        std::shared_ptr<AppSwitchCommandSubmitting> switchCommands;
        std::shared_ptr<MappingEditorCoordinating> mappingEditor;
        std::shared_ptr<AppPreferencesProviding> preferences;
        std::shared_ptr<UsageAnalyticsRecording> usageAnalytics;
        std::shared_ptr<ShortcutAnimationPresenting> shortcutAnimation;
        std::shared_ptr<AppHiding> appHider;
        // May be null: opening Settings then only dismisses the HUD.
        std::shared_ptr<SettingsPresenting> settingsPresenter;
        std::shared_ptr<WindowPlacementSnapshotProviding> windowPlacementSnapshotProvider;
        std::shared_ptr<HUDPresentationMeasuring> metrics;
        std::shared_ptr<HUDOutsideClickMonitoring> outsideClickMonitor;
        std::shared_ptr<HUDContentAnimationScheduling> contentAnimationScheduler;
        // May be null: no modal alert ever stands in the way.
        std::shared_ptr<ModalAlertForwarding> modalAlert = nullptr;
    };

    // Builds the model from the current size and theme, the panel through
    // the factory, and starts observing clicks, running applications,
    // mappings, icons and preferences, each holding the controller weakly.
    static std::shared_ptr<KeyboardHUDController> create(
        Dependencies dependencies, KeyboardHUDPanelCreating& panelFactory);

    KeyboardHUDController(Private, Dependencies dependencies);
    ~KeyboardHUDController() override;

    KeyboardHUDController(const KeyboardHUDController&) = delete;
    KeyboardHUDController& operator=(const KeyboardHUDController&) = delete;

    bool isVisible() const override;
    void show() override;
    void dismiss() override;
    void perform(const HUDKeyboardAction& action) override;

    void handleLetterClicked(QChar letter);
    void handleNumberClicked(int position);
    void handleSettingsClicked();
    void handleRunningApplicationsChanged();
    void handleMappingsChanged(const KeyboardMappingSnapshot& snapshot);
    void handleIconsChanged();
    void handlePreferencesChanged(const AppPreferenceChange& change);

    const std::shared_ptr<KeyboardHUDViewModel>& model() const { return model_; }
    KeyboardHUDPaneling& panel() const { return *panel_; }
    uint64_t presentationGeneration() const { return presentationGeneration_; }
    uint64_t contentAnimationGeneration() const { return contentAnimationGeneration_; }
    const std::optional<QRectF>& presentationTargetFrame() const { return presentationTargetFrame_; }

    // Runs after the first frame of a presentation reached the screen.
    std::function<void()> onFirstFramePresented;
    // Runs after the panel came on screen or left it, whatever made it: the
    // keys the tap swallows follow.
    std::function<void()> onVisibilityChanged;

    // The panel's whole-window opacity for a preference.
    static double alpha(HUDOpacityPreference opacity);

private:
    // The screen to show on now: its frame and its work area.
    struct TargetScreen {
        QRectF frame;
        QRectF workArea;
    };
    TargetScreen targetScreen();
    void placePanel(const TargetScreen& screen);
    void applySize(HUDSizePreference size, bool recenter);
    void applyTheme(HUDThemePreference theme);
    void applyAlpha(HUDOpacityPreference opacity);
    void cancelContentAnimation();
    void execute(const AppMapping& mapping, const HUDKey& key);
    void openEditor(const AppMapping& failedMapping);
    void openNumber(int position);
    // While a modal alert of Vexlin's is open, brings it forward instead of
    // a window: the HUD goes, and says true.
    bool yieldToModalAlert();
    void firstFrameCommitted(uint64_t generation);
    // Has the hidden panel draw the current content ahead of the next show.
    void drawContentAhead();
    void contentStepA(uint64_t generation, const KeyboardMappingSnapshot& snapshot);
    void contentStepB(uint64_t generation);

    Dependencies dependencies_;
    std::shared_ptr<KeyboardHUDViewModel> model_;
    std::unique_ptr<KeyboardHUDPaneling> panel_;
    AppPreferenceObservationPtr preferenceObservation_;
    MappingObservationTokenPtr mappingObservation_;
    MappingObservationTokenPtr iconObservation_;
    MappingObservationTokenPtr contentAnimationStep_;
    uint64_t contentAnimationGeneration_ = 0;
    uint64_t presentationGeneration_ = 0;
    std::optional<QRectF> presentationTargetFrame_;
    // The work area of that screen, which the panel never extends past.
    std::optional<QRectF> presentationWorkArea_;
};

} // namespace vexlin
