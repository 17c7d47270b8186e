#pragma once

#include "foundation/PropertyList.h"
#include "support/TemporaryDirectory.h"
#include "x11/support/ChildProcess.h"
#include "x11/support/ProbeApplications.h"

#include <QString>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace vexlin::testing {

// A home for the built Vexlin.app to run in: the three probe applications in
// its application folder, the first two pinned in the Dock file (digits 1
// and 2), the third mapped to the letter G, and the given preferences in
// Vexlin's defaults file. The probes log their keys into logsFolder().
class VexlinHome {
public:
    explicit VexlinHome(const PropertyListValue::Dictionary& preferences = {});

    const std::vector<ProbeBundle>& probes() const { return probes_; }
    QString path() const { return home_.path(); }
    QString applicationsFolder() const { return home_.filePath(QStringLiteral("Applications")); }
    QString preferencesFolder() const { return home_.filePath(QStringLiteral("config/vexlin/Preferences")); }
    // Vexlin's own defaults file.
    QString defaultsPath() const { return preferencesFolder() + QStringLiteral("/com.plumfern.Vexlin.plist"); }
    QString logsFolder() const { return home_.filePath(QStringLiteral("logs")); }

    struct DockedApplication {
        QString name;
        QString bundleIdentifier;
        FileUrl url;
    };
    // Replaces Vexlin's defaults file with these preferences and the letter
    // mapping; for a Vexlin that is not running.
    void writePreferences(const PropertyListValue::Dictionary& preferences) const;

    // Pins these applications in the Dock file instead, on the digits 1, 2, …
    void pinInDock(const std::vector<DockedApplication>& applications) const;

    // Starts the program on $DISPLAY's X11 desktop, with this home, a runtime
    // folder of its own and without a desktop bus; its output goes to the
    // file when one is named. `environment` adds to that, or replaces (a
    // DISPLAY of another session). Its state folder (the installed copy's
    // log) is statePath().
    std::unique_ptr<ChildProcess> start(const QString& program, const QString& outputPath = {},
        const std::map<QString, QString>& environment = {}, const QStringList& arguments = {}) const;
    QString statePath() const { return home_.filePath(QStringLiteral("state")); }

    // The lifetime counts by category ("optionDigit", "optionLetter", "hud")
    // as the defaults file holds them.
    std::map<QString, qint64> usageTotals() const;

    // How the switches to an application turned out, over its lifetime.
    struct SwitchOutcomes {
        qint64 successes = 0;
        qint64 failures = 0;
        friend bool operator==(const SwitchOutcomes&, const SwitchOutcomes&) = default;
        friend void PrintTo(const SwitchOutcomes& outcomes, std::ostream* out)
        {
            *out << outcomes.successes << " succeeded, " << outcomes.failures << " failed";
        }
    };
    // By bundle identifier, as the defaults file holds them.
    std::map<QString, SwitchOutcomes> usageOutcomes() const;

private:
    TemporaryDirectory home_;
    std::vector<ProbeBundle> probes_;
};

} // namespace vexlin::testing
