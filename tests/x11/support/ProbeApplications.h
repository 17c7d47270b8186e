#pragma once

#include "foundation/FileUrl.h"
#include "x11/support/ChildProcess.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <sys/types.h>

namespace vexlin::testing {

// One identity of the probe application: a real bundle whose executable is a
// copy of the probe program (a copy, not a link, so that the process's
// executable lies inside this bundle).
struct ProbeBundle {
    QString name; // the bundle's name, which the probe's window carries as title
    QString bundleIdentifier;
    QString executableName;
    FileUrl url;

    QString executablePath() const;
};

// Writes "<folder>/<name>.app" with Contents/Info.plist (identifier, name,
// executable) and Contents/MacOS/<executable>; with an icon, also
// Contents/Resources/AppIcon.png, named by the Info.plist.
ProbeBundle writeProbeBundle(
    const QString& folder, const QString& name, const QString& bundleIdentifier, const QImage& icon = {});

// Three identities: "Probe Alpha", "Probe Beta" and "Probe Gamma"
// (com.example.probe.alpha, .beta, .gamma).
std::vector<ProbeBundle> writeProbeBundles(const QString& folder);

// The processes running the bundle's executable, whoever started them.
std::vector<pid_t> processesOf(const ProbeBundle& probe);
// Kills them: the probes a program under test started outlive it.
void killProcessesOf(const std::vector<ProbeBundle>& probes);

// A running probe, stopped when this is destroyed.
class ProbeProcess {
public:
    // Starts the bundle's executable on the display of DISPLAY, its key
    // events written to logPath; with two windows, the second is titled by
    // the bundle's name and " 2", and mapped after the first.
    static std::unique_ptr<ProbeProcess> start(const ProbeBundle& bundle, const QString& logPath, int windows = 1);

    pid_t pid() const { return process_->pid(); }
    ChildProcess& process() { return *process_; }
    // The key lines the probe wrote so far ("press a mods=none", ...).
    QStringList keyEvents() const;
    // Its mouse button lines ("button-press 1", "button-release 1").
    QStringList buttonEvents() const;

private:
    ProbeProcess(std::unique_ptr<ChildProcess> process, QString logPath);
    QStringList lines() const;

    std::unique_ptr<ChildProcess> process_;
    QString logPath_;
};

} // namespace vexlin::testing
