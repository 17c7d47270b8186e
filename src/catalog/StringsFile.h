#pragma once

#include "foundation/PropertyList.h"

#include <QByteArray>

#include <optional>

namespace vexlin {

// Strings tables such as a bundle's InfoPlist.strings: the old-style text form
// ("key" = "value"; with comments and escapes, UTF-8 or UTF-16 with a byte
// order mark) or a property list (binary or XML) holding a dictionary.
namespace StringsFile {

// The table, or nothing for input that is not a well-formed strings table.
std::optional<PropertyListValue::Dictionary> parse(const QByteArray& bytes);

} // namespace StringsFile

} // namespace vexlin
