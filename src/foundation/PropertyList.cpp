#include "foundation/PropertyList.h"

#include "foundation/PropertyListScreen.h"
#include "foundation/RegularFileReader.h"

#include <QHash>
#include <QStringDecoder>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vexlin {

const PropertyListValue* PropertyListValue::member(const QString& key) const
{
    const Dictionary* dictionary = asDictionary();
    if (dictionary == nullptr) {
        return nullptr;
    }
    const auto found = dictionary->find(key);
    return found == dictionary->end() ? nullptr : &found->second;
}

namespace PropertyList {

namespace {

// Property-list dates count seconds from 2001-01-01T00:00:00Z.
const QDateTime& referenceDate()
{
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHolder = std::unique_ptr<void, PlistDeleter>;

// For each integer of the list, in the order written, whether libplist read
// it as unsigned: its text has no sign. (Text and keys are escaped, so
// "<integer>" stands nowhere else.)
std::vector<bool> unsignedIntegers(plist_t root)
{
    std::vector<bool> result;
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &text, &length);
    if (text == nullptr) {
        return result;
    }
    const QByteArrayView written(text, static_cast<qsizetype>(length));
    for (qsizetype start = written.indexOf("<integer>"); start >= 0; start = written.indexOf("<integer>", start + 9)) {
        result.push_back(start + 9 < written.size() && written[start + 9] != '-');
    }
    plist_to_xml_free(text);
    return result;
}

// An integer node that libplist writes as unsigned: one it read so, since
// plist_new_uint() makes one it writes as signed.
plist_t newLargeUnsignedNode(uint64_t value)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><integer>"
        + std::to_string(value) + "</integer></plist>";
    plist_t node = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &node);
    return node != nullptr ? node : plist_new_uint(value);
}

// What one read of a list keeps while it converts libplist's nodes.
struct Conversion {
    plist_t root = nullptr;
    QString error;
    // Integers met so far, and whether each was read as unsigned, asked of
    // libplist once for the whole list when the first that may be is met (a
    // list of a million such integers is written once, not a million times).
    size_t integers = 0;
    std::optional<std::vector<bool>> unsignedIntegers;
    // Keys and short texts met so far: a list repeats them (every tile of a
    // Dock has the same keys), and each repeat then shares the first's text
    // rather than taking memory of its own. Up to a bound, against lists of
    // nothing but different texts.
    QHash<QByteArray, QString> texts;
};

constexpr qsizetype kMaximumSharedTextLength = 64;
constexpr qsizetype kMaximumSharedTexts = 4096;

QString textOf(Conversion& conversion, const char* text, qsizetype length)
{
    if (length > kMaximumSharedTextLength) {
        return QString::fromUtf8(text, length);
    }
    const auto found = conversion.texts.constFind(QByteArray::fromRawData(text, length));
    if (found != conversion.texts.constEnd()) {
        return *found;
    }
    QString converted = QString::fromUtf8(text, length);
    if (conversion.texts.size() < kMaximumSharedTexts) {
        conversion.texts.insert(QByteArray(text, length), converted);
    }
    return converted;
}

// Where a converted value goes: the end of an array, a dictionary's member,
// or the list's top. The value is made there from what it is made of, never
// made elsewhere and moved in: in a large list that move is most of the work.
struct Place {
    PropertyListValue::Array* array = nullptr;
    PropertyListValue::Dictionary* dictionary = nullptr;
    const QString* key = nullptr;
    std::optional<PropertyListValue>* top = nullptr;

    template <typename Value> void put(Value&& value) const
    {
        if (array != nullptr) {
            array->emplace_back(std::forward<Value>(value));
        } else if (dictionary != nullptr) {
            // A key written twice keeps its last value.
            if (const auto [member, made] = dictionary->try_emplace(*key, std::forward<Value>(value)); !made) {
                member->second = PropertyListValue(std::forward<Value>(value));
            }
        } else {
            top->emplace(std::forward<Value>(value));
        }
    }
};

