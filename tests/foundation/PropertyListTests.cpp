/*
 * Tests the PropertyList codec: parse, which reads XML or binary bytes into a PropertyListValue
 * tree, the writers toXml, toBinary and encode, unstorableReason, and readFile with a size cap.
 * Round-trip tests write a value in each format, parse it back and compare both the value and its
 * kind. Rejection tests feed malformed and hostile bytes, much of it built with BinaryPlistBuilder
 * and the HostileInputs helpers, and expect no value and an error naming the reason. Integers are
 * checked for sign and signedness at the 64-bit edges, reals bit for bit, dates against the range
 * and precision each format keeps.
 */
#include "foundation/PropertyList.h"
#include "platform/linux/files/PosixFileSystem.h"

#include "support/HostileInputs.h"
#include "support/PropertyListPrinter.h"
#include "support/TemporaryDirectory.h"

#include <QFile>
#include <QTimeZone>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <limits>

using vexlin::PropertyListValue;
namespace PropertyList = vexlin::PropertyList;

namespace {

// Builds a root dictionary holding each kind the codec stores: Booleans, integers up to near the
// signed 64-bit limit, reals including a whole one, text with markup characters, non-Latin text
// and control characters (in a key too), bytes, a UTC date, an array holding a dictionary, and an
// empty dictionary.
PropertyListValue sampleValue()
{
    PropertyListValue::Dictionary tile;
    tile.emplace(QStringLiteral("bundle-identifier"), QStringLiteral("com.example.Mail"));
    tile.emplace(QStringLiteral("is-running-only"), false);
    PropertyListValue::Dictionary root;
    root.emplace(QStringLiteral("flag"), true);
    root.emplace(QStringLiteral("count"), int64_t{42});
    root.emplace(QStringLiteral("negative"), int64_t{-7});
    // 9e18 still fits a signed 64-bit integer, whose limit is about 9.22e18.
    root.emplace(QStringLiteral("large"), int64_t{9'000'000'000'000'000'000LL});
    root.emplace(QStringLiteral("ratio"), 0.25);
    root.emplace(QStringLiteral("whole real"), 80.0);
    root.emplace(QStringLiteral("name"), QStringLiteral("Äpfel & <Birnen> 日本"));
    // Control characters in both key and value must come back unchanged from each format.
    root.emplace(QStringLiteral("controls\r\x1b"), QStringLiteral("line\r\nbreak\tbell\a"));
    root.emplace(QStringLiteral("bytes"), QByteArray::fromHex("0001ff64617461"));
    root.emplace(QStringLiteral("when"),
        QDateTime(QDate(2026, 12, 14), QTime(14, 36, 30), QTimeZone::utc())); // XML dates keep whole seconds
    root.emplace(QStringLiteral("apps"),
        PropertyListValue::Array{PropertyListValue(std::move(tile)), PropertyListValue(QStringLiteral("x"))});
    root.emplace(QStringLiteral("empty"), PropertyListValue::Dictionary{});
    return PropertyListValue(std::move(root));
}

} // namespace

TEST(PropertyList, EveryKindRoundTripsThroughXmlAndBinary)
{
    const PropertyListValue value = sampleValue();
    // Each format in turn; the trace shows the first 8 bytes, enough to tell an XML declaration
    // from the binary header.
    for (const QByteArray& bytes : {PropertyList::toXml(value), PropertyList::toBinary(value)}) {
        SCOPED_TRACE(bytes.left(8).toStdString());
        const auto parsed = PropertyList::parse(bytes);
        ASSERT_TRUE(parsed.value) << parsed.error.toStdString();
        EXPECT_EQ(*parsed.value, value);
        // Kinds stay apart: the whole real is not an integer, the Boolean not a number.
        EXPECT_NE(parsed.value->member(QStringLiteral("whole real"))->asReal(), nullptr);
        EXPECT_NE(parsed.value->member(QStringLiteral("flag"))->asBoolean(), nullptr);
    }
}

