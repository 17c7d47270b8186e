#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace vexlin {

// One value of a property list: Boolean, integer, real, string, data, date,
// array or dictionary. The kinds are kept apart: an integer is never a
// Boolean, a real never an integer.
class PropertyListValue {
public:
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<QString, PropertyListValue>;

    enum class Type { Boolean, Integer, Real, String, Data, Date, Array, Dictionary };

    PropertyListValue()
        : value_(false)
    {
    }
    PropertyListValue(bool value)
        : value_(value)
    {
    }
    PropertyListValue(int value)
        : value_(static_cast<int64_t>(value))
    {
    }
    PropertyListValue(int64_t value)
        : value_(value)
    {
    }
    PropertyListValue(double value)
        : value_(value)
    {
    }
    PropertyListValue(QString value)
        : value_(std::move(value))
    {
    }
    PropertyListValue(const char* value)
        : value_(QString::fromUtf8(value))
    {
    }
    PropertyListValue(QByteArray value)
        : value_(std::move(value))
    {
    }
    PropertyListValue(QDateTime value)
        : value_(std::move(value))
    {
    }
    PropertyListValue(Array value)
        : value_(std::move(value))
    {
    }
    PropertyListValue(Dictionary value)
        : value_(std::move(value))
    {
    }

    Type type() const { return static_cast<Type>(value_.index()); }

    const bool* asBoolean() const { return std::get_if<bool>(&value_); }
    const int64_t* asInteger() const { return std::get_if<int64_t>(&value_); }
    const double* asReal() const { return std::get_if<double>(&value_); }
    const QString* asString() const { return std::get_if<QString>(&value_); }
    const QByteArray* asData() const { return std::get_if<QByteArray>(&value_); }
    const QDateTime* asDate() const { return std::get_if<QDateTime>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }

    // The member of a dictionary, or nothing (also for non-dictionaries).
    const PropertyListValue* member(const QString& key) const;

    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b) = default;

private:
    std::variant<bool, int64_t, double, QString, QByteArray, QDateTime, Array, Dictionary> value_;
};

// Reading and writing property lists (XML and binary) through libplist.
namespace PropertyList {

// The largest input the readers accept unless told otherwise.
inline constexpr qint64 kDefaultMaximumSize = 8 * 1024 * 1024;
// Deeper nesting than this is refused: no real list comes near it.
inline constexpr int kMaximumDepth = 128;

struct ParseResult {
    std::optional<PropertyListValue> value;
    QString error; // set when value is empty
};

// Parses an XML or binary property list held in memory.
ParseResult parse(const QByteArray& bytes, qint64 maximumSize = kDefaultMaximumSize);

// Reads and parses a file, refusing files larger than maximumSize before
// reading them.
ParseResult readFile(const QString& path, qint64 maximumSize = kDefaultMaximumSize);

QByteArray toXml(const PropertyListValue& value);
QByteArray toBinary(const PropertyListValue& value);

} // namespace PropertyList

} // namespace vexlin
