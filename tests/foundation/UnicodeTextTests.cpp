/*
 * Checks that the canonical Unicode helpers treat precomposed and decomposed spellings of the same
 * text as one string for equality, hashing and ordering, while staying case-sensitive. They also
 * order strings by the code points of their composed form.
 */
#include "foundation/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace vexlin;

TEST(UnicodeText, CanonicallyEquivalentTextsAreEqual)
{
    const QString precomposed = QString::fromUtf8("Caf\u00e9");
    const QString decomposed = QString::fromUtf8("Cafe\u0301");
    // Plain QString comparison must see the two spellings as different, so the assertions below
    // prove the helpers do more than compare raw strings.
    EXPECT_NE(precomposed, decomposed);
    EXPECT_TRUE(canonicallyEqual(precomposed, decomposed));
    EXPECT_EQ(canonicalHash(precomposed), canonicalHash(decomposed));
    EXPECT_FALSE(canonicallyEqual(QStringLiteral("cafe"), QStringLiteral("Cafe")));
}

TEST(UnicodeText, OrdersByScalarsOfTheComposedFormWithoutCaseFolding)
{
    // Comparing UTF-16 code units would put the emoji's leading surrogate (0xD83D) before 0xFF5E,
    // so this order only holds when whole scalars are compared.
    std::vector<QString> texts{
        QString::fromUtf8("\U0001F600"), // above the BMP: sorts after U+FF5E
        QString::fromUtf8("\uFF5E"),
        QStringLiteral("b"),
        QStringLiteral("B"),
        QString::fromUtf8("a\u0301"), // composes to U+00E1, after "b"
        QStringLiteral("a"),
    };
    std::stable_sort(texts.begin(), texts.end(), composedScalarLess);
    const std::vector<QString> expected{
        QStringLiteral("B"),
        QStringLiteral("a"),
        QStringLiteral("b"),
        QString::fromUtf8("a\u0301"),
        QString::fromUtf8("\uFF5E"),
        QString::fromUtf8("\U0001F600"),
    };
    EXPECT_EQ(texts, expected);
    // The precomposed and decomposed forms of U+00E1 compare as zero, a tie.
    EXPECT_EQ(compareComposedScalars(QString::fromUtf8("\u00e1"), QString::fromUtf8("a\u0301")), 0);
}
