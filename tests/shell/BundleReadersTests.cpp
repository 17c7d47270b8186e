// Every part of the program that reads a bundle's Info.plist takes it alike:
// the catalog, the application folders' index, the running applications and
// both openers (a switch's and the installer's). A bundle named one way by
// one of them and another way by the next would be two applications, or an
// application that runs but is never found running.
#include "catalog/ApplicationBundleReader.h"
#include "catalog/SystemApplicationBundleFileInspector.h"
#include "foundation/ManualMainQueue.h"
#include "platform/linux/applications/ApplicationFolderIndex.h"
#include "platform/linux/applications/BundleExecutable.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "platform/linux/workspace/DisplayRunningApplications.h"
#include "shell/InstalledApplicationLauncher.h"

#include "support/BundleFixture.h"
#include "support/FakeProcTree.h"
#include "support/FakeWindowOwners.h"
#include "support/TemporaryDirectory.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Records what it is asked to start, starting nothing.
class RecordingProcesses final : public platform::Processes {
public:
    // The fake answers fixed values: its own process id is 1, and no process ever counts as
    // running.
    platform::ProcessId currentProcessId() const override { return 1; }
    bool isRunning(platform::ProcessId) const override { return false; }
    // It records only the executable path and ignores the arguments, the environment map and the
    // last string. It then returns the fixed id 99, so the opener sees a launch succeed without
    // any process being started.
    platform::ProcessId launchDetached(
        const QString& executablePath, const QStringList&, const std::map<QString, QString>&, const QString&) override
    {
        started.push_back(executablePath);
        return 99;
    }
    void requestTermination(platform::ProcessId) override { }
    // Holds each path launchDetached was asked for, in call order. startsOf accepts the
    // installer's answer only when exactly one path was recorded, so an opener that launches twice
    // also fails the comparison.
    std::vector<QString> started;
};

// Who each reader says the bundle is.
struct Identities {
    // Stays empty when readMetadata returns no snapshot. Otherwise it takes whatever identifier
    // the snapshot carries.
    std::optional<QString> catalog;
    std::optional<QString> folderIndex;
    // Whether the index finds the bundle under the catalog's identifier.
    bool foundByIdentifier = false;
    // Set only when the running-applications reader lists exactly one application for the fake
    // process and window.
    std::optional<QString> running;
};

// Puts one bundle through three independent readers: the catalog's metadata reader, a folder index
// built over the applications folder, and the window-based running-applications list. It returns
// what each of them reports, so the test can require all three to agree row by row.
Identities identitiesOf(const QString& applications, const FileUrl& bundle)
{
    Identities said;
    // The catalog reader works on the real POSIX file system. Its second argument supplies the
    // preferred localizations, here English only.
    BundleApplicationMetadataReader catalog(
        std::make_shared<SystemApplicationBundleFileInspector>(std::make_shared<platform::PosixFileSystem>()),
        [] { return QStringList{QStringLiteral("en")}; });
    if (const std::optional<ApplicationMetadataSnapshot> read = catalog.readMetadata(bundle)) {
        said.catalog = read->metadata.bundleIdentifier;
    }

    // The index covers only the one applications folder, which holds exactly the bundle under
    // test.
    const auto index = platform::ApplicationFolderIndex::create({applications}, std::make_shared<ManualMainQueue>());
    // The lookup always uses the well-formed identifier, even when a row's plist holds a padded or
    // invalid one. Rows that trim to com.example.Probe must be found under it, and rows with no
    // identity must not be.
    const std::vector<FileUrl> found = index->applicationURLs(QStringLiteral("com.example.Probe"));
    said.foundByIdentifier = found == std::vector<FileUrl>{bundle};
    // The index's own identifier is read only when it lists exactly one bundle. With zero or
    // several results the field stays empty.
    if (index->resultCount() == 1) {
        said.folderIndex = index->result(0).bundleIdentifier;
    }

    FakeProcTree proc;
    const auto windows = std::make_shared<FakeWindowOwners>();
    const auto running = platform::DisplayRunningApplications::create(windows, proc.path());
    // Process 40's executable is placed at Contents/MacOS/Probe in every row, whatever
    // CFBundleExecutable says. The identity reported for a running process therefore cannot depend
    // on the program name the plist gives. A window is then shown for pid 40.
    proc.addProcess(40, bundle.path() + QStringLiteral("/Contents/MacOS/Probe"));
    windows->show(0x400001, 40);
    const std::vector<platform::RunningApplication> listed = running->runningApplications();
    // Zero listed applications, or more than one, leaves the running identity empty.
    if (listed.size() == 1) {
        said.running = listed.front().bundleIdentifier;
    }
    return said;
}

// What each opener would start: the path, or nothing.
struct Starts {
    std::optional<QString> switching;
    std::optional<QString> installer;
};

// Asks both openers what they would start. The switch's path comes from BundleExecutable::locate;
// the installer's path is whatever its opener hands to the recording process fake.
Starts startsOf(const FileUrl& bundle)
{
    Starts said;
    if (const std::optional<platform::BundleExecutable> executable = platform::BundleExecutable::locate(bundle)) {
        said.switching = executable->path;
    }
    const auto processes = std::make_shared<RecordingProcesses>();
    // processOpenApplication returns a callable, which is invoked at once with the bundle, a
    // default configuration and a completion that discards both the pid and any exception. A
    // refusal therefore shows up only as an empty started list.
    WorkspaceInstalledApplicationLauncher::processOpenApplication(
        processes, std::make_shared<platform::PosixFileSystem>())(
        bundle, ApplicationOpenConfiguration{}, [](std::optional<platform::ProcessId>, std::exception_ptr) {});
    if (processes->started.size() == 1) {
        said.installer = processes->started.front();
    }
    return said;
}

} // namespace

