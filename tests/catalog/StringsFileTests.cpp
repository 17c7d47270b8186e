/*
 * Tests StringsFile::parse against the text strings-file syntax in UTF-8 and UTF-16, against
 * binary and XML property lists, and against malformed input that must yield no table. It also
 * tests how preferredBundleLocalization chooses a localization folder. Two helpers build inputs
 * and expectations: utf16 encodes text behind a byte order mark, and strings builds the expected
 * dictionary. Each accepted case compares the whole parsed table, not a single key.
 */
#include "catalog/BundleLocalization.h"
#include "catalog/StringsFile.h"

#include <gtest/gtest.h>

using namespace vexlin;

namespace {

// Writes the byte order mark for the chosen order, then each UTF-16 code unit with its high or low
// byte first; for U+00FC the little-endian bytes are FC then 00. Iterating QChar yields code
// units, so a character outside the basic plane is written as two units.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low);
        bytes.append(bigEndian ? low : high);
    }
    return bytes;
}

// insert_or_assign keeps the last value for a repeated key, the same rule the parser applies to
// duplicates.
PropertyListValue::Dictionary strings(std::initializer_list<std::pair<const char*, QString>> entries)
{
    PropertyListValue::Dictionary dictionary;
    for (const auto& [key, value] : entries) {
        dictionary.insert_or_assign(QString::fromUtf8(key), PropertyListValue(value));
    }
    return dictionary;
}

} // namespace

