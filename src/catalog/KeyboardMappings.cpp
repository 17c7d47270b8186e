/*
 * Implements the mapping types' behaviour: text identifiers for sources and mappings, user-visible
 * explanations for resolution problems, equality that compares texts with canonicallyEqual, the
 * two startup snapshots, letter normalisation and a hash for AppMapping. Each startup snapshot is
 * built once in a function-local static and returned by reference, so every caller reads the same
 * nine entries. The hash combines a subset of the fields that equality compares.
 */
#include "catalog/KeyboardMappings.h"

#include "foundation/UnicodeText.h"

#include <QHashFunctions>
#include <QStringList>

#include <algorithm>

namespace vexlin {

// A dock source ignores its null letter and a letter source ignores its zero position; for
// example, position 3 gives "dock:3" and letter 'S' gives "letter:S".
QString MappingSource::identifier() const
{
    if (kind_ == Kind::dock) {
        return QStringLiteral("dock:") + QString::number(position_);
    }
    return QStringLiteral("letter:") + QString(letter_);
}

QString ApplicationResolutionProblem::message() const
{
    // Only an ambiguous problem lists its candidates; every other kind gets the not-found text.
    if (kind_ == Kind::ambiguous) {
        QStringList paths;
        // Paths are joined with ", ", e.g. "/Applications/A.app, /opt/A.app".
        for (const FileUrl& url : candidatePaths_) {
            paths.append(url.path());
        }
        //: %1 is a comma-separated list of file paths.
        //% "Multiple installed copies match this bundle identifier. "
        //% "Select the intended application again. Candidates: %1."
        return qtTrId("diagnostic.mapping.ambiguous").arg(paths.join(QStringLiteral(", ")));
    }
    //% "The last-known path is no longer valid and no installed copy could be found. Select the application again."
    return qtTrId("diagnostic.mapping.not-found");
}

std::optional<ApplicationResolutionProblem> ApplicationResolution::problem() const
{
    switch (kind_) {
    case Kind::resolved:
        return std::nullopt;
    case Kind::notFound:
        return ApplicationResolutionProblem::notFound();
    case Kind::ambiguous:
        return ApplicationResolutionProblem::ambiguous(candidates_);
    }
    // Reached only for a kind value outside the three enumerators.
    return std::nullopt;
}

QString AppMapping::id() const
{
    // The '|' join changes the id whenever either part changes, e.g. "dock:2|com.example.App".
    return source.identifier() + QLatin1Char('|') + bundleIdentifier;
}

bool operator==(const AppMapping& a, const AppMapping& b)
{
    return a.source == b.source && a.lastKnownURL == b.lastKnownURL && a.resolution == b.resolution
        && canonicallyEqual(a.bundleIdentifier, b.bundleIdentifier) && canonicallyEqual(a.displayName, b.displayName);
}

bool operator==(const NumberMappingProblem& a, const NumberMappingProblem& b)
{
    return a.kind_ == b.kind_ && canonicallyEqual(a.text_, b.text_) && a.location_ == b.location_;
}

bool operator==(const ApplicationMetadata& a, const ApplicationMetadata& b)
{
    return canonicallyEqual(a.bundleIdentifier, b.bundleIdentifier) && canonicallyEqual(a.displayName, b.displayName)
        && canonicallyEqual(a.catalogFingerprint, b.catalogFingerprint);
}

const NumberMappingSnapshot& NumberMappingSnapshot::initial()
{
    // The lambda runs on the first call only; later calls return the same object.
    static const NumberMappingSnapshot snapshot = [] {
        NumberMappingSnapshot value;
        //: Temporary startup state while reading the Dock.
        //% "Dock mappings have not loaded yet."
        const QString text = qtTrId("diagnostic.dock.not-loaded");
        // Positions 1 through 9 all share one not-loaded problem, and the revision stays 0.
        for (int position = 1; position <= 9; ++position) {
            value.entries.emplace(
                position, NumberMappingEntry::unavailable(NumberMappingProblem::preferencesUnavailable(text)));
        }
        return value;
    }();
    return snapshot;
}

const KeyboardMappingSnapshot& KeyboardMappingSnapshot::empty()
{
    static const KeyboardMappingSnapshot snapshot = [] {
        KeyboardMappingSnapshot value;
        for (int position = 1; position <= 9; ++position) {
            value.numberEntries.emplace(
                position, NumberMappingEntry::unavailable(NumberMappingProblem::emptyDockPosition()));
        }
        return value;
    }();
    return snapshot;
}

std::vector<AppMapping> KeyboardMappingSnapshot::mappedApplications() const
{
    std::vector<AppMapping> result;
    // Reserves for the case where every digit is mapped.
    result.reserve(numberEntries.size() + letterMappings.size());
    // Unmapped digits are skipped; digits come out in ascending map order before any letter.
    for (const auto& [position, entry] : numberEntries) {
        if (const AppMapping* mapping = entry.mapping()) {
            result.push_back(*mapping);
        }
    }
    for (const auto& [letter, mapping] : letterMappings) {
        result.push_back(mapping);
    }
    return result;
}

std::optional<QChar> normalizedMappingLetter(const QString& text)
{
    // Length is checked after upper-casing, so "s" passes as 'S' but "ß" becomes "SS" and fails;
    // size counts UTF-16 units.
    const QString upper = text.toUpper();
    if (upper.size() != 1) {
        return std::nullopt;
    }
    const QChar letter = upper.front();
    if (letter < QLatin1Char('A') || letter > QLatin1Char('Z')) {
        return std::nullopt;
    }
    return letter;
}

std::vector<QChar> sortLetters(std::vector<QChar> letters)
{
    // QChar compares UTF-16 code units, so A–Z sorts alphabetically.
    std::sort(letters.begin(), letters.end());
    return letters;
}

} // namespace vexlin

// The resolution contributes only its kind, so mappings that differ only in resolved URL share a
// hash and equality tells them apart.
size_t std::hash<vexlin::AppMapping>::operator()(const vexlin::AppMapping& mapping) const noexcept
{
    // Consistent with equality: the identity fields, texts in composed form.
    return qHashMulti(0, vexlin::canonicalHash(mapping.bundleIdentifier), mapping.source.identifier(),
        mapping.lastKnownURL.absoluteString(), static_cast<int>(mapping.resolution.kind()));
}
