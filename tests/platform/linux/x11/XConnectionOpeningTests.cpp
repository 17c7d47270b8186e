/*
 * Checks that XConnection::open returns null and fills in an error text, without crashing or
 * hanging, when no X server can be reached or no display is named at all.
 */
#include "platform/linux/x11/XConnection.h"

#include <gtest/gtest.h>

using vexlin::platform::XConnection;

namespace {

// No server is needed to prove that a missing one fails cleanly: no crash,
// no hang, a reason.
TEST(XConnectionOpening, FailsCleanlyWithoutAServer)
{
    struct Case {
        const char* label;
        QString display;
    };
    const Case cases[] = {
        {"nobody listens", QStringLiteral(":59981")},
        {"not a display name", QStringLiteral("not a display")},
        {"unreachable socket path", QStringLiteral("/nonexistent/socket:0")},
    };
    // Whatever the cause of the failure, the error text must contain the display string that was
    // passed in.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label);
        QString error;
        EXPECT_EQ(XConnection::open(item.display, &error), nullptr);
        EXPECT_TRUE(error.contains(item.display)) << error.toStdString();
    }
}

TEST(XConnectionOpening, WithoutADisplaySetSaysSo)
{
    // DISPLAY is put back only if it was set before, since isNull tells an unset variable from an
    // empty one. EXPECT rather than ASSERT lets the test always reach the restore.
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    QString error;
    EXPECT_EQ(XConnection::open({}, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("no display is set"))) << error.toStdString();
    if (!saved.isNull()) {
        qputenv("DISPLAY", saved);
    }
}

} // namespace
