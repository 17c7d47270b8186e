/*
 * Decides whether anyone other than a given user and root could replace a file or the entries of a
 * folder. check() requires an absolute path, standardizes it, and has checkChain() walk from the
 * item up to "/" with lstat on each step. The first owner or write permission that lets another
 * user in ends the walk with a readable reason. When any step was a link, the resolved path is
 * walked again in the same way, so both the written chain and the resolved chain must pass.
 */
#include "platform/linux/ItemOwnership.h"

#include "foundation/FileUrl.h"
#include "platform/linux/ProgramPath.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vexlin::platform {

namespace {

// Whether only the owner is in the group: the owner's own (primary) group, or
// root's, with no other user named as a member.
bool isOwnersOwnGroup(gid_t group, uid_t owner)
{
    // sysconf can report no fixed limit (-1); 16384 bytes is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    struct passwd account { };
    struct passwd* foundAccount = nullptr;
    if (::getpwuid_r(owner, &account, buffer.data(), buffer.size(), &foundAccount) != 0 || foundAccount == nullptr) {
        return false;
    }
    if (group != account.pw_gid && group != 0) {
        return false;
    }
    const std::string ownerName = account.pw_name;
    size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> groupBuffer(static_cast<size_t>(size > 0 ? size : 16384));
    struct group entry { };
    struct group* foundGroup = nullptr;
    for (;;) {
        const int error = ::getgrgid_r(group, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup);
        // The group buffer doubles on ERANGE, because a group with many members may not fit, and
        // stops growing at 16 MiB; past that the lookup fails and the group counts as shared.
        if (error == ERANGE && groupBuffer.size() < (size_t{1} << 24)) {
            groupBuffer.resize(groupBuffer.size() * 2);
            continue;
        }
        if (error != 0 || foundGroup == nullptr) {
            return false;
        }
        break;
    }
    // Members that name only the owner or root pass. Any third name makes the group count as open
    // to other users, so its write bit then matters.
    for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (ownerName != *member && std::strcmp(*member, "root") != 0) {
            return false;
        }
    }
    return true;
}

QString modeText(mode_t mode)
{
    // Keeps the permission and special bits and prints them as four octal digits; a sticky folder
    // writable by all gives "1777".
    return QStringLiteral("%1").arg(static_cast<unsigned>(mode & 07777), 4, 8, QLatin1Char('0'));
}

// Checks the item and the folders above it, as the path names them (links
// not followed). Sets leadsThroughLink when any of them is a link.
std::optional<QString> checkChain(const QString& path, uid_t user, bool isItem, bool& leadsThroughLink)
{
    QString current = path;
    for (;;) {
        const QByteArray native = QFile::encodeName(current);
        struct stat status { };
        if (native.isEmpty() || native.contains('\0') || ::lstat(native.constData(), &status) != 0) {
            return QStringLiteral("%1 cannot be examined: %2")
                .arg(current, QString::fromLocal8Bit(std::strerror(errno)));
        }
        // Steps owned by root pass, so system folders such as "/" may sit on the chain.
        if (status.st_uid != user && status.st_uid != 0) {
            return QStringLiteral("%1 belongs to another user (uid %2)").arg(current).arg(status.st_uid);
        }
        if (S_ISLNK(status.st_mode)) {
            // A link's own permissions mean nothing; where it leads is checked
            // on the resolved path.
            leadsThroughLink = true;
        } else {
            const bool othersWrite = (status.st_mode & S_IWOTH) != 0
                || ((status.st_mode & S_IWGRP) != 0 && !isOwnersOwnGroup(status.st_gid, status.st_uid));
            // In a sticky folder only an entry's owner may rename or remove it.
            const bool sticky = !isItem && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
            if (othersWrite && !sticky) {
                return QStringLiteral("other users may write to %1 (mode %2)").arg(current, modeText(status.st_mode));
            }
        }
        if (current == QLatin1String("/")) {
            return std::nullopt;
        }
        const qsizetype slash = current.lastIndexOf(QLatin1Char('/'));
        // Steps to the parent by cutting at the last slash: "/a/b" becomes "/a", and "/a" becomes
        // "/" because its slash is at index 0.
        current = slash <= 0 ? QStringLiteral("/") : current.left(slash);
        isItem = false;
    }
}

std::optional<QString> check(const QString& path, uid_t user, bool isItem)
{
    if (!path.startsWith(QLatin1Char('/'))) {
        return QStringLiteral("%1 is not an absolute path").arg(path);
    }
    const QString written = standardizedPath(path);
    bool leadsThroughLink = false;
    if (std::optional<QString> reason = checkChain(written, user, isItem, leadsThroughLink)) {
        return reason;
    }
    if (!leadsThroughLink) {
        return std::nullopt;
    }
    const QString resolved = resolvedFilePath(written);
    if (resolved.isEmpty()) {
        return QStringLiteral("%1 leads nowhere").arg(written);
    }
    bool again = false;
    // The second walk's link flag is not consulted.
    return checkChain(resolved, user, isItem, again);
}

} // namespace

std::optional<QString> whyOthersMayReplace(const QString& path, uid_t user)
{
    return check(path, user, true);
}

std::optional<QString> whyOthersMayReplaceEntriesOf(const QString& folder, uid_t user)
{
    return check(folder, user, false);
}

} // namespace vexlin::platform
