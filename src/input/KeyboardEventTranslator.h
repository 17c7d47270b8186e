#pragma once

// Turns a key position into the key the HUD means: letters follow the
// current keyboard layout, digits the physical digit row, and a layout that
// types no Latin letter falls back to the US-ANSI letter positions.

#include "input/HUDKey.h"
#include "platform/KeyPosition.h"

#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

namespace vexlin {

namespace platform {
class KeyboardLayout;
}

using KeyCodeLetterTable = std::unordered_map<platform::KeyPosition, QChar>;
using KeyCodeDigitTable = std::unordered_map<platform::KeyPosition, int>;

// The digit-row positions, key to digit 1–9 (no zero key, no keypad). Built
// once.
const KeyCodeDigitTable& hudDigitKeyCodes();
// The 26 US-ANSI letter positions, key to letter. Built once.
const KeyCodeLetterTable& makeUSANSILetterTable();

// The HUD letter a text stands for: upper-cased, exactly one character
// between "A" and "Z"; otherwise nothing.
std::optional<QChar> normalizedHUDLetter(const QString& text);

class HUDKeyTranslating {
public:
    virtual ~HUDKeyTranslating() = default;
    virtual HUDKey translate(platform::KeyPosition key) = 0;
};

class KeyboardCharacterTranslating {
public:
    virtual ~KeyboardCharacterTranslating() = default;
    // The one character the key types without modifiers in the current
    // layout, as text; nothing otherwise (dead keys included).
    virtual std::optional<QString> character(platform::KeyPosition key) = 0;
};

// Reads the current layout through the platform on every call.
class CurrentInputSourceCharacterTranslator final : public KeyboardCharacterTranslating {
public:
    explicit CurrentInputSourceCharacterTranslator(std::shared_ptr<platform::KeyboardLayout> layout);

    std::optional<QString> character(platform::KeyPosition key) override;

private:
    std::shared_ptr<platform::KeyboardLayout> layout_;
};

class KeyboardEventTranslator final : public HUDKeyTranslating {
public:
    KeyboardEventTranslator(
        std::shared_ptr<KeyboardCharacterTranslating> characterTranslator, const KeyCodeLetterTable& usANSILetters);

    // Escape, then the layout's letter, then the digit row, then the
    // US-ANSI letter position, else other.
    HUDKey translate(platform::KeyPosition key) override;

private:
    std::shared_ptr<KeyboardCharacterTranslating> characterTranslator_;
    KeyCodeLetterTable usANSILetters_;
};

} // namespace vexlin
