#pragma once

// Small helpers for the catalog tests that work on real bundles.

#include "support/BundleFixture.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace vexlin::testing {

// Sets a file's modification time explicitly, so a test never depends on the
// clock moving between two writes.
inline void setModificationTime(const QString& path, int64_t seconds, long nanoseconds = 0)
{
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

inline QString infoPlistPath(const FileUrl& bundle)
{
    return bundle.path() + QStringLiteral("/Contents/Info.plist");
}

inline QString resourcesPath(const FileUrl& bundle)
{
    return bundle.path() + QStringLiteral("/Contents/Resources");
}

inline BundleSpec applicationSpec(const QString& bundleIdentifier, const QString& name = QString())
{
    BundleSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    if (!name.isEmpty()) {
        spec.name = name;
    }
    return spec;
}

} // namespace vexlin::testing
