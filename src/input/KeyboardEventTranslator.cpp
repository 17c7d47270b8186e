#include "input/KeyboardEventTranslator.h"

#include "platform/KeyboardLayout.h"

#include <QTextBoundaryFinder>

namespace vexlin {

const KeyCodeDigitTable& hudDigitKeyCodes()
{
    static const KeyCodeDigitTable table{
        {18, 1}, {19, 2}, {20, 3}, {21, 4}, {23, 5}, {22, 6}, {26, 7}, {28, 8}, {25, 9}};
    return table;
}

const KeyCodeLetterTable& makeUSANSILetterTable()
{
    static const KeyCodeLetterTable table{{0, u'A'}, {11, u'B'}, {8, u'C'}, {2, u'D'}, {14, u'E'}, {3, u'F'}, {5, u'G'},
        {4, u'H'}, {34, u'I'}, {38, u'J'}, {40, u'K'}, {37, u'L'}, {46, u'M'}, {45, u'N'}, {31, u'O'}, {35, u'P'},
        {12, u'Q'}, {15, u'R'}, {1, u'S'}, {17, u'T'}, {32, u'U'}, {9, u'V'}, {13, u'W'}, {7, u'X'}, {16, u'Y'},
        {6, u'Z'}};
    return table;
}

std::optional<QChar> normalizedHUDLetter(const QString& text)
{
    const QString upper = text.toUpper();
    if (upper.size() != 1) {
        return std::nullopt;
    }
    const QChar letter = upper.front();
    if (letter < u'A' || letter > u'Z') {
        return std::nullopt;
    }
    return letter;
}

namespace {

bool isOneCharacter(const QString& text)
{
    if (text.isEmpty()) {
        return false;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    return graphemes.toNextBoundary() == text.size();
}

} // namespace

CurrentInputSourceCharacterTranslator::CurrentInputSourceCharacterTranslator(
    std::shared_ptr<platform::KeyboardLayout> layout)
    : layout_(std::move(layout))
{
}

std::optional<QString> CurrentInputSourceCharacterTranslator::character(uint16_t keyCode)
{
    std::optional<QString> text = layout_->text(keyCode);
    if (!text || !isOneCharacter(*text)) {
        return std::nullopt;
    }
    return text;
}

KeyboardEventTranslator::KeyboardEventTranslator(
    std::shared_ptr<KeyboardCharacterTranslating> characterTranslator, const KeyCodeLetterTable& usANSILetters)
    : characterTranslator_(std::move(characterTranslator))
    , usANSILetters_(usANSILetters)
{
}

HUDKey KeyboardEventTranslator::translate(uint16_t keyCode)
{
    if (keyCode == keycodes::kEscape) {
        return HUDKey::escape();
    }
    if (const std::optional<QString> text = characterTranslator_->character(keyCode)) {
        if (const std::optional<QChar> letter = normalizedHUDLetter(*text)) {
            return HUDKey::letter(*letter);
        }
    }
    const KeyCodeDigitTable& digits = hudDigitKeyCodes();
    if (const auto digit = digits.find(keyCode); digit != digits.end()) {
        return HUDKey::number(digit->second);
    }
    if (const auto letter = usANSILetters_.find(keyCode); letter != usANSILetters_.end()) {
        if (const std::optional<QChar> normalized = normalizedHUDLetter(QString(letter->second))) {
            return HUDKey::letter(*normalized);
        }
    }
    return HUDKey::other();
}

} // namespace vexlin