TEST(PropertyList, RefusesWhatIsNotAPropertyList)
{
    // Each input is named for the trace; none may parse, and each must give a non-empty error.
    const std::pair<const char*, QByteArray> inputs[] = {
        {"nothing", QByteArray()},
        {"plain text", QByteArray("just some text")},
        {"a PNG", QByteArray("\x89PNG\r\n\x1a\n\x00\x00", 10)},
        {"binary magic and garbage", QByteArray("bplist00garbage-that-is-not-a-binary-list")},
        {"unfinished XML", QByteArray("<plist><dict><key>a</key>")},
        {"XML without its end",
            QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key><integer>1</integer></dict>")},
        {"text beside values", QByteArray("<plist><array>text<true/></array></plist>")},
    };
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        const auto parsed = PropertyList::parse(input);
        EXPECT_FALSE(parsed.value);
        EXPECT_FALSE(parsed.error.isEmpty());
    }
}

TEST(PropertyList, RefusesHostileBinaryListsBeforeLibplistSeesThem)
{
    using vexlin::testing::BinaryPlistBuilder;
    // Makes a binary list of a single object made by add, with that object as the root.
    const auto single = [](auto add) {
        BinaryPlistBuilder builder;
        return builder.finish(add(builder));
    };
    // Overwrites one byte of the 32-byte trailer at the end of a binary list, position counted
    // from the trailer's start, to spoil that one field.
    const auto withTrailer = [](QByteArray bytes, int position, char value) {
        bytes[bytes.size() - 32 + position] = value;
        return bytes;
    };
    // A well-formed list, an array holding true, that the trailer cases below spoil.
    const QByteArray valid = single([](BinaryPlistBuilder& b) { return b.array({b.boolean(true)}); });

    // The outer array refers to the object created next, and that one refers back to the first, so
    // each holds the other.
    BinaryPlistBuilder cycle(1, 1);
    const int outer = cycle.array({1});
    cycle.array({0});
    BinaryPlistBuilder selfKeyed(1, 1);
    // A dictionary, object 0, using itself as both its key and its value.
    selfKeyed.dictionary({0}, {0});
    BinaryPlistBuilder numberKey(1, 1);
    // The key refers to object 1, the integer made next, and the value to object 2, the Boolean.
    const int numberKeyRoot = numberKey.dictionary({1}, {2});
    numberKey.integer(1);
    numberKey.boolean(true);
    BinaryPlistBuilder missing(1, 1);
    // Refers to object 7 though the array is the only object.
    const int missingRoot = missing.array({7});

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    // reason is a fragment the error must contain; the empty one for the self-keyed dictionary
    // asks only that parsing fail, since any error contains it.
    const std::vector<Case> cases = {
        {"a UTF-16 key holding NUL", vexlin::testing::nulUtf16KeyPlist(), "NUL"},
        {"ASCII text holding NUL", single([](BinaryPlistBuilder& b) { return b.ascii(QByteArray("a\0b", 3)); }), "NUL"},
        {"ASCII text with high bytes", single([](BinaryPlistBuilder& b) { return b.ascii("caf\xe9"); }), "ASCII"},
        {"a lone high surrogate", single([](BinaryPlistBuilder& b) {
             // A high surrogate with no low surrogate after it.
             return b.utf16(std::vector<char16_t>{u'a', 0xd800, u'b'});
         }),
            "UTF-16"},
        {"a lone low surrogate", single([](BinaryPlistBuilder& b) { return b.utf16(std::vector<char16_t>{0xdc00}); }),
            "UTF-16"},
        {"nesting of 110,000 levels", vexlin::testing::deeplyNestedBinaryPlist(110000), "deeply"},
        {"nesting of 130 levels", vexlin::testing::deeplyNestedBinaryPlist(130), "deeply"},
        {"2^40 values from 40 shared arrays", vexlin::testing::sharedExpansionPlist(40), "too many values"},
        {"an array holding itself", cycle.finish(outer), "itself"},
        {"a dictionary keyed by itself", selfKeyed.finish(0), ""},
        {"a number as key", numberKey.finish(numberKeyRoot), "key"},
        {"a reference past the objects", missing.finish(missingRoot), "missing"},
        {"a date in 2070", vexlin::testing::date2070BinaryPlist(), "date"},
        {"a date in 1900", single([](BinaryPlistBuilder& b) { return b.date(-3187296000.0); }), "date"},
        {"a date in the second before 2001", single([](BinaryPlistBuilder& b) { return b.date(-0.5); }), "date"},
        {"a date that is not a number", single([](BinaryPlistBuilder& b) { return b.date(std::nan("")); }), "date"},
        {"an integer of 128 bits",
            single([](BinaryPlistBuilder& b) { return b.raw(QByteArray("\x14\x01", 2) + QByteArray(15, '\0')); }),
            "beyond 64 bits"},
        {"a negative integer of 128 bits",
            single([](BinaryPlistBuilder& b) { return b.raw(QByteArray("\x14", 1) + QByteArray(16, '\xff')); }),
            "beyond 64 bits"},
        {"an integer of 3 bytes", single([](BinaryPlistBuilder& b) { return b.raw(QByteArray("\x15\x00\x00\x01")); }),
            "integer"},
        {"null", single([](BinaryPlistBuilder& b) { return b.raw(QByteArray(1, '\0')); }), "unsupported"},
        {"a set", single([](BinaryPlistBuilder& b) { return b.raw(QByteArray("\xc0", 1)); }), "unsupported"},
        {"a UID", single([](BinaryPlistBuilder& b) { return b.raw(QByteArray("\x80\x01", 2)); }), "unsupported"},
        {"data longer than the file",
            single([](BinaryPlistBuilder& b) { return b.raw(QByteArray("\x4f\x13\x7f\xff\xff\xff\xff\xff\xff\xff")); }),
            "beyond"},
        {"a length that is not an integer",
            single([](BinaryPlistBuilder& b) { return b.raw(QByteArray("\x5f\x23\x00")); }), "beyond"},
        {"references of 9 bytes", withTrailer(valid, 7, 9), "trailer"},
        {"offsets of no bytes", withTrailer(valid, 6, 0), "trailer"},
        {"a root past the objects", withTrailer(valid, 23, 5), "offset table"},
        {"an offset table inside the header", withTrailer(valid, 31, 2), "offset table"},
        {"only the header", QByteArray("bplist00"), "short"},
    };
    // Every case must fail with its reason in the error text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = PropertyList::parse(c.bytes);
        EXPECT_FALSE(parsed.value);
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.reason))) << parsed.error.toStdString();
    }
}

