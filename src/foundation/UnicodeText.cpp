/*
 * Compares and hashes texts by their canonically composed forms, skipping normalization for pure
 * ASCII text, which is already composed.
 */
#include "foundation/UnicodeText.h"

#include <QHashFunctions>
#include <QList>

namespace vexlin {

namespace {

bool isAscii(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

QString composed(const QString& text)
{
    return isAscii(text) ? text : text.normalized(QString::NormalizationForm_C);
}

} // namespace

bool canonicallyEqual(const QString& a, const QString& b)
{
    if (a == b) {
        return true;
    }
    // Two differing ASCII texts stay different after composition, so no normalization is needed.
    if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return composed(a) == composed(b);
}

int compareComposedScalars(const QString& a, const QString& b)
{
    if (isAscii(a) && isAscii(b)) {
        // For ASCII, UTF-16 units are scalars, so a case-sensitive compare gives scalar order,
        // clamped to -1, 0 or 1.
        const int order = QString::compare(a, b, Qt::CaseSensitive);
        return order < 0 ? -1 : (order > 0 ? 1 : 0);
    }
    const QString left = composed(a);
    const QString right = composed(b);
    // UCS-4 makes characters beyond the BMP order by code point, not by surrogate units.
    const auto leftScalars = left.toUcs4();
    const auto rightScalars = right.toUcs4();
    const qsizetype common = std::min(leftScalars.size(), rightScalars.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (leftScalars[i] != rightScalars[i]) {
            return leftScalars[i] < rightScalars[i] ? -1 : 1;
        }
    }
    if (leftScalars.size() == rightScalars.size()) {
        return 0;
    }
    // A proper prefix orders first.
    return leftScalars.size() < rightScalars.size() ? -1 : 1;
}

size_t canonicalHash(const QString& text)
{
    return qHash(composed(text));
}

} // namespace vexlin
