#pragma once

// Checks of property-list bytes that come from outside, made before libplist
// sees them. libplist trusts its input: it recurses once per level of nesting,
// copies a shared object once per reference and aborts on some text it cannot
// hold. Whatever passes these checks it handles safely; everything else is
// refused with a reason, in time linear in the input.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vexlin::PropertyList {

// What a list read from outside may hold, once every shared object is counted
// at each place it is used.
struct ScreenLimits {
    // Levels of nesting below the top value.
    int maximumDepth = 0;
    // Values, dictionary keys included.
    uint64_t maximumValueCount = 0;
    // Bytes of text and data. (An XML list shares nothing: its text is
    // bounded by its size.)
    uint64_t maximumPayloadSize = 0;
};

// A binary list ("bplist00"): a null string when libplist may parse it, else
// why not. Walks the offset table and the object references with an explicit
// stack, refusing references out of range, cycles, nesting deeper than the
// limit, shared objects that would expand beyond the limits, value kinds that
// are not read (null, fill, sets, UIDs), text with NUL characters or broken
// UTF-16, and dates libplist would wrap.
QString screenBinary(const QByteArray& bytes, const ScreenLimits& limits);

struct ScreenedXml {
    // The same list as plain XML: elements and escaped text only, no
    // comments, declarations, attributes or other references. Empty when
    // refused.
    QByteArray canonical;
    QString error;
};

// An XML list, read in one pass: refused when its tags are malformed or do not
// match, it declares its own entities, uses an unknown reference or NUL,
// nests deeper than the limit, holds more values than the limit or a date
// that libplist would misread. What passes is given back in a canonical form,
// so that libplist sees exactly the structure that was checked. Text is left
// as libplist would read it (the encoding is taken to be UTF-8).
ScreenedXml screenXml(const QByteArray& bytes, const ScreenLimits& limits);

} // namespace vexlin::PropertyList
