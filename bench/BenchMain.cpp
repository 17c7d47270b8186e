// Runs the benchmarks inside a QApplication on the offscreen platform: image
// decoding and the file watchers expect an application, the HUD's views a
// widget one.
#include "foundation/Translations.h"

#include <QApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vexlin::installTranslations();
    // Measured work, not log output: the HUD logs each phase at debug level,
    // and the offscreen platform warns of every raise.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.warning=false"));
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
