#include "catalog/DockNumberMappingProvider.h"

#include "foundation/ManualMainQueue.h"
#include "platform/DamagedFileSettling.h"
#include "platform/linux/files/FilePreferencesDomains.h"
#include "platform/linux/files/InotifyWatcher.h"
#include "platform/linux/files/PosixDefaultsFileStorage.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/DockTileFixture.h"
#include "support/EventLoopWaiter.h"
#include "support/LogCapture.h"
#include "support/MappingStoreFakes.h"
#include "support/TemporaryDirectory.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <gtest/gtest.h>

using namespace vexlin;
using vexlin::platform::writeFileAtomically;
using vexlin::testing::dockApp;

namespace {

QByteArray dockFile(PropertyListValue::Array tiles)
{
    return PropertyList::toXml(PropertyListValue(
        PropertyListValue::Dictionary{{QStringLiteral("persistent-apps"), PropertyListValue(std::move(tiles))}}));
}

// The whole road from an edit of the Dock's file to a new snapshot: the
// folder watch tells the provider, which reads the file again through the
// real reader. The poll never ticks here, so only the watch can bring the
// change.
TEST(DockFileFollowing, ProviderFollowsAnEditOfTheDockFile)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString preferences = folder.filePath(QStringLiteral("Preferences"));
    const QString path = platform::FilePreferencesDomains::domainFilePath(preferences, platform::domains::kDock);
    const PropertyListValue mail = dockApp(
        QStringLiteral("Mail"), QStringLiteral("com.example.mail"), QStringLiteral("file:///Applications/Mail.app/"));
    const PropertyListValue notes = dockApp(QStringLiteral("Notes"), QStringLiteral("com.example.notes"),
        QStringLiteral("file:///Applications/Notes.app/"));
    ASSERT_TRUE(writeFileAtomically(path, dockFile({mail})).isNull());

    const auto queue = std::make_shared<ManualMainQueue>();
    const auto domains
        = std::make_shared<platform::FilePreferencesDomains>(preferences, platform::InotifyWatcher::create(queue));
    auto provider = DockNumberMappingProvider::create({
        .reader = std::make_shared<SystemDockPreferenceReader>(domains),
        .resolver = std::make_shared<vexlin::testing::FakeApplicationResolver>(),
        .scheduler = std::make_shared<RunLoopMappingScheduler>(queue),
        .preferencesDomains = domains,
        .fileSystem = std::make_shared<platform::PosixFileSystem>(),
    });
    provider->start();
    ASSERT_EQ(provider->current().revision, 1u);
    ASSERT_EQ(provider->current().entries.at(1).mapping()->displayName, QStringLiteral("Mail"));

    vexlin::testing::EventLoopWaiter waiter;
    provider->setOnSnapshotChanged([&](const NumberMappingSnapshot&) { waiter.done(); });

    ASSERT_TRUE(writeFileAtomically(path, dockFile({notes, mail})).isNull());
    ASSERT_TRUE(waiter.wait()) << "the provider did not notice the edit";
    const NumberMappingSnapshot& current = provider->current();
    EXPECT_EQ(current.revision, 2u);
    EXPECT_EQ(current.entries.at(1).mapping()->displayName, QStringLiteral("Notes"));
    EXPECT_EQ(current.entries.at(2).mapping()->displayName, QStringLiteral("Mail"));
    provider->stop();
}

