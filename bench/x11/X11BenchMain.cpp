// Runs the X11 benchmarks on a private X server (Xvfb) that this main
// starts, inside a QApplication on it. The whole-program benchmarks also
// have a window manager (openbox), the way a user's desktop runs Vexlin.
#include "x11/support/X11Session.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

#ifndef VEXLIN_BENCH_WINDOW_MANAGER
#define VEXLIN_BENCH_WINDOW_MANAGER false
#endif

int main(int argc, char** argv)
{
    QString error;
    const auto session = vexlin::testing::X11Session::start({.windowManager = VEXLIN_BENCH_WINDOW_MANAGER}, &error);
    if (!session) {
        std::fprintf(stderr, "The X11 benchmarks need Xvfb: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    qputenv("DISPLAY", session->display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The programs started get no desktop bus: the tray is the X11 one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    {
        QApplication app(argc, argv);
        ::benchmark::Initialize(&argc, argv);
        if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
            return 1;
        }
        ::benchmark::RunSpecifiedBenchmarks();
        ::benchmark::Shutdown();
    }
    return 0;
}