// Binary lists as other writers make them: objects shared by two references, integers in 16 bytes,
// and dates with fractions of a second, also before the reference date.
TEST(PropertyList, ReadsBinaryListsTheWayOtherWritersMakeThem)
{
    using vexlin::testing::BinaryPlistBuilder;
    // Writers share equal objects: one key string and one value serve two tiles.
    BinaryPlistBuilder builder(1, 1);
    // The key is ASCII text and the value UTF-16 text holding a character outside the Basic
    // Multilingual Plane, so a surrogate pair.
    const int label = builder.ascii("file-label");
    const int mail = builder.utf16(QStringLiteral("Mail \U0001F4EC"));
    const int first = builder.dictionary({label}, {mail});
    // Both dictionaries refer to the very same key and value objects; each must still read as its
    // own equal tile.
    const int second = builder.dictionary({label}, {mail});
    // Some writers use 16 bytes for any value above 2^32; an unsigned one
    // from 2^63 on is written so.
    const int large
        = builder.raw(QByteArray("\x14", 1) + QByteArray(8, '\0') + QByteArray::fromHex("7fffffffffffffff"));
    // Per the expected array below, large reads as the signed INT64_MAX and largest as the
    // unsigned UINT64_MAX.
    const int largest = builder.raw(QByteArray("\x14", 1) + QByteArray(8, '\0') + QByteArray(8, '\xff'));
    // The same bits in 8 bytes are -1.
    const int minusOne = builder.raw(QByteArray("\x13", 1) + QByteArray(8, '\xff'));
    // Binary dates are seconds from 2001-01-01 UTC as a double: 0.001 is one millisecond after it
    // and -1.5 is 1.5 seconds before, matching reference.addMSecs(1) and addMSecs(-1500) below.
    const int when = builder.date(0.001);
    const int before = builder.date(-1.5);
    // minusOne and largest each appear twice, so shared numbers are read as well as shared
    // dictionaries.
    const int root = builder.array({first, minusOne, second, large, largest, minusOne, when, before, largest});
    const auto parsed = PropertyList::parse(builder.finish(root));
    ASSERT_TRUE(parsed.value) << parsed.error.toStdString();

    const PropertyListValue::Dictionary tile{{QStringLiteral("file-label"), QStringLiteral("Mail \U0001F4EC")}};
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const PropertyListValue expected(
        PropertyListValue::Array{tile, -1, tile, int64_t{INT64_MAX}, PropertyListValue::unsignedInteger(UINT64_MAX), -1,
            reference.addMSecs(1), reference.addMSecs(-1500), PropertyListValue::unsignedInteger(UINT64_MAX)});
    EXPECT_EQ(*parsed.value, expected);
    // Written back as binary, the tree parses equal again, the unsigned value keeping its kind.
    EXPECT_EQ(*PropertyList::parse(PropertyList::toBinary(expected)).value, expected) << "written back as it was";

    // Nesting up to the limit is read.
    EXPECT_TRUE(PropertyList::parse(vexlin::testing::deeplyNestedBinaryPlist(PropertyList::kMaximumDepth + 1)).value);
    // And 2^16 values made from 15 shared arrays are within bounds; a list
    // of a few hundred bytes that repeats them further is not.
    EXPECT_TRUE(PropertyList::parse(vexlin::testing::sharedExpansionPlist(15)).value);
    // One more level of sharing passes the bound, and parsing fails.
    EXPECT_FALSE(PropertyList::parse(vexlin::testing::sharedExpansionPlist(16)).value);
}

