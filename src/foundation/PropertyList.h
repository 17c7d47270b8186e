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

class RegularFileReader;

// One value of a property list: Boolean, integer, real, string, data, date,
// array or dictionary. The kinds are kept apart: an integer is never a
// Boolean, a real never an integer. An integer is a signed 64-bit one, or
// an unsigned one above the signed range (up to 2^64-1), which is kept as a
// kind of its own so that it is written back as it was read.
class PropertyListValue {
public:
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<QString, PropertyListValue>;

    // An integer above the signed 64-bit range.
    struct LargeUnsigned {
        uint64_t value = 0;

        friend bool operator==(const LargeUnsigned&, const LargeUnsigned&) = default;
    };

    enum class Type { Boolean, Integer, Real, String, Data, Date, Array, Dictionary, LargeUnsignedInteger };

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
    // An integer read as unsigned, as unsignedInteger() makes it; made where
    // it stays (an array's item), as a large list's are.
    PropertyListValue(LargeUnsigned value)
        : value_(value)
    {
        if (value.value <= static_cast<uint64_t>(INT64_MAX)) {
            value_ = static_cast<int64_t>(value.value);
        }
    }

    // An integer read as unsigned: a signed integer when it fits one.
    static PropertyListValue unsignedInteger(uint64_t value) { return PropertyListValue(LargeUnsigned{value}); }

    Type type() const { return static_cast<Type>(value_.index()); }

    const bool* asBoolean() const { return std::get_if<bool>(&value_); }
    const int64_t* asInteger() const { return std::get_if<int64_t>(&value_); }
    const double* asReal() const { return std::get_if<double>(&value_); }
    const QString* asString() const { return std::get_if<QString>(&value_); }
    const QByteArray* asData() const { return std::get_if<QByteArray>(&value_); }
    const QDateTime* asDate() const { return std::get_if<QDateTime>(&value_); }
    const Array* asArray() const { return std::get_if<Array>(&value_); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&value_); }
    // The value of an integer above the signed 64-bit range.
    const uint64_t* asLargeUnsignedInteger() const
    {
        const LargeUnsigned* large = std::get_if<LargeUnsigned>(&value_);
        return large != nullptr ? &large->value : nullptr;
    }

    // The member of a dictionary, or nothing (also for non-dictionaries).
    const PropertyListValue* member(const QString& key) const;

    // The array or the dictionary held, moved out of a value that is done
    // with (a large list is taken apart without a copy); nothing for another
    // kind of value.
    std::optional<Array> takeArray() &&
    {
        Array* array = std::get_if<Array>(&value_);
        return array != nullptr ? std::optional<Array>(std::move(*array)) : std::nullopt;
    }
    std::optional<Dictionary> takeDictionary() &&
    {
        Dictionary* dictionary = std::get_if<Dictionary>(&value_);
        return dictionary != nullptr ? std::optional<Dictionary>(std::move(*dictionary)) : std::nullopt;
    }

    friend bool operator==(const PropertyListValue& a, const PropertyListValue& b) = default;

private:
    std::variant<bool, int64_t, double, QString, QByteArray, QDateTime, Array, Dictionary, LargeUnsigned> value_;
};

// Reading and writing property lists (XML and binary) through libplist.
//
// Every list read from a file goes through readFile(), and every list in
// memory through parse(): input is checked before libplist builds it (see
// PropertyListScreen.h), so that no file can crash or hang the reader, and
// what cannot be read faithfully is refused rather than read as something
// else.
namespace PropertyList {

// Size caps by the kind of file, the same for every reader of that kind.
// A bundle's Info.plist and InfoPlist.strings: no real one comes near it.
inline constexpr qint64 kMaximumBundleFileSize = 1024 * 1024;
// A defaults domain, ours or the Dock's.
inline constexpr qint64 kMaximumDomainFileSize = 64 * 1024 * 1024;

// Deeper nesting than this is refused: no real list comes near it.
inline constexpr int kMaximumDepth = 128;
// More values than this (counting dictionary keys, and a shared object at
// every place it is used) are refused. Beyond kValueCountAlwaysAllowed, a
// list read also holds at most one value per 8 bytes of the most its kind of
// file may be (a bundle's list 131,072) and one per 2 bytes of its own: only
// a list made to repeat one shared object holds more (a real one takes some
// 10 bytes a value; a Dock of 45,000 applications holds some 850,000 values
// in 8 MiB), and it is refused before anything is built of it.
inline constexpr uint64_t kMaximumValueCount = 1 << 20;
inline constexpr uint64_t kValueCountAlwaysAllowed = 1 << 16;

struct ParseResult {
    std::optional<PropertyListValue> value;
    QString error; // set when value is empty
};

// Parses an XML or binary property list held in memory.
ParseResult parse(const QByteArray& bytes, qint64 maximumSize = kMaximumDomainFileSize);

// Reads a file through the reader and parses it, refusing files larger than
// maximumSize before reading them.
ParseResult readFile(const RegularFileReader& reader, const QString& path, qint64 maximumSize);

enum class Format { Xml, Binary };

struct EncodeResult {
    std::optional<QByteArray> bytes;
    QString error; // set when bytes is empty
};

// Why the value cannot be written in the format and read back as it is, or a
// null string: text or keys holding NUL or unpaired surrogates, invalid dates,
// dates outside 1932-12-13T20:45:52Z to 2069-01-19T03:14:07Z (libplist keeps
// 32 bits of seconds from 2001) or within the second before 2001, nesting or
// values beyond what the readers accept, and in XML dates with fractions of a
// second.
QString unstorableReason(const PropertyListValue& value, Format format);

// The value written in the format, or the reason it cannot be.
EncodeResult encode(const PropertyListValue& value, Format format);

// Shorthands for values known to be storable; empty when one is not.
QByteArray toXml(const PropertyListValue& value);
QByteArray toBinary(const PropertyListValue& value);

} // namespace PropertyList

} // namespace vexlin
