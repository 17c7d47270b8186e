#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vexlin {

// Which of a bundle's localizations (the names of its ".lproj" folders, such
// as "de", "en_GB", "zh-Hans" or the old "English") serves the user's
// preferred languages (BCP 47 tags, most wanted first). The first preferred
// language that the bundle offers wins, matched exactly, then by dropping
// trailing subtags, then by language alone; when none is offered, the
// bundle's development region, then English, then "Base".
std::optional<QString> preferredBundleLocalization(
    const QStringList& localizations, const QStringList& preferredLanguages, const QString& developmentRegion);

} // namespace vexlin
