/*
 * Parses strings tables. parse sends input that begins with the bplist00 header, or text whose
 * first non-space character is '<', to the property-list reader. Everything else goes through
 * decodeText and then TextParser. decodeText picks the encoding from a byte order mark. TextParser
 * walks the decoded text once with a single position and builds a dictionary in which a later
 * duplicate key replaces an earlier one. Any malformed input gives nothing rather than a partial
 * table.
 */
#include "catalog/StringsFile.h"

#include <QStringDecoder>
#include <QStringView>

namespace vexlin::StringsFile {

namespace {

using Dictionary = PropertyListValue::Dictionary;

// Without a mark the bytes are read as UTF-8, and a UTF-8 mark is only stripped. A UTF-16 body
// must have an even byte count: a UTF-16 mark followed by five bytes is rejected before decoding.
std::optional<QString> decodeText(const QByteArray& bytes)
{
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    QByteArray body = bytes;
    if (bytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        body = bytes.mid(2);
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        body = bytes.mid(2);
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        body = bytes.mid(3);
    }
    if (encoding != QStringConverter::Utf8 && body.size() % 2 != 0) {
        return std::nullopt;
    }
    // An invalid sequence sets hasError, which rejects the whole file instead of keeping
    // replacement characters.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// These are the characters a bare key or value may hold; any other character ends the token.
bool isUnquotedCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$'
        || u == '+' || u == '/' || u == ':' || u == '.' || u == '-';
}

// Gives the value of one hexadecimal digit, or -1, which the escape loop uses as its stop signal.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// The old-style text form: a sequence of `key = value;` pairs, optionally
// wrapped in braces, with /* */ and // comments. `key;` alone maps the key to
// itself.
class TextParser {
public:
    explicit TextParser(QStringView text)
        : text_(text)
    {
    }

    // With a leading brace the table must close with its brace, followed by nothing but white
    // space or comments. Without one, the end of the text ends the table, so empty text gives an
    // empty table.
    std::optional<Dictionary> parseTable()
    {
        Dictionary table;
        if (!skipIgnorable()) {
            return std::nullopt;
        }
        const bool braced = consume(u'{');
        for (;;) {
            if (!skipIgnorable()) {
                return std::nullopt;
            }
            if (atEnd()) {
                if (braced) {
                    return std::nullopt;
                }
                return table;
            }
            // Without a leading brace, '}' is not a key character, so readString fails on it and
            // the whole parse gives nothing.
            if (braced && consume(u'}')) {
                if (!skipIgnorable() || !atEnd()) {
                    return std::nullopt;
                }
                return table;
            }
            std::optional<QString> key = readString();
            if (!key || !skipIgnorable()) {
                return std::nullopt;
            }
            QString value;
            // A key followed directly by a semicolon maps to itself: Done; gives Done → Done.
            if (consume(u';')) {
                value = *key;
            } else {
                if (!consume(u'=') || !skipIgnorable()) {
                    return std::nullopt;
                }
                std::optional<QString> text = readString();
                if (!text || !skipIgnorable() || !consume(u';')) {
                    return std::nullopt;
                }
                value = std::move(*text);
            }
            // Escapes can name lone surrogates, which no text may hold.
            if (!QStringView(*key).isValidUtf16() || !QStringView(value).isValidUtf16()) {
                return std::nullopt;
            }
            // A repeated key keeps its last value: a = 1; a = 2; gives a → 2.
            table.insert_or_assign(std::move(*key), PropertyListValue(std::move(value)));
        }
    }

private:
    bool atEnd() const { return position_ >= text_.size(); }
    QChar current() const { return text_[position_]; }

    bool consume(char16_t c)
    {
        if (!atEnd() && current() == QChar(c)) {
            ++position_;
            return true;
        }
        return false;
    }

    // Skips white space and comments; false for a comment left open.
    bool skipIgnorable()
    {
        while (!atEnd()) {
            const QChar c = current();
            if (c.isSpace()) {
                ++position_;
                continue;
            }
            // A slash counts only when / or * follows it. A lone slash returns true and is left
            // for readString, where it is an unquoted character.
            if (c == u'/' && position_ + 1 < text_.size()) {
                const QChar next = text_[position_ + 1];
                if (next == u'/') {
                    position_ += 2;
                    // A line comment ends at either kind of line break, and the break itself is
                    // then skipped as white space.
                    while (!atEnd() && current() != u'\n' && current() != u'\r') {
                        ++position_;
                    }
                    continue;
                }
                if (next == u'*') {
                    const qsizetype end = text_.indexOf(u"*/", position_ + 2);
                    if (end < 0) {
                        return false;
                    }
                    position_ = end + 2;
                    continue;
                }
            }
            return true;
        }
        return true;
    }

