#pragma once

#include "catalog/ApplicationIconLoading.h"
#include "foundation/MainQueue.h"
#include "hud/SettingsPresenting.h"
#include "input/ShortcutDiagnostics.h"
#include "preferences/AppPreferences.h"
#include "settings/GeneralSettingsModel.h"
#include "settings/LaunchAtLoginController.h"
#include "settings/SettingsLayoutReporting.h"
#include "settings/SettingsNavigation.h"
#include "settings/SettingsRootView.h"
#include "settings/SettingsWindowGeometry.h"
#include "settings/UsageSettingsModel.h"
#include "usage/UsageAnalytics.h"
#include "usage/UsageCalendar.h"

#include <QLocale>
#include <QMetaObject>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexlin {

// Brings Vexlin to the front for the Settings window.
class ApplicationActivating {
public:
    virtual ~ApplicationActivating() = default;
    virtual void activate() = 0;
};

// A tray program has no activation policy to switch: it is an accessory
// already, and the window asks for the focus itself once it is shown.
class AccessoryApplicationActivator final : public ApplicationActivating {
public:
    void activate() override { }
};

// Ends an activation observation. cancel() runs its handler at most once;
// releasing it without cancelling leaves the observation in place.
class ApplicationActivationObservation {
public:
    explicit ApplicationActivationObservation(std::function<void()> cancelHandler)
        : cancelHandler_(std::move(cancelHandler))
    {
    }

    void cancel()
    {
        if (auto handler = std::move(cancelHandler_)) {
            cancelHandler_ = nullptr;
            handler();
        }
    }

private:
    std::function<void()> cancelHandler_;
};

// Tells whenever Vexlin becomes the active application.
class ApplicationActivationObserving {
public:
    virtual ~ApplicationActivationObserving() = default;
    virtual std::shared_ptr<ApplicationActivationObservation> observe(std::function<void()> handler) = 0;
};

// Qt's application state: active once one of Vexlin's windows has the focus.
class GuiApplicationActivationObserver final : public ApplicationActivationObserving {
public:
    std::shared_ptr<ApplicationActivationObservation> observe(std::function<void()> handler) override;
};

// One screen, in Qt's global coordinates.
struct SettingsScreenCandidate {
    QRectF frame;
    QRectF visibleFrame;
};

class SettingsScreenProviding {
public:
    virtual ~SettingsScreenProviding() = default;
    // Every screen, in the order Qt lists them.
    virtual std::vector<SettingsScreenCandidate> screenCandidates() = 0;
    // The screen of the focused window, else Qt's primary screen; nothing without screens.
    virtual std::optional<SettingsScreenCandidate> mainScreenCandidate() = 0;
};

class LiveSettingsScreenProvider final : public SettingsScreenProviding {
public:
    std::vector<SettingsScreenCandidate> screenCandidates() override;
    std::optional<SettingsScreenCandidate> mainScreenCandidate() override;
};

// Runs work one turn of the main queue later.
class SettingsPresentationScheduling {
public:
    virtual ~SettingsPresentationScheduling() = default;
    virtual void schedule(std::function<void()> work) = 0;
};

class TaskSettingsPresentationScheduler final : public SettingsPresentationScheduling {
public:
    explicit TaskSettingsPresentationScheduler(std::shared_ptr<MainQueue> queue)
        : queue_(std::move(queue))
    {
    }

    void schedule(std::function<void()> work) override { queue_->post(std::move(work)); }

private:
    std::shared_ptr<MainQueue> queue_;
};

// The Settings window itself: a normal, reusable top-level window whose
// maximize button zooms vertically, and whose moves, resizes, closing and
// screen changes its controller hears of. Escape and Ctrl+W close it.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    SettingsWindow();

    std::function<void()> onClose;
    std::function<void()> onMoveOrResize;
    std::function<void()> onZoom;
    std::function<void()> onScreenChange;

    // How long the window manager may take, once it has reported its
    // maximize taken back, to give the window its frame again before the
    // zoom goes ahead without it. The report itself is waited for however
    // long it takes: a busy window manager answers late, and a zoom made
    // before it did would be sized for the maximized window's decorations.
    static constexpr std::chrono::milliseconds kRestoreBound{1000};

    // The frame the window had when the window manager maximized it, once.
    std::optional<QRect> takeFrameBeforeMaximize() { return std::exchange(frameBeforeMaximize_, std::nullopt); }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool isFollowingTheWindowManager();
    void zoomIfRestored();
    void zoomOnceRestored();

    bool watchingWindow_ = false;
    std::optional<QRect> frameBeforeMaximize_;
    // Between taking a maximize back and the window manager's report of it:
    // the frames it passes through meanwhile are its own.
    bool awaitingRestore_ = false;
    bool restoreReported_ = false;
    QRect contentBeforeMaximize_;
    QTimer restoreBound_;
    // The size the window manager gave its maximize, and the geometry the
    // zoom gave the window, for the reports of the maximize that come late.
    std::optional<QSize> maximizedSize_;
    QRect zoomedGeometry_;
    QTimer staleMaximizeBound_;
};

