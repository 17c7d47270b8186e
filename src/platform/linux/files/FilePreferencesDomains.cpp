#include "platform/linux/files/FilePreferencesDomains.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/ObserverList.h"
#include "platform/linux/files/InotifyFileWatch.h"
#include "platform/linux/files/InotifyWatcher.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/files/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// The events that change what a reader of the file sees. Creation alone is
// left out: a new file is still empty until it is closed after writing.
constexpr uint32_t kDomainFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE;

// What makes a look at the file stale: besides the above, a file or link
// created in its place, its permissions or times changed, and writes not
// closed yet.
constexpr uint32_t kGuardEvents = kDomainFileEvents | IN_CREATE | IN_ATTRIB | IN_MODIFY;

// The path and, while a symbolic link stands there, each path it leads to,
// as a read follows them; empty when the chain is longer than the kernel
// follows.
QStringList pathsToFile(const QString& path)
{
    // As many links as the kernel follows in one path (MAXSYMLINKS).
    constexpr int kMaximumLinks = 40;
    QStringList chain{path};
    for (int followed = 0; followed <= kMaximumLinks; ++followed) {
        const QByteArray native = QFile::encodeName(chain.last());
        struct stat status { };
        if (::lstat(native.constData(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return chain;
        }
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(native.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length <= 0 || length >= target.size()) {
            return chain;
        }
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        // A relative target is relative to the link's own folder.
        chain.push_back(
            QDir::isAbsolutePath(next) ? next : QFileInfo(chain.last()).absolutePath() + QLatin1Char('/') + next);
    }
    return {};
}

// How long after its last write a file's attributes are trusted to tell
// every later write apart (timestamps move in steps of a few milliseconds).
constexpr std::chrono::milliseconds kSettledAge{2000};

} // namespace

// The domains followed now, each with its observers.
struct FilePreferencesDomains::Following {
    struct Domain {
        std::unique_ptr<InotifyFileWatch> watch;
        ObserverList<> observers{ObserverList<>::RemovedDuringNotification::skipped};
        bool lossReported = false;
        // Watches of the file and of each link on the way to it, by path:
        // while they watch and heard nothing since the last look, that look
        // stands.
        std::map<QString, std::unique_ptr<InotifyFileWatch>> guards;
        bool stale = true;
    };
    std::map<QString, std::unique_ptr<Domain>> domains;
};

FilePreferencesDomains::FilePreferencesDomains(QString folder, std::shared_ptr<InotifyWatcher> inotify,
    std::shared_ptr<const IdentifiedFileReader> files, std::shared_ptr<Volumes> volumes,
    std::shared_ptr<MainQueue> queue)
    : folder_(std::move(folder))
    , inotify_(std::move(inotify))
    , files_(files ? std::move(files) : std::make_shared<PosixFileSystem>())
    , following_(std::make_shared<Following>())
    , queue_(std::move(queue))
{
    if (volumes && inotify_) {
        volumesToken_ = volumes->observeChanges([weakFollowing = std::weak_ptr<Following>(following_)](VolumeChange) {
            if (const auto following = weakFollowing.lock()) {
                for (auto& [domain, followed] : following->domains) {
                    followed->stale = true;
                }
            }
        });
    }
}

FilePreferencesDomains::~FilePreferencesDomains()
{
    endObservation(volumesToken_);
    for (auto& [domain, settling] : settling_) {
        if (settling.look) {
            settling.look->cancel();
        }
    }
}

QString FilePreferencesDomains::defaultFolder()
{
    // A relative $XDG_CONFIG_HOME is no folder of the user's: it is ignored,
    // as the autostart folder and the process locks ignore it.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/vexlin/Preferences");
}

QString FilePreferencesDomains::domainFilePath(const QString& folder, const QString& domain)
{
    if (domain.isEmpty() || domain.startsWith(QLatin1Char('.')) || domain.contains(QLatin1Char('/'))
        || domain.contains(QChar(0))) {
        return QString();
    }
    return folder + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

bool FilePreferencesDomains::synchronize(const QString& domain)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const auto settling = settling_.find(domain);
    if (settling != settling_.end()) {
        // A file that looked damaged moments ago may be in the middle of a
        // write: it is looked at again when its time is up, not sooner.
        if (queue_->now() < settling->second.due) {
            return standingRead(domain);
        }
    } else if (isVouchedFor(domain)) {
        // A followed domain's every tick comes here: it makes not even the
        // file's path while the last read stands.
        return values_.at(domain).has_value();
    }
    const QString path = domainFilePath(folder_, domain);
    if (!path.isEmpty()) {
        ++fileLooks_;
        standGuard(domain, path);
    }
    // The file as it is now: when it is the one read last time (nothing
    // wrote, replaced, moved or re-permitted it since), that read stands, a
    // failed one included, and nothing is read again. A file written within
    // the last moments is read all the same: a second write of the same size
    // may have left the same time behind. A time ahead of the clock (a clock
    // stepped back, a copy that kept its times) is no recent write: the next
    // write sets the time to now, which differs.
    if (const std::optional<FileIdentity> identity
        = path.isEmpty() || settling != settling_.end() ? std::nullopt : fileIdentity(path)) {
        const FileIdentity& now = *identity;
        const auto read = readIdentities_.find(domain);
        const int64_t age = QDateTime::currentMSecsSinceEpoch() - now.modified / 1'000'000;
        if (read != readIdentities_.end() && read->second == now && values_.count(domain) > 0
            && (age < 0 || age > kSettledAge.count())) {
            return values_.at(domain).has_value();
        }
    }
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        endSettling(domain);
        readIdentities_.erase(domain);
        ++generations_[domain];
        if (path.isEmpty()) {
            unstored_.erase(domain);
            values_.insert_or_assign(domain, std::nullopt);
            failed(domain, QStringLiteral("the domain is not a plain file name"));
            return false;
        }
        unstored_.insert(domain);
        values_.insert_or_assign(domain, PropertyListValue(PropertyListValue::Dictionary()));
        loggedFailures_.erase(domain);
        return true;
    }
    const IdentifiedFileRead read = files_->readIdentifiedFile(path, kMaximumFileSize);
    std::optional<PropertyListValue> value;
    QString failure = read.error;
    if (read.bytes) {
        PropertyList::ParseResult parsed = PropertyList::parse(*read.bytes, kMaximumFileSize);
        if (!parsed.value) {
            failure = parsed.error;
        } else if (parsed.value->asDictionary() == nullptr) {
            failure = QStringLiteral("the file does not hold a dictionary");
        } else {
            value = std::move(parsed.value);
        }
    }
    // Read but no dictionary: another program may be writing it in place
    // (a Dock file written in place reads as a list that ends too soon).
    if (read.bytes && !value && queue_) {
        Settling& state = settling_[domain];
        if (state.looks.look(read.identity) == DamagedFileSettling::Verdict::lookAgain) {
            state.due = queue_->now() + DamagedFileSettling::kDelay;
            if (state.look) {
                state.look->cancel();
            }
            state.look = queue_->postAfter(
                DamagedFileSettling::kDelay, [weakFollowing = std::weak_ptr<Following>(following_), domain] {
                    // The observers read the domain again, and that look decides.
                    const auto following = weakFollowing.lock();
                    if (!following) {
                        return;
                    }
                    const auto found = following->domains.find(domain);
                    if (found != following->domains.end()) {
                        found->second->stale = true;
                        found->second->observers.notify();
                    }
                });
            return standingRead(domain);
        }
    }
    endSettling(domain);
    // What was opened is what the next synchronize compares with.
    if (read.identity) {
        readIdentities_.insert_or_assign(domain, *read.identity);
    } else {
        readIdentities_.erase(domain);
    }
    unstored_.erase(domain);
    ++generations_[domain];
    if (!value) {
        // Whatever happens, values of an earlier read are not served again.
        values_.insert_or_assign(domain, std::nullopt);
        failed(domain, failure);
        return false;
    }
    values_.insert_or_assign(domain, std::move(value));
    loggedFailures_.erase(domain);
    return true;
}

