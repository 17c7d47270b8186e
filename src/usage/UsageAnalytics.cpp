/*
 * Turns category count maps into fixed per-category totals and puts per-application rows in a
 * fixed order for the Usage pane. Rows compare by total, then by a folded display name, then by
 * bundle identifier. sortInRowOrder folds each name once, pairs it with its row, sorts the pairs
 * and moves the rows back. isOrderedBefore folds both names again on every call.
 */
#include "usage/UsageAnalytics.h"

#include "foundation/UnicodeText.h"
#include "usage/StoredUsageState.h"
#include "usage/UsageAppRowOrder.h"

#include <algorithm>

namespace vexlin {

namespace {

// Case- and diacritic-insensitive form of a display name: marks dropped from
// the decomposed text, then case folded. Locale independent on purpose.
QString foldedRowName(const QString& name)
{
    // Decomposing first splits an accented letter into a base letter and a combining mark, for
    // example é into e and U+0301, so dropping the marks below leaves e.
    const QList<uint> scalars = name.normalized(QString::NormalizationForm_D).toUcs4();
    QList<uint> kept;
    kept.reserve(scalars.size());
    for (const uint scalar : scalars) {
        switch (QChar::category(static_cast<char32_t>(scalar))) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            continue;
        default:
            kept.append(scalar);
        }
    }
    // Case folding runs after the marks are gone. The result is used here only as a sort key.
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()).toCaseFolded();
}

} // namespace

UsageTotals UsageTotals::fromCounts(const UsageCategoryCounts& counts)
{
    // A category absent from the map reads as 0, so an empty map gives all-zero totals.
    const auto count = [&counts](UsageCategory category) {
        const auto found = counts.find(category);
        return found == counts.end() ? int64_t{0} : found->second;
    };
    return UsageTotals{
        count(UsageCategory::hud), count(UsageCategory::optionDigit), count(UsageCategory::optionLetter)};
}

int64_t UsageTotals::count(UsageCategory category) const
{
    switch (category) {
    case UsageCategory::hud:
        return hud;
    case UsageCategory::optionDigit:
        return optionDigit;
    case UsageCategory::optionLetter:
        return optionLetter;
    }
    // Reached only for a category value outside the three handled cases.
    return 0;
}

int64_t UsageAppRow::totalCount() const
{
    // Saturates at the int64 maximum, so a huge success count plus any failures cannot wrap
    // negative and drop the row to the end.
    return saturatingAdd(successCount, failureCount);
}

namespace {

// The row order once the display names are folded.
bool rowOrderedBefore(const UsageAppRow& a, const QString& foldedA, const UsageAppRow& b, const QString& foldedB)
{
    const int64_t totalA = a.totalCount();
    const int64_t totalB = b.totalCount();
    if (totalA != totalB) {
        // Larger totals sort first: a row with 5 comes before a row with 3.
        return totalA > totalB;
    }
    // A nonzero comparison decides. Names that fold alike, such as Café and cafe, fall through to
    // the bundle identifiers.
    if (const int order = compareComposedScalars(foldedA, foldedB)) {
        return order < 0;
    }
    return compareComposedScalars(a.bundleIdentifier, b.bundleIdentifier) < 0;
}

} // namespace

bool UsageAppRow::isOrderedBefore(const UsageAppRow& a, const UsageAppRow& b)
{
    return rowOrderedBefore(a, foldedRowName(a.displayName), b, foldedRowName(b.displayName));
}

void sortInRowOrder(std::vector<UsageAppRow>& rows)
{
    struct Keyed {
        UsageAppRow row;
        QString folded;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    // Each row is moved into the keyed vector and moved back by index after sorting, so rows keeps
    // its size and no name is folded twice.
    for (UsageAppRow& row : rows) {
        QString folded = foldedRowName(row.displayName);
        keyed.push_back(Keyed{std::move(row), std::move(folded)});
    }
    std::sort(keyed.begin(), keyed.end(),
        [](const Keyed& a, const Keyed& b) { return rowOrderedBefore(a.row, a.folded, b.row, b.folded); });
    for (size_t index = 0; index < keyed.size(); ++index) {
        rows[index] = std::move(keyed[index].row);
    }
}

} // namespace vexlin