// False, with the error set, when the node cannot be read.
bool fromNode(plist_t node, int depth, Conversion& conversion, const Place& place)
{
    if (depth > kMaximumDepth) {
        conversion.error = QStringLiteral("property list is nested too deeply");
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        place.put(value != 0);
        return true;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        const size_t index = conversion.integers++;
        // Negative integers travel as their two's-complement bit pattern;
        // libplist alone knows whether a pattern from 2^63 on was read as
        // unsigned, and says so when it writes the value.
        if (value > static_cast<uint64_t>(INT64_MAX)) {
            if (!conversion.unsignedIntegers) {
                conversion.unsignedIntegers = unsignedIntegers(conversion.root);
            }
            if (index < conversion.unsignedIntegers->size() && (*conversion.unsignedIntegers)[index]) {
                place.put(PropertyListValue::LargeUnsigned{value});
                return true;
            }
        }
        place.put(static_cast<int64_t>(value));
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        place.put(value);
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        place.put(textOf(conversion, text, static_cast<qsizetype>(length)));
        return true;
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        place.put(QByteArray(bytes, static_cast<qsizetype>(length)));
        return true;
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        // libplist gives the whole seconds cut towards zero and the fraction
        // without its sign, both cut from a double: 0.001 s comes back as
        // 999 µs, -1.5 s as -1 s and 500000 µs. (Between -1 s and 0 the sign
        // is lost; such dates are neither read nor written.)
        const qint64 fraction = qRound64(std::abs(microseconds) / 1000.0);
        const qint64 ms = static_cast<qint64>(seconds) * 1000 + (seconds < 0 ? -fraction : fraction);
        place.put(referenceDate().addMSecs(ms));
        return true;
    }
    case PLIST_ARRAY: {
        PropertyListValue::Array array;
        array.reserve(plist_array_get_size(node));
        const Place item{.array = &array};
        // Iterated, never indexed: libplist finds an item by its index by
        // walking the list up to it in an array read from a binary list.
        plist_array_iter iterator = nullptr;
        plist_array_new_iter(node, &iterator);
        const std::unique_ptr<void, decltype(&std::free)> iteratorHolder(iterator, &std::free);
        for (;;) {
            plist_t value = nullptr;
            plist_array_next_item(node, iterator, &value);
            if (value == nullptr) {
                break;
            }
            if (!fromNode(value, depth + 1, conversion, item)) {
                return false;
            }
        }
        place.put(std::move(array));
        return true;
    }
    case PLIST_DICT: {
        PropertyListValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        const std::unique_ptr<void, decltype(&std::free)> iteratorHolder(iterator, &std::free);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (key == nullptr || value == nullptr) {
                std::free(key);
                break;
            }
            const QString name = textOf(conversion, key, static_cast<qsizetype>(std::strlen(key)));
            std::free(key);
            if (!fromNode(value, depth + 1, conversion, Place{.dictionary = &dictionary, .key = &name})) {
                return false;
            }
        }
        place.put(std::move(dictionary));
        return true;
    }
    case PLIST_UID:
    case PLIST_NONE:
    default:
        conversion.error = QStringLiteral("property list holds an unsupported value type");
        return false;
    }
}

// The date as libplist keeps it: whole seconds and microseconds from 2001.
struct PlistDate {
    qint64 seconds = 0;
    qint64 microseconds = 0;
};

PlistDate plistDate(const QDateTime& date)
{
    const qint64 ms = referenceDate().msecsTo(date);
    qint64 seconds = ms / 1000;
    qint64 remainder = ms % 1000;
    if (remainder < 0) {
        seconds -= 1;
        remainder += 1000;
    }
    return {seconds, remainder * 1000};
}

QString unstorableTextReason(const QString& text)
{
    if (!QStringView(text).isValidUtf16()) {
        return QStringLiteral("text holds an unpaired surrogate");
    }
    if (text.contains(QChar(0))) {
        return QStringLiteral("text holds a NUL character");
    }
    return QString();
}

