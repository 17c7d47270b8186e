/*
 * Prints a property-list value the way a failed gtest comparison shows it. Scalars print in a
 * literal form, with a suffix that sets unsigned and real numbers apart from plain integers.
 * Arrays and dictionaries print each item through this same function, so nested values recurse to
 * any depth.
 */
#include "support/PropertyListPrinter.h"

#include <QDateTime>

namespace vexlin {

void PrintTo(const PropertyListValue& value, std::ostream* out)
{
    switch (value.type()) {
    case PropertyListValue::Type::Boolean:
        *out << (*value.asBoolean() ? "true" : "false");
        break;
    case PropertyListValue::Type::Integer:
        *out << *value.asInteger();
        break;
    // The suffix tells 5(unsigned) apart from the Integer 5, which would otherwise print alike.
    case PropertyListValue::Type::LargeUnsignedInteger:
        *out << *value.asLargeUnsignedInteger() << "(unsigned)";
        break;
    case PropertyListValue::Type::Real:
        *out << *value.asReal() << "(real)";
        break;
    case PropertyListValue::Type::String:
        *out << '"' << value.asString()->toStdString() << '"';
        break;
    case PropertyListValue::Type::Data:
        *out << "<" << value.asData()->toHex().toStdString() << ">";
        break;
    case PropertyListValue::Type::Date:
        *out << value.asDate()->toString(Qt::ISODateWithMs).toStdString();
        break;
    case PropertyListValue::Type::Array: {
        *out << '[';
        // The separator is empty before the first item and ", " after it, so two items print as
        // [1, 2], with no leading or trailing separator.
        const char* separator = "";
        for (const PropertyListValue& item : *value.asArray()) {
            *out << separator;
            PrintTo(item, out);
            separator = ", ";
        }
        *out << ']';
        break;
    }
    case PropertyListValue::Type::Dictionary: {
        *out << '{';
        const char* separator = "";
        for (const auto& [key, item] : *value.asDictionary()) {
            *out << separator << '"' << key.toStdString() << "\": ";
            PrintTo(item, out);
            separator = ", ";
        }
        *out << '}';
        break;
    }
    }
}

} // namespace vexlin
