/*
 * Helpers shared by the whole-program benchmarks: a tray host announced once on first use, reading
 * one KiB field of /proc/<pid>/status, a median of samples, and MachineLoad. MachineLoad forks one
 * shell into a new session; that shell starts the idle `sleep` processes and, optionally, a loop
 * of `sh -c true` at a set rate. The constructor waits until the sleeps show up in /proc, and the
 * destructor kills the whole group.
 */
#include "ProgramBenchSupport.h"

#include <QFile>

#include <QDir>

#include <algorithm>
#include <chrono>
#include <thread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlin::program_bench {

testing::SystemTrayHost& tray()
{
    static testing::SystemTrayHost host;
    // The comma expression runs announce() exactly once, during the static's first initialisation.
    static const bool announced = (host.announce(), true);
    (void)announced;
    return host;
}

double statusKiB(pid_t process, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(process));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':')) {
            // For "VmHWM:   51200 kB" the text after "VmHWM:" is trimmed and cut at the first
            // space, giving 51200.
            return line.mid(field.size() + 1).trimmed().split(' ').front().toDouble();
        }
    }
    return 0;
}

double median(std::vector<double> samples)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const size_t middle = samples.size() / 2;
    // With an even count the two middle values are averaged: {1,3,5,7} gives (3+5)/2 = 4.
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

MachineLoad::MachineLoad(int idleProcesses, int shellsPerSecond)
{
    // One shell starts the idle processes and then the shells, in a session
    // whose processes all end with it.
    QByteArray script = "for i in $(seq " + QByteArray::number(idleProcesses) + "); do sleep 100000 & done; ";
    if (shellsPerSecond > 0) {
        // The pause is formatted to three decimals, so 10 shells a second gives "sleep 0.100".
        script += "while :; do sh -c true; sleep " + QByteArray::number(1.0 / shellsPerSecond, 'f', 3) + "; done";
    } else {
        script += "wait";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::execl("/bin/sh", "sh", "-c", script.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    session_ = child;
    // Only a failed fork (-1) gets here, which leaves isRunning() false.
    if (child <= 0) {
        return;
    }
    // Until they all run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int sleeping = 0;
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (stat.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> fields = stat.readAll().split(' ');
                // In /proc/<pid>/stat, field 1 is the command in parentheses and field 5 is the
                // session id. setsid() made the child the session leader, so this counts only our
                // own sleeps.
                sleeping += fields.value(1) == "(sleep)" && fields.value(5).toInt() == child ? 1 : 0;
            }
        }
        // After 30 s the constructor gives up without reporting an error.
        if (sleeping >= idleProcesses) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

MachineLoad::~MachineLoad()
{
    if (session_ > 0) {
        ::kill(-session_, SIGKILL);
        ::waitpid(session_, nullptr, 0);
    }
}

} // namespace vexlin::program_bench
