/*
 * Drives the keyboard HUD panel. create builds the view model and the panel from the preferences
 * and wires the model's clicks and the mapping, icon, running-application and preference
 * observations back through weak callbacks. While the panel is hidden, content is drawn ahead.
 * show fixes the target screen, rebuilds and places the panel, starts the outside-click monitor
 * and marks metrics; dismiss undoes each of these. Two counters drop stale deferred work:
 * presentationGeneration_ guards first-frame callbacks, and contentAnimationGeneration_ guards the
 * steps of a mapping fade.
 */
#include "hud/KeyboardHUDController.h"

#include "foundation/Callbacks.h"
#include "foundation/MainThread.h"
#include "hud/KeyboardHUDLayout.h"
#include "hud/ModalAlertForwarding.h"
#include "ui/GlobalScreenCoordinates.h"

#include <chrono>
#include <cmath>

namespace vexlin {

namespace {

// Calls the controller's member while it exists; nothing once it is gone.
template <typename Function> auto weakly(const std::shared_ptr<KeyboardHUDController>& controller, Function function)
{
    // Holds the controller weakly, so the model and observers that keep this callable do not keep
    // the controller alive; arguments are forwarded as received.
    return [weak = std::weak_ptr(controller), function](auto&&... arguments) {
        if (auto strong = weak.lock()) {
            function(*strong, std::forward<decltype(arguments)>(arguments)...);
        }
    };
}

bool sameSize(QSizeF a, QSizeF b)
{
    // Compares width and height exactly, so any difference at all counts as a new size.
    return a.width() == b.width() && a.height() == b.height();
}

} // namespace

SystemHUDContentAnimationScheduler::SystemHUDContentAnimationScheduler(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

MappingObservationTokenPtr SystemHUDContentAnimationScheduler::schedule(
    double delaySeconds, std::function<void()> action)
{
    // Seconds become whole milliseconds, truncated: 0.12 gives 120 ms and 0.18 gives 180 ms.
    const auto delay = std::chrono::duration_cast<Milliseconds>(std::chrono::duration<double>(delaySeconds));
    DelayedWorkHandle work = queue_->postAfter(delay, std::move(action));
    // Ending the returned token cancels the queued work if it has not run yet.
    return ObservationToken::make([work] { work->cancel(); });
}

KeyboardHUDPanelConfiguration KeyboardHUDPanelConfiguration::standard(HUDSizePreference size, HUDThemePreference theme)
{
    KeyboardHUDPanelConfiguration configuration;
    configuration.contentSize = KeyboardHUDLayout::panelContentSize(size);
    // A frameless tool window that stays on top, does not take focus and is placed outside the
    // window manager's control.
    configuration.windowFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint;
    configuration.appearance = KeyboardHUDPalette::forcedScheme(theme);
    return configuration;
}

double KeyboardHUDController::alpha(HUDOpacityPreference opacity)
{
    // The preference is a percentage: 70 gives 0.7.
    return rawValue(opacity) / 100.0;
}

std::shared_ptr<KeyboardHUDController> KeyboardHUDController::create(
    Dependencies dependencies, KeyboardHUDPanelCreating& panelFactory)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Private limits construction to create, which needs the shared_ptr in hand for weakly and
    // weak_from_this.
    auto controller = std::make_shared<KeyboardHUDController>(Private(), std::move(dependencies));
    KeyboardHUDController& self = *controller;
    const auto& preferences = *self.dependencies_.preferences;
    self.model_ = std::make_shared<KeyboardHUDViewModel>(preferences.hudSize(), preferences.hudTheme());
    self.panel_ = panelFactory.makePanel(
        self.model_, KeyboardHUDPanelConfiguration::standard(preferences.hudSize(), preferences.hudTheme()));
    // The panel starts with the preferred opacity; show applies it again for each presentation.
    self.applyAlpha(preferences.hudOpacity());

    self.model_->onLetterClicked
        = weakly(controller, [](KeyboardHUDController& hud, QChar letter) { hud.handleLetterClicked(letter); });
    self.model_->onNumberClicked
        = weakly(controller, [](KeyboardHUDController& hud, int position) { hud.handleNumberClicked(position); });
    self.model_->onSettingsClicked
        = weakly(controller, [](KeyboardHUDController& hud) { hud.handleSettingsClicked(); });
    self.dependencies_.runningApplications->setOnChange(
        weakly(controller, [](KeyboardHUDController& hud) { hud.handleRunningApplicationsChanged(); }));
    self.mappingObservation_ = self.dependencies_.mappings->observe(
        weakly(controller, [](KeyboardHUDController& hud, const KeyboardMappingSnapshot& snapshot) {
            hud.handleMappingsChanged(snapshot);
        }));
    self.iconObservation_ = self.dependencies_.iconProvider->observeIcons(
        weakly(controller, [](KeyboardHUDController& hud) { hud.handleIconsChanged(); }));
    self.preferenceObservation_ = self.dependencies_.preferences->observe(weakly(controller,
        [](KeyboardHUDController& hud, const AppPreferenceChange& change) { hud.handlePreferencesChanged(change); }));
    // The first presentation costs what a later one does: its content is
    // drawn while the program idles after its start.
    self.drawContentAhead();
    return controller;
}

void KeyboardHUDController::drawContentAhead()
{
    // Nothing is drawn ahead while the panel is shown; the visible panel is rebuilt through the
    // mapping and icon handlers instead.
    if (panel_->isVisible()) {
        return;
    }
    panel_->drawAhead([weak = weak_from_this()] {
        const auto controller = weak.lock();
        // The draw may run later: a controller gone, or a panel shown by then, skips the rebuild.
        if (!controller || controller->panel_->isVisible()) {
            return;
        }
        // What show() would set, but for reading the process list again.
        controller->model_->rebuild(controller->dependencies_.mappings->snapshot(),
            controller->dependencies_.runningApplications->runningBundleIdentifiers(),
            *controller->dependencies_.iconProvider);
    });
}

KeyboardHUDController::KeyboardHUDController(Private, Dependencies dependencies)
    : dependencies_(std::move(dependencies))
{
}

KeyboardHUDController::~KeyboardHUDController()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    dependencies_.outsideClickMonitor->stop();
}