    // Gives nothing at the end of the text, or on a character that can start neither form, such as
    // '=' where a key is expected.
    std::optional<QString> readString()
    {
        if (atEnd()) {
            return std::nullopt;
        }
        const QChar first = current();
        if (first == u'"' || first == u'\'') {
            return readQuoted(first);
        }
        const qsizetype start = position_;
        while (!atEnd() && isUnquotedCharacter(current())) {
            ++position_;
        }
        if (position_ == start) {
            return std::nullopt;
        }
        return text_.mid(start, position_ - start).toString();
    }

    // Entered with the position on the opening quote. Only the same kind of quote closes the
    // string, so a single quote inside double quotes is plain text. Reaching the end of the text
    // before the close fails.
    std::optional<QString> readQuoted(QChar quote)
    {
        ++position_;
        QString result;
        for (;;) {
            if (atEnd()) {
                return std::nullopt;
            }
            const QChar c = current();
            ++position_;
            if (c == quote) {
                return result;
            }
            if (c != u'\\') {
                result.append(c);
                continue;
            }
            if (atEnd()) {
                return std::nullopt;
            }
            const QChar escaped = current();
            ++position_;
            switch (escaped.unicode()) {
            case u'a':
                result.append(QChar(0x07));
                break;
            case u'b':
                result.append(QChar(0x08));
                break;
            case u'f':
                result.append(QChar(0x0C));
                break;
            case u'n':
                result.append(QChar(0x0A));
                break;
            case u'r':
                result.append(QChar(0x0D));
                break;
            case u't':
                result.append(QChar(0x09));
                break;
            case u'v':
                result.append(QChar(0x0B));
                break;
            case u'U':
            case u'u': {
                // Up to four hexadecimal digits: one UTF-16 unit.
                int value = 0;
                int digits = 0;
                while (digits < 4 && !atEnd() && hexValue(current()) >= 0) {
                    value = value * 16 + hexValue(current());
                    ++position_;
                    ++digits;
                }
                if (digits == 0) {
                    return std::nullopt;
                }
                result.append(QChar(static_cast<char16_t>(value)));
                break;
            }
            default:
                if (escaped >= u'0' && escaped <= u'7') {
                    // Up to three octal digits.
                    int value = escaped.unicode() - u'0';
                    // At most three octal digits are read in all: \101 gives A, \0 gives NUL, and
                    // \1234 gives S followed by 4.
                    for (int digits = 1; digits < 3 && !atEnd() && current() >= u'0' && current() <= u'7'; ++digits) {
                        value = value * 8 + (current().unicode() - u'0');
                        ++position_;
                    }
                    result.append(QChar(static_cast<char16_t>(value)));
                } else {
                    // Any other escaped character stands for itself (\" \' \\ among them).
                    result.append(escaped);
                }
                break;
            }
        }
    }

    QStringView text_;
    qsizetype position_ = 0;
};

// Taken apart, not copied: a table may be as large as a bundle's list.
std::optional<Dictionary> dictionaryOf(PropertyList::ParseResult&& result)
{
    if (!result.value) {
        return std::nullopt;
    }
    return std::move(*result.value).takeDictionary();
}

} // namespace

std::optional<PropertyListValue::Dictionary> parse(const QByteArray& bytes)
{
    // The binary header is tested on the raw bytes, before any text decoding.
    if (bytes.startsWith("bplist00")) {
        return dictionaryOf(PropertyList::parse(bytes, PropertyList::kMaximumBundleFileSize));
    }
    const std::optional<QString> text = decodeText(bytes);
    if (!text) {
        return std::nullopt;
    }
    // Only the first non-space character decides: '<' hands the raw bytes to the property-list
    // reader, and anything else goes to the text parser.
    for (QChar c : *text) {
        if (c.isSpace()) {
            continue;
        }
        if (c == u'<') {
            // The XML reader decodes the text itself, as its declaration says.
            return dictionaryOf(PropertyList::parse(bytes, PropertyList::kMaximumBundleFileSize));
        }
        break;
    }
    // The parser holds only a view of the decoded text, which stays alive for this whole
    // expression.
    return TextParser(*text).parseTable();
}

} // namespace vexlin::StringsFile