TEST(StringsFile, ReadsTheTextAndPropertyListForms)
{
    // The sample mixes a block comment, a line comment, missing spaces around the equals sign and
    // escaped quotes, so every encoding below tests the same syntax.
    const QString sample = QStringLiteral("/* Localized versions of Info.plist keys */\n"
                                          "\"CFBundleName\" = \"Grüße\";\n"
                                          "// A line comment\n"
                                          "\"CFBundleDisplayName\"=\"Mail \\\"Pro\\\"\";\n");
    const auto expectedSample
        = strings({{"CFBundleName", QStringLiteral("Grüße")}, {"CFBundleDisplayName", QStringLiteral("Mail \"Pro\"")}});

    struct Case {
        const char* name;
        QByteArray bytes;
        PropertyListValue::Dictionary expected;
    };
    // The escapes case expects a backslash, a newline, a tab, a four-digit hex \U escape, the
    // octal escape 101 giving 'A' (64 + 0 + 1 = 65) and an escaped apostrophe. Unquoted words
    // serve as key and value, a lone quoted key maps to itself, and an outer brace pair is
    // allowed. The UTF-16 XML case rewrites the encoding declaration, so the declared encoding
    // matches the bytes.
    const Case cases[] = {
        {"UTF-8", sample.toUtf8(), expectedSample},
        {"UTF-8 with byte order mark", QByteArray("\xEF\xBB\xBF") + sample.toUtf8(), expectedSample},
        {"UTF-16 little endian", utf16(sample, false), expectedSample},
        {"UTF-16 big endian", utf16(sample, true), expectedSample},
        {"empty", QByteArray(), {}},
        {"comments only", QByteArray("/* nothing */ // here\n"), {}},
        {"escapes", QByteArray(R"("k" = "a\\b\n\t\U00e9\101\'";)"),
            strings({{"k", QStringLiteral("a\\b\n\t\u00e9A'")}})},
        {"surrogate pair through escapes", QByteArray(R"("k" = "\UD83D\UDE00";)"),
            strings({{"k", QString::fromUtf8("\xF0\x9F\x98\x80")}})},
        {"unquoted words, braces and a bare key", QByteArray("{ CFBundleName = Mail.app; \"Alone\"; }"),
            strings({{"CFBundleName", QStringLiteral("Mail.app")}, {"Alone", QStringLiteral("Alone")}})},
        {"a later duplicate wins", QByteArray("\"k\" = \"one\"; \"k\" = \"two\";"),
            strings({{"k", QStringLiteral("two")}})},
        {"binary property list", PropertyList::toBinary(PropertyListValue(expectedSample)), expectedSample},
        {"XML property list", PropertyList::toXml(PropertyListValue(expectedSample)), expectedSample},
        {"XML property list in UTF-16",
            utf16(QString::fromUtf8(PropertyList::toXml(PropertyListValue(expectedSample)))
                      .replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16")),
                false),
            expectedSample},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // parse returns an empty optional on failure, so has_value tells a refused input from an
        // empty table, as the empty and comments-only cases show.
        const auto table = StringsFile::parse(c.bytes);
        ASSERT_TRUE(table.has_value());
        EXPECT_EQ(*table, c.expected);
    }
}

TEST(StringsFile, RefusesMalformedInput)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each input fails at a different point: an unclosed string, comment or brace, a missing
    // token, trailing text, a bad escape, undecodable bytes, a property list whose root is not a
    // dictionary, or a binary list cut to 20 bytes. The random-bytes case passes an explicit
    // length so the leading zero byte does not end the array.
    const Case cases[] = {
        {"string left open", QByteArray("\"k\" = \"value;")},
        {"missing semicolon", QByteArray("\"k\" = \"value\"")},
        {"missing equals sign", QByteArray("\"k\" \"value\";")},
        {"missing value", QByteArray("\"k\" = ;")},
        {"comment left open", QByteArray("\"k\" = \"v\"; /* no end")},
        {"escape at the end", QByteArray("\"k\" = \"v\\")},
        {"escape without digits", QByteArray(R"("k" = "\Uzz";)")},
        {"lone surrogate", QByteArray(R"("k" = "\UD800";)")},
        {"brace left open", QByteArray("{ \"k\" = \"v\";")},
        {"text after the closing brace", QByteArray("{ \"k\" = \"v\"; } \"x\" = \"y\";")},
        {"stray punctuation", QByteArray("= \"v\";")},
        {"invalid UTF-8", QByteArray("\"k\" = \"\xC3\x28\";")},
        {"UTF-16 of odd length", QByteArray("\xFF\xFE\x22\x00\x6B")},
        {"binary property list holding an array",
            PropertyList::toBinary(PropertyListValue(PropertyListValue::Array{PropertyListValue("x")}))},
        {"truncated binary property list", PropertyList::toBinary(PropertyListValue(strings({{"k", "v"}}))).left(20)},
        {"random bytes", QByteArray("\x00\x01\x02\xFF\xFE\x80garbage", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole parse must fail; no partial table is returned for input that goes wrong
        // partway through.
        EXPECT_FALSE(StringsFile::parse(c.bytes).has_value());
    }
}

TEST(BundleLocalization, ChoosesTheFirstPreferredLanguageTheBundleOffers)
{
    struct Case {
        const char* name;
        QStringList localizations;
        QStringList preferred;
        QString developmentRegion;
        std::optional<QString> expected;
    };
    // Preferred languages are tried in order, and an exact regional folder beats the bare
    // language. A Chinese region implies a script (HK and TW Traditional, SG Simplified), and a
    // folder of that script is chosen. Any folder for the same language beats the next preferred
    // language. Old-style names match in any case, and the retired code iw answers he. When
    // nothing preferred is offered, the development region is used if offered, then en, then Base;
    // otherwise the result is nullopt.
    const Case cases[] = {
        {"first preferred language offered", {"en", "de", "fr"}, {"de-DE", "en"}, "en", QStringLiteral("de")},
        {"later preferred language offered", {"en", "de", "fr"}, {"it-IT", "fr-FR"}, "en", QStringLiteral("fr")},
        {"exact regional tag", {"en", "en_GB", "de"}, {"en-GB"}, "en", QStringLiteral("en_GB")},
        {"regional tag falls back to the language", {"en", "en_GB"}, {"en-AU"}, "en", QStringLiteral("en")},
        {"script folder for a scripted tag", {"en", "zh-Hans", "zh-Hant"}, {"zh-Hant-TW"}, "en",
            QStringLiteral("zh-Hant")},
        {"Taiwan user gets the Traditional regional folder", {"en", "zh_CN", "zh_TW"}, {"zh-Hant-TW"}, "en",
            QStringLiteral("zh_TW")},
        {"Hong Kong user gets Traditional, not the first Chinese folder", {"en", "zh_CN", "zh_TW"}, {"zh-HK"}, "en",
            QStringLiteral("zh_TW")},
        {"Hong Kong user prefers the plain script folder", {"zh_CN", "zh_TW", "zh-Hant"}, {"zh-HK"}, "en",
            QStringLiteral("zh-Hant")},
        {"Traditional script tag", {"zh_CN", "zh_HK"}, {"zh-Hant"}, "en", QStringLiteral("zh_HK")},
        {"Singapore user gets Simplified", {"zh_TW", "zh_CN"}, {"zh-SG"}, "en", QStringLiteral("zh_CN")},
        {"Simplified script tag", {"zh_TW", "zh_CN", "zh-Hant"}, {"zh-Hans"}, "en", QStringLiteral("zh_CN")},
        {"same region within the script", {"zh_CN", "zh_SG"}, {"zh-Hans-SG"}, "en", QStringLiteral("zh_SG")},
        {"same language in another script before the next language", {"zh_CN", "en"}, {"zh-Hant-TW", "en"}, "en",
            QStringLiteral("zh_CN")},
        {"regional folder for a plain language", {"de-DE", "en"}, {"de"}, "en", QStringLiteral("de-DE")},
        {"old-style names", {"English", "German"}, {"de-AT"}, "English", QStringLiteral("German")},
        {"old-style names beyond the common few", {"English", "Greek", "Korean", "Swedish"}, {"ko-KR"}, "English",
            QStringLiteral("Korean")},
        {"old-style name in any case", {"english", "SWEDISH"}, {"sv-SE"}, "English", QStringLiteral("SWEDISH")},
        {"retired language code", {"en", "iw"}, {"he-IL"}, "en", QStringLiteral("iw")},
        {"development region when nothing preferred is offered", {"en", "de"}, {"ja-JP"}, "de", QStringLiteral("de")},
        {"English without a development region", {"en", "fr"}, {"ja-JP"}, "", QStringLiteral("en")},
        {"Base as the last resort", {"Base", "fr"}, {"ja-JP"}, "", QStringLiteral("Base")},
        {"nothing usable", {"fr", "it"}, {"ja-JP"}, "de", std::nullopt},
        {"no localizations", {}, {"en"}, "en", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Preferred tags use hyphens while folders use underscores or hyphens, and matching
        // accepts either, as en-GB choosing en_GB and de choosing de-DE show.
        EXPECT_EQ(preferredBundleLocalization(c.localizations, c.preferred, c.developmentRegion), c.expected);
    }
}
