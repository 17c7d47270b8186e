#pragma once

#include <cstdint>
#include <optional>

namespace vexlin::platform {

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', …), read through an
// open /proc folder, or nothing when it cannot be read.
std::optional<char> processState(int procFd, int64_t pid);

} // namespace vexlin::platform
