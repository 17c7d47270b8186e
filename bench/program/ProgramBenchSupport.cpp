#include "ProgramBenchSupport.h"

#include <QFile>

#include <algorithm>

namespace vexlin::program_bench {

testing::SystemTrayHost& tray()
{
    static testing::SystemTrayHost host;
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
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

} // namespace vexlin::program_bench
