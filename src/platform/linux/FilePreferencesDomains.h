#pragma once

#include "platform/PreferencesDomains.h"

#include <map>

namespace vexlin::platform {

// Preference domains kept as "<domain>.plist" files (XML or binary property
// lists holding a dictionary) in one folder, by default the folder of our own
// defaults.
class FilePreferencesDomains final : public PreferencesDomains {
public:
    explicit FilePreferencesDomains(QString folder = defaultFolder());

    static QString defaultFolder();
    // The file of a domain in a folder; empty for a name that is not a plain
    // file name, so no domain can reach outside the folder.
    static QString domainFilePath(const QString& folder, const QString& domain);

    bool synchronize(const QString& domain) override;
    std::optional<PropertyListValue> copyValue(const QString& key, const QString& domain) override;
    QString location(const QString& domain) const override;
    QString failureReason(const QString& domain) const override;

    const QString& folder() const { return folder_; }

    // Far above any real preferences file; a larger one is refused unread.
    static constexpr qint64 kMaximumFileSize = PropertyList::kMaximumDomainFileSize;

private:
    void failed(const QString& domain, const QString& reason);

    QString folder_;
    // The root dictionary of every domain synchronized so far; nothing for one
    // that could not be read.
    std::map<QString, std::optional<PropertyListValue>> values_;
    // The last failure per domain, until a synchronize succeeds; logged once
    // while a file stays broken under a poll.
    std::map<QString, QString> loggedFailures_;
};

} // namespace vexlin::platform
