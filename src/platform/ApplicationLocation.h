#pragma once

#include "foundation/FileUrl.h"

namespace vexlin::platform {

// What an application's location names: a bundle folder ("Name.app") or a
// desktop entry file ("name.desktop"), by the extension of a file URL in any
// letter case; none for every other URL.
enum class ApplicationLocationKind { none, bundle, desktopEntry };

ApplicationLocationKind applicationLocationKind(const FileUrl& url);

inline bool isApplicationLocation(const FileUrl& url)
{
    return applicationLocationKind(url) != ApplicationLocationKind::none;
}

inline bool isDesktopEntryLocation(const FileUrl& url)
{
    return applicationLocationKind(url) == ApplicationLocationKind::desktopEntry;
}

} // namespace vexlin::platform
