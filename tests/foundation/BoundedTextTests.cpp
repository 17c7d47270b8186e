#include "foundation/BoundedText.h"

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

// Texts from files are shown, logged and stored bounded: a short text as it
// is; a long word, then a long text, as its beginning and end around an
// ellipsis, never parting a character made of two UTF-16 units.
TEST(BoundedText, KeepsShortTextsAndElidesLongOnesInTheMiddle)
{
    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* name;
        QString text;
        qsizetype maximum;
        qsizetype maximumWord;
        QString bounded;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Mail: not found"), 20, 20, QStringLiteral("Mail: not found")},
        {"exactly at the limit", QStringLiteral("abcdefghij"), 10, 10, QStringLiteral("abcdefghij")},
        {"one long text", QStringLiteral("abcdefghijkl"), 9, 20, QStringLiteral("abcd\u2026ijkl")},
        {"a long word among short ones", QStringLiteral("Open com.example.averylongname now"), 100, 9,
            QStringLiteral("Open com.\u2026name now")},
        {"every long word", QStringLiteral("aaaaaaaaaa bbbbbbbbbb"), 100, 5, QStringLiteral("aa\u2026aa bb\u2026bb")},
        {"long words, then the text", QStringLiteral("aaaaaaaaaa bb cc dd ee bbbbbbbbbb"), 11, 5,
            QStringLiteral("aa\u2026aa\u2026bb\u2026bb")},
        {"a pair at the head's cut", QStringLiteral("abcd") + emoji + QStringLiteral("efghijklmnop"), 11, 20,
            QStringLiteral("abcd\u2026lmnop")},
        {"a pair at the tail's cut", QStringLiteral("abcdefghijkl") + emoji + QStringLiteral("mnop"), 12, 20,
            QStringLiteral("abcdef\u2026mnop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bounded = boundedText(c.text, c.maximum, c.maximumWord);
        EXPECT_EQ(bounded, c.bounded);
        EXPECT_LE(bounded.size(), c.maximum);
        EXPECT_TRUE(QStringView(bounded).isValidUtf16());
    }
}

// A key is stored as it is unless it is long: then it keeps its beginning
// (keys found by their beginning still are) and a digest of the whole, so
// that two long keys stay apart and the same key is always the same.
TEST(BoundedText, KeysKeepTheirBeginningAndStayApart)
{
    const QString shortKey
        = QStringLiteral("configurationFailure.reported.switch.configuration.com.example.mail.not-found");
    EXPECT_EQ(boundedKey(shortKey), shortKey);

    const QString prefix = QStringLiteral("configurationFailure.reported.switch.configuration.");
    const QString longA = prefix + QString(100000, QLatin1Char('a')) + QStringLiteral(".not-found");
    const QString longB = prefix + QString(100000, QLatin1Char('a')) + QStringLiteral(".ambiguous");
    EXPECT_EQ(boundedKey(longA).size(), kMaximumStoredKeyLength);
    EXPECT_TRUE(boundedKey(longA).startsWith(prefix + QStringLiteral("aaa")));
    EXPECT_NE(boundedKey(longA), boundedKey(longB));
    EXPECT_EQ(boundedKey(longA), boundedKey(QString(longA)));
}

} // namespace
