// Runs the X11 benchmarks on a private X server: Xvfb with openbox, started
// as the X11 tests start theirs, and a QApplication on it.
#include "foundation/Translations.h"
#include "x11/support/ChildProcess.h"
#include "x11/support/X11Session.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char** argv)
{
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    QString error;
    const std::unique_ptr<vexlin::testing::X11Session> session = vexlin::testing::X11Session::start(&error);
    if (!session) {
        std::fprintf(stderr, "The X session cannot start: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    qputenv("DISPLAY", session->display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    // VEXLIN_BENCH_COMPOSITOR=1: the whole run under xcompmgr, as most
    // desktops composite.
    std::unique_ptr<vexlin::testing::ChildProcess> compositor;
    if (qEnvironmentVariable("VEXLIN_BENCH_COMPOSITOR") == QLatin1String("1")) {
        compositor = vexlin::testing::ChildProcess::start(QStringLiteral("/usr/bin/xcompmgr"), {}, {}, &error);
        if (!compositor) {
            std::fprintf(stderr, "xcompmgr cannot start: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    {
        // Gone before its server is.
        QApplication app(argc, argv);
        vexlin::installTranslations();
        // Measured work, not log output.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
        // VEXLIN_BENCH_IMAGE_THREADS=0: every fill on the painting thread, as
        // the offscreen repaint benchmark's second variant draws.
        if (qEnvironmentVariable("VEXLIN_BENCH_IMAGE_THREADS") == QLatin1String("0")) {
            QThreadPool::globalInstance()->setMaxThreadCount(1);
        }
        ::benchmark::RunSpecifiedBenchmarks();
        ::benchmark::Shutdown();
    }
    return 0;
}