bool KeyboardHUDController::isVisible() const
{
    return panel_->isVisible();
}

void KeyboardHUDController::show()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A second show while visible changes nothing, so no new measurement mark or click monitor is
    // started.
    if (panel_->isVisible()) {
        return;
    }
    // Returns the model to the fully visible phase, so a fade cut short by the last dismiss does
    // not carry over.
    cancelContentAnimation();
    const TargetScreen screen = targetScreen();
    // The screen is fixed for this presentation; applySize and recentring read it until dismiss
    // clears it.
    presentationTargetFrame_ = screen.frame;
    presentationWorkArea_ = screen.workArea;
    // No recentring here: placePanel below positions the panel once it has its size.
    applySize(dependencies_.preferences->hudSize(), false);
    applyAlpha(dependencies_.preferences->hudOpacity());

    auto& running = *dependencies_.runningApplications;
    // Refreshed first, so the running marks reflect the process list as of this show.
    running.refresh();
    const KeyboardMappingSnapshot snapshot = dependencies_.mappings->snapshot();
    // Usually what was drawn ahead or shown last: the keys then keep their faces.
    model_->rebuildIfChanged(snapshot, running.runningBundleIdentifiers(), *dependencies_.iconProvider);
    dependencies_.metrics->snapshotApplied();

    placePanel(screen);
    // Each presentation gets a new number; callbacks carrying an older one are ignored.
    const uint64_t generation = ++presentationGeneration_;
    dependencies_.usageAnalytics->recordHUDActivation();
    // Clicks are heard before the panel shows: one the moment it appears
    // already closes it.
    dependencies_.outsideClickMonitor->start([weak = weak_from_this()](QPointF point, HUDMouseButton) {
        // Every button dismisses; a point on the panel never does.
        if (auto controller = weak.lock();
            controller && controller->panel_->isVisible() && !containsHalfOpen(controller->panel_->frame(), point)) {
            controller->dismiss();
        }
    });
    // The first-frame callback holds only a weak reference and the generation it was issued for.
    panel_->present([weak = weak_from_this(), generation] {
        if (auto controller = weak.lock()) {
            controller->firstFrameCommitted(generation);
        }
    });
    dependencies_.metrics->panelOrdered();

    // A panel that failed to appear rolls back what show set: the monitor stops, the generation
    // moves on so a late first-frame callback is dropped, and the measurement closes as cancelled.
    // No visibility change is reported.
    if (!panel_->isVisible()) {
        dependencies_.outsideClickMonitor->stop();
        ++presentationGeneration_;
        presentationTargetFrame_.reset();
        presentationWorkArea_.reset();
        dependencies_.metrics->cancel();
        return;
    }
    invokeCopy(onVisibilityChanged);
}

