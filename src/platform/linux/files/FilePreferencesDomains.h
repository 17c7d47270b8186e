#pragma once

#include "platform/PreferencesDomains.h"
#include "platform/Volumes.h"

#include "foundation/MainQueue.h"
#include "platform/DamagedFileSettling.h"
#include "platform/FileIdentity.h"

#include <functional>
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
    // given). A volume mounted or unmounted (over the folder, say) is news
    // inotify does not tell: `volumes` tells it. On the queue's clock a file
    // that looks damaged is looked at again (DamagedFileSettling) before it
    // counts as damaged; without a queue it counts so at once.
    explicit FilePreferencesDomains(QString folder = defaultFolder(), std::shared_ptr<InotifyWatcher> inotify = nullptr,
        std::shared_ptr<const IdentifiedFileReader> files = nullptr, std::shared_ptr<Volumes> volumes = nullptr,
        std::shared_ptr<MainQueue> queue = nullptr);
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
    // refused one included) costs one look at its attributes. While the
    // domain is followed and inotify told of nothing since that look, not
    // even that: the last read stands without a look at the file system.
    // A file that is no property list dictionary may be one being written
    // in place: the read before stands, and the file is looked at again
    // DamagedFileSettling::kDelay later (the observers are told then), as
    // long as it changes between looks; one that stays as it is, or never
    // settles, fails.
    bool synchronize(const QString& domain) override;
    std::optional<PropertyListValue> copyValue(const QString& key, const QString& domain) override;
    uint64_t generation(const QString& domain) const override;
    bool isStored(const QString& domain) const override;
    QString location(const QString& domain) const override;
    QString failureReason(const QString& domain) const override;
    bool isSettling(const QString& domain) const override;
    // The folder is created when missing, so that there is something to
    // watch. A folder that goes away ends the following (the observers hear
    // that as a change); the readers' own polls still notice what follows.
    ObservationTokenPtr observeChanges(const QString& domain, std::function<void()> handler) override;

    // Whether the domain's file is followed now.
    bool isFollowing(const QString& domain) const;
    // How often synchronize looked at the file system (a file's attributes,
    // a link, or its bytes), over every domain.
    uint64_t fileLooks() const { return fileLooks_; }
    // Tells which file system a folder is on when inotify does not hear
    // every change there (InotifyWatcher::unheardFileSystem unless set).
    using FileSystemCheck = std::function<std::optional<QByteArray>(const QByteArray& folder)>;
    void setFileSystemCheck(FileSystemCheck check) { fileSystemCheck_ = std::move(check); }

    const QString& folder() const { return folder_; }

    // Far above any real preferences file (a Dock of a hundred pinned
    // applications is some 50 KiB); a larger one is refused unread.
    static constexpr qint64 kMaximumFileSize = 8 * 1024 * 1024;

private:
    struct Following;
    // A domain whose file looked damaged, until the look that decides.
    struct Settling {
        DamagedFileSettling looks;
        // When the file is looked at again.
        Milliseconds due{0};
        DelayedWorkHandle look;
    };

    void failed(const QString& domain, const QString& reason);
    // What the read before says while a domain settles: its values stand,
    // and before any read there is no failure to tell.
    bool standingRead(const QString& domain) const;
    void endSettling(const QString& domain);
    // Whether inotify vouches that the domain's file is the one last looked
    // at, unchanged.
    bool isVouchedFor(const QString& domain) const;
    // Watches the file and every link on the way to it for what a look
    // would find changed, from now on.
    void standGuard(const QString& domain, const QString& path);
    // Whether inotify hears every change made in the folder (not so on a
    // network or FUSE file system); said once in the log per folder.
    bool reportsChanges(const QString& folder);

    QString folder_;
    std::shared_ptr<InotifyWatcher> inotify_;
    std::shared_ptr<const IdentifiedFileReader> files_;
    // Shared with the observation tokens, which may outlive this object.
    std::shared_ptr<Following> following_;
    ObservationTokenPtr volumesToken_;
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
    // Per folder a domain's file was met in, whether inotify hears its
    // changes.
    std::map<QString, bool> foldersReportingChanges_;
    uint64_t fileLooks_ = 0;
    FileSystemCheck fileSystemCheck_;
    std::shared_ptr<MainQueue> queue_;
    std::map<QString, Settling> settling_;
};

} // namespace vexlin::platform
