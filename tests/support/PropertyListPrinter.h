#pragma once

#include "foundation/PropertyList.h"

#include <ostream>

namespace vexlin {

// Lets a failing comparison show the values rather than their bytes.
void PrintTo(const PropertyListValue& value, std::ostream* out);

} // namespace vexlin
