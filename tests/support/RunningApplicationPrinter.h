#pragma once

#include "platform/RunningApplications.h"

#include <ostream>

namespace vexlin::platform {

// Readable failure messages.
inline void PrintTo(const RunningApplication& application, std::ostream* out)
{
    *out << application.processIdentifier << " " << application.bundleURL.path().toStdString() << " "
         << application.bundleIdentifier.value_or(QStringLiteral("<none>")).toStdString()
         << (application.isTerminated ? " terminated" : "");
}

} // namespace vexlin::platform
