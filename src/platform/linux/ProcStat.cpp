#include "platform/linux/ProcStat.h"

#include <array>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace vexlin::platform {

std::optional<char> processState(int procFd, int64_t pid)
{
    char path[32];
    std::snprintf(path, sizeof path, "%lld/stat", static_cast<long long>(pid));
    const int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 512> buffer;
    const ssize_t length = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (length <= 0) {
        return std::nullopt;
    }
    // "pid (comm) S ...": the command name may itself hold ") ", so the state
    // follows the last closing parenthesis.
    const std::string_view text(buffer.data(), static_cast<size_t>(length));
    const size_t close = text.rfind(')');
    if (close == std::string_view::npos || close + 2 >= text.size() || text[close + 1] != ' ') {
        return std::nullopt;
    }
    return text[close + 2];
}

} // namespace vexlin::platform
