#pragma once

// What the benchmarks of the whole program share: the programs they run, the
// system tray Vexlin docks in, and what they read of a running process.

#include "x11/support/SystemTrayHost.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <vector>

namespace vexlin::program_bench {

// VEXLIN_BENCH_PROGRAM runs another build (or a wrapper around one) in its
// place, beside the same anchors.
inline const QString kVexlin
    = qEnvironmentVariable("VEXLIN_BENCH_PROGRAM", QStringLiteral(VEXLIN_BUILT_BUNDLE "/Contents/MacOS/Vexlin"));
inline const QString kBareTray = QStringLiteral(VEXLIN_BARE_TRAY_PROGRAM);

// The session's system tray, announced once.
testing::SystemTrayHost& tray();

// A line of /proc/<pid>/status in KiB ("VmRSS", "RssAnon", "RssFile",
// "RssShmem", "VmHWM"); 0 when it cannot be read.
double statusKiB(pid_t process, const QByteArray& field);

double median(std::vector<double> samples);

// Processes on the machine besides the benchmark's own, for as long as it
// lives: idle ones (sleep), and shells that start and end at a steady rate
// (each `sh -c true`). All of them in a session of their own, ended
// together.
class MachineLoad {
public:
    MachineLoad(int idleProcesses, int shellsPerSecond);
    ~MachineLoad();

    MachineLoad(const MachineLoad&) = delete;
    MachineLoad& operator=(const MachineLoad&) = delete;

    // False when the processes could not be started.
    bool isRunning() const { return session_ > 0; }

private:
    pid_t session_ = -1;
};

} // namespace vexlin::program_bench
