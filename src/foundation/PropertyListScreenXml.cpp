// The screen of XML property lists; see PropertyListScreen.h.
#include "foundation/PropertyListScreen.h"

#include "foundation/PropertyListDateRange.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace vexlin::PropertyList {

namespace {

// libplist reads any text as a date, taking what does not parse as 2001 and
// wrapping what lies beyond 32 bits of seconds: only the strict form within
// that range is let through.
bool isReadableDate(const QByteArray& text)
{
    const QByteArray trimmed = text.trimmed();
    const auto digitsAt = [&](int from, int count) {
        for (int index = from; index < from + count; ++index) {
            if (trimmed[index] < '0' || trimmed[index] > '9') {
                return false;
            }
        }
        return true;
    };
    if (trimmed.size() != 20 || !digitsAt(0, 4) || trimmed[4] != '-' || !digitsAt(5, 2) || trimmed[7] != '-'
        || !digitsAt(8, 2) || trimmed[10] != 'T' || !digitsAt(11, 2) || trimmed[13] != ':' || !digitsAt(14, 2)
        || trimmed[16] != ':' || !digitsAt(17, 2) || trimmed[19] != 'Z') {
        return false;
    }
    const QDate date(trimmed.mid(0, 4).toInt(), trimmed.mid(5, 2).toInt(), trimmed.mid(8, 2).toInt());
    const QTime time(trimmed.mid(11, 2).toInt(), trimmed.mid(14, 2).toInt(), trimmed.mid(17, 2).toInt());
    if (!date.isValid() || !time.isValid()) {
        return false;
    }
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const double seconds = static_cast<double>(reference.secsTo(QDateTime(date, time, QTimeZone::utc())));
    return isWithinDateRange(seconds);
}

// An integer as the text of an <integer> element, in the one form that
// libplist reads as it is written, when it is one that every reader takes for
// the same number: decimal (leading zeros included) or "0x" hexadecimal
// digits, with an optional sign, from -2^63 to 2^64-1 (an unsigned integer
// above the signed range is a valid one). libplist would read other text as
// something else: empty text as 0, digits up to the first other character,
// octal after a leading zero, and values beyond 64 bits cut or wrapped.
std::optional<std::string> canonicalInteger(const QByteArray& text)
{
    QByteArrayView digits = QByteArrayView(text).trimmed();
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits = digits.sliced(1);
    }
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits = digits.sliced(2);
    }
    if (digits.isEmpty()) {
        return std::nullopt;
    }
    // The magnitude: at most 2^63 below zero, 2^64-1 above.
    const uint64_t limit = negative ? uint64_t{1} << 63 : UINT64_MAX;
    uint64_t magnitude = 0;
    for (const char c : digits) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0 || magnitude > (limit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
            return std::nullopt;
        }
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    }
    // Written into a buffer of its own: the sign and at most 20 digits.
    char written[21];
    char* first = written;
    if (negative && magnitude != 0) {
        *first++ = '-';
    }
    const std::to_chars_result end = std::to_chars(first, std::end(written), magnitude);
    return std::string(written, end.ptr);
}

