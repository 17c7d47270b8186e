#include "platform/linux/files/ItemOwnership.h"
#include "platform/linux/files/SystemError.h"

#include "foundation/FileUrl.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vexlin::platform {

namespace {

// As many links as the system follows in one path.
constexpr int kMaximumLinks = 40;

std::vector<char> accountBuffer(int name)
{
    const long size = ::sysconf(name);
    return std::vector<char>(static_cast<size_t>(size > 0 ? size : 16384));
}

// Whether an account other than the owner and root has the group as its
// primary group. The account database is walked whole (a name service may
// take its time: a walk serves for some seconds); getpwent's position is
// shared by the process, hence the lock (nothing else of ours walks it).
bool isAnotherAccountsPrimaryGroup(gid_t group, uid_t owner)
{
    constexpr auto kKeptFor = std::chrono::seconds(10);
    static std::mutex walking;
    static std::optional<std::chrono::steady_clock::time_point> walkedAt;
    static std::multimap<gid_t, uid_t> holders;
    const std::lock_guard<std::mutex> lock(walking);
    const auto now = std::chrono::steady_clock::now();
    if (!walkedAt || now - *walkedAt > kKeptFor) {
        walkedAt = now;
        holders.clear();
        std::vector<char> buffer = accountBuffer(_SC_GETPW_R_SIZE_MAX);
        ::setpwent();
        for (;;) {
            struct passwd account { };
            struct passwd* next = nullptr;
            const int error = ::getpwent_r(&account, buffer.data(), buffer.size(), &next);
            if (error == ERANGE && buffer.size() < (size_t{1} << 24)) {
                // The entry is read again into the larger buffer.
                buffer.resize(buffer.size() * 2);
                continue;
            }
            if (error != 0 || next == nullptr) {
                break;
            }
            holders.emplace(account.pw_gid, account.pw_uid);
        }
        ::endpwent();
    }
    const auto [first, last] = holders.equal_range(group);
    return std::any_of(first, last, [owner](const auto& held) { return held.second != owner && held.second != 0; });
}

// Whether only the owner is in the group: the owner's own (primary) group, or
// root's, with no other user named as a member or holding it as theirs.
bool isOwnersOwnGroup(gid_t group, uid_t owner)
{
    std::vector<char> buffer = accountBuffer(_SC_GETPW_R_SIZE_MAX);
    struct passwd account { };
    struct passwd* foundAccount = nullptr;
    if (::getpwuid_r(owner, &account, buffer.data(), buffer.size(), &foundAccount) != 0 || foundAccount == nullptr) {
        return false;
    }
    if (group != account.pw_gid && group != 0) {
        return false;
    }
    const std::string ownerName = account.pw_name;
    std::vector<char> groupBuffer = accountBuffer(_SC_GETGR_R_SIZE_MAX);
    struct group entry { };
    struct group* foundGroup = nullptr;
    for (;;) {
        const int error = ::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup);
        if (error == ERANGE && groupBuffer.size() < (size_t{1} << 24)) {
            groupBuffer.resize(groupBuffer.size() * 2);
            continue;
        }
        if (error != 0 || foundGroup == nullptr) {
            return false;
        }
        break;
    }
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (ownerName != *member && std::strcmp(*member, "root") != 0) {
            return false;
        }
    }
    return !isAnotherAccountsPrimaryGroup(group, owner);
}

bool othersMayWrite(const struct stat& status)
{
    return (status.st_mode & S_IWOTH) != 0
        || ((status.st_mode & S_IWGRP) != 0 && !isOwnersOwnGroup(status.st_gid, status.st_uid));
}

QString modeText(mode_t mode)
{
    return QStringLiteral("%1").arg(static_cast<unsigned>(mode & 07777), 4, 8, QLatin1Char('0'));
}

