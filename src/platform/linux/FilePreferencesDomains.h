#pragma once

#include "platform/PreferencesDomains.h"

#include "foundation/RegularFileReader.h"

#include <map>
#include <memory>
#include <set>

namespace vexlin::platform {

class InotifyWatcher;

// Preference domains kept as "<domain>.plist" files (XML or binary property
// lists holding a dictionary) in one folder, by default the folder of our own
// defaults. A domain's file is followed through the program's inotify
// watcher while its changes are observed.
class FilePreferencesDomains final : public PreferencesDomains {
public:
    // Without a watcher, no domain is followed: its observers hear nothing.
    // The files are read through `files` (the program's own reader unless
    // given).
    explicit FilePreferencesDomains(QString folder = defaultFolder(), std::shared_ptr<InotifyWatcher> inotify = nullptr,
        std::shared_ptr<const RegularFileReader> files = nullptr);
    ~FilePreferencesDomains() override;

    // Where the program's own defaults and the domains it reads are kept:
    // "$XDG_CONFIG_HOME/vexlin/Preferences", or "~/.config/vexlin/Preferences"
    // when that is unset or relative.
    static QString defaultFolder();
    // The file of a domain in a folder; empty for a name that is not a plain
    // file name, so no domain can reach outside the folder.
    static QString domainFilePath(const QString& folder, const QString& domain);

    // Reads the domain's file only when it is another file, or was written,
    // moved or re-permitted, since the last read: an unchanged file (a
    // refused one included) costs one look at its attributes.
    bool synchronize(const QString& domain) override;
    std::optional<PropertyListValue> copyValue(const QString& key, const QString& domain) override;
    uint64_t generation(const QString& domain) const override;
    bool isStored(const QString& domain) const override;
    QString location(const QString& domain) const override;
    QString failureReason(const QString& domain) const override;
    // The folder is created when missing, so that there is something to
    // watch. A folder that goes away ends the following (the observers hear
    // that as a change); the readers' own polls still notice what follows.
    ObservationTokenPtr observeChanges(const QString& domain, std::function<void()> handler) override;

    // Whether the domain's file is followed now.
    bool isFollowing(const QString& domain) const;

    const QString& folder() const { return folder_; }

    // Far above any real preferences file (a Dock of a hundred pinned
    // applications is some 50 KiB); a larger one is refused unread.
    static constexpr qint64 kMaximumFileSize = 8 * 1024 * 1024;

private:
    struct Following;

    void failed(const QString& domain, const QString& reason);

    QString folder_;
    std::shared_ptr<InotifyWatcher> inotify_;
    std::shared_ptr<const RegularFileReader> files_;
    // Shared with the observation tokens, which may outlive this object.
    std::shared_ptr<Following> following_;
    // The root dictionary of every domain synchronized so far; nothing for one
    // that could not be read.
    std::map<QString, std::optional<PropertyListValue>> values_;
    // The file each domain's values (or failure) were last read from.
    std::map<QString, FileIdentity> readIdentities_;
    // The domains whose file was missing at their last synchronize.
    std::set<QString> unstored_;
    // Counts the reads of each domain.
    std::map<QString, uint64_t> generations_;
    // The last failure per domain, until a synchronize succeeds; logged once
    // while a file stays broken under a poll.
    std::map<QString, QString> loggedFailures_;
};

} // namespace vexlin::platform
