// The cost of one poll of the running-application list when nothing changed:
// what the program pays every second while it sits idle.
#include "foundation/ManualMainQueue.h"
#include "platform/linux/ProcRunningApplications.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using vexlin::platform::ProcRunningApplications;

// Starts copies of a real program from inside a bundle, so that the poll has
// applications to look after as well.
class RunningBundleCopies {
public:
    explicit RunningBundleCopies(int count)
    {
        if (count == 0) {
            return;
        }
        const QString executable = folder_.filePath(QStringLiteral("Idle.app/Contents/MacOS/Idle"));
        QDir().mkpath(folder_.filePath(QStringLiteral("Idle.app/Contents/MacOS")));
        QFile::copy(QStringLiteral("/bin/sleep"), executable);
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(executable, {QStringLiteral("1000")});
            process->waitForStarted();
            processes_.push_back(std::move(process));
        }
    }

    ~RunningBundleCopies()
    {
        for (auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
    }

private:
    QTemporaryDir folder_;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

void BM_IdlePoll(benchmark::State& state)
{
    const RunningBundleCopies copies(static_cast<int>(state.range(0)));
    const auto list = ProcRunningApplications::create(std::make_shared<vexlin::ManualMainQueue>());
    const size_t applications = list->runningApplications().size();
    for (auto _ : state) {
        list->poll();
    }
    state.counters["applications"] = static_cast<double>(applications);
    state.counters["processes"] = static_cast<double>(QDir(QStringLiteral("/proc"))
                                                          .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                                          .filter(QRegularExpression(QStringLiteral("^[0-9]+$")))
                                                          .size());
}
BENCHMARK(BM_IdlePoll)->Arg(0)->Arg(10)->Unit(benchmark::kMicrosecond);

} // namespace
