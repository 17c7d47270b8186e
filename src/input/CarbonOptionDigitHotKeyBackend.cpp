#include "input/CarbonOptionDigitHotKeyBackend.h"

#include "foundation/Callbacks.h"
#include "input/KeyboardEventTranslator.h"
#include "input/OptionDigitHotKeyHealth.h"

#include <map>

namespace vexlin {

namespace {

// Digit to key code; the HUD's digit table read the other way round.
const std::map<int, uint32_t>& digitKeyCodes()
{
    static const std::map<int, uint32_t> table = [] {
        std::map<int, uint32_t> byDigit;
        for (const auto& [keyCode, digit] : hudDigitKeyCodes()) {
            byDigit.emplace(digit, keyCode);
        }
        return byDigit;
    }();
    return table;
}

} // namespace

std::vector<OptionDigitHotKeyRegistrationRequest> optionDigitHotKeyRegistrationRequests(
    ActivationModifierPreference modifier)
{
    const uint32_t flags = modifier == ActivationModifierPreference::control ? platform::hotkeys::kControlKeyMask
                                                                             : platform::hotkeys::kOptionKeyMask;
    std::vector<OptionDigitHotKeyRegistrationRequest> requests;
    for (const auto& [digit, keyCode] : digitKeyCodes()) {
        requests.push_back(
            {digit, keyCode, {kOptionDigitHotKeySignature, static_cast<uint32_t>(digit)}, modifier, flags});
    }
    return requests;
}

CarbonOptionDigitEventHandlerRegistration::CarbonOptionDigitEventHandlerRegistration(
    std::shared_ptr<platform::HotKeyCenter> center, uint32_t signature, OptionDigitCallback callback)
    : center_(std::move(center))
    , signature_(signature)
    , callback_(std::move(callback))
{
}

CarbonOptionDigitEventHandlerRegistration::~CarbonOptionDigitEventHandlerRegistration()
{
    invalidate();
}

platform::HotKeyCenter::EventStatus CarbonOptionDigitEventHandlerRegistration::handleEvent(
    std::optional<platform::HotKeyIdentifier> identifier)
{
    if (!identifier || identifier->signature != signature_ || identifier->id < 1 || identifier->id > 9) {
        return platform::HotKeyCenter::EventStatus::notHandled;
    }
    invokeCopy(callback_, static_cast<int>(identifier->id));
    return platform::HotKeyCenter::EventStatus::handled;
}

void CarbonOptionDigitEventHandlerRegistration::invalidate()
{
    if (reference != 0) {
        const platform::HotKeyCenter::Reference installed = reference;
        reference = 0;
        center_->removeHandler(installed);
    }
}

CarbonOptionDigitHotKeyRegistration::CarbonOptionDigitHotKeyRegistration(
    std::shared_ptr<platform::HotKeyCenter> center, platform::HotKeyCenter::Reference reference)
    : center_(std::move(center))
    , reference_(reference)
{
}

CarbonOptionDigitHotKeyRegistration::~CarbonOptionDigitHotKeyRegistration()
{
    invalidate();
}

void CarbonOptionDigitHotKeyRegistration::invalidate()
{
    if (reference_ != 0) {
        const platform::HotKeyCenter::Reference registered = reference_;
        reference_ = 0;
        center_->unregisterHotKey(registered);
    }
}

CarbonOptionDigitHotKeyBackend::CarbonOptionDigitHotKeyBackend(std::shared_ptr<platform::HotKeyCenter> center)
    : center_(std::move(center))
{
}

OptionDigitHotKeyRegistrationPtr CarbonOptionDigitHotKeyBackend::installHotKeyHandler(OptionDigitCallback callback)
{
    auto registration = std::make_shared<CarbonOptionDigitEventHandlerRegistration>(
        center_, kOptionDigitHotKeySignature, std::move(callback));
    // The handler reaches the registration weakly: a press after it is gone
    // is passed on.
    std::weak_ptr<CarbonOptionDigitEventHandlerRegistration> weakRegistration = registration;
    const platform::HotKeyCenter::Result result
        = center_->installHandler([weakRegistration](std::optional<platform::HotKeyIdentifier> identifier) {
              const auto target = weakRegistration.lock();
              return target ? target->handleEvent(identifier) : platform::HotKeyCenter::EventStatus::notHandled;
          });
    if (result.status != 0) {
        throw OptionDigitHotKeyError::installHandler(result.status);
    }
    if (result.reference == 0) {
        throw OptionDigitHotKeyError::installHandler(platform::hotkeys::kMissingReferenceStatus);
    }
    registration->reference = result.reference;
    return registration;
}

OptionDigitHotKeyRegistrationPtr CarbonOptionDigitHotKeyBackend::registerHotKey(
    const OptionDigitHotKeyRegistrationRequest& request)
{
    const platform::HotKeyCenter::Result result
        = center_->registerHotKey(request.keyCode, request.modifierFlags, request.identifier);
    if (result.status != 0) {
        throw OptionDigitHotKeyError::registerFailed(request.modifier, request.digit, result.status);
    }
    if (result.reference == 0) {
        throw OptionDigitHotKeyError::registerFailed(
            request.modifier, request.digit, platform::hotkeys::kMissingReferenceStatus);
    }
    return std::make_shared<CarbonOptionDigitHotKeyRegistration>(center_, result.reference);
}

} // namespace vexlin
