#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <optional>

#include <grp.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlin::testing {

// Items of another user, for the tests of what Vexlin passes over because
// someone else could change it. Only root may make them: such a test skips
// unless it runs as root (as CI does). No account of these numbers needs to
// exist.
constexpr uid_t kOtherUser = 4242;

// A user who is neither root nor kOtherUser, for what the system lets an
// ordinary user do among another user's items (root may replace anyone's).
constexpr uid_t kSecondUser = 4343;

// Runs work in a child process as `user` (its group of the same number, no
// other groups) and hands back what it returned; nothing, after a failure,
// when the child did not end normally. The child shares nothing with the
// test afterwards: what work checks, it says in what it returns. Only root
// may switch users: such a test skips unless it runs as root (as CI does).
inline std::optional<QByteArray> runAsUser(uid_t user, const std::function<QByteArray()>& work)
{
    int pipe[2];
    if (::pipe(pipe) != 0) {
        ADD_FAILURE() << "no pipe to the child";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "no child";
        return std::nullopt;
    }
    if (child == 0) {
        ::close(pipe[0]);
        const gid_t group = static_cast<gid_t>(user);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0
            || ::setresuid(user, user, user) != 0) {
            ::_exit(3);
        }
        const QByteArray said = work();
        for (qsizetype written = 0; written < said.size();) {
            const ssize_t count
                = ::write(pipe[1], said.constData() + written, static_cast<size_t>(said.size() - written));
            if (count <= 0) {
                ::_exit(4);
            }
            written += count;
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    QByteArray said;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
        if (count > 0) {
            said.append(buffer, count);
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "the child as user " << user << " ended with status " << status;
        return std::nullopt;
    }
    return said;
}

// Gives the item itself (a link, not what it leads to) to user and group.
inline void ownBy(const QString& path, uid_t user, gid_t group)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), user, group), 0) << path.toStdString();
}

// Gives the item itself to user and to the group of the same number.
inline void ownBy(const QString& path, uid_t user)
{
    ownBy(path, user, static_cast<gid_t>(user));
}

inline void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace vexlin::testing