TEST(BundleReaders, EveryReaderTakesAnInfoPlistAlike)
{
    // One Info.plist variant per row. An empty optional in identifier or executable means the key
    // is left out of the plist altogether.
    struct Case {
        const char* name;
        std::optional<PropertyListValue> identifier; // CFBundleIdentifier
        std::optional<PropertyListValue> executable; // CFBundleExecutable
        // Who it is; nothing: no identifier.
        std::optional<QString> identity;
        // The file of Contents/MacOS it runs; nothing: none.
        std::optional<QString> program;
    };
    const std::optional<PropertyListValue> absent;
    const std::optional<QString> none;
    const QString probe = QStringLiteral("com.example.Probe");
    // Identifiers are expected to lose surrounding spaces, tabs, carriage returns and line breaks.
    // Empty, blank, non-text or missing identifiers give no identity. A program must be a plain,
    // non-empty, non-dot file name given as text, kept exactly as written; any slash, dot name,
    // absence or non-text value gives no program.
    const Case cases[] = {
        {"as it should be", PropertyListValue(probe), PropertyListValue("Probe"), probe, QStringLiteral("Probe")},
        {"spaces around the identifier", PropertyListValue(" com.example.Probe "), PropertyListValue("Probe"), probe,
            QStringLiteral("Probe")},
        {"a line break after it", PropertyListValue("com.example.Probe\n"), PropertyListValue("Probe"), probe,
            QStringLiteral("Probe")},
        {"tabs and a carriage return", PropertyListValue("\tcom.example.Probe\r\n"), PropertyListValue("Probe"), probe,
            QStringLiteral("Probe")},
        {"an empty identifier", PropertyListValue(""), PropertyListValue("Probe"), none, QStringLiteral("Probe")},
        {"a blank one", PropertyListValue(" \n\t"), PropertyListValue("Probe"), none, QStringLiteral("Probe")},
        {"no text", PropertyListValue(7), PropertyListValue("Probe"), none, QStringLiteral("Probe")},
        {"none at all", absent, PropertyListValue("Probe"), none, QStringLiteral("Probe")},
        {"an empty program", PropertyListValue(probe), PropertyListValue(""), probe, none},
        {"the folder itself", PropertyListValue(probe), PropertyListValue("."), probe, none},
        {"the folder above", PropertyListValue(probe), PropertyListValue(".."), probe, none},
        {"a way out of the bundle", PropertyListValue(probe), PropertyListValue("../Resources/Probe"), probe, none},
        {"a path elsewhere", PropertyListValue(probe), PropertyListValue("/bin/sh"), probe, none},
        {"a path inside", PropertyListValue(probe), PropertyListValue("bin/Probe"), probe, none},
        // A file may be named so: it is taken as written, never trimmed into
        // another file's name.
        {"a program named with spaces", PropertyListValue(probe), PropertyListValue(" Probe "), probe,
            QStringLiteral(" Probe ")},
        {"no program named", PropertyListValue(probe), absent, probe, none},
        {"a program that is no text", PropertyListValue(probe), PropertyListValue(true), probe, none},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh temporary root, so no bundle, index or file from an earlier row is
        // visible.
        TemporaryDirectory root;
        const QString applications = root.filePath(QStringLiteral("Applications"));
        // writeBundle lays out the folders. Its Info.plist is then overwritten below with only the
        // row's keys.
        const FileUrl bundle = writeBundle(applications, QStringLiteral("Probe.app"), BundleSpec{});
        PropertyListValue::Dictionary info;
        if (row.identifier) {
            info.emplace(QStringLiteral("CFBundleIdentifier"), *row.identifier);
        }
        if (row.executable) {
            info.emplace(QStringLiteral("CFBundleExecutable"), *row.executable);
        }
        writePropertyList(bundle.path() + QStringLiteral("/Contents/Info.plist"), PropertyListValue(info));
        // Every program a row names is there to be run.
        for (const QString& name : {QStringLiteral("Probe"), QStringLiteral(" Probe "), QStringLiteral("bin/Probe")}) {
            const QString program = bundle.path() + QStringLiteral("/Contents/MacOS/") + name;
            writeFile(program, "#!/bin/sh\n");
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The escape row's "../Resources/Probe" points at a file that really exists.
        writeFile(bundle.path() + QStringLiteral("/Contents/Resources/Probe"), "#!/bin/sh\n");

        const Identities identities = identitiesOf(applications, bundle);
        EXPECT_EQ(identities.catalog, row.identity) << "catalog";
        EXPECT_EQ(identities.folderIndex, row.identity) << "folder index";
        // The index lookup must succeed exactly when a row has an identity.
        EXPECT_EQ(identities.foundByIdentifier, row.identity.has_value()) << "folder index lookup";
        EXPECT_EQ(identities.running, row.identity) << "running applications";

        // Builds the expected absolute path. For " Probe " it is .../Contents/MacOS/ Probe with
        // both spaces kept.
        const std::optional<QString> program = row.program
            ? std::optional(bundle.path() + QStringLiteral("/Contents/MacOS/") + *row.program)
            : std::nullopt;
        const Starts starts = startsOf(bundle);
        EXPECT_EQ(starts.switching, program) << "a switch's opener";
        EXPECT_EQ(starts.installer, program) << "the installer's opener";
    }
}
