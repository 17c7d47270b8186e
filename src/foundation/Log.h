#pragma once

#include <QLoggingCategory>

namespace vexlin {

// The program's bundle identifier, the subsystem of every log category.
inline constexpr const char* kBundleIdentifier = "com.plumfern.Vexlin";

} // namespace vexlin

Q_DECLARE_LOGGING_CATEGORY(lcAppSwitching)
Q_DECLARE_LOGGING_CATEGORY(lcEventTap)
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
Q_DECLARE_LOGGING_CATEGORY(lcHUDPresentation)
// What escaped work run from the event loop.
Q_DECLARE_LOGGING_CATEGORY(lcEventLoop)
