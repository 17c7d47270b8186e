#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vexlin::platform {

// The environment entry a program started for an application bundle gets,
// and every process it starts inherits: VEXLIN_BUNDLE=<session>:<bundle>,
// the session the launcher made for it (the started process's own id) and
// the bundle's path with its links resolved. A process carrying the entry
// while it still is in that session belongs to the bundle, whoever watches:
// this Vexlin or one started later. A process that left the session (a
// terminal's shell, a daemon) carries the entry along but is not the
// bundle's.
struct BundleMarker {
    static constexpr std::string_view kName = "VEXLIN_BUNDLE";

    int64_t session = 0;
    std::string bundlePath;

    // "VEXLIN_BUNDLE=<session>:<path>".
    std::string entry() const;

    // The marker among an environment's NUL-separated entries (as
    // /proc/<pid>/environ holds them); nothing when there is none or it is
    // malformed (no positive session, no absolute path).
    static std::optional<BundleMarker> find(std::string_view environment);
};

} // namespace vexlin::platform
