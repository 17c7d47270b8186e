#include "catalog/BundleLocalization.h"

#include <QHash>
#include <QLocale>

#include <algorithm>
#include <vector>

namespace vexlin {

namespace {

// Older bundles name their folders after the language in English
// ("German.lproj", "Korean.lproj"): the language names that QLocale knows,
// lower-cased, with their language codes.
const QHash<QString, QString>& englishLanguageNames()
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> table;
        for (int value = QLocale::C + 1; value <= QLocale::LastLanguage; ++value) {
            const auto language = static_cast<QLocale::Language>(value);
            const QString code = QLocale::languageToCode(language);
            if (!code.isEmpty()) {
                table.insert(QLocale::languageToString(language).toLower(), code);
            }
        }
        return table;
    }();
    return names;
}

// A language tag split into what the choice compares. Everything is lower
// case with '-' between subtags, whether the folder said "zh_TW" or "zh-TW".
struct LanguageTag {
    QString tag;
    QString language;
    // The written script, explicit ("zh-Hant") or the one the language and
    // region imply ("zh-TW" is written in Traditional Chinese); empty when
    // unknown.
    QString script;
    QString region;
};

LanguageTag parseTag(const QString& name)
{
    LanguageTag parsed;
    QString tag = name.trimmed().toLower();
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (const auto legacy = englishLanguageNames().constFind(tag); legacy != englishLanguageNames().constEnd()) {
        tag = *legacy;
    }
    parsed.tag = tag;
    const QStringList subtags = tag.split(QLatin1Char('-'));
    parsed.language = subtags.value(0);
    for (qsizetype index = 1; index < subtags.size(); ++index) {
        const QString& subtag = subtags[index];
        if (subtag.size() == 4 && parsed.script.isEmpty() && parsed.region.isEmpty()) {
            parsed.script = subtag;
        } else if ((subtag.size() == 2 || subtag.size() == 3) && parsed.region.isEmpty()) {
            parsed.region = subtag;
        }
    }

    // QLocale knows the likely script of a language in a region, and the
    // current code of a retired one ("iw" is "he").
    const QLocale::Language language = QLocale::codeToLanguage(parsed.language);
    if (language == QLocale::AnyLanguage || language == QLocale::C) {
        return parsed;
    }
    parsed.language = QLocale::languageToCode(language);
    if (parsed.script.isEmpty()) {
        const QLocale::Territory territory
            = parsed.region.isEmpty() ? QLocale::AnyTerritory : QLocale::codeToTerritory(parsed.region);
        const QLocale locale(language, territory);
        if (locale.language() == language && locale.script() != QLocale::AnyScript) {
            parsed.script = QLocale::scriptToCode(locale.script()).toLower();
        }
    }
    return parsed;
}

struct Localization {
    QString name;
    LanguageTag tag;
};

// How well a localization serves one wanted language; 0 is not at all.
int closeness(const LanguageTag& wanted, const LanguageTag& offered)
{
    if (offered.tag == wanted.tag) {
        return 100;
    }
    if (offered.language.isEmpty() || offered.language != wanted.language) {
        return 0;
    }
    if (offered.script == wanted.script) {
        // Within the same writing: the wanted tag cut short ("en" for
        // "en-AU", "zh-hant" for "zh-hant-tw"), then the same region, then
        // the plain language, then any other region.
        if (wanted.tag.startsWith(offered.tag + QLatin1Char('-'))) {
            return 60 + static_cast<int>(std::min<qsizetype>(offered.tag.size(), 30));
        }
        if (!wanted.region.isEmpty() && offered.region == wanted.region) {
            return 50;
        }
        return offered.region.isEmpty() ? 40 : 30;
    }
    // The same language in another writing is better than none.
    return offered.region.isEmpty() ? 20 : 10;
}

std::optional<QString> match(const std::vector<Localization>& available, const QString& language)
{
    const LanguageTag wanted = parseTag(language);
    if (wanted.tag.isEmpty()) {
        return std::nullopt;
    }
    const Localization* best = nullptr;
    int bestCloseness = 0;
    // The list is in name order, so among equals the first name wins.
    for (const Localization& localization : available) {
        const int value = closeness(wanted, localization.tag);
        if (value > bestCloseness) {
            best = &localization;
            bestCloseness = value;
        }
    }
    if (best == nullptr) {
        return std::nullopt;
    }
    return best->name;
}

} // namespace

std::optional<QString> preferredBundleLocalization(
    const QStringList& localizations, const QStringList& preferredLanguages, const QString& developmentRegion)
{
    std::vector<Localization> available;
    available.reserve(static_cast<size_t>(localizations.size()));
    for (const QString& name : localizations) {
        if (!name.isEmpty()) {
            available.push_back({name, parseTag(name)});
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
    for (const Localization& localization : available) {
        if (localization.tag.tag == QLatin1String("base")) {
            return localization.name;
        }
    }
    return std::nullopt;
}

} // namespace vexlin
