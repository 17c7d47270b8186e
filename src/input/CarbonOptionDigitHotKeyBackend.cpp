/*
 * Builds the digit hot-key requests from the HUD's digit table and registers each one with the
 * platform hot-key center. Each registered key's press and loss closures hold the handler weakly,
 * so a key reaches only the handler that was installed when it was registered.
 * installHotKeyHandler must come before registerHotKey. A key registered with no handler
 * installed, or after its handler was released or invalidated, passes every press on and ignores
 * losses.
 */
#include "input/CarbonOptionDigitHotKeyBackend.h"

#include "foundation/Callbacks.h"
#include "input/KeyboardEventTranslator.h"
#include "input/OptionDigitHotKeyHealth.h"

#include <map>

namespace vexlin {

namespace {

// Digit to key; the HUD's digit table read the other way round. The one
// place a number becomes a hot key's digit.
const std::map<HotKeyDigit, platform::KeyPosition>& digitKeyCodes()
{
    // Built once, on first use. Numbers outside 1 to 9 are dropped by HotKeyDigit::of. If two keys
    // carry the same digit, emplace keeps the first one seen. Because the map is ordered by digit,
    // the requests come out in ascending digit order.
    static const std::map<HotKeyDigit, platform::KeyPosition> table = [] {
        std::map<HotKeyDigit, platform::KeyPosition> byDigit;
        for (const auto& [key, number] : hudDigitKeyCodes()) {
            if (const std::optional<HotKeyDigit> digit = HotKeyDigit::of(number)) {
                byDigit.emplace(*digit, key);
            }
        }
        return byDigit;
    }();
    return table;
}

} // namespace

std::vector<OptionDigitHotKeyRegistrationRequest> optionDigitHotKeyRegistrationRequests(
    ActivationModifierPreference modifier)
{
    // Any preference other than control registers with Option.
    const platform::ModifierSet modifiers
        = modifier == ActivationModifierPreference::control ? platform::Modifier::control : platform::Modifier::option;
    std::vector<OptionDigitHotKeyRegistrationRequest> requests;
    for (const auto& [digit, key] : digitKeyCodes()) {
        // The identifier pairs the shared signature with the digit, so handleEvent can tell its
        // own presses apart and hand the digit on unchanged.
        requests.push_back({digit, key, {kOptionDigitHotKeySignature, digit}, modifier, modifiers});
    }
    return requests;
}

CarbonOptionDigitEventHandlerRegistration::CarbonOptionDigitEventHandlerRegistration(
    uint32_t signature, OptionDigitCallback callback, OptionDigitLossCallback lost)
    : signature_(signature)
    , callback_(std::move(callback))
    , lost_(std::move(lost))
{
}

CarbonOptionDigitEventHandlerRegistration::~CarbonOptionDigitEventHandlerRegistration()
{
    // Dropping the handler clears its callbacks, so a press arriving later through a
    // still-registered key is passed on.
    invalidate();
}

platform::HotKeyCenter::EventStatus CarbonOptionDigitEventHandlerRegistration::handleEvent(
    const HotKeyIdentifier& identifier)
{
    // A press is taken only while the handler is installed and only under its own signature.
    // Anything else goes back to the center as not handled.
    if (!installed_ || identifier.signature != signature_) {
        return platform::HotKeyCenter::EventStatus::notHandled;
    }
    invokeCopy(callback_, identifier.id);
    return platform::HotKeyCenter::EventStatus::handled;
}

void CarbonOptionDigitEventHandlerRegistration::handleLoss(const OptionDigitHotKeyError& error)
{
    if (installed_) {
        invokeCopy(lost_, error);
    }
}

void CarbonOptionDigitEventHandlerRegistration::invalidate()
{
    // After this, handleEvent answers notHandled and handleLoss does nothing. Clearing the
    // callbacks also releases whatever they captured, and a second call changes nothing.
    installed_ = false;
    callback_ = nullptr;
    lost_ = nullptr;
}

CarbonOptionDigitHotKeyRegistration::CarbonOptionDigitHotKeyRegistration(ObservationTokenPtr registration)
    : registration_(std::move(registration))
{
}

CarbonOptionDigitHotKeyRegistration::~CarbonOptionDigitHotKeyRegistration()
{
    invalidate();
}

void CarbonOptionDigitHotKeyRegistration::invalidate()
{
    // Called by both the destructor and explicit invalidation.
    endObservation(registration_);
}

CarbonOptionDigitHotKeyBackend::CarbonOptionDigitHotKeyBackend(std::shared_ptr<platform::HotKeyCenter> center)
    : center_(std::move(center))
{
}

OptionDigitHotKeyRegistrationPtr CarbonOptionDigitHotKeyBackend::installHotKeyHandler(
    OptionDigitCallback callback, OptionDigitLossCallback lost)
{
    auto registration = std::make_shared<CarbonOptionDigitEventHandlerRegistration>(
        kOptionDigitHotKeySignature, std::move(callback), std::move(lost));
    // Only the latest handler is remembered. Keys registered earlier keep the handler they
    // captured, not this one.
    handler_ = registration;
    return registration;
}

OptionDigitHotKeyRegistrationPtr CarbonOptionDigitHotKeyBackend::registerHotKey(
    const OptionDigitHotKeyRegistrationRequest& request)
{
    // The press reaches the handler weakly: a press after it is gone is
    // passed on.
    platform::HotKeyCenter::Registration registration = center_->registerHotKey(
        request.keyCode, request.modifierFlags,
        [handler = handler_, identifier = request.identifier] {
            // The handler is locked per press. If it has been released, the press is left to other
            // programs.
            const auto target = handler.lock();
            return target ? target->handleEvent(identifier) : platform::HotKeyCenter::EventStatus::notHandled;
        },
        [handler = handler_, modifier = request.modifier, digit = request.digit](platform::HotKeyRefusal why) {
            if (const auto target = handler.lock()) {
                // A later loss is reported with the same error that a refused registration throws.
                target->handleLoss(OptionDigitHotKeyError::registerFailed(modifier, digit.value(), why));
            }
        });
    // The center answers with either a refusal or an observation token. A refusal becomes an
    // OptionDigitHotKeyError naming the modifier and digit, for example Option and 3.
    if (const auto* refusal = std::get_if<platform::HotKeyRefusal>(&registration)) {
        throw OptionDigitHotKeyError::registerFailed(request.modifier, request.digit.value(), *refusal);
    }
    return std::make_shared<CarbonOptionDigitHotKeyRegistration>(
        std::get<ObservationTokenPtr>(std::move(registration)));
}

} // namespace vexlin