TEST(PropertyList, ReadsXmlSpelledAnyWellFormedWay)
{
    const PropertyListValue::Dictionary expected{
        {QStringLiteral("name"), QStringLiteral("a < b & \"c\" \u00e9")},
        {QStringLiteral("flags"), PropertyListValue::Array{true, false}},
        {QStringLiteral("empty"), PropertyListValue::Array{}},
    };
    // The same value spelled three ways: plain; with declaration, doctype, comments holding
    // markup, a comment and CDATA inside the string, attributes, self-closing tags and a numeric
    // reference; and with named and decimal references and white space inside tags.
    const std::pair<const char*, QByteArray> spellings[] = {
        {"plain",
            "<plist><dict><key>name</key><string>a &lt; b &amp; \"c\" \xc3\xa9</string>"
            "<key>flags</key><array><true/><false/></array><key>empty</key><array></array></dict></plist>"},
        {"declaration, doctype, comments and attributes",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<!-- <array><array> -->\n<plist version=\"1.0\"><dict id=\"x\">\n"
            "  <key>name</key><string>a <!-- > --><![CDATA[< b & \"c\" ]]>&#xe9;</string>\n"
            "  <key>flags</key><array><true /><false/></array>\n  <key>empty</key><array/>\n</dict></plist>\n"},
        {"references and single quotes",
            "<plist><dict><key>name</key><string>a &lt; b &amp; &quot;c&quot; &#233;</string>"
            "<key>flags</key><array><true/><false/></array><key>empty</key><array ></array\t></dict></plist>"},
    };
    for (const auto& [name, bytes] : spellings) {
        SCOPED_TRACE(name);
        const auto parsed = PropertyList::parse(bytes);
        ASSERT_TRUE(parsed.value) << parsed.error.toStdString();
        // Every spelling must give exactly the expected dictionary.
        EXPECT_EQ(*parsed.value, PropertyListValue(expected));
    }
}

