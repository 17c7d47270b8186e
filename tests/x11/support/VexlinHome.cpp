/*
 * Prepares a home folder for a program under test: probe bundles in its applications folder, a
 * dock preferences file pinning the first two probes, and a defaults file that maps the letter G
 * to the third. start runs a program whose HOME, XDG folders and probe variables point inside this
 * home. The usage methods read back the usage history that the program stored in the defaults
 * file.
 */
#include "x11/support/VexlinHome.h"

#include "catalog/LetterMappingPersistence.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/BundleFixture.h"
#include "support/DockTileFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vexlin::testing {

namespace {

PropertyListValue pinned(const ProbeBundle& probe)
{
    return dockApp(probe.name, probe.bundleIdentifier, probe.url.absoluteString());
}

} // namespace

VexlinHome::VexlinHome(const PropertyListValue::Dictionary& preferences)
{
    // The probes write their logs here, so the folder must exist before anything starts.
    QDir().mkpath(logsFolder());
    probes_ = writeProbeBundles(applicationsFolder());
    // Only probes 0 and 1 are pinned, which leaves the third unpinned.
    writePropertyList(preferencesFolder() + QStringLiteral("/com.apple.dock.plist"),
        PropertyListValue(PropertyListValue::Dictionary{{QStringLiteral("persistent-apps"),
            PropertyListValue(PropertyListValue::Array{pinned(probes_[0]), pinned(probes_[1])})}}));
    writePreferences(preferences);
}

void VexlinHome::writePreferences(const PropertyListValue::Dictionary& preferences) const
{
    // The caller's dictionary is copied and any letterMappings.v1 in it is replaced, so G always
    // maps to the third probe.
    PropertyListValue::Dictionary defaults = preferences;
    defaults.insert_or_assign(QStringLiteral("letterMappings.v1"),
        PropertyListValue(LetterMappingPersistence::encode(
            {{QStringLiteral("G"), probes_[2].bundleIdentifier, probes_[2].name, probes_[2].url, std::nullopt}})));
    writePropertyList(defaultsPath(), PropertyListValue(defaults));
}

void VexlinHome::pinInDock(const std::vector<DockedApplication>& applications) const
{
    PropertyListValue::Array tiles;
    for (const DockedApplication& application : applications) {
        tiles.push_back(dockApp(application.name, application.bundleIdentifier, application.url.absoluteString()));
    }
    // The whole persistent-apps list is replaced, so an empty list pins nothing.
    writePropertyList(preferencesFolder() + QStringLiteral("/com.apple.dock.plist"),
        PropertyListValue(
            PropertyListValue::Dictionary{{QStringLiteral("persistent-apps"), PropertyListValue(tiles)}}));
}

std::unique_ptr<ChildProcess> VexlinHome::start(const QString& program, const QString& outputPath,
    const std::map<QString, QString>& environment, const QStringList& arguments) const
{
    const QString runtime = home_.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    // The XDG base directory rules require the runtime folder to be accessible only to its owner.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ChildProcess::Options options;
    options.outputPath = outputPath;
    options.environment = {
        {QStringLiteral("HOME"), path()},
        {QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config"))},
        {QStringLiteral("XDG_STATE_HOME"), statePath()},
        {QStringLiteral("XDG_RUNTIME_DIR"), runtime},
        {QStringLiteral("VEXLIN_APPLICATION_DIRS"), applicationsFolder()},
        {QStringLiteral("VEXLIN_PROBE_LOG_FOLDER"), logsFolder()},
        {QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
        // No desktop bus: the tray is the X11 one.
        {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:")},
    };
    // The caller's values win over the defaults above. A null value, such as a null
    // QT_QPA_PLATFORM, removes the variable in ChildProcess::start.
    for (const auto& [name, value] : environment) {
        options.environment.insert_or_assign(name, value);
    }
    QString error;
    auto process = ChildProcess::start(program, arguments, options, &error);
    if (!process) {
        // The failure is only logged, and the caller gets null.
        qWarning("%s", qUtf8Printable(error));
    }
    return process;
}

namespace {

// The usage history in the defaults file; empty when there is none.
QJsonObject storedUsage(const QString& defaultsPath)
{
    const PropertyList::ParseResult parsed
        = PropertyList::readFile(platform::PosixFileSystem(), defaultsPath, PropertyList::kMaximumDomainFileSize);
    const PropertyListValue* stored
        = parsed.value ? parsed.value->member(QStringLiteral("usageAnalytics.v1")) : nullptr;
    // The history is stored as data holding JSON. A value of another type, or JSON that is not an
    // object, gives an empty object.
    const QByteArray* data = stored ? stored->asData() : nullptr;
    return data != nullptr ? QJsonDocument::fromJson(*data).object() : QJsonObject();
}

} // namespace

std::map<QString, VexlinHome::SwitchOutcomes> VexlinHome::usageOutcomes() const
{
    std::map<QString, SwitchOutcomes> outcomes;
    const QJsonObject apps = storedUsage(defaultsPath()).value(QStringLiteral("apps")).toObject();
    for (auto app = apps.begin(); app != apps.end(); ++app) {
        const QJsonObject counts = app.value().toObject();
        // A missing count reads as 0.
        outcomes[app.key()] = SwitchOutcomes{counts.value(QStringLiteral("successCount")).toInteger(),
            counts.value(QStringLiteral("failureCount")).toInteger()};
    }
    return outcomes;
}

std::map<QString, qint64> VexlinHome::usageTotals() const
{
    // The totals are an array alternating category and count.
    const QJsonArray totals = storedUsage(defaultsPath()).value(QStringLiteral("totals")).toArray();
    std::map<QString, qint64> counts;
    // index + 1 < size drops an unpaired last category, so ["launch", 3, "switch"] gives only
    // launch = 3. A category that repeats keeps its later count.
    for (qsizetype index = 0; index + 1 < totals.size(); index += 2) {
        counts[totals[index].toString()] = totals[index + 1].toInteger();
    }
    return counts;
}

} // namespace vexlin::testing
