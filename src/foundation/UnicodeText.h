#pragma once

#include <QString>

namespace vexlin {

// Text rules shared by every layer.
//
// Equality of user-facing texts is canonical equivalence: a precomposed "é"
// equals "e" followed by a combining acute accent. Ordering compares Unicode
// scalars (code points, not UTF-16 units) of the canonically composed forms,
// with no case folding.

bool canonicallyEqual(const QString& a, const QString& b);

// Negative, zero or positive, like strcmp.
int compareComposedScalars(const QString& a, const QString& b);

inline bool composedScalarLess(const QString& a, const QString& b)
{
    return compareComposedScalars(a, b) < 0;
}

// Exact equality, answered at once for texts that share their buffer, as
// texts handed on from the same record or catalog entry do.
inline bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// A hash consistent with canonicallyEqual.
size_t canonicalHash(const QString& text);

} // namespace vexlin