// Whether a decimal number (digits, a point, an exponent; no sign) lies
// below 1 in size: the power of ten of its first significant digit is
// negative. Zero does not.
bool isBelowOne(QByteArrayView number)
{
    qsizetype index = 0;
    bool afterPoint = false;
    bool significant = false;
    int64_t power = 0;
    for (; index < number.size(); ++index) {
        const char c = number[index];
        if (c == '.') {
            afterPoint = true;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        if (!significant && c == '0') {
            power -= afterPoint ? 1 : 0;
            continue;
        }
        if (!significant) {
            significant = true;
            power -= afterPoint ? 1 : 0;
        } else if (!afterPoint) {
            ++power;
        }
    }
    if (!significant) {
        return false;
    }
    int64_t exponent = 0;
    if (index < number.size() && (number[index] == 'e' || number[index] == 'E')) {
        ++index;
        const bool negative = index < number.size() && number[index] == '-';
        index += index < number.size() && (number[index] == '-' || number[index] == '+') ? 1 : 0;
        for (; index < number.size() && number[index] >= '0' && number[index] <= '9'; ++index) {
            // Far beyond any double's range either way, and no further.
            exponent = std::min<int64_t>(exponent * 10 + (number[index] - '0'), 1'000'000);
        }
        exponent = negative ? -exponent : exponent;
    }
    return power + exponent < 0;
}

// Whether the text of a <real> element is a number that libplist reads as
// written: a decimal number (an exponent allowed) within the range of a
// double, or infinity or nan as libplist writes them. A number too small
// for a double is read as the nearest one, as any reader of it does: zero
// (with its sign) or the smallest subnormal. Empty text, other text (read as
// 0), and a number too large to be kept (read as infinity) are not.
bool isReadableReal(const QByteArray& text)
{
    QByteArrayView number = QByteArrayView(text).trimmed();
    if (!number.isEmpty() && (number.front() == '+' || number.front() == '-')) {
        number = number.sliced(1);
    }
    if (number.isEmpty() || number.front() == '+' || number.front() == '-') {
        return false;
    }
    double value = 0;
    const char* end = number.data() + number.size();
    const std::from_chars_result read = std::from_chars(number.data(), end, value);
    if (read.ptr != end) {
        return false;
    }
    return read.ec == std::errc() || (read.ec == std::errc::result_out_of_range && isBelowOne(number));
}

bool isNameStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameCharacter(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The elements a property list is made of; the reader refuses any other,
// so the screen does at once, before it has copied a document of another kind.
bool isPropertyListElement(QByteArrayView name)
{
    static constexpr const char* kElements[]
        = {"plist", "dict", "key", "array", "string", "data", "date", "integer", "real", "true", "false"};
    return std::any_of(std::begin(kElements), std::end(kElements),
        [&](const char* element) { return name == QByteArrayView(element); });
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void appendUtf8(QByteArray& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// One pass over the text of an XML list, writing its canonical form: start,
// end and empty tags without attributes, and text in which only "&lt;",
// "&gt;" and "&amp;" remain of the references. Declarations, processing
// instructions and comments are dropped, CDATA becomes text. Text passes as
// it stands otherwise, as libplist would have read it.
class XmlScreen {
public:
    XmlScreen(const QByteArray& bytes, const ScreenLimits& limits)
        : text_(bytes.constData())
        , size_(bytes.size())
        , limits_(limits)
    {
        // A byte order mark is no text.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            position_ = 3;
        }
    }

    ScreenedXml run()
    {
        out_.reserve(static_cast<size_t>(size_) + 48);
        out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        while (error_.isNull() && position_ < size_) {
            if (text_[position_] == '<') {
                markup();
            } else {
                characters();
            }
        }
        if (error_.isNull() && !rootClosed_) {
            fail("property list ends inside its values");
        }
        if (!error_.isNull()) {
            return {QByteArray(), error_};
        }
        return {QByteArray(out_.data(), static_cast<qsizetype>(out_.size())), QString()};
    }

private:
    bool fail(const char* reason)
    {
        if (error_.isNull()) {
            error_ = QString::fromLatin1(reason);
        }
        return false;
    }

    bool startsWith(const char* prefix) const
    {
        const qsizetype length = static_cast<qsizetype>(std::strlen(prefix));
        return size_ - position_ >= length && std::memcmp(text_ + position_, prefix, static_cast<size_t>(length)) == 0;
    }

    // Moves past the next `terminator`; false when there is none.
    bool skipPast(const char* terminator)
    {
        const QByteArrayView rest(text_ + position_, size_ - position_);
        const qsizetype found = rest.indexOf(QByteArrayView(terminator));
        if (found < 0) {
            return false;
        }
        position_ += found + static_cast<qsizetype>(std::strlen(terminator));
        return true;
    }

    void skipSpace()
    {
        while (position_ < size_ && isSpace(text_[position_])) {
            ++position_;
        }
    }

    QByteArrayView name()
    {
        const qsizetype start = position_;
        if (position_ < size_ && isNameStart(text_[position_])) {
            ++position_;
            while (position_ < size_ && isNameCharacter(text_[position_])) {
                ++position_;
            }
        }
        return QByteArrayView(text_ + start, position_ - start);
    }

    bool insideRoot() const { return !names_.empty(); }

    void markup()
    {
        const char next = position_ + 1 < size_ ? text_[position_ + 1] : '\0';
        if (next != '?' && next != '!' && next != '/') {
            startTag();
        } else if (next == '?') {
            if (!skipPast("?>")) {
                fail("property list holds an unfinished processing instruction");
            }
        } else if (startsWith("<!--")) {
            position_ += 4;
            if (!skipPast("-->")) {
                fail("property list holds an unfinished comment");
            }
        } else if (startsWith("<![CDATA[")) {
            position_ += 9;
            const qsizetype start = position_;
            if (!insideRoot() || !skipPast("]]>")) {
                fail("property list holds misplaced or unfinished character data");
                return;
            }
            appendText(QByteArrayView(text_ + start, position_ - 3 - start));
        } else if (startsWith("<!DOCTYPE")) {
            doctype();
        } else if (next == '/') {
            endTag();
        } else {
            fail("property list holds an unknown declaration");
        }
    }

    // The document type names an outside definition at most: one declaring
    // entities or anything else inline is refused.
    void doctype()
    {
        if (insideRoot() || rootClosed_) {
            fail("property list holds a misplaced document type");
            return;
        }
        position_ += 9;
        while (position_ < size_ && text_[position_] != '>') {
            const char c = text_[position_];
            if (c == '[' || c == '<') {
                fail("property list declares entities");
                return;
            }
            if (c == '"' || c == '\'') {
                const char quote[2] = {c, '\0'};
                ++position_;
                if (!skipPast(quote)) {
                    break;
                }
                continue;
            }
            ++position_;
        }
        if (position_ >= size_) {
            fail("property list holds an unfinished document type");
            return;
        }
        ++position_;
    }

    void startTag()
    {
        ++position_;
        const QByteArrayView tag = name();
        if (tag.isEmpty()) {
            fail("property list holds a malformed tag");
            return;
        }
        if (!isPropertyListElement(tag)) {
            fail("property list holds an element no property list has");
            return;
        }
        if (rootClosed_) {
            fail("property list holds more than one top element");
            return;
        }
        if (numberDepth_ >= 0) {
            fail("property list holds an element inside a number");
            return;
        }
        // Attributes: name = "value" or 'value', without '<'.
        for (;;) {
            const bool spaced = position_ < size_ && isSpace(text_[position_]);
            skipSpace();
            if (position_ >= size_) {
                fail("property list ends inside a tag");
                return;
            }
            if (text_[position_] == '>' || startsWith("/>")) {
                break;
            }
            if (!spaced || name().isEmpty()) {
                fail("property list holds a malformed tag");
                return;
            }
            skipSpace();
            if (position_ >= size_ || text_[position_] != '=') {
                fail("property list holds a malformed attribute");
                return;
            }
            ++position_;
            skipSpace();
            if (position_ >= size_ || (text_[position_] != '"' && text_[position_] != '\'')) {
                fail("property list holds a malformed attribute");
                return;
            }
            const char quote = text_[position_++];
            while (position_ < size_ && text_[position_] != quote && text_[position_] != '<') {
                ++position_;
            }
            if (position_ >= size_ || text_[position_] != quote) {
                fail("property list holds a malformed attribute");
                return;
            }
            ++position_;
        }
        const bool empty = text_[position_] == '/';
        position_ += empty ? 2 : 1;

        const int depth = static_cast<int>(names_.size()) + 1;
        if (depth == 1 && tag == "plist") {
            wrapped_ = true;
        }
        if (depth - (wrapped_ ? 1 : 0) > limits_.maximumDepth + 1) {
            fail("property list is nested too deeply");
            return;
        }
        if (++elements_ > limits_.maximumValueCount) {
            fail("property list holds too many values");
            return;
        }
        out_ += '<';
        out_.append(tag.data(), static_cast<size_t>(tag.size()));
        if (empty) {
            out_ += "/>";
            if (tag == "date" && !isReadableDate(QByteArray())) {
                fail("property list holds a date that cannot be read "
                     "(1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z)");
            }
            if (tag == "integer" || tag == "real") {
                fail("property list holds an empty number");
            }
            rootClosed_ = names_.empty();
            return;
        }
        out_ += '>';
        names_.push_back(tag);
        if (tag == "date") {
            dateText_.clear();
            dateDepth_ = depth;
        } else if (tag == "integer" || tag == "real") {
            numberText_.clear();
            numberDepth_ = depth;
            numberIsInteger_ = tag == "integer";
        }
    }

    void endTag()
    {
        position_ += 2;
        const QByteArrayView tag = name();
        skipSpace();
        if (position_ >= size_ || text_[position_] != '>') {
            fail("property list holds a malformed tag");
            return;
        }
        ++position_;
        if (names_.empty() || names_.back() != tag) {
            fail("property list holds mismatched tags");
            return;
        }
        if (static_cast<int>(names_.size()) == dateDepth_) {
            if (!isReadableDate(dateText_)) {
                fail("property list holds a date that cannot be read "
                     "(1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z)");
                return;
            }
            dateDepth_ = -1;
        }
        if (static_cast<int>(names_.size()) == numberDepth_) {
            numberDepth_ = -1;
            // An integer is written out in its one canonical form, a real as
            // it was written.
            if (numberIsInteger_) {
                const std::optional<std::string> canonical = canonicalInteger(numberText_);
                if (!canonical) {
                    fail("property list holds an integer that cannot be read as it is written "
                         "(empty, or not a decimal or 0x number from -2^63 to 2^64-1)");
                    return;
                }
                out_ += *canonical;
            } else {
                if (!isReadableReal(numberText_)) {
                    fail("property list holds a real number that cannot be read as it is written "
                         "(empty, not a number, or beyond the range of a double)");
                    return;
                }
                out_.append(numberText_.constData(), static_cast<size_t>(numberText_.size()));
            }
        }
        names_.pop_back();
        out_ += "</";
        out_.append(tag.data(), static_cast<size_t>(tag.size()));
        out_ += '>';
        rootClosed_ = names_.empty();
    }

    void characters()
    {
        const qsizetype start = position_;
        while (position_ < size_ && text_[position_] != '<') {
            ++position_;
        }
        const QByteArrayView text(text_ + start, position_ - start);
        if (!insideRoot()) {
            // Outside the top element only space may stand.
            for (char c : text) {
                if (!isSpace(c)) {
                    fail("property list holds text outside its values");
                    return;
                }
            }
            return;
        }
        if (!text.contains('&')) {
            appendText(text);
            return;
        }
        QByteArray decoded;
        decoded.reserve(text.size());
        for (qsizetype index = 0; index < text.size(); ++index) {
            if (text[index] != '&') {
                decoded += text[index];
                continue;
            }
            const qsizetype end = text.indexOf(';', index);
            if (end < 0 || !reference(text.sliced(index + 1, end - index - 1), decoded)) {
                fail("property list holds an unknown or invalid reference");
                return;
            }
            index = end;
        }
        appendText(decoded);
    }

    // A reference's replacement, added to `decoded`; false for an unknown or
    // invalid one (entities are not declared here, NUL is no character).
    static bool reference(QByteArrayView name, QByteArray& decoded)
    {
        if (name == "lt") {
            decoded += '<';
        } else if (name == "gt") {
            decoded += '>';
        } else if (name == "amp") {
            decoded += '&';
        } else if (name == "quot") {
            decoded += '"';
        } else if (name == "apos") {
            decoded += '\'';
        } else if (name.size() >= 2 && name.size() <= 10 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const QByteArrayView digits = name.sliced(hex ? 2 : 1);
            bool ok = false;
            const qulonglong value
                = digits.isEmpty() ? 0 : QByteArray(digits.data(), digits.size()).toULongLong(&ok, hex ? 16 : 10);
            if (!ok || value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
                return false;
            }
            appendUtf8(decoded, static_cast<char32_t>(value));
        } else {
            return false;
        }
        return true;
    }

    // Text as it is to be read, escaped for libplist.
    void appendText(QByteArrayView text)
    {
        if (static_cast<int>(names_.size()) == dateDepth_) {
            dateText_ += text;
        }
        // A number's text is written out once it is complete.
        if (static_cast<int>(names_.size()) == numberDepth_) {
            if (text.contains('\0')) {
                fail("property list holds text with a NUL character");
                return;
            }
            numberText_ += text;
            return;
        }
        // Runs of ordinary bytes are copied whole.
        qsizetype run = 0;
        for (qsizetype index = 0; index < text.size(); ++index) {
            const char c = text[index];
            if (c != '&' && c != '<' && c != '>' && c != '\0') {
                continue;
            }
            out_.append(text.data() + run, static_cast<size_t>(index - run));
            run = index + 1;
            if (c == '\0') {
                fail("property list holds text with a NUL character");
                return;
            }
            out_ += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
        }
        out_.append(text.data() + run, static_cast<size_t>(text.size() - run));
    }

    const char* text_;
    qsizetype size_;
    ScreenLimits limits_;
    qsizetype position_ = 0;
    // Appending to a standard string is the cheapest way to build the output.
    std::string out_;
    // The open elements, the top one first: at most the depth allowed.
    std::vector<QByteArrayView> names_;
    bool wrapped_ = false;
    bool rootClosed_ = false;
    uint64_t elements_ = 0;
    int dateDepth_ = -1;
    QByteArray dateText_;
    int numberDepth_ = -1;
    bool numberIsInteger_ = false;
    QByteArray numberText_;
    QString error_;
};

} // namespace

ScreenedXml screenXml(const QByteArray& bytes, const ScreenLimits& limits)
{
    return XmlScreen(bytes, limits).run();
}

} // namespace vexlin::PropertyList
