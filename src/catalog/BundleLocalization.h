#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vexlin {

// Which of a bundle's localizations (the names of its ".lproj" folders, such
// as "de", "en_GB", "zh-Hans" or an old English language name like "Korean")
// serves the user's preferred languages (BCP 47 tags, most wanted first).
// The first preferred language that the bundle offers wins: its exact tag,
// else the same language in the same script (explicit, or implied by the
// region: "zh_TW" and "zh_HK" are Traditional, "zh_CN" and "zh_SG"
// Simplified), else the same language at all. When none is offered, the
// bundle's development region, then English, then "Base".
std::optional<QString> preferredBundleLocalization(
    const QStringList& localizations, const QStringList& preferredLanguages, const QString& developmentRegion);

} // namespace vexlin
