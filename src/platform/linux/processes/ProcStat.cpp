/*
 * Reads a process's /proc stat line through a /proc folder descriptor the caller keeps open, and
 * picks out the state letter, parent and session; nextNumber walks the fields after the command
 * name one at a time.
 */
#include "platform/linux/processes/ProcStat.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace vexlin::platform {

namespace {

// The next space-separated number of the text, moving past it.
std::optional<int64_t> nextNumber(std::string_view& text)
{
    // Skips the separating spaces, since from_chars would stop at a leading one.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // No digits, as at the end of the text, yields nothing and leaves the text as it was.
    if (error != std::errc() || end == text.data()) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

} // namespace

std::optional<ProcessStat> processStat(int procFd, int64_t pid)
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
    // "pid (comm) S ppid pgrp session ...": the command name may itself hold
    // ") ", so the fields follow the last closing parenthesis.
    std::string_view text(buffer.data(), static_cast<size_t>(length));
    const size_t close = text.rfind(')');
    // In "7 (a) b) S 1 7 7" the last ')' is the one before " S"; a line that ends right after it
    // is refused.
    if (close == std::string_view::npos || close + 2 >= text.size() || text[close + 1] != ' ') {
        return std::nullopt;
    }
    ProcessStat stat;
    stat.state = text[close + 2];
    text.remove_prefix(close + 3);
    const std::optional<int64_t> parent = nextNumber(text);
    const std::optional<int64_t> group = nextNumber(text);
    const std::optional<int64_t> session = nextNumber(text);
    // The group is read only to reach the session; when any of the three fails to parse, parent
    // and session stay 0 while the state is still returned.
    if (parent && group && session) {
        stat.parent = *parent;
        stat.session = *session;
    }
    return stat;
}

} // namespace vexlin::platform
