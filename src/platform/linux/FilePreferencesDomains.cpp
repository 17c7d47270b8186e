/*
 * Reads preference domains from "<domain>.plist" files in one folder and caches each domain's root
 * dictionary. synchronize() replaces a domain's cache entry: a missing file gives an empty
 * dictionary, and an unreadable file gives an empty entry. copyValue() synchronizes a domain on
 * its first use and answers from the cache after that. Failures go through failed(), and
 * failureReason() reports the last one kept.
 */
#include "platform/linux/FilePreferencesDomains.h"

#include "foundation/FileUserDefaults.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"

#include <QFileInfo>

namespace vexlin::platform {

FilePreferencesDomains::FilePreferencesDomains(QString folder)
    : folder_(std::move(folder))
{
}

QString FilePreferencesDomains::defaultFolder()
{
    return FileUserDefaults::preferencesDirectory();
}

QString FilePreferencesDomains::domainFilePath(const QString& folder, const QString& domain)
{
    // Names such as "..", ".hidden", "a/b" or one holding a NUL are refused, so a returned path
    // always lies directly inside the folder.
    if (domain.isEmpty() || domain.startsWith(QLatin1Char('.')) || domain.contains(QLatin1Char('/'))
        || domain.contains(QChar(0))) {
        return QString();
    }
    return folder + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

bool FilePreferencesDomains::synchronize(const QString& domain)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Whatever happens, values of an earlier read are not served again.
    values_.insert_or_assign(domain, std::nullopt);
    const QString path = domainFilePath(folder_, domain);
    if (path.isEmpty()) {
        failed(domain, QStringLiteral("the domain is not a plain file name"));
        return false;
    }
    // A missing file counts as an empty domain and a success, and it clears the failure kept for
    // the domain.
    if (!QFileInfo::exists(path)) {
        values_.insert_or_assign(domain, PropertyListValue(PropertyListValue::Dictionary()));
        loggedFailures_.erase(domain);
        return true;
    }
    auto parsed = PropertyList::readFile(path, kMaximumFileSize);
    if (!parsed.value) {
        failed(domain, parsed.error);
        return false;
    }
    if (parsed.value->asDictionary() == nullptr) {
        failed(domain, QStringLiteral("the file does not hold a dictionary"));
        return false;
    }
    values_.insert_or_assign(domain, std::move(parsed.value));
    loggedFailures_.erase(domain);
    return true;
}

void FilePreferencesDomains::failed(const QString& domain, const QString& reason)
{
    // A reason equal to the one kept, as from a poll over a file that stays broken, is not logged
    // again; a different reason is logged and kept.
    QString& logged = loggedFailures_[domain];
    if (logged != reason) {
        logged = reason;
        qCWarning(lcPreferences).noquote() << "Preferences of" << domain << "could not be read:" << reason;
    }
}

QString FilePreferencesDomains::location(const QString& domain) const
{
    return domainFilePath(folder_, domain);
}

QString FilePreferencesDomains::failureReason(const QString& domain) const
{
    const auto found = loggedFailures_.find(domain);
    return found == loggedFailures_.end() ? QString() : found->second;
}

std::optional<PropertyListValue> FilePreferencesDomains::copyValue(const QString& key, const QString& domain)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    auto found = values_.find(domain);
    if (found == values_.end()) {
        synchronize(domain);
        found = values_.find(domain);
    }
    // After a failed read the entry exists but holds nothing, so every key reads as missing until
    // a later synchronize succeeds.
    const PropertyListValue* value = found->second ? found->second->member(key) : nullptr;
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

} // namespace vexlin::platform
