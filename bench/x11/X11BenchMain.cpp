// Runs the X11 benchmarks on a private X server (Xvfb, no window manager)
// that this main starts, inside a QApplication on it.
#include "x11/support/X11Session.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QString error;
    const auto session = vexlin::testing::X11Session::start({.windowManager = false}, &error);
    if (!session) {
        std::fprintf(stderr, "The X11 benchmarks need Xvfb: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    qputenv("DISPLAY", session->display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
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
