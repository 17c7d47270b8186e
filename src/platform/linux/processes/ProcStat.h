#pragma once

#include <cstdint>
#include <optional>

namespace vexlin::platform {

// What /proc/<pid>/stat says of a process, as far as Vexlin reads it.
struct ProcessStat {
    char state = '?'; // 'R', 'S', 'Z', …
    int64_t parent = 0;
    int64_t session = 0;
};

// /proc/<pid>/stat, read through an open /proc folder; nothing when it
// cannot be read.
std::optional<ProcessStat> processStat(int procFd, int64_t pid);

// The state letter alone.
inline std::optional<char> processState(int procFd, int64_t pid)
{
    const std::optional<ProcessStat> stat = processStat(procFd, pid);
    return stat ? std::optional<char>(stat->state) : std::nullopt;
}

} // namespace vexlin::platform