bool FilePreferencesDomains::standingRead(const QString& domain) const
{
    const auto found = values_.find(domain);
    return found == values_.end() || found->second.has_value();
}

void FilePreferencesDomains::endSettling(const QString& domain)
{
    const auto found = settling_.find(domain);
    if (found == settling_.end()) {
        return;
    }
    if (found->second.look) {
        found->second.look->cancel();
    }
    settling_.erase(found);
}

bool FilePreferencesDomains::isSettling(const QString& domain) const
{
    return settling_.count(domain) > 0;
}

bool FilePreferencesDomains::isVouchedFor(const QString& domain) const
{
    const auto found = following_->domains.find(domain);
    if (found == following_->domains.end() || values_.count(domain) == 0) {
        return false;
    }
    const Following::Domain& followed = *found->second;
    // Events still on their way may be the guards': this look does not wait
    // for the event loop to hand them out.
    return !followed.stale && !followed.guards.empty()
        && std::all_of(followed.guards.begin(), followed.guards.end(),
            [](const auto& guard) { return guard.second->isWatching(); })
        && !inotify_->hasUndeliveredEvents();
}

void FilePreferencesDomains::standGuard(const QString& domain, const QString& path)
{
    const auto found = following_->domains.find(domain);
    if (!inotify_ || found == following_->domains.end()) {
        return;
    }
    Following::Domain& followed = *found->second;
    // Whatever the guards hear from here on makes this look stale.
    followed.stale = false;
    const QStringList chain = pathsToFile(path);
    bool heard = !chain.isEmpty();
    for (const QString& link : chain) {
        heard = reportsChanges(QFileInfo(link).absolutePath()) && heard;
    }
    if (!heard) {
        followed.guards.clear();
        followed.stale = true;
        return;
    }
    for (auto guard = followed.guards.begin(); guard != followed.guards.end();) {
        guard = chain.contains(guard->first) ? std::next(guard) : followed.guards.erase(guard);
    }
    Following::Domain* const guarded = &followed;
    for (const QString& link : chain) {
        std::unique_ptr<InotifyFileWatch>& guard = followed.guards[link];
        if (!guard) {
            guard = std::make_unique<InotifyFileWatch>(
                inotify_, link, kGuardEvents, [guarded] { guarded->stale = true; });
        } else {
            guard->renew();
        }
    }
    // A link retargeted before its guard stood: the next look follows it.
    if (chain.size() > 1 && pathsToFile(path) != chain) {
        followed.stale = true;
    }
}