// Owns the one Settings window: builds the pane models and the content at
// once, the window at the first show, and keeps both for the life of the
// process. Every show refreshes both panes and sizes and centres the window
// on the primary screen; while it is shown, every activation of Vexlin
// refreshes them again. Main thread.
class SettingsWindowController final : public SettingsPresenting,
                                       public std::enable_shared_from_this<SettingsWindowController> {
public:
    using WindowFactory = std::function<std::unique_ptr<SettingsWindow>(QWidget* content)>;
    using WindowFrameSetter
        = std::function<void(SettingsWindow& window, const QRectF& frame, bool display, bool animate)>;

    // The window's collaborators, every one given (the composition root
    // builds the program's); what may be left out says so with its default.
    struct Options {
        std::shared_ptr<MainQueue> queue;
        std::shared_ptr<ApplicationActivating> activator;
        std::shared_ptr<ApplicationActivationObserving> activationObserver;
        std::shared_ptr<SettingsScreenProviding> screenProvider;
        std::shared_ptr<SettingsPresentationScheduling> presentationScheduler;
        std::function<QUuid()> focusRequestIDProvider;
        std::shared_ptr<ApplicationInstallationChecking> installationChecker;
        std::shared_ptr<UsageResetConfirming> resetConfirmer;
        // Without one every row shows the generic application symbol.
        std::shared_ptr<ApplicationIconLoading> iconLoader = nullptr;
        std::shared_ptr<const UsageCalendar> calendar;
        UsageSettingsModel::Clock now;
        // Default: the system's.
        std::optional<QLocale> locale = std::nullopt;
        SettingsLayoutReportingPtr layoutReporting = nullptr;
        // Default: setWindowFrame().
        WindowFrameSetter windowFrameSetter = {};
        // Default: makeDefaultWindow().
        WindowFactory makeWindow = {};
        // Ctrl+comma in any of Vexlin's windows shows Settings.
        bool installsSettingsShortcut = true;
    };

    static constexpr QSizeF kDefaultContentSize{960, 680};
    static constexpr QRectF kFallbackVisibleFrame{0, 0, 1280, 800};

    static std::shared_ptr<SettingsWindowController> create(std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics,
        std::shared_ptr<LaunchAtLoginController> launchAtLoginController,
        std::shared_ptr<UsageAnalyticsProviding> usage, Options options);
    ~SettingsWindowController() override;

    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    void show(bool focusingShortcut) override;
    void close() override;

    // The window's events.
    void windowWillClose();
    // The maximize button: always a vertical zoom of our own instead.
    void windowShouldZoom();
    void windowDidMoveOrResize();
    void windowDidChangeScreen();

    // The default factory and frame setter.
    static std::unique_ptr<SettingsWindow> makeDefaultWindow(QWidget* content);
    static void setWindowFrame(SettingsWindow& window, const QRectF& frame, bool display, bool animate);

    QRectF preferredVisibleFrame() const;

    const std::shared_ptr<GeneralSettingsModel>& generalModel() const { return generalModel_; }
    const std::shared_ptr<UsageSettingsModel>& usageModel() const { return usageModel_; }
    const std::shared_ptr<SettingsNavigationModel>& navigationModel() const { return navigationModel_; }
    // Absent until the window is first shown.
    SettingsRootView* rootView() const { return rootView_; }
    SettingsWindow* window() const { return window_.get(); }
    SettingsWindowGeometry* geometry() const { return geometry_.get(); }
    uint64_t presentationGeneration() const { return presentationGeneration_; }
    bool isObservingActivation() const { return activationObservation_ != nullptr; }

private:
    SettingsWindowController(std::shared_ptr<AppPreferencesProviding> preferences,
        std::shared_ptr<ShortcutDiagnostics> shortcutDiagnostics,
        std::shared_ptr<LaunchAtLoginController> launchAtLoginController,
        std::shared_ptr<UsageAnalyticsProviding> usage, Options options);

    SettingsWindow* ensureWindow();
    void applyIntents(const std::vector<SettingsWindowGeometry::Intent>& intents);
    void setFrame(const QRectF& frame, bool animate);
    void startObservingActivation();
    void stopObservingActivation();
    void scheduleShortcutFocusRequest(uint64_t generation);
    bool isWindowVisible() const;
    void installSettingsShortcut();

    Options options_;
    std::shared_ptr<GeneralSettingsModel> generalModel_;
    std::shared_ptr<UsageSettingsModel> usageModel_;
    std::shared_ptr<SettingsNavigationModel> navigationModel_;
    std::unique_ptr<SettingsWindow> window_;
    // Owned here until the window adopts it.
    std::unique_ptr<SettingsRootView> ownedRootView_;
    SettingsRootView* rootView_ = nullptr;
    std::shared_ptr<ApplicationActivationObservation> activationObservation_;
    uint64_t presentationGeneration_ = 0;
    std::unique_ptr<SettingsWindowGeometry> geometry_;
    int controllerFrameMutationDepth_ = 0;
    // The last frame the controller set: the window manager reports it later.
    std::optional<QRect> lastProgrammaticFrame_;
    std::unique_ptr<QObject> settingsShortcut_;
};

} // namespace vexlin