// Numbers are read as written and written back the same, in both formats;
// unsigned integers up to 2^64 - 1 are valid ones, kept apart from the
// signed ones they share bits with.
TEST(PropertyList, ReadsXmlNumbersAsWritten)
{
    // Each text is placed inside a plist element and must give exactly the expected value, kind
    // included.
    const std::pair<const char*, PropertyListValue> cases[] = {
        {"<integer>9223372036854775807</integer>", int64_t{INT64_MAX}},
        {"<integer>-9223372036854775808</integer>", int64_t{INT64_MIN}},
        // Decimal, whatever the leading zeros (libplist alone would read octal).
        {"<integer>010</integer>", 10},
        {"<integer>0x7fffffffffffffff</integer>", int64_t{INT64_MAX}},
        {"<integer>-0x10</integer>", -16},
        {"<integer> +5\n</integer>", 5},
        {"<integer>-0</integer>", 0},
        {"<integer><!-- a comment --> 42 </integer>", 42},
        {"<integer>9223372036854775808</integer>", PropertyListValue::unsignedInteger(uint64_t{1} << 63)},
        {"<integer>18446744073709551615</integer>", PropertyListValue::unsignedInteger(UINT64_MAX)},
        {"<integer>0xffffffffffffffff</integer>", PropertyListValue::unsignedInteger(UINT64_MAX)},
        {"<integer>-1</integer>", -1},
        // Each integer keeps its own sign among others of the same bits.
        {"<array><integer>-1</integer><integer>18446744073709551615</integer><integer>-9223372036854775808</integer>"
         "<string>&lt;integer&gt;-1</string><integer>9223372036854775808</integer><integer>-1</integer></array>",
            PropertyListValue::Array{-1, PropertyListValue::unsignedInteger(UINT64_MAX), int64_t{INT64_MIN},
                QStringLiteral("<integer>-1"), PropertyListValue::unsignedInteger(uint64_t{1} << 63), -1}},
        {"<real>1.5</real>", 1.5},
        {"<real> -2e-3 </real>", -2e-3},
        {"<real>1.7976931348623157e308</real>", 1.7976931348623157e308},
        {"<real>+infinity</real>", std::numeric_limits<double>::infinity()},
        {"<real>-infinity</real>", -std::numeric_limits<double>::infinity()},
        {"<real>0</real>", 0.0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        // Wraps the bare value so it is the list's single top value.
        const auto parsed = PropertyList::parse(QByteArray("<plist>") + text + "</plist>");
        ASSERT_TRUE(parsed.value) << parsed.error.toStdString();
        EXPECT_EQ(*parsed.value, expected);
        // And written back as the same number.
        EXPECT_EQ(*PropertyList::parse(PropertyList::toXml(*parsed.value)).value, expected);
        EXPECT_EQ(*PropertyList::parse(PropertyList::toBinary(*parsed.value)).value, expected);
    }
    // unsignedInteger stores a value that fits a signed integer as a signed one, so these compare
    // equal.
    EXPECT_EQ(PropertyListValue::unsignedInteger(5), PropertyListValue(5)) << "a signed one when it fits";
    // UINT64_MAX has the bits of -1 but stays unsigned, so asInteger gives no value.
    EXPECT_EQ(PropertyListValue::unsignedInteger(UINT64_MAX).asInteger(), nullptr) << "never read as -1";
}

TEST(PropertyList, RefusesHostileXmlLists)
{
    // Places one value inside a declared plist element.
    const auto wrapped = [](const char* value) {
        return QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">") + value + "</plist>";
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* reason;
    };
    // Each case names a fragment its error must contain.
    const std::vector<Case> cases = {
        {"nesting of 200,000 levels", vexlin::testing::deeplyNestedXmlPlist(200000), "deeply"},
        {"nesting of 130 levels", vexlin::testing::deeplyNestedXmlPlist(130), "deeply"},
        {"a date in 2070", vexlin::testing::date2070XmlPlist(), "date"},
        {"a date in 1900", wrapped("<date>1900-01-01T00:00:00Z</date>"), "date"},
        {"a date that is no date", wrapped("<date>yesterday</date>"), "date"},
        {"a date without its zone", wrapped("<date>2020-01-01T00:00:00</date>"), "date"},
        {"the 30th of February", wrapped("<date>2020-02-30T00:00:00Z</date>"), "date"},
        {"declared entities",
            "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"<array><array>\">]>"
            "<plist><string>&a;</string></plist>",
            "entities"},
        {"an undeclared entity", wrapped("<string>&nbsp;</string>"), "reference"},
        {"a reference to NUL", wrapped("<string>a&#0;b</string>"), "reference"},
        {"a reference to a surrogate", wrapped("<string>&#xd800;</string>"), "reference"},
        {"a NUL byte", QByteArray("<plist><string>a\0b</string></plist>", 35), "NUL"},
        {"mismatched tags", wrapped("<array></dict>"), "mismatched"},
        {"a tag left open", QByteArray("<plist><array"), "tag"},
        {"an unfinished comment", wrapped("<!-- <array>"), "comment"},
        {"two top values", QByteArray("<true/><false/>"), "top"},
        {"an unfinished list", QByteArray("<plist><array><true/>"), "ends"},
        {"an attribute without quotes", QByteArray("<plist version=1><true/></plist>"), "attribute"},
        // Numbers libplist would read as other numbers: cut to 64 bits,
        // wrapped, read up to the first character that is no digit, empty
        // read as 0, too large for a double read as infinity, too small as 0.
        {"2^64", wrapped("<integer>18446744073709551616</integer>"), "integer"},
        {"10^23", wrapped("<integer>100000000000000000000000</integer>"), "integer"},
        {"-2^63 - 1", wrapped("<integer>-9223372036854775809</integer>"), "integer"},
        {"a 65-bit hexadecimal number", wrapped("<integer>0x10000000000000000</integer>"), "integer"},
        {"an exponent", wrapped("<integer>1e3</integer>"), "integer"},
        {"digits and letters", wrapped("<integer>12abc</integer>"), "integer"},
        {"a sign alone", wrapped("<integer>-</integer>"), "integer"},
        {"an element inside an integer", wrapped("<integer>1<true/>2</integer>"), "inside a number"},
        {"an empty integer", wrapped("<integer></integer>"), "integer"},
        {"an integer of spaces", wrapped("<integer> \n </integer>"), "integer"},
        {"an integer without content", wrapped("<integer/>"), "empty number"},
        {"a real beyond a double", wrapped("<real>1e400</real>"), "real"},
        {"a negative real beyond a double", wrapped("<real>-1e400</real>"), "real"},
        {"an empty real", wrapped("<real></real>"), "real"},
        {"a real without content", wrapped("<real/>"), "empty number"},
        {"a real that is no number", wrapped("<real>one</real>"), "real"},
        {"a real with more after it", wrapped("<real>1.5x</real>"), "real"},
        {"a real with two signs", wrapped("<real>+-1</real>"), "real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case must fail with its reason in the error text.
        const auto parsed = PropertyList::parse(c.bytes);
        EXPECT_FALSE(parsed.value);
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.reason))) << parsed.error.toStdString();
    }
    // Up to the limit, nesting is read.
    EXPECT_TRUE(PropertyList::parse(vexlin::testing::deeplyNestedXmlPlist(PropertyList::kMaximumDepth + 1)).value);
}