// Depth-first over the value, stopping at the first reason; the depth check
// comes before each descent, so the recursion stays within kMaximumDepth.
QString unstorableReasonAt(const PropertyListValue& value, PropertyList::Format format, int depth, uint64_t& count)
{
    if (depth > kMaximumDepth) {
        return QStringLiteral("value is nested more than %1 levels deep").arg(kMaximumDepth);
    }
    if (++count > kMaximumValueCount) {
        return QStringLiteral("value holds more than %1 values").arg(kMaximumValueCount);
    }
    switch (value.type()) {
    case PropertyListValue::Type::String:
        return unstorableTextReason(*value.asString());
    case PropertyListValue::Type::Date: {
        const QDateTime& date = *value.asDate();
        if (!date.isValid()) {
            return QStringLiteral("date is invalid");
        }
        const PlistDate stored = plistDate(date);
        if (stored.seconds < INT32_MIN || stored.seconds > INT32_MAX) {
            return QStringLiteral("date %1 lies outside 1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z")
                .arg(date.toString(Qt::ISODate));
        }
        if (stored.seconds == -1 && stored.microseconds != 0) {
            return QStringLiteral("date %1 lies within the second before 2001, which libplist misreads")
                .arg(date.toString(Qt::ISODateWithMs));
        }
        if (format == PropertyList::Format::Xml && stored.microseconds != 0) {
            return QStringLiteral("date %1 has a fraction of a second, which XML drops")
                .arg(date.toString(Qt::ISODateWithMs));
        }
        return QString();
    }
    case PropertyListValue::Type::Array:
        for (const PropertyListValue& item : *value.asArray()) {
            QString reason = unstorableReasonAt(item, format, depth + 1, count);
            if (!reason.isNull()) {
                return reason;
            }
        }
        return QString();
    case PropertyListValue::Type::Dictionary:
        for (const auto& [key, item] : *value.asDictionary()) {
            QString reason = unstorableTextReason(key);
            if (reason.isNull()) {
                ++count;
                reason = unstorableReasonAt(item, format, depth + 1, count);
            }
            if (!reason.isNull()) {
                return reason;
            }
        }
        return QString();
    default:
        return QString();
    }
}

// Only for values that passed unstorableReason(). Notes for each real, in the
// order written, whether it is a negative zero.
plist_t toNode(const PropertyListValue& value, std::vector<bool>& negativeZeros)
{
    switch (value.type()) {
    case PropertyListValue::Type::Boolean:
        return plist_new_bool(*value.asBoolean() ? 1 : 0);
    case PropertyListValue::Type::Integer:
        return plist_new_uint(static_cast<uint64_t>(*value.asInteger()));
    case PropertyListValue::Type::LargeUnsignedInteger:
        return newLargeUnsignedNode(*value.asLargeUnsignedInteger());
    case PropertyListValue::Type::Real:
        negativeZeros.push_back(*value.asReal() == 0.0 && std::signbit(*value.asReal()));
        return plist_new_real(*value.asReal());
    case PropertyListValue::Type::String:
        return plist_new_string(value.asString()->toUtf8().constData());
    case PropertyListValue::Type::Data: {
        const QByteArray& bytes = *value.asData();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case PropertyListValue::Type::Date: {
        const PlistDate stored = plistDate(*value.asDate());
        return plist_new_date(static_cast<int32_t>(stored.seconds), static_cast<int32_t>(stored.microseconds));
    }
    case PropertyListValue::Type::Array: {
        plist_t array = plist_new_array();
        for (const PropertyListValue& item : *value.asArray()) {
            plist_array_append_item(array, toNode(item, negativeZeros));
        }
        return array;
    }
    case PropertyListValue::Type::Dictionary: {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, item] : *value.asDictionary()) {
            plist_dict_set_item(dictionary, key.toUtf8().constData(), toNode(item, negativeZeros));
        }
        return dictionary;
    }
    }
    return plist_new_bool(0);
}

// libplist writes a negative zero as "0.0" in XML: the sign goes back in. Its
// reals come in the order they were made, and "<real>" stands nowhere else
// (text is escaped, data is base64).
QByteArray withNegativeZeros(const QByteArray& xml, const std::vector<bool>& negativeZeros)
{
    if (std::find(negativeZeros.begin(), negativeZeros.end(), true) == negativeZeros.end()) {
        return xml;
    }
    QByteArray result;
    result.reserve(xml.size() + 16);
    qsizetype from = 0;
    for (const bool negativeZero : negativeZeros) {
        const qsizetype found = xml.indexOf("<real>", from);
        if (found < 0) {
            break;
        }
        const qsizetype content = found + 6;
        result.append(QByteArrayView(xml).sliced(from, content - from));
        if (negativeZero && xml.at(content) != '-') {
            result.append('-');
        }
        from = content;
    }
    result.append(QByteArrayView(xml).sliced(from));
    return result;
}