void KeyboardHUDController::firstFrameCommitted(uint64_t generation)
{
    // A frame from an earlier presentation, or one arriving after the panel closed, does not
    // complete the current measurement.
    if (presentationGeneration_ != generation || !panel_->isVisible()) {
        return;
    }
    dependencies_.metrics->firstFrameCommitted();
    if (onFirstFramePresented) {
        onFirstFramePresented();
    }
}

void KeyboardHUDController::dismiss()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Stopped before the visibility check, so a monitor left running from a failed show is ended
    // too.
    dependencies_.outsideClickMonitor->stop();
    if (!panel_->isVisible()) {
        return;
    }
    cancelContentAnimation();
    // Invalidates the pending first-frame callback, so a reopen cannot be measured with this
    // presentation's frame.
    ++presentationGeneration_;
    presentationTargetFrame_.reset();
    presentationWorkArea_.reset();
    dependencies_.metrics->cancel();
    panel_->orderOut();
    invokeCopy(onVisibilityChanged);
}

void KeyboardHUDController::cancelContentAnimation()
{
    ++contentAnimationGeneration_;
    endObservation(contentAnimationStep_);
    model_->setContentAnimationPhase(KeyboardHUDContentAnimationPhase::visible);
}

KeyboardHUDController::TargetScreen KeyboardHUDController::targetScreen()
{
    const WindowPlacementPreference placement = dependencies_.preferences->windowPlacement();
    const WindowPlacementSnapshot snapshot = dependencies_.windowPlacementSnapshotProvider->snapshot();
    // The frame is used for placing the panel, the work area for fitting its size.
    return {snapshot.targetScreenFrame(placement), snapshot.targetWorkArea(placement)};
}

void KeyboardHUDController::placePanel(const TargetScreen& screen)
{
    // The origin comes from the screen frame, its work area and the panel's current size, so a
    // resize must come first.
    panel_->setFrameOrigin(KeyboardHUDLayout::placedOrigin(screen.frame, screen.workArea, panel_->frame().size()));
}

void KeyboardHUDController::applySize(HUDSizePreference size, bool recenter)
{
    // The chosen size where the screen's work area holds it, smaller where
    // it does not: the screen shown on, or the one a show would pick now.
    if (panel_->isVisible() && (!presentationTargetFrame_ || !presentationWorkArea_)) {
        const TargetScreen screen = targetScreen();
        presentationTargetFrame_ = screen.frame;
        presentationWorkArea_ = screen.workArea;
    }
    // While hidden, the work area is read afresh from the current placement and is not stored.
    const QRectF workArea = presentationWorkArea_ ? *presentationWorkArea_ : targetScreen().workArea;
    // The scale shrinks the chosen size where the work area cannot hold it.
    const double scale = KeyboardHUDLayout::fittedScale(size, workArea.size());
    const QSizeF target = KeyboardHUDLayout::panelContentSize(scale);
    // Same size preference, same scale and same frame mean nothing to do, so a repeated preference
    // change does not resize or recentre.
    if (model_->hudSize() == size && model_->scale() == scale && sameSize(panel_->frame().size(), target)) {
        return;
    }
    model_->setHudSize(size, scale);
    // The panel is resized only when its frame differs; a model-only change leaves the window
    // alone.
    if (!sameSize(panel_->frame().size(), target)) {
        panel_->setContentSize(target);
    }
    // presentationTargetFrame_ is always set here: a visible panel got it either in show or in the
    // block above.
    if (recenter && panel_->isVisible()) {
        placePanel({*presentationTargetFrame_, workArea});
    }
}