// Reals are kept to the last bit, the sign of a zero included, and a number
// too small for a double is read as the nearest one, as any reader does.
TEST(PropertyList, ReadsAndWritesRealsBitForBit)
{
    // Copies a double's 64 bits so a comparison tells -0.0 from 0.0, which compare equal as
    // doubles.
    const auto bits = [](double value) {
        uint64_t pattern = 0;
        std::memcpy(&pattern, &value, sizeof pattern);
        return pattern;
    };
    const double smallest = std::numeric_limits<double>::denorm_min();
    // Worked bounds: 1e-400 is far below the smallest subnormal and rounds to zero with its sign;
    // 2e-324 is under half the smallest subnormal, about 4.94e-324, so also rounds to 0; 1e-310 is
    // a subnormal kept as it is; the last case is the smallest normal double.
    const std::pair<const char*, double> cases[] = {
        {"-0.0", -0.0},
        {"0.0", 0.0},
        {"-0", -0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
            0.0},
        {"2e-324", 0.0},
        {"4.9406564584124654e-324", smallest},
        {"-4.9406564584124654e-324", -smallest},
        {"1e-310", 1e-310},
        {"2.2250738585072014e-308", std::numeric_limits<double>::min()},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto parsed = PropertyList::parse(QByteArray("<plist><real>") + text + "</real></plist>");
        ASSERT_TRUE(parsed.value) << parsed.error.toStdString();
        ASSERT_NE(parsed.value->asReal(), nullptr);
        EXPECT_EQ(bits(*parsed.value->asReal()), bits(expected));
        // The value read must also survive being written in each format and read again, bit for
        // bit.
        for (const QByteArray& written : {PropertyList::toXml(*parsed.value), PropertyList::toBinary(*parsed.value)}) {
            SCOPED_TRACE(written.left(8).toStdString());
            const auto back = PropertyList::parse(written);
            ASSERT_TRUE(back.value && back.value->asReal()) << back.error.toStdString();
            EXPECT_EQ(bits(*back.value->asReal()), bits(expected));
        }
    }
    // Among other values, each negative zero keeps its sign and nothing else changes.
    const PropertyListValue mixed(PropertyListValue::Dictionary{
        {QStringLiteral("a <real>0.0</real>"), PropertyListValue::Array{-0.0, 0.0, 1.5, -0.0}},
        {QStringLiteral("b"), QStringLiteral("<real>0.0</real>")},
        {QStringLiteral("c"), -0.0},
    });
    const auto back = PropertyList::parse(PropertyList::toXml(mixed));
    ASSERT_TRUE(back.value) << back.error.toStdString();
    EXPECT_EQ(*back.value, mixed);
    const PropertyListValue::Array& array = *back.value->member(QStringLiteral("a <real>0.0</real>"))->asArray();
    EXPECT_EQ(bits(*array[0].asReal()), bits(-0.0));
    EXPECT_EQ(bits(*array[1].asReal()), bits(0.0));
    EXPECT_EQ(bits(*array[3].asReal()), bits(-0.0));
    EXPECT_EQ(bits(*back.value->member(QStringLiteral("c"))->asReal()), bits(-0.0));
}

