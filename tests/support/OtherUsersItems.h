#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace vexlin::testing {

// Items of another user, for the tests of what Vexlin passes over because
// someone else could change it. Only root may make them: such a test skips
// unless it runs as root (as CI does). No account of these numbers needs to
// exist.
constexpr uid_t kOtherUser = 4242;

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
