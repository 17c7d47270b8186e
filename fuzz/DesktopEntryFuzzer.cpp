// Any bytes as a desktop entry (or an icon theme's index): an application, a
// deletion, another type or a refusal, never a crash or a hang; and what is
// read as an application always names a program to run. Each reader is given
// what the program could give it: a file no larger than it reads, an Exec
// value no longer than one line.
#include "FuzzInput.h"

#include "platform/DesktopEntry.h"
#include "platform/linux/applications/IconThemeLookup.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vexlin;
    using namespace vexlin::platform;
    const QByteArray bytes = fuzz::bytesOf(data, size);
    if (bytes.size() <= IconThemeLookup::kMaximumIndexSize) {
        (void)IconThemeLookup::readTheme(QStringLiteral("fuzz"), bytes);
    }
    // The same bytes up to their first line's end as an Exec value.
    const qsizetype lineEnd = bytes.indexOf('\n');
    const QString text = QString::fromUtf8(
        bytes.left(std::min<qsizetype>(lineEnd < 0 ? bytes.size() : lineEnd, DesktopEntryFiles::kMaximumFileSize)));
    if (const std::optional<QStringList> words = splitExecLine(text)) {
        (void)expandExecFields(
            *words, ExecFields{QStringLiteral("icon"), QStringLiteral("Name"), QStringLiteral("/k")});
    }
    if (bytes.size() > DesktopEntryFiles::kMaximumFileSize) {
        return 0;
    }
    const DesktopEntryReading reading = DesktopEntryReading::read(bytes);
    if (reading.kind == DesktopEntryReading::Kind::application) {
        if (!reading.application) {
            fuzz::broken("an application entry carries its application");
        }
        const DesktopApplication& application = *reading.application;
        const QStringList arguments = application.arguments(
            ExecFields{application.icon, application.name({QStringLiteral("fr_CA"), QStringLiteral("sr@latin")}),
                QStringLiteral("/usr/share/applications/fuzz.desktop")});
        if (arguments.isEmpty() || arguments.front() != application.program() || application.program().isEmpty()) {
            fuzz::broken("an application's arguments begin with its program");
        }
        if (application.program().contains(QLatin1Char('='))) {
            fuzz::broken("a program name holds no equals sign");
        }
        if (application.name({}).isEmpty()) {
            fuzz::broken("an application has a name");
        }
        (void)application.isShownIn({QStringLiteral("GNOME"), QStringLiteral("KDE")});
    } else if (reading.kind == DesktopEntryReading::Kind::invalid && reading.problem.isEmpty()) {
        fuzz::broken("a refusal says why");
    }
    return 0;
}
