/*
 * Tests how KeyboardEventTranslator turns a physical key into a HUD key. Letters follow the text
 * the current layout types, while digits 1 to 9 follow the physical digit row. When a key's text
 * is not exactly one A–Z letter, the translator falls back to the key's letter in the US ANSI
 * table. TableKeyboardLayout serves a fixed text per key and counts lookups, and translatorFor
 * wraps it in the translator used in production. A separate table pins down which texts
 * normalizedHUDLetter accepts as a letter.
 */
#include "input/KeyboardEventTranslator.h"

#include "platform/KeyboardLayout.h"

#include "InputTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace vexlin;
using platform::KeyPosition;

namespace {

// A keyboard layout given as the text each key types.
class TableKeyboardLayout final : public platform::KeyboardLayout {
public:
    // Keys missing from the map type no text at all, which is different from a key mapped to an
    // empty string.
    explicit TableKeyboardLayout(std::map<KeyPosition, QString> texts)
        : texts_(std::move(texts))
    {
    }
    // Counts every query so a test can show that nothing is cached. An unmapped key returns
    // nullopt, while a key mapped to an empty QString returns that empty text.
    std::optional<QString> text(KeyPosition key) override
    {
        ++calls;
        const auto found = texts_.find(key);
        return found == texts_.end() ? std::nullopt : std::optional(found->second);
    }
    // Layout changes are never announced, so any effect of a layout change has to come from fresh
    // lookups.
    ObservationTokenPtr observeChanges(std::function<void()>) override { return ObservationToken::make({}); }
    int calls = 0;

private:
    std::map<KeyPosition, QString> texts_;
};

// Pairs the layout-driven character translator with the US ANSI letter table that acts as the
// fallback.
KeyboardEventTranslator translatorFor(std::shared_ptr<platform::KeyboardLayout> layout)
{
    return KeyboardEventTranslator(
        std::make_shared<CurrentInputSourceCharacterTranslator>(std::move(layout)), makeUSANSILetterTable());
}

} // namespace

TEST(KeyboardEventTranslator, LettersFollowTheLayoutDigitsThePhysicalRow)
{
    // What a few layouts type on the keys the rows below press.
    const std::map<KeyPosition, QString> azerty{{KeyPosition::q, QStringLiteral("a")},
        {KeyPosition::a, QStringLiteral("q")}, {KeyPosition::digit1, QStringLiteral("&")},
        {KeyPosition::digit0, QStringLiteral("à")}, {KeyPosition::escape, QStringLiteral("\x1b")},
        {KeyPosition::semicolon, QStringLiteral("m")}};
    const std::map<KeyPosition, QString> russian{
        {KeyPosition::a, QStringLiteral("ф")}, {KeyPosition::s, QStringLiteral("ы")}};
    // The a key is a dead key with empty text, and the e key types e plus a combining accent,
    // which is two code units.
    const std::map<KeyPosition, QString> withDeadKeys{
        {KeyPosition::a, QString()}, {KeyPosition::e, QStringLiteral("e\u0301")}};
    // ß upper-cases to two letters, and the f key types two characters; neither text is a single
    // letter.
    const std::map<KeyPosition, QString> ligatures{
        {KeyPosition::s, QStringLiteral("ß")}, {KeyPosition::f, QStringLiteral("ff")}};

    struct Case {
        const char* name;
        std::map<KeyPosition, QString> layout;
        KeyPosition keyCode;
        HUDKey expected;
    };
    // As a trace, the AZERTY q key types "a", which normalises to A. The zero key types "à", which
    // is not A–Z, and zero is not a HUD digit, so it becomes other. The Russian a key types "ф",
    // which is rejected, so the US table gives A.
    const Case cases[] = {
        {"escape whatever the layout", azerty, KeyPosition::escape, HUDKey::escape()},
        {"AZERTY: the key typing a is A", azerty, KeyPosition::q, HUDKey::letter(u'A')},
        {"AZERTY: the key typing q is Q", azerty, KeyPosition::a, HUDKey::letter(u'Q')},
        {"AZERTY: the digit row is digits", azerty, KeyPosition::digit1, HUDKey::number(1)},
        {"AZERTY: zero key typing an accented letter", azerty, KeyPosition::digit0, HUDKey::other()},
        {"AZERTY: a punctuation key whose layout types a letter", azerty, KeyPosition::semicolon, HUDKey::letter(u'M')},
        {"Russian falls back to US positions", russian, KeyPosition::a, HUDKey::letter(u'A')},
        {"dead key falls back to US positions", withDeadKeys, KeyPosition::a, HUDKey::letter(u'A')},
        {"decomposed accented letter falls back", withDeadKeys, KeyPosition::e, HUDKey::letter(u'E')},
        {"sharp s upper-cases to two letters", ligatures, KeyPosition::s, HUDKey::letter(u'S')},
        {"two characters fall back", ligatures, KeyPosition::f, HUDKey::letter(u'F')},
        {"no layout: every digit", {}, KeyPosition::digit9, HUDKey::number(9)},
        {"no layout: digit 5 and 6 are swapped positions", {}, KeyPosition::digit5, HUDKey::number(5)},
        {"no layout: zero is not a HUD digit", {}, KeyPosition::digit0, HUDKey::other()},
        {"no layout: Z", {}, KeyPosition::z, HUDKey::letter(u'Z')},
        {"a key in no table", {}, KeyPosition::tab, HUDKey::other()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row builds a new translator and layout, so lookups and state never leak from one
        // row into the next.
        auto translator = translatorFor(std::make_shared<TableKeyboardLayout>(row.layout));
        EXPECT_EQ(translator.translate(row.keyCode), row.expected);
    }
}

// Two translations of the same key cause two layout queries. A layout switch therefore takes
// effect on the next key, even though observeChanges never reports changes here.
TEST(KeyboardEventTranslator, AsksTheLayoutAfreshOnEveryKey)
{
    auto layout
        = std::make_shared<TableKeyboardLayout>(std::map<KeyPosition, QString>{{KeyPosition::a, QStringLiteral("a")}});
    auto translator = translatorFor(layout);
    translator.translate(KeyPosition::a);
    translator.translate(KeyPosition::a);
    EXPECT_EQ(layout->calls, 2);
}

// Only a single character in A–Z of either case is accepted, returned upper-cased. é is rejected
// because its capital sorts above Z, and ß, digits, two letters, empty text and Cyrillic are
// rejected too.
TEST(NormalizedHUDLetter, AcceptsExactlyOneLetterAToZ)
{
    struct Case {
        const char* name;
        QString text;
        std::optional<QChar> expected;
    };
    const Case cases[] = {
        {"lower case", QStringLiteral("s"), u'S'},
        {"upper case", QStringLiteral("Z"), u'Z'},
        {"sharp s", QStringLiteral("ß"), std::nullopt},
        {"accented capital orders above Z", QStringLiteral("é"), std::nullopt},
        {"digit", QStringLiteral("1"), std::nullopt},
        {"two letters", QStringLiteral("ab"), std::nullopt},
        {"empty", QString(), std::nullopt},
        {"Cyrillic", QStringLiteral("ф"), std::nullopt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(normalizedHUDLetter(row.text), row.expected);
    }
}