void KeyboardHUDController::applyTheme(HUDThemePreference theme)
{
    // An unchanged theme neither touches the model nor repaints the panel.
    if (model_->hudTheme() == theme) {
        return;
    }
    model_->setHudTheme(theme);
    panel_->setAppearance(KeyboardHUDPalette::forcedScheme(theme));
}

void KeyboardHUDController::applyAlpha(HUDOpacityPreference opacity)
{
    const double value = alpha(opacity);
    // A window keeps its opacity in 8 bits, so 70 % reads back as 178/255:
    // within one step it is the value already applied.
    if (std::abs(panel_->alphaValue() - value) >= 1.0 / 255) {
        // Example: 0.7 against a stored 178/255 (about 0.698) differs by less than 1/255, so
        // nothing is set.
        panel_->setAlphaValue(value);
    }
}

void KeyboardHUDController::perform(const HUDKeyboardAction& action)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (const auto* execute = action.as<HUDKeyboardAction::Execute>()) {
        // A copy: dismissing may end the life of whatever the action came from.
        const AppMapping mapping = execute->mapping;
        // this-> is needed because the local pointer named execute hides the member function.
        this->execute(mapping, execute->key);
    } else if (const auto* hide = action.as<HUDKeyboardAction::HideApplication>()) {
        const AppMapping mapping = hide->mapping;
        // Dismissed before hiding, so the HUD panel is already gone when the application is
        // hidden.
        dismiss();
        dependencies_.appHider->hideIfFrontmost(mapping);
    } else if (const auto* info = action.as<HUDKeyboardAction::OpenNumericInfo>()) {
        openNumber(info->position);
    } else if (const auto* editor = action.as<HUDKeyboardAction::OpenLetterEditor>()) {
        handleLetterClicked(editor->letter);
    } else if (action.is<HUDKeyboardAction::Dismiss>()) {
        dismiss();
    } else if (action.is<HUDKeyboardAction::OpenSettings>()) {
        handleSettingsClicked();
    }
}

void KeyboardHUDController::execute(const AppMapping& mapping, const HUDKey& key)
{
    // A mapping whose switch cannot be configured opens its editor instead of being run.
    if (switchConfigurationFailure(mapping)) {
        openEditor(mapping);
        return;
    }
    // Dismissed before the switch is submitted, so the panel is off the screen before the switch
    // is requested.
    dismiss();
    // The animation follows the switch's request: its window work never
    // holds the switch up.
    dependencies_.switchCommands->submitThen(mapping,
        [animation = dependencies_.shortcutAnimation, mapping,
            modifier = dependencies_.preferences->activationModifier(),
            key] { animation->present(mapping, modifier, key); });
}

bool KeyboardHUDController::yieldToModalAlert()
{
    // The alert's window waits for its answer: another of Vexlin's windows
    // opened or changed now could not be used, nor closed.
    if (!dependencies_.modalAlert || !dependencies_.modalAlert->bringOpenModalAlertForward()) {
        // Without a modal-alert dependency, or with no alert open, the caller goes on.
        return false;
    }
    // The HUD closes so that the alert brought forward is the window the user can work with.
    dismiss();
    return true;
}

void KeyboardHUDController::openEditor(const AppMapping& failedMapping)
{
    // Letter mappings open the letter editor; every other source opens the number editor at its
    // position.
    if (failedMapping.source.isLetter()) {
        handleLetterClicked(failedMapping.source.letterValue());
    } else {
        openNumber(failedMapping.source.position());
    }
}

void KeyboardHUDController::openNumber(int position)
{
    if (yieldToModalAlert()) {
        return;
    }
    // Read before dismiss, while the model still holds the shown content.
    const std::optional<NumberMappingEntry> entry = model_->numberEntry(position);
    dismiss();
    dependencies_.mappingEditor->openNumber(position, entry);
}

