#pragma once

// The digit hot keys' backend: the hot-key handler and one registration per
// digit, through the platform's hot-key center.

#include "platform/HotKeyCenter.h"
#include "preferences/AppPreferences.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vexlin {

// A digit hot key's digit, 1 to 9. Made only from a number in that range,
// where the requests are built: it travels from the key's press to the
// registrar as it is, and nobody checks it again.
class HotKeyDigit {
public:
    static constexpr std::optional<HotKeyDigit> of(int value)
    {
        return value >= 1 && value <= 9 ? std::optional(HotKeyDigit(value)) : std::nullopt;
    }

    constexpr int value() const { return value_; }

    friend auto operator<=>(const HotKeyDigit&, const HotKeyDigit&) = default;

private:
    explicit constexpr HotKeyDigit(int value)
        : value_(value)
    {
    }

    int value_;
};

// "VXLN", the signature of every digit hot key.
inline constexpr uint32_t kOptionDigitHotKeySignature = 0x56584C4E;

// What a digit hot key's press is told to the handler under: the signature
// of the digit hot keys and the digit.
struct HotKeyIdentifier {
    uint32_t signature;
    HotKeyDigit id;

    friend bool operator==(const HotKeyIdentifier&, const HotKeyIdentifier&) = default;
};

struct OptionDigitHotKeyRegistrationRequest {
    HotKeyDigit digit;
    platform::KeyPosition keyCode;
    HotKeyIdentifier identifier;
    ActivationModifierPreference modifier;
    platform::ModifierSet modifierFlags;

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
using OptionDigitCallback = std::function<void(HotKeyDigit digit)>;
class OptionDigitHotKeyError;
// A registered hot key the desktop took away (another program holds it
// since the keymap changed), told with the refusal as a registration error.
using OptionDigitLossCallback = std::function<void(const OptionDigitHotKeyError& error)>;

// Both operations throw OptionDigitHotKeyError.
class OptionDigitHotKeyBackend {
public:
    virtual ~OptionDigitHotKeyBackend() = default;

    // The handler of the presses, and of the losses, of the hot keys
    // registered while it is installed.
    virtual OptionDigitHotKeyRegistrationPtr installHotKeyHandler(
        OptionDigitCallback callback, OptionDigitLossCallback lost)
        = 0;
    virtual OptionDigitHotKeyRegistrationPtr registerHotKey(const OptionDigitHotKeyRegistrationRequest& request) = 0;
};

// The installed hot-key handler, which the presses of the hot keys
// registered while it is installed go to; invalidating it removes it.
class CarbonOptionDigitEventHandlerRegistration final : public OptionDigitHotKeyRegistration {
public:
    CarbonOptionDigitEventHandlerRegistration(
        uint32_t signature, OptionDigitCallback callback, OptionDigitLossCallback lost = {});
    ~CarbonOptionDigitEventHandlerRegistration() override;

    // What the handler does with a press: ours (by the signature) are
    // handled and their digit given to the callback, anything else is passed
    // on, and so is every press once the handler is removed.
    platform::HotKeyCenter::EventStatus handleEvent(const HotKeyIdentifier& identifier);
    // A hot key of the handler's was taken away; nothing once it is removed.
    void handleLoss(const OptionDigitHotKeyError& error);

    void invalidate() override;

    uint32_t signature() const { return signature_; }

private:
    uint32_t signature_;
    OptionDigitCallback callback_;
    OptionDigitLossCallback lost_;
    bool installed_ = true;
};

// One registered hot key; releasing it unregisters it.
class CarbonOptionDigitHotKeyRegistration final : public OptionDigitHotKeyRegistration {
public:
    explicit CarbonOptionDigitHotKeyRegistration(ObservationTokenPtr registration);
    ~CarbonOptionDigitHotKeyRegistration() override;

    void invalidate() override;

private:
    ObservationTokenPtr registration_;
};

class CarbonOptionDigitHotKeyBackend final : public OptionDigitHotKeyBackend {
public:
    explicit CarbonOptionDigitHotKeyBackend(std::shared_ptr<platform::HotKeyCenter> center);

    // Never fails: the handler is Vexlin's own, the center only hands it
    // the presses of the hot keys.
    OptionDigitHotKeyRegistrationPtr installHotKeyHandler(
        OptionDigitCallback callback, OptionDigitLossCallback lost) override;
    OptionDigitHotKeyRegistrationPtr registerHotKey(const OptionDigitHotKeyRegistrationRequest& request) override;

private:
    std::shared_ptr<platform::HotKeyCenter> center_;
    // The handler installed last; each hot key reaches it weakly.
    std::weak_ptr<CarbonOptionDigitEventHandlerRegistration> handler_;
};

} // namespace vexlin