TEST(PropertyList, RefusesToWriteWhatWouldNotReadBackTheSame)
{
    using Format = PropertyList::Format;
    const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Wraps an empty array kMaximumDepth + 1 times, so it nests deeper than the readers accept.
    PropertyListValue deep = PropertyListValue::Array{};
    for (int level = 0; level < PropertyList::kMaximumDepth + 1; ++level) {
        deep = PropertyListValue(PropertyListValue::Array{deep});
    }
    struct Case {
        const char* name;
        PropertyListValue value;
        // True where XML cannot hold the value but binary can: dates with milliseconds, since XML
        // keeps whole seconds.
        bool binaryKeepsIt;
    };
    const std::vector<Case> cases = {
        {"text holding NUL", QString(QStringLiteral("a%1b")).arg(QChar(0)), false},
        {"a key holding NUL", PropertyListValue::Dictionary{{QString(QStringLiteral("a%1b")).arg(QChar(0)), true}},
            false},
        {"an unpaired surrogate", QString(QChar(0xd800)), false},
        {"an invalid date", QDateTime(), false},
        {"a date in 2070", QDateTime(QDate(2070, 1, 1), QTime(0, 0), QTimeZone::utc()), false},
        {"a date in 1900", QDateTime(QDate(1900, 1, 1), QTime(0, 0), QTimeZone::utc()), false},
        {"nesting beyond the readers' limit", deep, false},
        {"a date in the second before 2001", reference.addMSecs(-500), false},
        {"a date with milliseconds", reference.addMSecs(1), true},
        {"a date with milliseconds before 2001", reference.addMSecs(-1500), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto xml = PropertyList::encode(c.value, Format::Xml);
        EXPECT_FALSE(xml.bytes);
        EXPECT_FALSE(xml.error.isEmpty());
        // unstorableReason reports without encoding the same reason encode gives.
        EXPECT_EQ(PropertyList::unstorableReason(c.value, Format::Xml), xml.error);
        const auto binary = PropertyList::encode(c.value, Format::Binary);
        // Where binary can hold it, the value must parse back equal, not merely be written.
        if (c.binaryKeepsIt) {
            ASSERT_TRUE(binary.bytes) << binary.error.toStdString();
            const auto back = PropertyList::parse(*binary.bytes);
            ASSERT_TRUE(back.value) << back.error.toStdString();
            EXPECT_EQ(*back.value, c.value);
        } else {
            EXPECT_FALSE(binary.bytes);
        }
    }
    // The extremes of the range are kept.
    for (const QDateTime& date : {reference.addSecs(INT32_MIN), reference.addSecs(INT32_MAX)}) {
        // INT32_MIN and INT32_MAX seconds from 2001-01-01 are about 68 years either way, so late
        // 1932 and early 2069; both must be written and read back, while 1900 and 2070 above fall
        // outside and are refused.
        const auto back = PropertyList::parse(PropertyList::toXml(date));
        ASSERT_TRUE(back.value) << back.error.toStdString();
        EXPECT_EQ(*back.value, PropertyListValue(date));
    }
}

TEST(PropertyList, ReadFileRefusesFilesOverTheCap)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString path = folder.filePath(QStringLiteral("big.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // About 4 KB of XML: over the 1024-byte cap and under the 1 MiB one.
    file.write(PropertyList::toXml(PropertyListValue(QString(4096, QLatin1Char('x')))));
    file.close();

    // Over the cap, readFile gives no value rather than a cut-off read.
    EXPECT_FALSE(PropertyList::readFile(vexlin::platform::PosixFileSystem(), path, 1024).value);
    const auto read = PropertyList::readFile(vexlin::platform::PosixFileSystem(), path, 1024 * 1024);
    ASSERT_TRUE(read.value);
    EXPECT_EQ(read.value->asString()->size(), 4096);
    // A missing file gives no value too.
    EXPECT_FALSE(PropertyList::readFile(
        vexlin::platform::PosixFileSystem(), folder.filePath(QStringLiteral("missing.plist")), 1024)
                     .value);
}

TEST(PropertyList, ReadFileRefusesWhatIsNotARegularFile)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString fifo = folder.filePath(QStringLiteral("Info.plist"));
    // A named pipe at the path where a list is expected.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Must return at once rather than wait for a writer.
    EXPECT_FALSE(PropertyList::readFile(vexlin::platform::PosixFileSystem(), fifo, 1024).value);
    // A directory is refused as well.
    EXPECT_FALSE(PropertyList::readFile(vexlin::platform::PosixFileSystem(), folder.path(), 1024).value);
}