void KeyboardHUDController::handleLetterClicked(QChar letter)
{
    if (yieldToModalAlert()) {
        return;
    }
    dismiss();
    dependencies_.mappingEditor->openLetter(letter);
}

void KeyboardHUDController::handleNumberClicked(int position)
{
    openNumber(position);
}

void KeyboardHUDController::handleSettingsClicked()
{
    if (yieldToModalAlert()) {
        return;
    }
    dismiss();
    // Without a settings presenter, the click only closes the HUD.
    if (dependencies_.settingsPresenter) {
        dependencies_.settingsPresenter->show(true);
    }
}

void KeyboardHUDController::handlePreferencesChanged(const AppPreferenceChange& change)
{
    // One change is handled per notification: a change that reports a size is not checked for a
    // theme or an opacity.
    if (const auto size = change.hudSize()) {
        applySize(*size, true);
    } else if (const auto theme = change.hudTheme()) {
        applyTheme(*theme);
    } else if (const auto opacity = change.hudOpacity()) {
        // While hidden, the opacity is not applied; the next show applies the current preference.
        if (panel_->isVisible()) {
            applyAlpha(*opacity);
        }
    }
}

void KeyboardHUDController::handleMappingsChanged(const KeyboardMappingSnapshot& snapshot)
{
    // Hidden, the new mappings are only drawn ahead; no fade runs.
    if (!panel_->isVisible()) {
        drawContentAhead();
        return;
    }
    // A new change supersedes any fade in progress: its pending step is ended and its generation
    // no longer matches.
    const uint64_t generation = ++contentAnimationGeneration_;
    endObservation(contentAnimationStep_);
    model_->setContentAnimationPhase(KeyboardHUDContentAnimationPhase::fadingOut);
    contentAnimationStep_
        = dependencies_.contentAnimationScheduler->schedule(0.12, [weak = weak_from_this(), generation, snapshot] {
              if (auto controller = weak.lock()) {
                  controller->contentStepA(generation, snapshot);
              }
          });
}

void KeyboardHUDController::contentStepA(uint64_t generation, const KeyboardMappingSnapshot& snapshot)
{
    // A dismissed panel, or a newer mapping change, ends this fade without rebuilding.
    if (!panel_->isVisible() || contentAnimationGeneration_ != generation) {
        return;
    }
    model_->rebuild(
        snapshot, dependencies_.runningApplications->runningBundleIdentifiers(), *dependencies_.iconProvider);
    model_->setContentAnimationPhase(KeyboardHUDContentAnimationPhase::fadingIn);
    // Step A's own token is replaced, not cancelled: it is the one running.
    contentAnimationStep_
        = dependencies_.contentAnimationScheduler->schedule(0.18, [weak = weak_from_this(), generation] {
              // Holds only the generation; the rebuild already happened in step A.
              if (auto controller = weak.lock()) {
                  controller->contentStepB(generation);
              }
          });
}

void KeyboardHUDController::contentStepB(uint64_t generation)
{
    if (!panel_->isVisible() || contentAnimationGeneration_ != generation) {
        return;
    }
    model_->setContentAnimationPhase(KeyboardHUDContentAnimationPhase::visible);
    // Releases the token of the step that is now running; no step remains pending.
    contentAnimationStep_.reset();
}

void KeyboardHUDController::handleRunningApplicationsChanged()
{
    if (!panel_->isVisible()) {
        return;
    }
    // Only the running set is replaced; the snapshot and icons stay as shown, so no rebuild or
    // fade runs.
    const KeyboardHUDMappingCache& current = model_->current();
    model_->setCurrent(KeyboardHUDMappingCache{
        current.snapshot, dependencies_.runningApplications->runningBundleIdentifiers(), current.icons});
}

void KeyboardHUDController::handleIconsChanged()
{
    // Shown, the icons are refreshed in place; hidden, the whole content is drawn ahead again.
    if (panel_->isVisible()) {
        model_->refreshIcons(*dependencies_.iconProvider);
    } else {
        drawContentAhead();
    }
}

} // namespace vexlin