// Polled twice a second: an unchanged Dock file is neither read nor copied
// again, whatever its size; a changed one is.
TEST(DockFileFollowing, AnUnchangedDockFileIsHandedOutAgainUncopied)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString preferences = folder.filePath(QStringLiteral("Preferences"));
    const QString path = platform::FilePreferencesDomains::domainFilePath(preferences, platform::domains::kDock);
    const PropertyListValue mail = dockApp(
        QStringLiteral("Mail"), QStringLiteral("com.example.mail"), QStringLiteral("file:///Applications/Mail.app/"));
    const auto writeAged = [&](const QByteArray& bytes) {
        ASSERT_TRUE(writeFileAtomically(path, bytes).isNull());
        // Written a while ago: a file written moments ago is read again.
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    writeAged(dockFile({mail}));
    SystemDockPreferenceReader reader(std::make_shared<platform::FilePreferencesDomains>(preferences));

    const DockTileDictionaries first = reader.readPersistentApplications();
    EXPECT_EQ(reader.readPersistentApplications(), first) << "the same tiles, not a copy";
    EXPECT_EQ(first->size(), 1U);

    writeAged(dockFile({mail, mail}));
    const DockTileDictionaries changed = reader.readPersistentApplications();
    EXPECT_NE(changed, first);
    EXPECT_EQ(changed->size(), 2U);

    // A failure stands while the file stays as it is, without a new read.
    writeAged(dockFile({PropertyListValue(7)}));
    EXPECT_THROW(reader.readPersistentApplications(), DockPreferenceReaderError);
    EXPECT_THROW(reader.readPersistentApplications(), DockPreferenceReaderError);
}

// What a user is told about a Dock file that gives no digits: where the file
// is and what it lacks, or that there is none yet, through the real
// preferences folder.
TEST(DockFileFollowing, EveryDigitSaysWhereTheDockFileIsAndWhatItLacks)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString preferences = folder.filePath(QStringLiteral("Preferences"));
    const QString path = platform::FilePreferencesDomains::domainFilePath(preferences, platform::domains::kDock);
    const auto domains = std::make_shared<platform::FilePreferencesDomains>(preferences);
    const auto provider = DockNumberMappingProvider::create({
        .reader = std::make_shared<SystemDockPreferenceReader>(domains),
        .resolver = std::make_shared<vexlin::testing::FakeApplicationResolver>(),
        .scheduler = std::make_shared<RunLoopMappingScheduler>(std::make_shared<ManualMainQueue>()),
        .preferencesDomains = domains,
        .fileSystem = std::make_shared<platform::PosixFileSystem>(),
    });
    struct Case {
        const char* name;
        std::optional<QByteArray> contents; // none: no file at all
        QString text;
    };
    const Case cases[] = {
        {"no Dock file", std::nullopt,
            QStringLiteral("There is no Dock file yet, so no application is pinned to the digits 1–9. Vexlin reads "
                           "them from ")
                + path
                + QStringLiteral("; “Pin and map installed programs” in Vexlin.app/Contents/Resources/README.md tells "
                                 "how to write that "
                                 "file.")},
        {"a Dock file without the array", PropertyList::toXml(PropertyListValue(PropertyListValue::Dictionary{})),
            path + QStringLiteral(" has no persistent-apps array, so no application is pinned to the digits 1–9.")},
        {"the array holds a number", dockFile({PropertyListValue(7)}),
            QStringLiteral("The persistent-apps entry of ") + path
                + QStringLiteral(" is not an array with one dictionary per pinned application.")},
        {"not a property list", QByteArray("pinned: Mail"),
            QStringLiteral("The Dock file ") + path
                + QStringLiteral(" could not be read: data is not a property list.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        if (c.contents) {
            ASSERT_TRUE(writeFileAtomically(path, *c.contents).isNull());
        }
        provider->refresh(true);
        for (int digit = 1; digit <= 9; ++digit) {
            const NumberMappingProblem* problem = provider->current().entries.at(digit).problem();
            ASSERT_NE(problem, nullptr) << digit;
            EXPECT_EQ(problem->text(), c.text) << digit;
            // Only a missing file says where the file goes, for the tray menu.
            EXPECT_EQ(problem->kind() == NumberMappingProblem::Kind::dockFileMissing, !c.contents) << digit;
            EXPECT_EQ(problem->location(), c.contents ? QString() : path) << digit;
        }
    }
}

