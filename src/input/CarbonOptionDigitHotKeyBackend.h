#pragma once

// The digit hot keys' backend: the hot-key handler and one registration per
// digit, through the platform's hot-key center.

#include "platform/HotKeyCenter.h"
#include "shell/services/AppPreferences.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vexlin {

// "VXLN", the signature of every digit hot key.
inline constexpr uint32_t kOptionDigitHotKeySignature = 0x56584C4E;

struct OptionDigitHotKeyRegistrationRequest {
    int digit = 0;
    uint32_t keyCode = 0;
    platform::HotKeyIdentifier identifier;
    ActivationModifierPreference modifier = ActivationModifierPreference::option;
    uint32_t modifierFlags = 0;

    friend bool operator==(const OptionDigitHotKeyRegistrationRequest&, const OptionDigitHotKeyRegistrationRequest&)
        = default;
};

// The nine requests for a modifier, digit 1 to 9.
std::vector<OptionDigitHotKeyRegistrationRequest> optionDigitHotKeyRegistrationRequests(
    ActivationModifierPreference modifier);

// Something registered that can be taken back; taking it back twice is harmless.
class OptionDigitHotKeyRegistration {
public:
    virtual ~OptionDigitHotKeyRegistration() = default;
    virtual void invalidate() = 0;
};

using OptionDigitHotKeyRegistrationPtr = std::shared_ptr<OptionDigitHotKeyRegistration>;
using OptionDigitCallback = std::function<void(int digit)>;

// Both operations throw OptionDigitHotKeyError.
class OptionDigitHotKeyBackend {
public:
    virtual ~OptionDigitHotKeyBackend() = default;

    virtual OptionDigitHotKeyRegistrationPtr installHotKeyHandler(OptionDigitCallback callback) = 0;
    virtual OptionDigitHotKeyRegistrationPtr registerHotKey(const OptionDigitHotKeyRegistrationRequest& request) = 0;
};

// The installed hot-key handler; releasing it removes the handler.
class CarbonOptionDigitEventHandlerRegistration final
    : public OptionDigitHotKeyRegistration,
      public std::enable_shared_from_this<CarbonOptionDigitEventHandlerRegistration> {
public:
    CarbonOptionDigitEventHandlerRegistration(
        std::shared_ptr<platform::HotKeyCenter> center, uint32_t signature, OptionDigitCallback callback);
    ~CarbonOptionDigitEventHandlerRegistration() override;

    // What the handler does with a press: ours (signature and digit 1–9)
    // are handled and given to the callback, anything else is passed on.
    platform::HotKeyCenter::EventStatus handleEvent(std::optional<platform::HotKeyIdentifier> identifier);

    void invalidate() override;

    uint32_t signature() const { return signature_; }
    platform::HotKeyCenter::Reference reference = 0;

private:
    std::shared_ptr<platform::HotKeyCenter> center_;
    uint32_t signature_;
    OptionDigitCallback callback_;
};

// One registered hot key; releasing it unregisters it.
class CarbonOptionDigitHotKeyRegistration final : public OptionDigitHotKeyRegistration {
public:
    CarbonOptionDigitHotKeyRegistration(
        std::shared_ptr<platform::HotKeyCenter> center, platform::HotKeyCenter::Reference reference);
    ~CarbonOptionDigitHotKeyRegistration() override;

    void invalidate() override;

private:
    std::shared_ptr<platform::HotKeyCenter> center_;
    platform::HotKeyCenter::Reference reference_;
};

class CarbonOptionDigitHotKeyBackend final : public OptionDigitHotKeyBackend {
public:
    explicit CarbonOptionDigitHotKeyBackend(std::shared_ptr<platform::HotKeyCenter> center);

    OptionDigitHotKeyRegistrationPtr installHotKeyHandler(OptionDigitCallback callback) override;
    OptionDigitHotKeyRegistrationPtr registerHotKey(const OptionDigitHotKeyRegistrationRequest& request) override;

private:
    std::shared_ptr<platform::HotKeyCenter> center_;
};

} // namespace vexlin
