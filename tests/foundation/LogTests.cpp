#include "foundation/Log.h"

#include "foundation/BoundedText.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vexlin;

namespace {

// Names and paths come from files anyone may name: a control character
// inside one is written as an escape, so no message spans two lines.
TEST(LogText, ControlCharactersAreEscaped)
{
    struct Case {
        QString text;
        QString logged;
    };
    const Case cases[] = {
        {QStringLiteral("/usr/share/applications/plain.desktop"),
            QStringLiteral("/usr/share/applications/plain.desktop")},
        {QStringLiteral("a.desktop\n2026-12-15 10:00:00.000 com.plumfern.Vexlin.AppSwitching: forged"),
            QStringLiteral("a.desktop\\n2026-12-15 10:00:00.000 com.plumfern.Vexlin.AppSwitching: forged")},
        {QStringLiteral("tab\tcarriage\rend"), QStringLiteral("tab\\tcarriage\\rend")},
        {QStringLiteral("escape\x1b[31mred"), QStringLiteral("escape\\x1b[31mred")},
        {QStringLiteral("delete\x7f"), QStringLiteral("delete\\x7f")},
        {QStringLiteral("next line\u0085and\u2028separator\u2029"),
            QStringLiteral("next line\\x85and\\u2028separator\\u2029")},
        {QStringLiteral("caf\u00e9 \U0001F600"), QStringLiteral("caf\u00e9 \U0001F600")},
        {QString(QChar(u'\0')) + QStringLiteral("nul"), QStringLiteral("\\x00nul")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(escapedLogText(c.text), c.logged);
    }
}

std::vector<QString>* captured = nullptr;

void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (captured != nullptr) {
        captured->push_back(text);
    }
}

// Once installed, every message reaches the handler before it escaped,
// whoever wrote it.
TEST(LogText, TheInstalledHandlerEscapesEveryMessage)
{
    std::vector<QString> messages;
    captured = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(&capture);
    installLogLineEscaping();
    qCWarning(lcAppSwitching, "The desktop entry %s is left out", "/x/a\nforged.desktop");
    qInstallMessageHandler(previous);
    captured = nullptr;
    EXPECT_EQ(messages, std::vector<QString>{QStringLiteral("The desktop entry /x/a\\nforged.desktop is left out")});
}

// A name or a path from a file may be of any length; a line of the log is
// cut in its middle, its beginning and end kept.
TEST(LogText, ALongMessageIsCutInItsMiddle)
{
    std::vector<QString> messages;
    captured = &messages;
    const QtMessageHandler previous = qInstallMessageHandler(&capture);
    installLogLineEscaping();
    const QString identifier = QStringLiteral("com.example.") + QString(100000, QLatin1Char('x'));
    qCWarning(lcAppSwitching).noquote() << "The application" << identifier << "is not installed";
    qCWarning(lcAppSwitching).noquote() << "A short line";
    qInstallMessageHandler(previous);
    captured = nullptr;
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0].size(), kMaximumLogLineLength);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("The application com.example.xxx")));
    EXPECT_TRUE(messages[0].endsWith(QStringLiteral("xxx is not installed")));
    EXPECT_EQ(messages[1], QStringLiteral("A short line"));
}

} // namespace
