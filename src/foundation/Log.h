#pragma once

#include <QLoggingCategory>
#include <QString>

namespace vexlin {

// The program's bundle identifier, the subsystem of every log category.
inline constexpr const char* kBundleIdentifier = "com.plumfern.Vexlin";

// How the program writes its log lines: the local time to the millisecond,
// the category, the message. QT_MESSAGE_PATTERN still overrides it.
inline constexpr const char* kLogMessagePattern
    = "%{time yyyy-MM-dd hh:mm:ss.zzz} %{if-category}%{category}: %{endif}%{message}";

// The text with every control character (C0, DEL, C1, and the Unicode line
// and paragraph separators) written as an escape ("\n", "\t", "\x1b",
// "\u2028"): a name or a path holding a line feed cannot start a line of
// its own in the log.
QString escapedLogText(const QString& text);

// Makes every message logged from now on go to the handler before it with its
// control characters escaped, so that each message is one line, and cut to
// kMaximumLogLineLength characters in its middle (BoundedText.h).
void installLogLineEscaping();

} // namespace vexlin

Q_DECLARE_LOGGING_CATEGORY(lcAppSwitching)
Q_DECLARE_LOGGING_CATEGORY(lcEventTap)
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
// The HUD's presentation timings: off unless asked for, with
// QT_LOGGING_RULES="com.plumfern.Vexlin.HUDPresentation.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcHUDPresentation)
// What escaped work run from the event loop.
Q_DECLARE_LOGGING_CATEGORY(lcEventLoop)
