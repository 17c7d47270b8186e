/*
 * Writes probe bundles whose executable is a copy of the probe program, starts them as
 * ChildProcess children with a log path in their environment, and reads back the lines the probe
 * logs, split into key and button events. processesOf finds running probes by comparing each
 * /proc/<pid>/exe link with the bundle's executable path. That match depends on the executable
 * being a copy inside the bundle, and killProcessesOf relies on it to end probes other programs
 * started.
 */
#include "x11/support/ProbeApplications.h"

#include "support/BundleFixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace vexlin::testing {

QString ProbeBundle::executablePath() const
{
    return url.path() + QStringLiteral("/Contents/MacOS/") + executableName;
}

ProbeBundle writeProbeBundle(
    const QString& folder, const QString& name, const QString& bundleIdentifier, const QImage& icon)
{
    ProbeBundle bundle;
    bundle.name = name;
    bundle.bundleIdentifier = bundleIdentifier;
    bundle.executableName = QString(name).remove(QLatin1Char(' '));
    BundleSpec spec;
    spec.bundleIdentifier = bundleIdentifier;
    spec.name = name;
    spec.executable = bundle.executableName;
    // A null icon leaves both the Info.plist entry and the PNG file out.
    if (!icon.isNull()) {
        spec.iconFile = QStringLiteral("AppIcon.png");
    }
    bundle.url = writeBundle(folder, name + QStringLiteral(".app"), spec);
    if (!icon.isNull()) {
        EXPECT_TRUE(icon.save(bundle.url.path() + QStringLiteral("/Contents/Resources/AppIcon.png"), "PNG"));
    }

    const QString executable = bundle.executablePath();
    // QFile::copy does not overwrite, so whatever writeBundle placed there is removed first.
    QFile::remove(executable);
    EXPECT_TRUE(QFile::copy(QStringLiteral(VEXLIN_PROBE_EXECUTABLE), executable))
        << "cannot copy the probe to " << executable.toStdString();
    QFile::setPermissions(executable, QFile::permissions(executable) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    return bundle;
}

std::vector<ProbeBundle> writeProbeBundles(const QString& folder)
{
    // VexlinHome relies on this order: the first two are pinned in the dock and the third gets a
    // letter.
    return {
        writeProbeBundle(folder, QStringLiteral("Probe Alpha"), QStringLiteral("com.example.probe.alpha")),
        writeProbeBundle(folder, QStringLiteral("Probe Beta"), QStringLiteral("com.example.probe.beta")),
        writeProbeBundle(folder, QStringLiteral("Probe Gamma"), QStringLiteral("com.example.probe.gamma")),
    };
}

std::unique_ptr<ProbeProcess> ProbeProcess::start(const ProbeBundle& bundle, const QString& logPath, int windows)
{
    ChildProcess::Options options;
    options.environment = {{QStringLiteral("VEXLIN_PROBE_LOG"), logPath}};
    // One window leaves VEXLIN_PROBE_WINDOWS unset.
    if (windows > 1) {
        options.environment.emplace(QStringLiteral("VEXLIN_PROBE_WINDOWS"), QString::number(windows));
    }
    // The probe's stdout and stderr go to "<log>.output", apart from the event log it writes
    // itself.
    options.outputPath = logPath + QStringLiteral(".output");
    QString error;
    std::unique_ptr<ChildProcess> process = ChildProcess::start(bundle.executablePath(), {}, options, &error);
    if (!process) {
        // The failure is non-fatal: the test goes on and the caller gets null.
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    return std::unique_ptr<ProbeProcess>(new ProbeProcess(std::move(process), logPath));
}

ProbeProcess::ProbeProcess(std::unique_ptr<ChildProcess> process, QString logPath)
    : process_(std::move(process))
    , logPath_(std::move(logPath))
{
}

QStringList ProbeProcess::lines() const
{
    QFile file(logPath_);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A missing log gives no lines, and SkipEmptyParts drops the empty piece after the last
    // newline.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList ProbeProcess::keyEvents() const
{
    QStringList keys = lines();
    // Every line not starting with "button-" counts as a key event.
    keys.removeIf([](const QString& line) { return line.startsWith(QLatin1String("button-")); });
    return keys;
}

QStringList ProbeProcess::buttonEvents() const
{
    QStringList buttons = lines();
    buttons.removeIf([](const QString& line) { return !line.startsWith(QLatin1String("button-")); });
    return buttons;
}

std::vector<pid_t> processesOf(const ProbeBundle& probe)
{
    std::vector<pid_t> found;
    const QString executable = probe.executablePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        // Only numeric entries of /proc are processes. "self" and the like fail toInt and are
        // skipped.
        const pid_t process = entry.toInt(&numeric);
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/") + entry + QStringLiteral("/exe")) == executable) {
            found.push_back(process);
        }
    }
    return found;
}

void killProcessesOf(const std::vector<ProbeBundle>& probes)
{
    for (const ProbeBundle& probe : probes) {
        for (const pid_t process : processesOf(probe)) {
            ::kill(process, SIGKILL);
        }
    }
}

} // namespace vexlin::testing
