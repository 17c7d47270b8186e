/*
 * Shows the shortcut animation. It converts Qt's screens and pointer into global coordinates,
 * picks a display and centres the panel on it, fills the view model and plays the panel. It then
 * schedules a hide after the timeline's total duration. A generation counter, raised by every
 * presentation and every hide, lets a scheduled hide act only on the presentation that queued it.
 * Controllers come only from create(), which subscribes them to preference changes through a weak
 * pointer, and stop() ends that subscription.
 */
#include "hud/ShortcutAnimationController.h"

#include "foundation/MainThread.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <chrono>

namespace vexlin {

ShortcutAnimationScreensAndMouse shortcutAnimationScreensAndMouse(const GlobalScreenCoordinates& coordinates,
    const std::vector<std::pair<QRect, QRect>>& screenGeometries, std::optional<size_t> focusedScreenIndex,
    QPoint pointer)
{
    std::vector<ShortcutAnimationSystemScreen> systemScreens;
    // Qt's order is kept, so focusedScreenIndex still names the same screen in the converted list.
    for (const auto& [geometry, available] : screenGeometries) {
        systemScreens.push_back({coordinates.fromQt(QRectF(geometry)), coordinates.fromQt(QRectF(available))});
    }
    return {makeShortcutAnimationScreens(systemScreens, focusedScreenIndex), coordinates.fromQtPixel(QPointF(pointer))};
}

ShortcutAnimationScreensAndMouse SystemShortcutAnimationScreenProvider::screensAndMouseLocation()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::vector<std::pair<QRect, QRect>> geometries;
    std::optional<size_t> focusedIndex;
    // The focused window's screen becomes the fallback main screen when no screen sits at the
    // origin; without a focused window there is no fallback index.
    const QWindow* focused = QGuiApplication::focusWindow();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype index = 0; index < screens.size(); ++index) {
        const QScreen* screen = screens[index];
        geometries.emplace_back(screen->geometry(), screen->availableGeometry());
        if (focused && focused->screen() == screen) {
            focusedIndex = static_cast<size_t>(index);
        }
    }
    return shortcutAnimationScreensAndMouse(
        GlobalScreenCoordinates::current(), geometries, focusedIndex, QCursor::pos());
}

SystemShortcutAnimationMotionProvider::SystemShortcutAnimationMotionProvider(
    std::shared_ptr<platform::MotionPreference> preference)
    : preference_(std::move(preference))
{
}

bool SystemShortcutAnimationMotionProvider::reduceMotion()
{
    // Not Qt's UI effects flag: most platform themes leave it off, which
    // would read as a wish for less motion on desktops that never said so.
    return preference_->reducesMotion();
}

SystemShortcutAnimationScheduler::SystemShortcutAnimationScheduler(std::shared_ptr<MainQueue> queue)
    : queue_(std::move(queue))
{
}

AppPreferenceObservationPtr SystemShortcutAnimationScheduler::schedule(
    double delaySeconds, std::function<void()> action)
{
    // duration_cast truncates rather than rounds, so any remainder shorter than one tick of
    // Milliseconds is dropped.
    const auto delay = std::chrono::duration_cast<Milliseconds>(std::chrono::duration<double>(delaySeconds));
    // The assertion inside the task checks that the queue really runs it on the main thread.
    DelayedWorkHandle work = queue_->postAfter(delay, [action = std::move(action)] {
        VEXLIN_ASSERT_MAIN_THREAD();
        action();
    });
    // The lambda holds the work handle. Cancelling or releasing the returned token cancels the
    // queued action, as ShortcutAnimationScheduling promises.
    return ObservationToken::make([work] { work->cancel(); });
}

