/*
 * Builds the fixed paths inside a bundle from the bundle's path, and reads Info.plist keys through
 * helpers that find a key and keep it only when it is a string, trimmed or kept as written
 * according to each key's rule. The constructor is private and from() makes an instance only from
 * a parsed dictionary, so dictionary() can dereference asDictionary() without a check.
 */
#include "platform/BundleInfoPlist.h"

namespace vexlin::platform {

namespace {

// Below the root the joined paths would start with two slashes.
QString joined(const QString& bundlePath, const QString& relative)
{
    // Removes at most one trailing slash: "/Apps/X.app/" and "/Apps/X.app" both give
    // "/Apps/X.app/Contents/Info.plist".
    return (bundlePath.endsWith(QLatin1Char('/')) ? bundlePath.chopped(1) : bundlePath) + QLatin1Char('/') + relative;
}

const QString* stringMember(const PropertyListValue::Dictionary& dictionary, const QString& key)
{
    const auto found = dictionary.find(key);
    // A key that holds something other than a string answers like a missing key.
    return found == dictionary.end() ? nullptr : found->second.asString();
}

std::optional<QString> trimmedMember(const PropertyListValue::Dictionary& dictionary, const QString& key)
{
    const QString* text = stringMember(dictionary, key);
    if (text == nullptr) {
        return std::nullopt;
    }
    // Trimmed before the blank check, so a value of only spaces or line breaks counts as missing.
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<QString> nonEmptyMember(const PropertyListValue::Dictionary& dictionary, const QString& key)
{
    const QString* text = stringMember(dictionary, key);
    // Not trimmed: the value is used exactly as written, spaces included.
    if (text == nullptr || text->isEmpty()) {
        return std::nullopt;
    }
    return *text;
}

} // namespace

QString BundleInfoPlist::infoPlistPath(const QString& bundlePath)
{
    return joined(bundlePath, kContentsFolder + QLatin1Char('/') + kInfoPlistName);
}

QString BundleInfoPlist::executableFolderPath(const QString& bundlePath)
{
    return joined(bundlePath, kContentsFolder + QLatin1Char('/') + kExecutableFolder);
}

QString BundleInfoPlist::executablePath(const QString& bundlePath, const QString& name)
{
    return executableFolderPath(bundlePath) + QLatin1Char('/') + name;
}

QString BundleInfoPlist::resourcesPath(const QString& bundlePath)
{
    return joined(bundlePath, kContentsFolder + QLatin1Char('/') + kResourcesFolder);
}

std::optional<BundleInfoPlist> BundleInfoPlist::from(PropertyList::ParseResult parsed)
{
    // A failed parse and a root that is not a dictionary both give nothing.
    if (!parsed.value || parsed.value->asDictionary() == nullptr) {
        return std::nullopt;
    }
    return BundleInfoPlist(std::move(*parsed.value));
}

std::optional<QString> BundleInfoPlist::bundleIdentifier() const
{
    return trimmedMember(dictionary(), QStringLiteral("CFBundleIdentifier"));
}

std::optional<QString> BundleInfoPlist::namedExecutable() const
{
    return nonEmptyMember(dictionary(), QStringLiteral("CFBundleExecutable"));
}

std::optional<QString> BundleInfoPlist::executableName() const
{
    std::optional<QString> name = namedExecutable();
    // A CFBundleExecutable such as "../tool" or "bin/tool" is still given by namedExecutable() for
    // messages, but never here.
    if (!name || !isExecutableName(*name)) {
        return std::nullopt;
    }
    return name;
}

std::optional<QString> BundleInfoPlist::name() const
{
    return nameIn(dictionary());
}

std::optional<QString> BundleInfoPlist::developmentRegion() const
{
    return trimmedMember(dictionary(), QStringLiteral("CFBundleDevelopmentRegion"));
}

std::optional<QString> BundleInfoPlist::iconFile() const
{
    return nonEmptyMember(dictionary(), QStringLiteral("CFBundleIconFile"));
}

bool BundleInfoPlist::isExecutableName(const QString& name)
{
    // "a/b", ".." and "" are refused; " run " is accepted unchanged.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(u'\0'));
}

std::optional<QString> BundleInfoPlist::nameIn(const PropertyListValue::Dictionary& dictionary)
{
    // A non-blank display name wins even when CFBundleName is also set; a blank one falls through
    // to CFBundleName.
    if (std::optional<QString> displayName = trimmedMember(dictionary, QStringLiteral("CFBundleDisplayName"))) {
        return displayName;
    }
    return trimmedMember(dictionary, QStringLiteral("CFBundleName"));
}

} // namespace vexlin::platform