// A Dock file another program writes in place is read once it is whole: a
// read in the middle of the write (a poll's) leaves the digits as they were
// and logs nothing, and the file is looked at again a moment later. One that
// stays cut short is then a failure, logged once.
TEST(DockFileFollowing, ADockFileWrittenInPlaceIsReadOnceItIsWhole)
{
    vexlin::testing::TemporaryDirectory folder;
    const QString preferences = folder.filePath(QStringLiteral("Preferences"));
    const QString path = platform::FilePreferencesDomains::domainFilePath(preferences, platform::domains::kDock);
    const PropertyListValue mail = dockApp(
        QStringLiteral("Mail"), QStringLiteral("com.example.mail"), QStringLiteral("file:///Applications/Mail.app/"));
    const PropertyListValue notes = dockApp(QStringLiteral("Notes"), QStringLiteral("com.example.notes"),
        QStringLiteral("file:///Applications/Notes.app/"));
    ASSERT_TRUE(writeFileAtomically(path, dockFile({mail})).isNull());

    const auto queue = std::make_shared<ManualMainQueue>();
    const auto inotify = platform::InotifyWatcher::create(queue);
    const auto domains
        = std::make_shared<platform::FilePreferencesDomains>(preferences, inotify, nullptr, nullptr, queue);
    auto provider = DockNumberMappingProvider::create({
        .reader = std::make_shared<SystemDockPreferenceReader>(domains),
        .resolver = std::make_shared<vexlin::testing::FakeApplicationResolver>(),
        .scheduler = std::make_shared<RunLoopMappingScheduler>(queue),
        .preferencesDomains = domains,
        .fileSystem = std::make_shared<platform::PosixFileSystem>(),
    });
    provider->start();
    ASSERT_EQ(provider->current().revision, 1U);
    const auto firstName = [&] {
        const AppMapping* mapping = provider->current().entries.at(1).mapping();
        return mapping != nullptr ? mapping->displayName : QStringLiteral("(unavailable)");
    };
    const auto warnings = [](const vexlin::testing::LogCapture& log) {
        std::vector<QString> lines;
        for (const auto& message : log.messages()) {
            if (message.type != QtDebugMsg && message.type != QtInfoMsg) {
                lines.push_back(message.text);
            }
        }
        return lines;
    };

    // Half written when the poll reads it, then finished within the settle time.
    {
        vexlin::testing::LogCapture log;
        const QByteArray whole = dockFile({notes, mail});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(whole.left(whole.size() / 2)), whole.size() / 2);
        ASSERT_TRUE(file.flush());
        queue->advance(DockNumberMappingProvider::kPollInterval);
        EXPECT_EQ(provider->current().revision, 1U) << "no passing failure";
        EXPECT_EQ(firstName(), QStringLiteral("Mail"));

        ASSERT_EQ(file.write(whole.mid(whole.size() / 2)), whole.size() - whole.size() / 2);
        file.close();
        inotify->readPendingEvents();
        queue->advance(platform::DamagedFileSettling::kDelay);
        EXPECT_EQ(provider->current().revision, 2U);
        EXPECT_EQ(firstName(), QStringLiteral("Notes"));
        EXPECT_EQ(warnings(log), std::vector<QString>{});
    }

    // Cut short and left so: a failure once the settle time is up.
    {
        vexlin::testing::LogCapture log;
        const QByteArray whole = dockFile({mail});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(whole.left(whole.size() / 2)), whole.size() / 2);
        file.close();
        inotify->readPendingEvents();
        EXPECT_EQ(provider->current().revision, 2U);
        EXPECT_EQ(warnings(log), std::vector<QString>{});
        queue->advance(platform::DamagedFileSettling::kDelay);
        EXPECT_EQ(firstName(), QStringLiteral("(unavailable)"));
        const std::vector<QString> lines = warnings(log);
        ASSERT_GE(lines.size(), 1U);
        EXPECT_TRUE(lines.front().contains(QStringLiteral("could not be read")));
        queue->advance(DockNumberMappingProvider::kPollInterval * 3);
        EXPECT_EQ(warnings(log).size(), lines.size()) << "logged once while it stays so";
    }
    provider->stop();
}

} // namespace