// Only the digits 0 to 9 and letters whose upper case is a single ASCII capital get a label. A
// letter whose upper case is longer than one character, or lies outside ASCII, gives nothing. For
// example, 'a' becomes activationShortcutText(modifier, "A").
std::optional<QString> shortcutLabel(ActivationModifierPreference modifier, const HUDKey& trigger)
{
    QString key;
    switch (trigger.kind()) {
    case HUDKey::Kind::number:
        if (trigger.digit() < 0 || trigger.digit() > 9) {
            return std::nullopt;
        }
        key = QString::number(trigger.digit());
        break;
    case HUDKey::Kind::letter: {
        const QString upper = QString(trigger.letterValue()).toUpper();
        if (upper.size() != 1 || upper.front().unicode() >= 128 || !upper.front().isUpper()) {
            return std::nullopt;
        }
        key = upper;
        break;
    }
    // Escape and other keys have nothing printed to show, so no badge is made.
    case HUDKey::Kind::escape:
    case HUDKey::Kind::other:
        return std::nullopt;
    }
    // The word a PC keyboard prints on the key: it has no sign of its own.
    return activationShortcutText(modifier, key);
}

// Copies every screen unmarked, then marks exactly one. A frame whose top-left corner is (0, 0)
// wins even over the given index, and an index past the end falls back to 0. For example, frames
// at (-1920, 0) and (0, 0) with index 0 mark the second.
std::vector<ShortcutAnimationScreen> makeShortcutAnimationScreens(
    const std::vector<ShortcutAnimationSystemScreen>& screens, std::optional<size_t> mainScreenIndex)
{
    std::vector<ShortcutAnimationScreen> result;
    for (const auto& screen : screens) {
        result.push_back({screen.frame, screen.visibleFrame, false});
    }
    if (result.empty()) {
        return result;
    }
    size_t main = 0;
    const auto atOrigin = std::find_if(result.begin(), result.end(),
        [](const ShortcutAnimationScreen& screen) { return screen.frame.x() == 0 && screen.frame.y() == 0; });
    if (atOrigin != result.end()) {
        main = static_cast<size_t>(atOrigin - result.begin());
    } else if (mainScreenIndex && *mainScreenIndex < result.size()) {
        main = *mainScreenIndex;
    }
    result[main].isMain = true;
    return result;
}

// With displayUnderMouse, the first screen whose frame contains the pointer under containsHalfOpen
// is chosen. Otherwise, or when the pointer is on no screen, the marked main screen is used.
std::optional<QPointF> panelOrigin(ShortcutAnimationDisplayPreference display,
    const std::vector<ShortcutAnimationScreen>& screens, QPointF mouseLocation, QSizeF panelSize)
{
    if (screens.empty()) {
        return std::nullopt;
    }
    const ShortcutAnimationScreen* chosen = nullptr;
    if (display == ShortcutAnimationDisplayPreference::displayUnderMouse) {
        for (const auto& screen : screens) {
            if (containsHalfOpen(screen.frame, mouseLocation)) {
                chosen = &screen;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        const auto main = std::find_if(
            screens.begin(), screens.end(), [](const ShortcutAnimationScreen& screen) { return screen.isMain; });
        // The front is a fallback for a list that carries no mark, for example one built
        // elsewhere.
        chosen = main != screens.end() ? &*main : &screens.front();
    }
    return centeredOrigin(chosen->visibleFrame, panelSize);
}

// Subscribes only after the shared_ptr exists, because the weak pointer needs an owner. The weak
// capture keeps the preferences provider from holding the controller alive, and changes that
// arrive after the controller is gone are dropped.
std::shared_ptr<ShortcutAnimationController> ShortcutAnimationController::create(
    std::shared_ptr<AppPreferencesProviding> preferences, std::shared_ptr<ShortcutAnimationIconProviding> icons,
    std::shared_ptr<ShortcutAnimationPanelCreating> panelFactory,
    std::shared_ptr<ShortcutAnimationScreenProviding> screens, std::shared_ptr<ShortcutAnimationMotionProviding> motion,
    std::shared_ptr<ShortcutAnimationScheduling> scheduler)
{
    auto controller = std::make_shared<ShortcutAnimationController>(Private(), std::move(preferences), std::move(icons),
        std::move(panelFactory), std::move(screens), std::move(motion), std::move(scheduler));
    controller->preferenceObservation_
        = controller->preferences_->observe([weak = std::weak_ptr(controller)](const AppPreferenceChange& change) {
              if (auto strong = weak.lock()) {
                  strong->handlePreferenceChange(change);
              }
          });
    return controller;
}

// The Private tag is inaccessible outside the class, so every controller comes from create(). That
// ensures it is owned by a shared_ptr, as weak_from_this() in show() requires.
ShortcutAnimationController::ShortcutAnimationController(Private, std::shared_ptr<AppPreferencesProviding> preferences,
    std::shared_ptr<ShortcutAnimationIconProviding> icons, std::shared_ptr<ShortcutAnimationPanelCreating> panelFactory,
    std::shared_ptr<ShortcutAnimationScreenProviding> screens, std::shared_ptr<ShortcutAnimationMotionProviding> motion,
    std::shared_ptr<ShortcutAnimationScheduling> scheduler)
    : preferences_(std::move(preferences))
    , icons_(std::move(icons))
    , panelFactory_(std::move(panelFactory))
    , screens_(std::move(screens))
    , motion_(std::move(motion))
    , scheduler_(std::move(scheduler))
{
}

// Creates the panel over the shared model once and lays it out off screen, so the first
// presentation does not pay for it. Later calls do nothing.
void ShortcutAnimationController::prewarm()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!panel_) {
        panel_ = panelFactory_->makePanel(model_);
        panel_->prepareLayout();
    }
}