// Looks at a path's steps by their paths (lstat), for checks before a read.
class PathSteps {
public:
    bool start(const QByteArray& folder)
    {
        current_ = folder == "/" ? QByteArray() : folder;
        return true;
    }
    bool examine(const QByteArray& name, struct stat& status)
    {
        pending_ = current_ + '/' + name;
        return ::lstat(pending_.constData(), &status) == 0;
    }
    bool examineRoot(struct stat& status)
    {
        pending_ = "/";
        return ::lstat("/", &status) == 0;
    }
    bool readLink(QByteArray& target) { return readLinkAt(AT_FDCWD, pending_.constData(), target); }
    void enter() { current_ = pending_ == "/" ? QByteArray() : pending_; }
    void up() { current_.truncate(std::max<qsizetype>(current_.lastIndexOf('/'), 0)); }
    QString pendingText() const { return QFile::decodeName(pending_); }

    static bool readLinkAt(int folder, const char* name, QByteArray& target)
    {
        char buffer[PATH_MAX];
        const ssize_t length = ::readlinkat(folder, name, buffer, sizeof buffer);
        if (length < 0 || static_cast<size_t>(length) >= sizeof buffer) {
            if (length >= 0) {
                errno = ENAMETOOLONG;
            }
            return false;
        }
        target = QByteArray(buffer, length);
        return true;
    }

private:
    QByteArray current_;
    QByteArray pending_;
};

