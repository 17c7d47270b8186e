/*
 * Maps physical key positions to HUD keys, preferring the current layout's text for letters and
 * falling back to fixed digit-row and US-ANSI tables. Both tables are function-local statics built
 * on first use. The translator keeps its own copy of the letter table and consults the character
 * translator, which reads the platform layout on each call, before either table.
 */
#include "input/KeyboardEventTranslator.h"

#include "platform/KeyboardLayout.h"

#include <QTextBoundaryFinder>

namespace vexlin {

using platform::KeyPosition;

const KeyCodeDigitTable& hudDigitKeyCodes()
{
    static const KeyCodeDigitTable table{{KeyPosition::digit1, 1}, {KeyPosition::digit2, 2}, {KeyPosition::digit3, 3},
        {KeyPosition::digit4, 4}, {KeyPosition::digit5, 5}, {KeyPosition::digit6, 6}, {KeyPosition::digit7, 7},
        {KeyPosition::digit8, 8}, {KeyPosition::digit9, 9}};
    return table;
}

const KeyCodeLetterTable& makeUSANSILetterTable()
{
    static const KeyCodeLetterTable table{{KeyPosition::a, u'A'}, {KeyPosition::b, u'B'}, {KeyPosition::c, u'C'},
        {KeyPosition::d, u'D'}, {KeyPosition::e, u'E'}, {KeyPosition::f, u'F'}, {KeyPosition::g, u'G'},
        {KeyPosition::h, u'H'}, {KeyPosition::i, u'I'}, {KeyPosition::j, u'J'}, {KeyPosition::k, u'K'},
        {KeyPosition::l, u'L'}, {KeyPosition::m, u'M'}, {KeyPosition::n, u'N'}, {KeyPosition::o, u'O'},
        {KeyPosition::p, u'P'}, {KeyPosition::q, u'Q'}, {KeyPosition::r, u'R'}, {KeyPosition::s, u'S'},
        {KeyPosition::t, u'T'}, {KeyPosition::u, u'U'}, {KeyPosition::v, u'V'}, {KeyPosition::w, u'W'},
        {KeyPosition::x, u'X'}, {KeyPosition::y, u'Y'}, {KeyPosition::z, u'Z'}};
    return table;
}

// Upper-cases first so lowercase layout output matches; "é" becomes "É", a single character
// outside A–Z, and is rejected.
std::optional<QChar> normalizedHUDLetter(const QString& text)
{
    const QString upper = text.toUpper();
    if (upper.size() != 1) {
        return std::nullopt;
    }
    const QChar letter = upper.front();
    // Compares UTF-16 code units, so only ASCII A–Z pass.
    if (letter < u'A' || letter > u'Z') {
        return std::nullopt;
    }
    return letter;
}

namespace {

// The first grapheme boundary must be the end of the text. So "e" plus a combining accent (two
// code units, one grapheme) counts as one character, while "ab" does not.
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

std::optional<QString> CurrentInputSourceCharacterTranslator::character(KeyPosition key)
{
    std::optional<QString> text = layout_->text(key);
    // No text, empty text and multi-grapheme text all yield nothing.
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

// The layout letter is tried before the digit row, so a layout that types a Latin letter on a
// digit-row key yields that letter. The US-ANSI table is used only when the layout gives no A–Z
// letter for the key. For example, the A position on a layout typing a non-Latin letter falls back
// to A.
HUDKey KeyboardEventTranslator::translate(KeyPosition key)
{
    if (key == KeyPosition::escape) {
        return HUDKey::escape();
    }
    if (const std::optional<QString> text = characterTranslator_->character(key)) {
        if (const std::optional<QChar> letter = normalizedHUDLetter(*text)) {
            return HUDKey::letter(*letter);
        }
    }
    const KeyCodeDigitTable& digits = hudDigitKeyCodes();
    if (const auto digit = digits.find(key); digit != digits.end()) {
        return HUDKey::number(digit->second);
    }
    if (const auto letter = usANSILetters_.find(key); letter != usANSILetters_.end()) {
        // Table values are already A–Z, so normalizing passes them through unchanged.
        if (const std::optional<QChar> normalized = normalizedHUDLetter(QString(letter->second))) {
            return HUDKey::letter(*normalized);
        }
    }
    return HUDKey::other();
}

} // namespace vexlin