bool looksLikePropertyList(const QByteArray& bytes)
{
    if (bytes.startsWith("bplist00")) {
        return true;
    }
    // Anything else must be XML-ish text before the XML reader sees it.
    const QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        return c == '<';
    }
    return false;
}

} // namespace

ParseResult parse(const QByteArray& bytes, qint64 maximumSize)
{
    if (bytes.size() > maximumSize) {
        return {std::nullopt, QStringLiteral("property list is larger than %1 bytes").arg(maximumSize)};
    }
    // XML in UTF-16 (with its byte order mark) is read as UTF-8.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QString text = decoder.decode(QByteArrayView(bytes).sliced(2));
        if (decoder.hasError()) {
            return {std::nullopt, QStringLiteral("data is not a property list")};
        }
        // Within the cap as UTF-16, so within half again as much as UTF-8.
        return parse(text.toUtf8(), maximumSize + maximumSize / 2);
    }
    if (bytes.isEmpty() || !looksLikePropertyList(bytes)) {
        return {std::nullopt, QStringLiteral("data is not a property list")};
    }
    ScreenLimits limits;
    limits.maximumDepth = kMaximumDepth;
    limits.maximumValueCount = std::min(kMaximumValueCount,
        std::max(kValueCountAlwaysAllowed,
            std::min(static_cast<uint64_t>(maximumSize) / 8, static_cast<uint64_t>(bytes.size()) / 2)));
    // Shared objects may repeat text, within reason.
    limits.maximumPayloadSize = std::max<uint64_t>(2 * static_cast<uint64_t>(bytes.size()), 1024 * 1024);
    plist_t root = nullptr;
    if (bytes.startsWith("bplist00")) {
        const QString refusal = screenBinary(bytes, limits);
        if (!refusal.isNull()) {
            return {std::nullopt, refusal};
        }
        plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
        const ScreenedXml screened = screenXml(bytes, limits);
        if (!screened.error.isNull()) {
            return {std::nullopt, screened.error};
        }
        plist_from_xml(screened.canonical.constData(), static_cast<uint32_t>(screened.canonical.size()), &root);
    }
    if (root == nullptr) {
        return {std::nullopt, QStringLiteral("property list could not be parsed")};
    }
    PlistHolder holder(root);
    Conversion conversion;
    conversion.root = root;
    ParseResult result;
    if (!fromNode(root, 0, conversion, Place{.top = &result.value})) {
        return {std::nullopt, conversion.error};
    }
    return result;
}

ParseResult readFile(const RegularFileReader& reader, const QString& path, qint64 maximumSize)
{
    const RegularFileRead read = reader.readRegularFile(path, maximumSize);
    if (!read.bytes) {
        return {std::nullopt, read.error};
    }
    return parse(*read.bytes, maximumSize);
}

QString unstorableReason(const PropertyListValue& value, Format format)
{
    uint64_t count = 0;
    return unstorableReasonAt(value, format, 0, count);
}

EncodeResult encode(const PropertyListValue& value, Format format)
{
    QString reason = unstorableReason(value, format);
    if (!reason.isNull()) {
        return {std::nullopt, std::move(reason)};
    }
    std::vector<bool> negativeZeros;
    PlistHolder node(toNode(value, negativeZeros));
    char* bytes = nullptr;
    uint32_t length = 0;
    if (format == Format::Xml) {
        plist_to_xml(static_cast<plist_t>(node.get()), &bytes, &length);
    } else {
        plist_to_bin(static_cast<plist_t>(node.get()), &bytes, &length);
    }
    if (bytes == nullptr) {
        return {std::nullopt, QStringLiteral("property list could not be written")};
    }
    QByteArray result(bytes, static_cast<qsizetype>(length));
    if (format == Format::Xml) {
        plist_to_xml_free(bytes);
        result = withNegativeZeros(result, negativeZeros);
    } else {
        plist_to_bin_free(bytes);
    }
    return {std::move(result), QString()};
}

QByteArray toXml(const PropertyListValue& value)
{
    return encode(value, Format::Xml).bytes.value_or(QByteArray());
}

QByteArray toBinary(const PropertyListValue& value)
{
    return encode(value, Format::Binary).bytes.value_or(QByteArray());
}

} // namespace PropertyList

} // namespace vexlin
