#include "foundation/PropertyList.h"

#include "foundation/RegularFile.h"

#include <QTimeZone>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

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

std::optional<PropertyListValue> fromNode(plist_t node, int depth, QString& error)
{
    if (depth > kMaximumDepth) {
        error = QStringLiteral("property list is nested too deeply");
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return PropertyListValue(value != 0);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        // Negative integers travel as their two's-complement bit pattern.
        return PropertyListValue(static_cast<int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return PropertyListValue(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return PropertyListValue(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return PropertyListValue(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        const qint64 ms = static_cast<qint64>(seconds) * 1000 + microseconds / 1000;
        return PropertyListValue(referenceDate().addMSecs(ms));
    }
    case PLIST_ARRAY: {
        PropertyListValue::Array array;
        const uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (uint32_t index = 0; index < count; ++index) {
            auto item = fromNode(plist_array_get_item(node, index), depth + 1, error);
            if (!item) {
                return std::nullopt;
            }
            array.push_back(std::move(*item));
        }
        return PropertyListValue(std::move(array));
    }
    case PLIST_DICT: {
        PropertyListValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (key == nullptr || value == nullptr) {
                std::free(key);
                break;
            }
            const QString name = QString::fromUtf8(key);
            std::free(key);
            auto item = fromNode(value, depth + 1, error);
            if (!item) {
                std::free(iterator);
                return std::nullopt;
            }
            dictionary.insert_or_assign(name, std::move(*item));
        }
        std::free(iterator);
        return PropertyListValue(std::move(dictionary));
    }
    case PLIST_UID:
    case PLIST_NONE:
    default:
        error = QStringLiteral("property list holds an unsupported value type");
        return std::nullopt;
    }
}

plist_t toNode(const PropertyListValue& value)
{
    switch (value.type()) {
    case PropertyListValue::Type::Boolean:
        return plist_new_bool(*value.asBoolean() ? 1 : 0);
    case PropertyListValue::Type::Integer:
        return plist_new_uint(static_cast<uint64_t>(*value.asInteger()));
    case PropertyListValue::Type::Real:
        return plist_new_real(*value.asReal());
    case PropertyListValue::Type::String:
        return plist_new_string(value.asString()->toUtf8().constData());
    case PropertyListValue::Type::Data: {
        const QByteArray& bytes = *value.asData();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case PropertyListValue::Type::Date: {
        const qint64 ms = referenceDate().msecsTo(*value.asDate());
        qint64 seconds = ms / 1000;
        qint64 remainder = ms % 1000;
        if (remainder < 0) {
            seconds -= 1;
            remainder += 1000;
        }
        return plist_new_date(static_cast<int32_t>(seconds), static_cast<int32_t>(remainder * 1000));
    }
    case PropertyListValue::Type::Array: {
        plist_t array = plist_new_array();
        for (const PropertyListValue& item : *value.asArray()) {
            plist_array_append_item(array, toNode(item));
        }
        return array;
    }
    case PropertyListValue::Type::Dictionary: {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, item] : *value.asDictionary()) {
            plist_dict_set_item(dictionary, key.toUtf8().constData(), toNode(item));
        }
        return dictionary;
    }
    }
    return plist_new_bool(0);
}

bool looksLikePropertyList(const QByteArray& bytes)
{
    if (bytes.startsWith("bplist00")) {
        return true;
    }
    // libplist answers unknown input by trying XML; make sure it is XML-ish
    // text before handing it over.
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
    if (bytes.isEmpty() || !looksLikePropertyList(bytes)) {
        return {std::nullopt, QStringLiteral("data is not a property list")};
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (root == nullptr) {
        return {std::nullopt, QStringLiteral("property list could not be parsed")};
    }
    PlistHolder holder(root);
    QString error;
    auto value = fromNode(root, 0, error);
    if (!value) {
        return {std::nullopt, error};
    }
    return {std::move(value), QString()};
}

ParseResult readFile(const QString& path, qint64 maximumSize)
{
    QString error;
    const std::optional<QByteArray> bytes = readRegularFile(path, maximumSize, &error);
    if (!bytes) {
        return {std::nullopt, error};
    }
    return parse(*bytes, maximumSize);
}

QByteArray toXml(const PropertyListValue& value)
{
    PlistHolder node(toNode(value));
    char* text = nullptr;
    uint32_t length = 0;
    plist_to_xml(static_cast<plist_t>(node.get()), &text, &length);
    QByteArray result(text, static_cast<qsizetype>(length));
    plist_to_xml_free(text);
    return result;
}

QByteArray toBinary(const PropertyListValue& value)
{
    PlistHolder node(toNode(value));
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(static_cast<plist_t>(node.get()), &bytes, &length);
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return result;
}

} // namespace PropertyList

} // namespace vexlin