void ShortcutAnimationController::present(
    const AppMapping& mapping, ActivationModifierPreference modifier, const HUDKey& trigger)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // The setting is read at each presentation, so turning the animation off takes effect from the
    // very next switch.
    if (!preferences_->shortcutAnimationEnabled()) {
        return;
    }
    // A key without a label shows nothing and leaves any animation already playing untouched.
    if (const auto label = shortcutLabel(modifier, trigger)) {
        show(mapping, *label);
    }
}

void ShortcutAnimationController::show(const AppMapping& mapping, const QString& label)
{
    // Nothing is torn down until an origin exists. The old hide is then cancelled and the
    // generation raised before the model changes, and the panel is made, cleared and moved before
    // it plays.
    const ShortcutAnimationDisplayPreference display = preferences_->shortcutAnimationDisplay();
    const ShortcutAnimationScreensAndMouse arrangement = screens_->screensAndMouseLocation();
    const auto origin
        = panelOrigin(display, arrangement.screens, arrangement.mouseLocation, QSizeF(kPanelSide, kPanelSide));
    if (!origin) {
        // No display: whatever shows keeps its own schedule.
        return;
    }
    // Cancels the previous presentation's pending hide so it cannot cut this one short; the
    // generation check below also covers a hide that was already dispatched.
    endObservation(hideWork_);
    const uint64_t generation = ++presentationGeneration_;
    // The motion setting is asked afresh, so a desktop change applies from the next presentation.
    const ShortcutAnimationTimeline timeline
        = motion_->reduceMotion() ? ShortcutAnimationTimeline::reducedMotion() : ShortcutAnimationTimeline::normal();
    model_->setIcon(icons_->icon(mapping));
    model_->setShortcutLabel(label);
    model_->setTimeline(timeline);
    prewarm();
    panel_->clearClickHandler();
    panel_->setFrameOrigin(*origin);
    panel_->show(timeline);
    // For example, the normal timeline hides after 0.18 + 0.37 = 0.55 s, and the reduced-motion
    // one after 0.12 + 0.28 = 0.4 s.
    hideWork_ = scheduler_->schedule(timeline.totalDuration(), [weak = weak_from_this(), generation] {
        // A hide for an earlier presentation never ends this one.
        if (auto controller = weak.lock(); controller && controller->presentationGeneration_ == generation) {
            controller->hide();
        }
    });
}

// Raising the generation turns any scheduled hide that still fires into a no-op. Calling hide
// before any presentation only skips the panel, which may not exist yet.
void ShortcutAnimationController::hide()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ++presentationGeneration_;
    endObservation(hideWork_);
    if (panel_) {
        panel_->clearClickHandler();
        panel_->hide();
    }
}

// After stop, preference changes are no longer seen, but present() still shows the animation while
// the setting reads enabled.
void ShortcutAnimationController::stop()
{
    hide();
    endObservation(preferenceObservation_);
}

void ShortcutAnimationController::handlePreferenceChange(const AppPreferenceChange& change)
{
    // Only a change that explicitly reports the setting as false hides the animation. A change
    // that reports nothing for it, or reports true, does nothing.
    if (change.shortcutAnimationEnabled() == std::optional(false)) {
        hide();
    }
}

} // namespace vexlin
