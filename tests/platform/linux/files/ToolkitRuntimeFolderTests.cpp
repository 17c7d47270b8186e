#include "platform/linux/files/ToolkitRuntimeFolder.h"

#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace vexlin;
using vexlin::testing::TemporaryDirectory;

namespace {

// The test's own XDG_RUNTIME_DIR, put back whatever a case did to it.
class RuntimeVariableKept {
public:
    RuntimeVariableKept()
        : wasSet_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        , value_(qgetenv("XDG_RUNTIME_DIR"))
    {
    }
    ~RuntimeVariableKept()
    {
        if (wasSet_) {
            qputenv("XDG_RUNTIME_DIR", value_);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
    }

private:
    bool wasSet_;
    QByteArray value_;
};

mode_t modeOf(const QString& path)
{
    struct stat status { };
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

} // namespace

// Without a runtime folder from the session, Qt is lent a private one of the
// user's own while it starts, and the variable is back as it was afterwards;
// a folder others could see into or have made, a link, or a file is never
// lent, and a folder the session names is kept.
TEST(ToolkitRuntimeFolder, LendsOnlyAPrivateFolderOfTheUsersOwnAndPutsTheVariableBack)
{
    struct Case {
        const char* name;
        // The variable before: unset when nothing.
        std::optional<QByteArray> variable;
        // What stands at the folder's place: nothing, "private", "open",
        // "other user's", "link" or "file".
        const char* before;
        bool lent;
    };
    const Case cases[] = {
        {"no folder yet", std::nullopt, "nothing", true},
        {"the user's private folder", std::nullopt, "private", true},
        {"an empty variable", QByteArray(), "private", true},
        {"a folder others may read", std::nullopt, "open", false},
        {"another user's private folder", std::nullopt, "other user's", false},
        {"a link to a private folder", std::nullopt, "link", false},
        {"a file", std::nullopt, "file", false},
        {"the session's own folder", QByteArray("/run/user/1000"), "nothing", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before(c.before);
        if (before == "other user's" && ::geteuid() != 0) {
            // Only root can give a folder away.
            continue;
        }
        const RuntimeVariableKept kept;
        TemporaryDirectory temporary;
        const QString folder = temporary.filePath(QStringLiteral("runtime-me"));
        const QString elsewhere = temporary.filePath(QStringLiteral("elsewhere"));
        if (before == "private" || before == "open" || before == "other user's") {
            ASSERT_TRUE(QDir().mkdir(folder));
            vexlin::testing::setMode(folder, before == "open" ? 0755 : 0700);
            if (before == "other user's") {
                vexlin::testing::ownBy(folder, vexlin::testing::kOtherUser);
            }
        } else if (before == "link") {
            ASSERT_TRUE(QDir().mkdir(elsewhere));
            vexlin::testing::setMode(elsewhere, 0700);
            ASSERT_TRUE(QFile::link(elsewhere, folder));
        } else if (before == "file") {
            QFile file(folder);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (c.variable) {
            qputenv("XDG_RUNTIME_DIR", *c.variable);
        } else {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        const mode_t modeBefore = modeOf(folder);
        {
            const platform::ToolkitRuntimeFolder runtime(folder);
            EXPECT_EQ(runtime.isLent(), c.lent);
            if (c.lent) {
                EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(folder));
                EXPECT_EQ(modeOf(folder), 0700u);
            } else {
                EXPECT_EQ(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"), c.variable.has_value());
                EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), c.variable.value_or(QByteArray()));
            }
        }
        EXPECT_EQ(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"), c.variable.has_value());
        EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), c.variable.value_or(QByteArray()));
        if (before != "nothing") {
            EXPECT_EQ(modeOf(folder), modeBefore) << "what was there stays as it was";
        } else if (!c.lent) {
            EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is made for a session that has its folder";
        }
    }
}
