// Any bytes as a desktop entry (or an icon theme's index): an application, a
// deletion, another type or a refusal, never a crash or a hang; and what is
// read as an application always names a program to run.
#include "FuzzInput.h"

#include "catalog/IconThemeLookup.h"
#include "foundation/DesktopEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace vexlin;
    const QByteArray bytes = fuzz::bytesOf(data, size);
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
    // The same bytes as an Exec value and as an icon theme's index.
    const QString text = QString::fromUtf8(bytes);
    if (const std::optional<QStringList> words = splitExecLine(text)) {
        (void)expandExecFields(
            *words, ExecFields{QStringLiteral("icon"), QStringLiteral("Name"), QStringLiteral("/k")});
    }
    (void)IconThemeLookup::readTheme(QStringLiteral("fuzz"), bytes);
    return 0;
}
