/*
 * Reads the second field of /proc/self/statm, the resident page count, and multiplies it by the
 * page size in kilobytes; a short or unreadable file gives 0.
 */
#include "support/ProcessMemory.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace vexlin::testing {

long residentKilobytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

} // namespace vexlin::testing
