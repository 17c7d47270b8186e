// The main of the X11 test executables: one private X session (Xvfb with
// openbox) for the whole run, and a QApplication on it.
//
// Without Xvfb or openbox installed, a developer's run skips these tests with
// one line; in CI (CI set) a session that cannot start fails them.
#include "foundation/Translations.h"
#include "support/TestSelection.h"
#include "x11/support/X11Session.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// CTest reports an executable that ends with this code as skipped.
constexpr int kSkipped = 77;

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!vexlin::testing::selectTestsOfListedSources()) {
        return 1;
    }
    const bool continuousIntegration = !qEnvironmentVariableIsEmpty("CI");
    const QStringList missing = vexlin::testing::X11Session::missingTools();
    if (!missing.isEmpty()) {
        const QByteArray tools = missing.join(QStringLiteral(" and ")).toLocal8Bit();
        if (!continuousIntegration) {
            std::fprintf(stderr, "Skipping the X11 tests: %s missing (scripts/install-deps --tests installs it).\n",
                tools.constData());
            return kSkipped;
        }
        std::fprintf(stderr, "The X11 tests cannot run: %s missing.\n", tools.constData());
        return 1;
    }
    QString error;
    const std::unique_ptr<vexlin::testing::X11Session> session = vexlin::testing::X11Session::start(&error);
    if (!session) {
        std::fprintf(stderr, "The X11 test session cannot start: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    vexlin::testing::X11Session::setOfRun(session.get());
    qputenv("DISPLAY", session->display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The terminals the tests start run a plain shell that reads none of
    // this machine's start-up files: a user's own (a slow prompt set-up, say)
    // held a busy machine's terminal window back for seconds.
    qputenv("SHELL", "/bin/sh");
    // Without a session bus, Qt's desktop integration (the file dialog's,
    // for one) would have D-Bus launch one for the private display, which
    // outlives the test and leaks in the attempt.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    int result = 0;
    {
        // Gone before its server is.
        QApplication app(argc, argv);
        if (!vexlin::installTranslations()) {
            std::fprintf(stderr, "The English translations could not be loaded.\n");
            return 1;
        }
        result = RUN_ALL_TESTS();
    }
    return result;
}
