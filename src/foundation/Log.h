#pragma once

#include <QLoggingCategory>

namespace vexlin {

// The program's bundle identifier, the subsystem of every log category.
inline constexpr const char* kBundleIdentifier = "com.plumfern.Vexlin";

// How the program writes its log lines: the local time to the millisecond,
// the category, the message. QT_MESSAGE_PATTERN still overrides it.
inline constexpr const char* kLogMessagePattern
    = "%{time yyyy-MM-dd hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}";

} // namespace vexlin

Q_DECLARE_LOGGING_CATEGORY(lcAppSwitching)
Q_DECLARE_LOGGING_CATEGORY(lcEventTap)
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
// The HUD's presentation timings: off unless asked for, with
// QT_LOGGING_RULES="com.plumfern.Vexlin.HUDPresentation.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcHUDPresentation)
// What escaped work run from the event loop.
Q_DECLARE_LOGGING_CATEGORY(lcEventLoop)