bool FilePreferencesDomains::reportsChanges(const QString& folder)
{
    const auto known = foldersReportingChanges_.find(folder);
    if (known != foldersReportingChanges_.end()) {
        return known->second;
    }
    const QByteArray native = QFile::encodeName(folder);
    const std::optional<QByteArray> unheard
        = fileSystemCheck_ ? fileSystemCheck_(native) : InotifyWatcher::unheardFileSystem(native);
    if (unheard) {
        qCWarning(lcPreferences).noquote()
            << "Preferences in" << folder << "are looked at on every poll: inotify does not hear every change on"
            << QString::fromUtf8(*unheard);
        foldersReportingChanges_.emplace(folder, false);
        return false;
    }
    // A folder that cannot be examined now (not there yet) is asked again.
    struct stat status { };
    if (::stat(native.constData(), &status) == 0) {
        foldersReportingChanges_.emplace(folder, true);
    }
    return true;
}

void FilePreferencesDomains::failed(const QString& domain, const QString& reason)
{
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

uint64_t FilePreferencesDomains::generation(const QString& domain) const
{
    const auto found = generations_.find(domain);
    return found == generations_.end() ? 0 : found->second;
}

bool FilePreferencesDomains::isStored(const QString& domain) const
{
    return unstored_.count(domain) == 0;
}

std::optional<PropertyListValue> FilePreferencesDomains::copyValue(const QString& key, const QString& domain)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    auto found = values_.find(domain);
    if (found == values_.end()) {
        synchronize(domain);
        found = values_.find(domain);
    }
    // Nothing read yet: the file is being written.
    if (found == values_.end()) {
        return std::nullopt;
    }
    const PropertyListValue* value = found->second ? found->second->member(key) : nullptr;
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

ObservationTokenPtr FilePreferencesDomains::observeChanges(const QString& domain, std::function<void()> handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    std::unique_ptr<Following::Domain>& followed = following_->domains[domain];
    if (!followed) {
        followed = std::make_unique<Following::Domain>();
        const QString path = domainFilePath(folder_, domain);
        if (!inotify_ || path.isEmpty()) {
            // Nothing to follow: the observers are kept and hear nothing.
        } else if (!QDir().mkpath(folder_)) {
            qCWarning(lcPreferences).noquote() << "Preferences folder could not be created:" << folder_;
        } else {
            const std::weak_ptr<Following> weakFollowing = following_;
            followed->watch = std::make_unique<InotifyFileWatch>(
                inotify_, path, kDomainFileEvents, [weakFollowing, domain, folder = folder_] {
                    const auto following = weakFollowing.lock();
                    if (!following) {
                        return;
                    }
                    const auto found = following->domains.find(domain);
                    if (found == following->domains.end()) {
                        return;
                    }
                    Following::Domain& changed = *found->second;
                    // The guards may hear of it only after the observers
                    // have synchronized.
                    changed.stale = true;
                    if (!changed.watch->isWatching() && !changed.lossReported) {
                        changed.lossReported = true;
                        qCWarning(lcPreferences).noquote() << "Preferences folder is no longer watched:" << folder;
                    }
                    changed.observers.notify();
                });
            if (!followed->watch->canWatch()) {
                qCWarning(lcPreferences).noquote() << "Preferences of" << domain << "cannot be followed";
            } else if (!followed->watch->isWatching()) {
                qCWarning(lcPreferences).noquote() << "Preferences folder cannot be watched:" << folder_
                                                   << std::strerror(followed->watch->watchError());
            }
        }
    }
    ObservationTokenPtr observation = followed->observers.add(std::move(handler));
    return ObservationToken::make(
        [observation = std::move(observation), weakFollowing = std::weak_ptr<Following>(following_), domain]() mutable {
            endObservation(observation);
            const auto following = weakFollowing.lock();
            if (!following) {
                return;
            }
            // The last observer gone, the file is no longer followed.
            const auto found = following->domains.find(domain);
            if (found != following->domains.end() && found->second->observers.empty()) {
                following->domains.erase(found);
            }
        });
}

bool FilePreferencesDomains::isFollowing(const QString& domain) const
{
    const auto found = following_->domains.find(domain);
    return found != following_->domains.end() && found->second->watch && found->second->watch->isWatching();
}

} // namespace vexlin::platform