// Looks at a path's steps through descriptors (O_PATH, links not followed),
// each opened in the folder the last step checked: what the walk ends at is
// the item that was checked.
class DescriptorSteps {
public:
    ~DescriptorSteps()
    {
        closePending();
        for (const int descriptor : folders_) {
            ::close(descriptor);
        }
    }
    bool examine(const QByteArray& name, struct stat& status)
    {
        closePending();
        pendingPath_ = current_ + '/' + name;
        pending_ = ::openat(folders_.back(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        return pending_ >= 0 && ::fstat(pending_, &status) == 0;
    }
    bool examineRoot(struct stat& status)
    {
        closePending();
        for (const int descriptor : folders_) {
            ::close(descriptor);
        }
        folders_.clear();
        pendingPath_ = "/";
        pending_ = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        return pending_ >= 0 && ::fstat(pending_, &status) == 0;
    }
    bool readLink(QByteArray& target) { return PathSteps::readLinkAt(pending_, "", target); }
    void enter()
    {
        folders_.push_back(std::exchange(pending_, -1));
        current_ = pendingPath_ == "/" ? QByteArray() : pendingPath_;
    }
    void up()
    {
        current_.truncate(std::max<qsizetype>(current_.lastIndexOf('/'), 0));
        // The walk starts at the root, whose ".." is itself.
        if (folders_.size() > 1) {
            ::close(folders_.back());
            folders_.pop_back();
        }
    }
    QString pendingText() const { return QFile::decodeName(pendingPath_); }
    QByteArray currentPath() const { return current_.isEmpty() ? QByteArray("/") : current_; }
    // The item the walk ended at, now the caller's.
    int takeLast()
    {
        if (folders_.empty()) {
            return -1;
        }
        const int last = folders_.back();
        folders_.pop_back();
        return last;
    }

private:
    void closePending()
    {
        if (pending_ >= 0) {
            ::close(pending_);
            pending_ = -1;
        }
    }

    std::vector<int> folders_;
    int pending_ = -1;
    QByteArray current_;
    QByteArray pendingPath_;
};

// What the path names: an item no other user may change at all, or a folder
// whose entries are asked about (it may have the sticky bit, as the folders
// on the way may).
enum class Role { item, folder };

using Broken = SoundFile::Refusal;
using BrokenKind = SoundFile::Refusal::Kind;

Broken unreachable(QString reason)
{
    return Broken{BrokenKind::unreachable, std::move(reason)};
}

Broken replaceable(QString reason)
{
    return Broken{BrokenKind::replaceable, std::move(reason)};
}

std::optional<QString> reasonOf(const std::optional<Broken>& broken)
{
    return broken ? std::optional<QString>(broken->reason) : std::nullopt;
}

void prependComponents(std::deque<QByteArray>& components, const QByteArray& path)
{
    const QList<QByteArray> parts = path.split('/');
    for (auto part = parts.crbegin(); part != parts.crend(); ++part) {
        if (!part->isEmpty() && *part != ".") {
            components.push_front(*part);
        }
    }
}

template <typename Steps>
std::optional<Broken> judge(Steps& steps, const struct stat& status, uid_t user, bool mayBeShared)
{
    if (status.st_uid != user && status.st_uid != 0) {
        return replaceable(
            QStringLiteral("%1 belongs to another user (uid %2)").arg(steps.pendingText()).arg(status.st_uid));
    }
    if (S_ISLNK(status.st_mode)) {
        // A link's own permissions mean nothing; where it leads is checked
        // step by step.
        return std::nullopt;
    }
    const bool othersWrite = othersMayWrite(status);
    // In a sticky folder only an entry's owner may rename or remove it.
    const bool sticky = mayBeShared && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
    if (othersWrite && !sticky) {
        return replaceable(
            QStringLiteral("other users may write to %1 (mode %2)").arg(steps.pendingText(), modeText(status.st_mode)));
    }
    return std::nullopt;
}

template <typename Steps> std::optional<Broken> judgeRoot(Steps& steps, uid_t user, bool mayBeShared)
{
    struct stat status { };
    if (!steps.examineRoot(status)) {
        return unreachable(QStringLiteral("/ cannot be examined: %1").arg(errnoText(errno)));
    }
    if (std::optional<Broken> broken = judge(steps, status, user, mayBeShared)) {
        return broken;
    }
    steps.enter();
    return std::nullopt;
}

// Follows the components from where the steps stand, as the system resolves
// a path: "..", links (their targets' components taking their place, from
// the root for an absolute one), each step judged before it is taken.
template <typename Steps>
std::optional<Broken> follow(Steps& steps, std::deque<QByteArray> components, uid_t user, Role role)
{
    int links = 0;
    while (!components.empty()) {
        const QByteArray name = std::move(components.front());
        components.pop_front();
        if (name == "..") {
            steps.up();
            continue;
        }
        struct stat status { };
        if (!steps.examine(name, status)) {
            return unreachable(QStringLiteral("%1 cannot be examined: %2").arg(steps.pendingText(), errnoText(errno)));
        }
        const bool last = components.empty();
        if (std::optional<Broken> broken = judge(steps, status, user, !last || role == Role::folder)) {
            return broken;
        }
        if (S_ISLNK(status.st_mode)) {
            QByteArray target;
            if (++links > kMaximumLinks) {
                return unreachable(QStringLiteral("%1 leads through too many links").arg(steps.pendingText()));
            }
            if (!steps.readLink(target)) {
                return unreachable(
                    QStringLiteral("%1 cannot be examined: %2").arg(steps.pendingText(), errnoText(errno)));
            }
            if (target.isEmpty()) {
                return unreachable(QStringLiteral("%1 leads nowhere").arg(steps.pendingText()));
            }
            prependComponents(components, target);
            if (target.startsWith('/')) {
                if (std::optional<Broken> broken
                    = judgeRoot(steps, user, !components.empty() || role == Role::folder)) {
                    return broken;
                }
            }
            continue;
        }
        steps.enter();
    }
    return std::nullopt;
}

std::optional<QByteArray> nativeAbsolutePath(const QString& path, std::optional<Broken>& broken)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        broken = unreachable(QStringLiteral("%1 is not an absolute path").arg(path));
        return std::nullopt;
    }
    const QByteArray native = QFile::encodeName(standardizedPath(path));
    if (native.isEmpty() || native.contains('\0')) {
        broken = unreachable(QStringLiteral("%1 cannot be examined: %2").arg(path, errnoText(EINVAL)));
        return std::nullopt;
    }
    return native;
}

