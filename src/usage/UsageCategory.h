#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>

namespace vexlin {

// The kind of a counted use. The case names are the stored values.
enum class UsageCategory {
    hud, // one presentation of the keyboard HUD
    optionDigit, // a digit shortcut
    optionLetter, // a letter shortcut
};

inline constexpr std::array<UsageCategory, 3> kAllUsageCategories
    = {UsageCategory::hud, UsageCategory::optionDigit, UsageCategory::optionLetter};

inline QString rawValue(UsageCategory category)
{
    switch (category) {
    case UsageCategory::hud:
        return QStringLiteral("hud");
    case UsageCategory::optionDigit:
        return QStringLiteral("optionDigit");
    case UsageCategory::optionLetter:
        return QStringLiteral("optionLetter");
    }
    return QString();
}

// Nothing for any text other than the three case names.
inline std::optional<UsageCategory> usageCategory(const QString& raw)
{
    for (const UsageCategory category : kAllUsageCategories) {
        if (raw == rawValue(category)) {
            return category;
        }
    }
    return std::nullopt;
}

// Counts per category; a category that is missing counts 0.
using UsageCategoryCounts = std::map<UsageCategory, int64_t>;

} // namespace vexlin
