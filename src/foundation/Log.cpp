/*
 * Defines the program's log categories and a message handler that escapes control characters and
 * caps each message's length before passing it on. installLogLineEscaping puts the handler in
 * place, and it forwards to whatever handler was current before it, or prints to stderr when there
 * was none.
 */
#include "foundation/Log.h"

#include "foundation/BoundedText.h"

#include <algorithm>
#include <cstdio>

Q_LOGGING_CATEGORY(lcAppSwitching, "com.plumfern.Vexlin.AppSwitching")
Q_LOGGING_CATEGORY(lcEventTap, "com.plumfern.Vexlin.EventTap")
Q_LOGGING_CATEGORY(lcPreferences, "com.plumfern.Vexlin.Preferences")
Q_LOGGING_CATEGORY(lcHUDPresentation, "com.plumfern.Vexlin.HUDPresentation", QtInfoMsg)
Q_LOGGING_CATEGORY(lcEventLoop, "com.plumfern.Vexlin.EventLoop")

namespace vexlin {

namespace {

// The handler that was current when escaping was installed; when it is null, messages are
// formatted by Qt and printed to stderr.
QtMessageHandler previousHandler = nullptr;

void escapingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // A name or a path from a file may be of any length; the line is not.
    const QString escaped = boundedText(escapedLogText(text), kMaximumLogLineLength, kMaximumLogLineLength);
    if (previousHandler != nullptr) {
        previousHandler(type, context, escaped);
    } else {
        std::fprintf(stderr, "%s\n", qUtf8Printable(qFormatLogMessage(type, context, escaped)));
    }
}

} // namespace

QString escapedLogText(const QString& text)
{
    const auto isControl
        = [](char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; };
    // Text with no control character is returned as it is, without building a copy.
    if (std::none_of(text.begin(), text.end(), [&](QChar c) { return isControl(c.unicode()); })) {
        return text;
    }
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (!isControl(code)) {
            escaped += c;
        } else if (code == u'\n') {
            escaped += QLatin1String("\\n");
        } else if (code == u'\r') {
            escaped += QLatin1String("\\r");
        } else if (code == u'\t') {
            escaped += QLatin1String("\\t");
        } else if (code < 0x100) {
            escaped += QStringLiteral("\\x%1").arg(static_cast<unsigned>(code), 2, 16, QLatin1Char('0'));
        } else {
            escaped += QStringLiteral("\\u%1").arg(static_cast<unsigned>(code), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

void installLogLineEscaping()
{
    // Installed again, it stays one link of the chain; installed over
    // another handler, it passes its messages on to that one.
    const QtMessageHandler current = qInstallMessageHandler(&escapingHandler);
    // Recording the old handler only when it is not this one keeps the handler from forwarding to
    // itself in an endless loop.
    if (current != &escapingHandler) {
        previousHandler = current;
    }
}

} // namespace vexlin