template <typename Steps> std::optional<Broken> check(Steps& steps, const QString& path, uid_t user, Role role)
{
    std::optional<Broken> broken;
    const std::optional<QByteArray> native = nativeAbsolutePath(path, broken);
    if (!native) {
        return broken;
    }
    std::deque<QByteArray> components;
    prependComponents(components, *native);
    if (std::optional<Broken> atRoot = judgeRoot(steps, user, !components.empty() || role == Role::folder)) {
        return atRoot;
    }
    return follow(steps, std::move(components), user, role);
}

} // namespace

std::optional<QString> whyOthersMayReplace(const QString& path, uid_t user)
{
    PathSteps steps;
    return reasonOf(check(steps, path, user, Role::item));
}

std::optional<QString> whyOthersMayReplaceEntriesOf(const QString& folder, uid_t user)
{
    PathSteps steps;
    return reasonOf(check(steps, folder, user, Role::folder));
}

std::optional<QString> whyOthersMayReplaceBelow(
    const QString& soundFolder, const QString& relative, uid_t user, OwnershipItemKind kind)
{
    std::optional<Broken> broken;
    const std::optional<QByteArray> folder = nativeAbsolutePath(soundFolder, broken);
    if (!folder) {
        return reasonOf(broken);
    }
    std::deque<QByteArray> components;
    prependComponents(components, QFile::encodeName(relative));
    PathSteps steps;
    steps.start(*folder);
    return reasonOf(
        follow(steps, std::move(components), user, kind == OwnershipItemKind::folder ? Role::folder : Role::item));
}

std::optional<QString> whyOthersMayChange(
    const QString& path, const struct stat& status, uid_t user, OwnershipItemKind kind)
{
    // Names the item as a walk's step would.
    struct Named {
        QString path;
        const QString& pendingText() const { return path; }
    } named{path};
    return reasonOf(judge(named, status, user, kind == OwnershipItemKind::folder));
}

bool othersMayAddTo(const QString& folder)
{
    struct stat status { };
    const QByteArray native = QFile::encodeName(folder);
    if (native.isEmpty() || native.contains('\0') || ::stat(native.constData(), &status) != 0) {
        return false;
    }
    return othersMayWrite(status);
}

bool othersMayAddTo(const struct stat& folderStatus)
{
    return othersMayWrite(folderStatus);
}

SoundFile::SoundFile(int descriptor, QString resolvedPath, bool isScript)
    : descriptor_(descriptor)
    , resolvedPath_(std::move(resolvedPath))
    , isScript_(isScript)
{
}

SoundFile::~SoundFile()
{
    ::close(descriptor_);
}

std::unique_ptr<SoundFile> SoundFile::open(const QString& path, uid_t user, Refusal* refusal)
{
    DescriptorSteps steps;
    std::optional<Broken> broken = check(steps, path, user, Role::item);
    const int descriptor = broken ? -1 : steps.takeLast();
    struct stat status { };
    if (!broken && (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        broken = Broken{BrokenKind::notRegular,
            QStringLiteral("%1 is not a regular file").arg(QFile::decodeName(steps.currentPath()))};
    }
    if (broken) {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        if (refusal != nullptr) {
            *refusal = std::move(*broken);
        }
        return nullptr;
    }
    // The first bytes, read through a descriptor of its own on the same
    // file (an O_PATH one reads nothing); a file that cannot be read is no
    // script anyone could run.
    bool isScript = false;
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(descriptor);
    const int readable = ::open(procPath.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (readable >= 0) {
        char head[2] = {};
        isScript = ::pread(readable, head, sizeof head, 0) == 2 && head[0] == '#' && head[1] == '!';
        ::close(readable);
    }
    return std::unique_ptr<SoundFile>(new SoundFile(descriptor, QFile::decodeName(steps.currentPath()), isScript));
}

bool SoundFile::isExecutable() const
{
    if (::faccessat(descriptor_, "", X_OK, AT_EMPTY_PATH) == 0) {
        return true;
    }
    const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(descriptor_);
    return ::access(procPath.constData(), X_OK) == 0;
}

} // namespace vexlin::platform
