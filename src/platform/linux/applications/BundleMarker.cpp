/*
 * Writes and parses the bundle marker's environment entry; find scans NUL-separated entries for
 * the first with the marker's name and returns it only when well formed.
 */
#include "platform/linux/applications/BundleMarker.h"

#include <charconv>

namespace vexlin::platform {

std::string BundleMarker::entry() const
{
    return std::string(kName) + '=' + std::to_string(session) + ':' + bundlePath;
}

std::optional<BundleMarker> BundleMarker::find(std::string_view environment)
{
    while (!environment.empty()) {
        const size_t end = environment.find('\0');
        const std::string_view entry = environment.substr(0, end);
        environment.remove_prefix(end == std::string_view::npos ? environment.size() : end + 1);
        // The name must be followed at once by "=", so an entry such as "VEXLIN_BUNDLEX=1:/a" is
        // skipped.
        if (entry.size() <= kName.size() || entry.substr(0, kName.size()) != kName || entry[kName.size()] != '=') {
            continue;
        }
        const std::string_view value = entry.substr(kName.size() + 1);
        BundleMarker marker;
        const auto [separator, error] = std::from_chars(value.data(), value.data() + value.size(), marker.session);
        const std::string_view rest = value.substr(static_cast<size_t>(separator - value.data()));
        // The first entry with the name decides: "12:/a" gives session 12 and path "/a", while
        // "0:/a", "12:a" or "12:/" gives nothing, no later entry being tried.
        if (error != std::errc() || marker.session <= 0 || rest.size() < 3 || rest[0] != ':' || rest[1] != '/') {
            return std::nullopt;
        }
        marker.bundlePath.assign(rest.substr(1));
        return marker;
    }
    return std::nullopt;
}

} // namespace vexlin::platform
