/*
 * Counts inotify watches by walking this process's open descriptors in /proc. It keeps those whose
 * link target reads anon_inode:inotify, then counts the "inotify wd:" lines in each one's fdinfo,
 * one line per watch.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>

#include <unistd.h>

namespace vexlin::testing {

// The inotify watches this process holds, in all its inotify instances, as
// /proc tells them.
inline size_t inotifyWatchCount()
{
    size_t count = 0;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[64] = {};
        const QByteArray link = QFile::encodeName(descriptors.filePath(name));
        // readlink does not terminate the text, so only the returned length is compared; one byte
        // is kept spare.
        const ssize_t length = ::readlink(link.constData(), target, sizeof target - 1);
        if (length <= 0 || QByteArray(target, length) != "anon_inode:inotify") {
            continue;
        }
        QFile info(QStringLiteral("/proc/self/fdinfo/") + name);
        // A descriptor closed since the listing is skipped rather than failing the count.
        if (!info.open(QIODevice::ReadOnly)) {
            continue;
        }
        for (const QByteArray& line : info.readAll().split('\n')) {
            count += line.startsWith("inotify wd:") ? 1 : 0;
        }
    }
    return count;
}

} // namespace vexlin::testing
