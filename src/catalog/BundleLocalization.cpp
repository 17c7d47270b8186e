#include "catalog/BundleLocalization.h"

#include <algorithm>

namespace vexlin {

namespace {

// Older bundles name their folders after the language in English.
QString canonicalTag(const QString& name)
{
    static const struct {
        const char* name;
        const char* tag;
    } legacyNames[] = {
        {"english", "en"},
        {"french", "fr"},
        {"german", "de"},
        {"italian", "it"},
        {"japanese", "ja"},
        {"spanish", "es"},
        {"dutch", "nl"},
    };
    QString tag = name.trimmed().toLower();
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    for (const auto& legacy : legacyNames) {
        if (tag == QLatin1String(legacy.name)) {
            return QString::fromLatin1(legacy.tag);
        }
    }
    return tag;
}

QString languageOf(const QString& tag)
{
    const qsizetype dash = tag.indexOf(QLatin1Char('-'));
    return dash < 0 ? tag : tag.left(dash);
}

struct Localization {
    QString name;
    QString tag;
};

std::optional<QString> match(const std::vector<Localization>& available, const QString& language)
{
    const QString wanted = canonicalTag(language);
    if (wanted.isEmpty()) {
        return std::nullopt;
    }
    // "zh-hans-cn", then "zh-hans", then "zh".
    for (QString prefix = wanted; !prefix.isEmpty();) {
        for (const Localization& localization : available) {
            if (localization.tag == prefix) {
                return localization.name;
            }
        }
        const qsizetype dash = prefix.lastIndexOf(QLatin1Char('-'));
        prefix = dash < 0 ? QString() : prefix.left(dash);
    }
    // A regional variant of the same language ("en-GB" for "en-US").
    const QString wantedLanguage = languageOf(wanted);
    for (const Localization& localization : available) {
        if (languageOf(localization.tag) == wantedLanguage) {
            return localization.name;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> preferredBundleLocalization(
    const QStringList& localizations, const QStringList& preferredLanguages, const QString& developmentRegion)
{
    std::vector<Localization> available;
    available.reserve(static_cast<size_t>(localizations.size()));
    for (const QString& name : localizations) {
        if (!name.isEmpty()) {
            available.push_back({name, canonicalTag(name)});
        }
    }
    // A fixed order, whatever order the folders were listed in.
    std::sort(available.begin(), available.end(),
        [](const Localization& a, const Localization& b) { return a.name < b.name; });

    for (const QString& language : preferredLanguages) {
        if (auto found = match(available, language)) {
            return found;
        }
    }
    for (const QString& fallback : {developmentRegion, QStringLiteral("en")}) {
        if (auto found = match(available, fallback)) {
            return found;
        }
    }
    if (auto found = match(available, QStringLiteral("Base"))) {
        return found;
    }
    return std::nullopt;
}

} // namespace vexlin
