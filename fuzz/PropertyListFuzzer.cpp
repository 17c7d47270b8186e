// Any bytes read as a property list, XML or binary: refused or read, never a
// crash or a hang; what is read writes back (in either format) to bytes that
// read as the same value, or is refused by the writer. (A list of more than
// 64 KiB, one of the crafted large ones, is read only: it is there for the
// time its read takes, which writing it back twice would hide.)
#include "FuzzInput.h"

#include "foundation/PropertyList.h"

#include <cmath>

using vexlin::PropertyListValue;
namespace PropertyList = vexlin::PropertyList;

namespace {

// Equality with every NaN equal to every other, and zeros told apart by sign.
bool same(const PropertyListValue& a, const PropertyListValue& b)
{
    if (a.type() != b.type()) {
        return false;
    }
    switch (a.type()) {
    case PropertyListValue::Type::Real:
        return (*a.asReal() == *b.asReal() && std::signbit(*a.asReal()) == std::signbit(*b.asReal()))
            || (std::isnan(*a.asReal()) && std::isnan(*b.asReal()));
    case PropertyListValue::Type::Array: {
        const auto& x = *a.asArray();
        const auto& y = *b.asArray();
        if (x.size() != y.size()) {
            return false;
        }
        for (size_t index = 0; index < x.size(); ++index) {
            if (!same(x[index], y[index])) {
                return false;
            }
        }
        return true;
    }
    case PropertyListValue::Type::Dictionary: {
        const auto& x = *a.asDictionary();
        const auto& y = *b.asDictionary();
        if (x.size() != y.size()) {
            return false;
        }
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first || !same(i->second, j->second)) {
                return false;
            }
        }
        return true;
    }
    default:
        return a == b;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parsed = PropertyList::parse(vexlin::fuzz::bytesOf(data, size));
    if (!parsed.value) {
        if (parsed.error.isEmpty()) {
            vexlin::fuzz::broken("a refusal says why");
        }
        return 0;
    }
    if (size > 64 * 1024) {
        return 0;
    }
    for (const auto format : {PropertyList::Format::Binary, PropertyList::Format::Xml}) {
        const auto written = PropertyList::encode(*parsed.value, format);
        if (!written.bytes) {
            // Binary keeps everything that can be read; XML drops fractions of seconds.
            if (format == PropertyList::Format::Binary) {
                vexlin::fuzz::broken("what was read can be written as binary");
            }
            continue;
        }
        const auto again = PropertyList::parse(*written.bytes);
        if (!again.value || !same(*again.value, *parsed.value)) {
            vexlin::fuzz::broken("what was written reads back as the same value");
        }
    }
    return 0;
}
