#include "input/KeyboardEventTranslator.h"

#include "platform/KeyboardLayout.h"

#include "InputTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace vexlin;

namespace {

// A keyboard layout given as the text each key types.
class TableKeyboardLayout final : public platform::KeyboardLayout {
public:
    explicit TableKeyboardLayout(std::map<uint16_t, QString> texts)
        : texts_(std::move(texts))
    {
    }
    std::optional<QString> text(uint16_t keyCode) override
    {
        ++calls;
        const auto found = texts_.find(keyCode);
        return found == texts_.end() ? std::nullopt : std::optional(found->second);
    }
    ObservationTokenPtr observeChanges(std::function<void()>) override { return ObservationToken::make({}); }
    int calls = 0;

private:
    std::map<uint16_t, QString> texts_;
};

KeyboardEventTranslator translatorFor(std::shared_ptr<platform::KeyboardLayout> layout)
{
    return KeyboardEventTranslator(
        std::make_shared<CurrentInputSourceCharacterTranslator>(std::move(layout)), makeUSANSILetterTable());
}

} // namespace

TEST(KeyboardEventTranslator, LettersFollowTheLayoutDigitsThePhysicalRow)
{
    // What a few layouts type on the keys the rows below press.
    const std::map<uint16_t, QString> azerty{{12, QStringLiteral("a")}, {0, QStringLiteral("q")},
        {18, QStringLiteral("&")}, {29, QStringLiteral("à")}, {53, QStringLiteral("\x1b")}};
    const std::map<uint16_t, QString> russian{{0, QStringLiteral("ф")}, {1, QStringLiteral("ы")}};
    const std::map<uint16_t, QString> withDeadKeys{{0, QString()}, {14, QStringLiteral("e\u0301")}};
    const std::map<uint16_t, QString> ligatures{{1, QStringLiteral("ß")}, {3, QStringLiteral("ff")}};
    const std::map<uint16_t, QString> keypadLetter{{83, QStringLiteral("k")}};

    struct Case {
        const char* name;
        std::map<uint16_t, QString> layout;
        uint16_t keyCode;
        HUDKey expected;
    };
    const Case cases[] = {
        {"escape whatever the layout", azerty, 53, HUDKey::escape()},
        {"AZERTY: the key typing a is A", azerty, 12, HUDKey::letter(u'A')},
        {"AZERTY: the key typing q is Q", azerty, 0, HUDKey::letter(u'Q')},
        {"AZERTY: the digit row is digits", azerty, 18, HUDKey::number(1)},
        {"AZERTY: zero key typing an accented letter", azerty, 29, HUDKey::other()},
        {"Russian falls back to US positions", russian, 0, HUDKey::letter(u'A')},
        {"dead key falls back to US positions", withDeadKeys, 0, HUDKey::letter(u'A')},
        {"decomposed accented letter falls back", withDeadKeys, 14, HUDKey::letter(u'E')},
        {"sharp s upper-cases to two letters", ligatures, 1, HUDKey::letter(u'S')},
        {"two characters fall back", ligatures, 3, HUDKey::letter(u'F')},
        {"no layout: every digit", {}, 25, HUDKey::number(9)},
        {"no layout: digit 5 and 6 are swapped positions", {}, 23, HUDKey::number(5)},
        {"no layout: zero is not a HUD digit", {}, 29, HUDKey::other()},
        {"no layout: keypad 1 is not a digit", {}, 83, HUDKey::other()},
        {"a keypad key whose layout types a letter", keypadLetter, 83, HUDKey::letter(u'K')},
        {"no layout: Z", {}, 6, HUDKey::letter(u'Z')},
        {"unknown key", {}, 200, HUDKey::other()},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto translator = translatorFor(std::make_shared<TableKeyboardLayout>(row.layout));
        EXPECT_EQ(translator.translate(row.keyCode), row.expected);
    }
}

TEST(KeyboardEventTranslator, AsksTheLayoutAfreshOnEveryKey)
{
    auto layout = std::make_shared<TableKeyboardLayout>(std::map<uint16_t, QString>{{0, QStringLiteral("a")}});
    auto translator = translatorFor(layout);
    translator.translate(0);
    translator.translate(0);
    EXPECT_EQ(layout->calls, 2);
}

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
