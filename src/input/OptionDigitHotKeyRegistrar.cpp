#include "input/OptionDigitHotKeyRegistrar.h"

#include "foundation/Callbacks.h"
#include "foundation/ErrorDescription.h"
#include "foundation/MainQueue.h"
#include "foundation/MainThread.h"
#include "input/ShortcutAnimationPresenting.h"
#include "preferences/ConfigurationFailureReporting.h"
#include "switching/AppHiding.h"
#include "switching/AppSwitching.h"

namespace vexlin {

std::shared_ptr<OptionDigitHotKeyRegistrar> OptionDigitHotKeyRegistrar::create(Collaborators collaborators)
{
    return std::shared_ptr<OptionDigitHotKeyRegistrar>(new OptionDigitHotKeyRegistrar(std::move(collaborators)));
}

OptionDigitHotKeyRegistrar::OptionDigitHotKeyRegistrar(Collaborators collaborators)
    : collaborators_(std::move(collaborators))
{
}

OptionDigitHotKeyRegistrar::~OptionDigitHotKeyRegistrar()
{
    unregisterAll();
}

void OptionDigitHotKeyRegistrar::registerHotKeys(ActivationModifierPreference modifier)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    unregisterAll();
    activeModifier_ = modifier;
    try {
        std::weak_ptr<OptionDigitHotKeyRegistrar> weakSelf = weak_from_this();
        handlerRegistration_ = collaborators_.backend->installHotKeyHandler(
            [weakSelf](HotKeyDigit digit) {
                if (const auto self = weakSelf.lock()) {
                    self->handlePress(digit);
                }
            },
            [weakSelf](const OptionDigitHotKeyError& error) {
                if (const auto self = weakSelf.lock()) {
                    self->handleRegistrationLost(error);
                }
            });
        for (const OptionDigitHotKeyRegistrationRequest& request : optionDigitHotKeyRegistrationRequests(modifier)) {
            hotKeyRegistrations_.push_back(collaborators_.backend->registerHotKey(request));
        }
    } catch (...) {
        unregisterAll();
        throw;
    }
}

void OptionDigitHotKeyRegistrar::unregisterAll()
{
    // Taken out first: invalidating may reach back into the registrar.
    std::vector<OptionDigitHotKeyRegistrationPtr> hotKeys;
    hotKeys.swap(hotKeyRegistrations_);
    for (auto hotKey = hotKeys.rbegin(); hotKey != hotKeys.rend(); ++hotKey) {
        (*hotKey)->invalidate();
    }
    if (OptionDigitHotKeyRegistrationPtr handler = std::exchange(handlerRegistration_, nullptr)) {
        handler->invalidate();
    }
}

void OptionDigitHotKeyRegistrar::handleRegistrationLost(const OptionDigitHotKeyError& error)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // All or none: the other eight go too.
    unregisterAll();
    invokeCopy(onRegistrationLost_, error);
}

ConfigurationFailure OptionDigitHotKeyRegistrar::dockPositionFailure(int digit, const NumberMappingProblem& problem)
{
    QString reason;
    QString explanation;
    switch (problem.kind()) {
    case NumberMappingProblem::Kind::invalidDockEntry:
        reason = QStringLiteral("invalid-entry");
        explanation = problem.text();
        break;
    case NumberMappingProblem::Kind::preferencesUnavailable:
        reason = QStringLiteral("preferences-unavailable");
        explanation = problem.text();
        break;
    case NumberMappingProblem::Kind::dockFileMissing:
        // About the file, not the digit: one panel, whichever digit was
        // pressed first.
        return ConfigurationFailure{
            QStringLiteral("switch.configuration.dock.file-missing"),
            //: Title of the panel shown when Alt with a digit is pressed before the Dock file, the list of
            //: applications pinned to the digits, has been written. Dock is not translated.
            //% "No Dock File Yet"
            qtTrId("diagnostic.hotkeys.dock-file-missing"),
            problem.text(),
        };
    case NumberMappingProblem::Kind::emptyDockPosition:
        reason = QStringLiteral("empty-position");
        //: %1 is a Dock position, 1–9. The Dock is the list of pinned applications in Vexlin's Dock file (com.apple.dock.plist); Dock is not translated.
        //% "Dock position %1 does not contain a pinned application."
        explanation = qtTrId("diagnostic.hotkeys.empty-dock-position").arg(digit);
        break;
    }
    //: The Dock is the list of pinned applications in Vexlin's Dock file (com.apple.dock.plist); Dock is not translated.
    //% "Digit Shortcuts Follow the Dock"
    QString title = qtTrId("diagnostic.hotkeys.dock-read-only");
    //: %1 is a complete localized explanation. persistent-apps is the name of the array in the Dock file
    //: com.apple.dock.plist; neither is translated, nor are Dock and Vexlin.
    //% "%1 Digit shortcuts follow the order of the persistent-apps array in the Dock file (com.apple.dock.plist, in the folder of Vexlin's settings) and cannot be edited in Vexlin."
    QString message = qtTrId("diagnostic.hotkeys.dock-read-only.message").arg(explanation);
    return ConfigurationFailure{
        QStringLiteral("switch.configuration.dock.%1.%2").arg(QString::number(digit), reason),
        std::move(title),
        std::move(message),
    };
}

void OptionDigitHotKeyRegistrar::afterAnswer(std::function<void()> work)
{
    // The press is answered when its handler returns; what the report shows
    // (a panel to build) follows.
    if (collaborators_.queue) {
        collaborators_.queue->post(std::move(work));
    } else {
        work();
    }
}

void OptionDigitHotKeyRegistrar::reportAfterAnswer(ConfigurationFailure failure)
{
    afterAnswer(
        [reporter = collaborators_.configurationReporter, failure = std::move(failure)] { reporter->report(failure); });
}

void OptionDigitHotKeyRegistrar::handlePress(HotKeyDigit digit)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (collaborators_.visibleHUD && collaborators_.visibleHUD->routeThroughVisibleHUD(HUDKey::number(digit.value()))) {
        return;
    }
    const KeyboardMappingSnapshot snapshot = collaborators_.mappings->snapshot();
    const auto entry = snapshot.numberEntries.find(digit.value());
    if (entry == snapshot.numberEntries.end()) {
        reportAfterAnswer(dockPositionFailure(digit.value(), NumberMappingProblem::emptyDockPosition()));
        return;
    }
    if (const NumberMappingProblem* problem = entry->second.problem()) {
        reportAfterAnswer(dockPositionFailure(digit.value(), *problem));
        return;
    }
    const AppMapping& mapping = *entry->second.mapping();
    if (std::optional<AppSwitchConfigurationFailure> failure = switchConfigurationFailure(mapping)) {
        afterAnswer([handler = collaborators_.failureHandler, mapping,
                        error = std::make_exception_ptr(AppSwitchingError::configuration(std::move(*failure)))] {
            handler->handle(error, mapping);
        });
        return;
    }
    if (shortcutHidesFrontmostApplication(mapping, collaborators_.preferences->shortcutHidesFrontmostApplication(),
            [&frontmost = *collaborators_.frontmostApplications] { return frontmost.frontmostBundleIdentifier(); })) {
        collaborators_.appHider->hideIfFrontmost(mapping);
        return;
    }
    // The animation follows the switch's request: its window work never
    // holds the switch up.
    collaborators_.switchCommands->submitThen(
        mapping, [animation = collaborators_.shortcutAnimation, mapping, modifier = activeModifier_, digit] {
            animation->present(mapping, modifier, HUDKey::number(digit.value()));
        });
}

} // namespace vexlin
