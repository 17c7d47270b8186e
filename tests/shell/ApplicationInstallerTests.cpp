/*
 * Tests the installer that copies a signed bundle beside its destination under a hidden temporary
 * name, checks the copy's code signature, moves or replaces it into place, launches the installed
 * copy and then ends the running process. InstallFixture builds a real installer around an
 * observed file-operations log, a fake launcher, a counting terminator and a process lock kept
 * under the fixture's own temporary root, so each test reads the log, the resulting tree and the
 * completion. Most installs answer before install() returns, so tests read the outcome at once.
 * Later tests cover where the install goes, which folders are refused, what a crash leaves, and
 * how the launcher starts the installed bundle's executable.
 */
#include "shell/ApplicationInstaller.h"

#include "foundation/ErrorDescription.h"
#include "platform/linux/files/FlockProcessLocks.h"

#include "InstallerTestSupport.h"
#include "platform/linux/files/PosixFileSystem.h"
#include "support/OtherUsersItems.h"
#include "support/TemporaryDirectory.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// Starts nothing; answers at once or when the test says so.
class FakeLauncher final : public InstalledApplicationLaunching {
public:
    // Records every URL asked for. When holds is set, it keeps the completion instead of calling
    // it, so the install stays in progress until the test answers through pending.
    void launchApplication(const FileUrl& url, std::function<void(std::exception_ptr)> completion) override
    {
        launched.push_back(url);
        if (holds) {
            pending = std::move(completion);
            return;
        }
        // failure is null unless a test sets it, so by default the launch reports success.
        completion(failure);
    }

    std::vector<FileUrl> launched;
    std::exception_ptr failure;
    bool holds = false;
    // Set only while holds is true; a test moves it out and calls it to finish the install.
    std::function<void(std::exception_ptr)> pending;
};

// Counts terminate calls instead of ending the test process; tests expect 1 after a completed
// install and 0 after any failure.
class CountingTerminator final : public CurrentApplicationTerminating {
public:
    void terminate() override { ++count; }
    int count = 0;
};

// Filled by the install completion; completed stays false while the completion has not yet run,
// and an empty error means none was reported.
struct Outcome {
    bool completed = false;
    bool installed = false;
    QString error;
};

// Members are initialised in declaration order, so installer must stay last: makeInstaller reads
// destination, files, launcher, terminator, locks and temporaryURLs, which must already exist.
struct InstallFixture {
    TemporaryDirectory root;
    QString applications = root.filePath(QStringLiteral("Applications"));
    // Writes a signed bundle whose marker file holds "new"; installedMarker later tells it apart
    // from the "old" one.
    FileUrl source = writeSignedVexlin(root.filePath(QStringLiteral("build")), "new");
    FileUrl destination = FileUrl::fromPath(applications + QStringLiteral("/Vexlin.app"), true);
    std::shared_ptr<ObservedFileOperations> files = std::make_shared<ObservedFileOperations>();
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    std::shared_ptr<CountingTerminator> terminator = std::make_shared<CountingTerminator>();
    // The lock files live under this fixture's root, so separate fixtures never contend, while a
    // second FlockProcessLocks on the same folder does (see
    // OneInstallAtATimeAmongTheUsersProcesses).
    std::shared_ptr<platform::FlockProcessLocks> locks
        = std::make_shared<platform::FlockProcessLocks>(root.filePath(QStringLiteral("locks")));
    std::vector<FileUrl> temporaryURLs;
    std::shared_ptr<ApplicationInstaller> installer = makeInstaller(source);

    std::shared_ptr<ApplicationInstaller> makeInstaller(const FileUrl& from)
    {
        // Wraps the default maker so each temporary URL the installer asks for is also kept in
        // temporaryURLs, letting tests count copies and check their names.
        auto makeTemporary = ApplicationInstaller::defaultTemporaryURLMaker(destination);
        return ApplicationInstaller::create({from, destination,
            [this, makeTemporary] {
                temporaryURLs.push_back(makeTemporary());
                return temporaryURLs.back();
            },
            files, std::make_shared<platform::PosixFileSystem>(),
            std::make_shared<SystemApplicationSignatureVerifier>(std::make_shared<platform::ManifestCodeSignatures>()),
            launcher, terminator, locks});
    }

    // Puts a signed bundle with marker "old" at the destination, as an earlier install would have.
    void installOld() { writeSignedVexlin(applications, "old"); }

    // Returns the shared outcome right away; whether completed is set tells if the installer
    // answered during the call or still waits, as with a held launch.
    std::shared_ptr<Outcome> install(bool replacing)
    {
        auto outcome = std::make_shared<Outcome>();
        installer->install(replacing, [outcome](bool installed, std::exception_ptr error) {
            outcome->completed = true;
            outcome->installed = installed;
            // errorDescription is called only for a non-null error, so a successful or declined
            // install leaves error empty.
            outcome->error = error ? errorDescription(error) : QString();
        });
        return outcome;
    }

    QByteArray installedMarker() const
    {
        return readAll(destination.path() + QStringLiteral("/Contents/Resources/marker.txt"));
    }
    // What the Applications folder holds besides the installed bundle's insides.
    QStringList applicationsEntries() const
    {
        // Hidden is needed so dot-named temporary copies show up; a count of 2 means the bundle
        // plus a leftover copy.
        return QDir(applications).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST(ApplicationInstaller, AFreshInstallCopiesChecksMovesLaunchesAndQuits)
{
    InstallFixture fixture;
    // The Applications folder does not exist yet: it is made.
    const auto outcome = fixture.install(false);
    ASSERT_TRUE(outcome->completed);
    EXPECT_TRUE(outcome->installed) << qPrintable(outcome->error);
    // createDirectory appears only because the Applications folder is missing; with the bundle
    // absent the final step is a move rather than a replace.
    EXPECT_EQ(fixture.files->log, (std::vector<std::string>{"createDirectory Applications", "copy", "move"}));
    // treeOf compares the whole installed tree with the source, so the copy must keep contents,
    // modes and links.
    EXPECT_EQ(treeOf(fixture.destination.path()), treeOf(fixture.source.path())) << "bytes, permissions and links";
    EXPECT_EQ(fixture.applicationsEntries(), QStringList{QStringLiteral("Vexlin.app")}) << "no copy left behind";
    EXPECT_EQ(fixture.launcher->launched, std::vector<FileUrl>{fixture.destination});
    EXPECT_EQ(fixture.terminator->count, 1);
    ASSERT_EQ(fixture.temporaryURLs.size(), 1U);
    // The temporary name starts with a dot so it is hidden, followed by a 36-character uppercase
    // hex-and-dash part.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.Vexlin-installing-[0-9A-F-]{36}\\.app$"))
                    .match(fixture.temporaryURLs[0].lastPathComponent())
                    .hasMatch());
    // The temporary copy is made in the destination's own folder, so the final move stays inside
    // that folder.
    EXPECT_EQ(fixture.temporaryURLs[0].deletingLastPathComponent(), fixture.destination.deletingLastPathComponent());
}

TEST(ApplicationInstaller, AnInstalledCopyIsLeftAloneUnlessReplacingIsAsked)
{
    InstallFixture fixture;
    fixture.installOld();
    const auto before = treeOf(fixture.applications);

    // Without replacing, an existing copy is declined: completed with installed false and no
    // error, which is distinct from a failure.
    const auto declined = fixture.install(false);
    EXPECT_TRUE(declined->completed);
    EXPECT_FALSE(declined->installed);
    EXPECT_TRUE(declined->error.isEmpty());
    // Declining happens before any copy is made, so no temporary URL was asked for and the log
    // stays empty.
    EXPECT_TRUE(fixture.temporaryURLs.empty()) << "no temporary copy made";
    EXPECT_TRUE(fixture.files->log.empty());
    EXPECT_EQ(treeOf(fixture.applications), before);
    EXPECT_TRUE(fixture.launcher->launched.empty());

    const auto replaced = fixture.install(true);
    EXPECT_TRUE(replaced->installed) << qPrintable(replaced->error);
    // The log still holds only this install's steps, because the declined call logged nothing;
    // replace rather than move because a bundle already exists.
    EXPECT_EQ(fixture.files->log, (std::vector<std::string>{"copy", "replace"}));
    EXPECT_EQ(fixture.installedMarker(), QByteArray("new"));
    EXPECT_EQ(fixture.applicationsEntries(), QStringList{QStringLiteral("Vexlin.app")}) << "the old copy is gone";
    EXPECT_EQ(fixture.terminator->count, 1);
}

TEST(ApplicationInstaller, ACopyThatFailsItsSignatureIsRemovedAndNothingIsReplaced)
{
    // Each case damages the copy in a different way and gives the full error text expected for it.
    struct Case {
        const char* name;
        std::function<void(const QString& bundle)> tamper;
        QString error;
    };
    const QString verifyPrefix = QStringLiteral("The copied Vexlin app could not be verified: ");
    const Case cases[] = {
        {"a changed file",
            [](const QString& bundle) { writeFile(bundle + QStringLiteral("/Contents/Resources/marker.txt"), "evil"); },
            verifyPrefix
                + QStringLiteral(
                    "Validating the code signature failed: A file of the application bundle has been modified.")},
        {"an added file",
            [](const QString& bundle) { writeFile(bundle + QStringLiteral("/Contents/MacOS/helper"), "x"); },
            verifyPrefix
                + QStringLiteral("Validating the code signature failed: The application bundle holds an item that "
                                 "the code signature does not list.")},
        {"a removed file",
            [](const QString& bundle) { QFile::remove(bundle + QStringLiteral("/Contents/Info.plist")); },
            verifyPrefix
                + QStringLiteral(
                    "Validating the code signature failed: A file that the code signature lists is missing.")},
        {"a link pointing elsewhere",
            [](const QString& bundle) {
                // Swaps a listed link for one to a path outside the bundle; the verifier reports
                // it as a modified file.
                QFile::remove(bundle + QStringLiteral("/Contents/Resources/current"));
                QFile::link(QStringLiteral("/etc/passwd"), bundle + QStringLiteral("/Contents/Resources/current"));
            },
            verifyPrefix
                + QStringLiteral(
                    "Validating the code signature failed: A file of the application bundle has been modified.")},
        {"no signature at all",
            [](const QString& bundle) {
                QFile::remove(bundle + QStringLiteral("/Contents/_CodeSignature/CodeResources"));
            },
            verifyPrefix
                + QStringLiteral("Reading the code signature failed: The application bundle has no code signature.")},
        {"an unreadable signature",
            [](const QString& bundle) {
                writeFile(bundle + QStringLiteral("/Contents/_CodeSignature/CodeResources"), "<plist>");
            },
            verifyPrefix + QStringLiteral("Reading the code signature failed: The code signature cannot be read.")},
    };
    // Each row gets a fresh fixture with an old install, and the damage is applied through
    // afterCopy, after copying and before verification.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        InstallFixture fixture;
        fixture.installOld();
        // Captures row by reference; this holds because cases outlives the loop and the install
        // completes within it.
        fixture.files->afterCopy = [&row](const FileUrl& copy) { row.tamper(copy.path()); };

        const auto outcome = fixture.install(true);
        ASSERT_TRUE(outcome->completed);
        EXPECT_FALSE(outcome->installed);
        EXPECT_EQ(outcome->error, row.error);
        // A failed check removes the temporary copy and never reaches replace, so the old bundle
        // and its marker stay.
        EXPECT_EQ(fixture.files->log, (std::vector<std::string>{"copy", "remove"}));
        EXPECT_EQ(fixture.applicationsEntries(), QStringList{QStringLiteral("Vexlin.app")});
        EXPECT_EQ(fixture.installedMarker(), QByteArray("old"));
        EXPECT_TRUE(fixture.launcher->launched.empty());
        EXPECT_EQ(fixture.terminator->count, 0);
        // isInstalling is false again after the failure, so a later install is not refused as in
        // progress.
        EXPECT_FALSE(fixture.installer->isInstalling());
    }
}

// Both the verification and the removal of the temporary copy fail; the report keeps the
// verification failure first and appends the cleanup failure in the "A. Cleanup also failed: B."
// form.
TEST(ApplicationInstaller, ACleanUpThatFailsIsReportedWithTheFirstFailure)
{
    InstallFixture fixture;
    fixture.files->afterCopy = [](const FileUrl& copy) {
        writeFile(copy.path() + QStringLiteral("/Contents/Resources/marker.txt"), "evil");
    };
    fixture.files->removalFails = true;
    const auto outcome = fixture.install(false);
    EXPECT_EQ(outcome->error,
        QStringLiteral("The copied Vexlin app could not be verified: Validating the code signature failed: A file of "
                       "the application bundle has been modified. Cleanup also failed: Operation not permitted."));
}

// Swaps in an installer whose source does not exist; it shares the fixture's destination, log and
// lock.
TEST(ApplicationInstaller, ACopyThatCannotBeMadeFailsBeforeTouchingAnything)
{
    InstallFixture fixture;
    fixture.installOld();
    auto installer
        = fixture.makeInstaller(FileUrl::fromPath(fixture.root.filePath(QStringLiteral("missing.app")), true));
    fixture.installer = installer;
    const auto outcome = fixture.install(true);
    // Only the prefix is checked, since the rest comes from the underlying copy failure.
    EXPECT_TRUE(outcome->error.startsWith(QStringLiteral("Could not copy Vexlin to Applications: ")))
        << qPrintable(outcome->error);
    EXPECT_EQ(fixture.installedMarker(), QByteArray("old"));
    EXPECT_EQ(fixture.applicationsEntries(), QStringList{QStringLiteral("Vexlin.app")});
}

// A launch failure comes after the new copy is in place: the result is reported as not installed,
// yet marker "new" stays and the process is not ended.
TEST(ApplicationInstaller, ALaunchFailureLeavesTheInstalledCopy)
{
    InstallFixture fixture;
    fixture.installOld();
    fixture.launcher->failure = WorkspaceInstalledApplicationLauncher::missingApplicationError();
    const auto outcome = fixture.install(true);
    EXPECT_FALSE(outcome->installed);
    EXPECT_EQ(outcome->error,
        QStringLiteral("Vexlin was installed, but could not be launched: The application to open could not be found."));
    EXPECT_EQ(fixture.installedMarker(), QByteArray("new"));
    EXPECT_EQ(fixture.terminator->count, 0);
}

// The held launch keeps the first install open, so the second must be refused without waiting and
// without making a copy.
TEST(ApplicationInstaller, ASecondInstallWhileOneRunsIsRefusedAtOnce)
{
    InstallFixture fixture;
    fixture.launcher->holds = true;
    const auto first = fixture.install(false);
    EXPECT_FALSE(first->completed) << "waits for the launch";
    EXPECT_TRUE(fixture.installer->isInstalling());

    const auto second = fixture.install(true);
    EXPECT_TRUE(second->completed);
    EXPECT_EQ(second->error,
        QStringLiteral("Could not install Vexlin in Applications: Another installation of Vexlin is in progress."));
    // One temporary URL means only the first install made a copy.
    EXPECT_EQ(fixture.temporaryURLs.size(), 1U) << "the second one touched nothing";

    // Moving pending out before calling it leaves the launcher empty; a null answer reports a
    // successful launch.
    const auto answer = std::move(fixture.launcher->pending);
    answer(nullptr);
    // Only now does the first install report success and end the process, and it no longer counts
    // as installing.
    EXPECT_TRUE(first->installed);
    EXPECT_FALSE(fixture.installer->isInstalling());
    EXPECT_EQ(fixture.terminator->count, 1);
}

// The source is the destination itself, once directly and once through a symlink, so both paths
// must resolve to the same bundle.
TEST(ApplicationInstaller, VexlinRunningFromTheDestinationIsNotCopiedOntoItself)
{
    InstallFixture fixture;
    fixture.installOld();
    // Directly, and through a link to the installed bundle.
    const QString link = fixture.root.filePath(QStringLiteral("Linked.app"));
    ASSERT_TRUE(QFile::link(fixture.destination.path(), link));
    for (const FileUrl& running : {fixture.destination, FileUrl::fromPath(link, true)}) {
        SCOPED_TRACE(running.path().toStdString());
        fixture.installer = fixture.makeInstaller(running);
        // Even with replacing false, where an existing copy would be declined silently, the error
        // is expected, so this check comes before the decline.
        for (const bool replacing : {false, true}) {
            const auto outcome = fixture.install(replacing);
            // The message names the destination path, not the link the installer was given.
            EXPECT_EQ(outcome->error,
                QStringLiteral("Could not install Vexlin in Applications: Vexlin already runs from %1.")
                    .arg(fixture.destination.path()));
        }
    }
    EXPECT_TRUE(fixture.files->log.empty());
    EXPECT_EQ(fixture.installedMarker(), QByteArray("old"));
}

// A forked child installs and is killed right after the copy is made; the parent then checks what
// is on disk.
TEST(ApplicationInstaller, ACrashBetweenCopyAndMoveLeavesTheInstalledCopyWhole)
{
    InstallFixture fixture;
    fixture.installOld();
    const auto before = treeOf(fixture.destination.path());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child installs and dies at once after the copy is made.
        fixture.files->afterCopy = [](const FileUrl&) { ::raise(SIGKILL); };
        fixture.install(true);
        ::_exit(0);
    }
    // If the child ever reached _exit(0), it was not killed and the assertion below fails.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // The installed bundle is unchanged and its signature still checks as valid, so the
    // interrupted install never touched it.
    EXPECT_EQ(treeOf(fixture.destination.path()), before);
    std::shared_ptr<const platform::StaticCode> code;
    platform::ManifestCodeSignatures signatures;
    ASSERT_EQ(signatures.createStaticCode(fixture.destination.path(), code), platform::kCodeSignatureValid);
    EXPECT_EQ(signatures.checkValidity(*code), platform::kCodeSignatureValid);
    // What the crash left is a hidden copy beside it, which the next install
    // does not trip over and removes.
    ASSERT_EQ(fixture.applicationsEntries().size(), 2);
    // The next install succeeds despite the leftover and leaves only the bundle, so the leftover
    // copy is removed.
    const auto outcome = fixture.install(true);
    EXPECT_TRUE(outcome->installed) << qPrintable(outcome->error);
    EXPECT_EQ(fixture.installedMarker(), QByteArray("new"));
    EXPECT_EQ(fixture.applicationsEntries(), QStringList{QStringLiteral("Vexlin.app")});
}

// A second lock object on the same lock folder stands in for another process holding the install
// lock.
TEST(ApplicationInstaller, OneInstallAtATimeAmongTheUsersProcesses)
{
    InstallFixture fixture;
    fixture.installOld();
    // Another process installs now: it holds the lock, and its copy in the
    // making is not taken for a stale one.
    platform::FlockProcessLocks otherProcess(fixture.root.filePath(QStringLiteral("locks")));
    platform::ProcessLockAttempt held = otherProcess.tryLock(ApplicationInstaller::kInstallLockName);
    ASSERT_TRUE(held.lock);
    // A dot-named copy like one a running install makes; it must survive while the lock is held.
    const QString inTheMaking = fixture.applications + QStringLiteral("/.Vexlin-installing-OTHER.app");
    ASSERT_TRUE(QDir().mkpath(inTheMaking + QStringLiteral("/Contents")));

    const auto refused = fixture.install(true);
    EXPECT_TRUE(refused->completed);
    // The holder's process id in the message is this test's own, because both lock objects live in
    // this process.
    EXPECT_EQ(refused->error,
        QStringLiteral("Could not install Vexlin in Applications: Another installation of Vexlin is in progress "
                       "(process %1).")
            .arg(::getpid()));
    EXPECT_TRUE(fixture.files->log.empty()) << "nothing touched";
    EXPECT_TRUE(QFileInfo::exists(inTheMaking));
    EXPECT_FALSE(fixture.installer->isInstalling());

    // Releasing the lock turns the same folder into a leftover that the next install removes.
    held.lock.reset();
    const auto installed = fixture.install(true);
    EXPECT_TRUE(installed->installed) << qPrintable(installed->error);
    EXPECT_FALSE(QFileInfo::exists(inTheMaking)) << "stale once nobody installs";
    // The lock ends with the install.
    EXPECT_TRUE(otherProcess.tryLock(ApplicationInstaller::kInstallLockName).lock);
}

TEST(ApplicationInstaller, OnlyTheUsersOwnLeftoversAreRemoved)
{
    // chown to another uid is allowed only to root, so the test is skipped otherwise.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "making an item of another user needs root";
    }
    InstallFixture fixture;
    fixture.installOld();
    const QString folder = fixture.applications;
    // Two items match the temporary-copy name, one this user's and one another's; the third does
    // not match that name.
    const QString ours = folder + QStringLiteral("/.Vexlin-installing-OURS.app");
    const QString others = folder + QStringLiteral("/.Vexlin-installing-THEIRS.app");
    const QString unrelated = folder + QStringLiteral("/.Vexlin-settings.app");
    for (const QString& path : {ours, others, unrelated}) {
        ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/Contents")));
    }
    ASSERT_EQ(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);

    const auto outcome = fixture.install(true);
    EXPECT_TRUE(outcome->installed) << qPrintable(outcome->error);
    // Only the leftover owned by the running user is removed; the other user's copy and the
    // unrelated name stay.
    EXPECT_FALSE(QFileInfo::exists(ours));
    EXPECT_TRUE(QFileInfo::exists(others)) << "another user's install may be under way";
    EXPECT_TRUE(QFileInfo::exists(unrelated));
}

// An Applications folder that anyone may write to: another user could swap
// the installed copy for a program of theirs. Sticky, only the copy's owner
// could. Refused before anything is made, removed or changed there (a copy
// an interrupted install left stays).
TEST(ApplicationInstaller, AFolderOthersMayWriteToWithoutTheStickyBitIsRefused)
{
    // existing chooses whether the mode goes on the Applications folder or on the root it would be
    // made in.
    struct Case {
        const char* name;
        mode_t mode;
        // Whether the Applications folder is there; else its parent has the mode.
        bool existing;
        bool installs;
    };
    // Write access for others without the sticky bit is refused; sticky (01777) or private (0755)
    // installs.
    const Case cases[] = {
        {"the user's own", 0755, true, true},
        {"open to all", 0777, true, false},
        {"open to all, sticky", 01777, true, true},
        {"to be made in a folder open to all", 0777, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallFixture fixture;
        // When the folder is to be made, the mode goes on its parent, the fixture root.
        const QString changed = c.existing ? fixture.applications : fixture.root.path();
        if (c.existing) {
            fixture.installOld();
            // A leftover copy is placed so a refusal can be shown to remove nothing.
            ASSERT_TRUE(QDir().mkpath(fixture.applications + QStringLiteral("/.Vexlin-installing-STALE.app/Contents")));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(changed).constData(), c.mode), 0);
        const auto before = treeOf(fixture.applications);

        const auto outcome = fixture.install(true);
        ASSERT_TRUE(outcome->completed);
        EXPECT_EQ(outcome->installed, c.installs) << qPrintable(outcome->error);
        // On refusal, nothing is logged, the tree is unchanged, a missing folder stays missing,
        // and nothing is launched.
        if (!c.installs) {
            EXPECT_TRUE(outcome->error.startsWith(QStringLiteral("Could not install Vexlin in Applications: Other "
                                                                 "users could replace what is installed in %1")
                                                      .arg(fixture.applications)))
                << qPrintable(outcome->error);
            EXPECT_TRUE(fixture.files->log.empty()) << "nothing made or copied";
            EXPECT_EQ(treeOf(fixture.applications), before) << "nothing made or removed";
            EXPECT_EQ(QFileInfo::exists(fixture.applications), c.existing);
            EXPECT_TRUE(fixture.launcher->launched.empty());
        }
    }
}

TEST(ApplicationInstaller, WhereVexlinGoes)
{
    TemporaryDirectory root;
    platform::PosixFileOperations files;
    platform::PosixFileSystem fileSystem;
    const QString home = root.filePath(QStringLiteral("home"));
    const QString system = root.filePath(QStringLiteral("Applications"));
    // defaultDestination gets the system folder path and the home path and returns a bundle URL
    // and a note explaining any fallback.
    const auto destination = [&] { return ApplicationInstaller::defaultDestination(files, fileSystem, system, home); };

    // No system folder is the usual case: nothing to say.
    EXPECT_EQ(destination().url.path(), home + QStringLiteral("/Applications/Vexlin.app"));
    EXPECT_EQ(destination().note, QString());
    // A plain file at the system path also falls back, but the note says why.
    writeFile(system, "not a folder");
    EXPECT_EQ(destination().url.path(), home + QStringLiteral("/Applications/Vexlin.app"));
    EXPECT_EQ(destination().note,
        QStringLiteral("Installing in %1/Applications rather than %2: it is no folder this user may write in.")
            .arg(home, system));
    QFile::remove(system);
    QDir().mkpath(system);
    // Once it is a folder this user may write in, the system folder is used with no note.
    EXPECT_EQ(destination().url.path(), system + QStringLiteral("/Vexlin.app"));
    EXPECT_EQ(destination().note, QString());

    // mainBundleURL turns an executable path inside Contents/MacOS back into its bundle; a path
    // outside any bundle gives nullopt.
    EXPECT_EQ(ApplicationInstaller::mainBundleURL(QStringLiteral("/opt/x/Vexlin.app/Contents/MacOS/Vexlin")),
        FileUrl::fromPath(QStringLiteral("/opt/x/Vexlin.app"), true));
    EXPECT_EQ(ApplicationInstaller::mainBundleURL(QStringLiteral("/usr/bin/vexlin")), std::nullopt);
}

namespace {

// Gives every item of the tree, the folder itself too, to the user.
void ownTreeBy(const QString& folder, uid_t user)
{
    // Subdirectories visits the whole tree, and Hidden and System include dot-named and special
    // entries; the folder itself is changed last.
    QDirIterator items(
        folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (items.hasNext()) {
        ownBy(items.next(), user);
    }
    ownBy(folder, user);
}

} // namespace

// An Applications folder that is another user's, or that holds another
// user's Vexlin.app, is left as it is: the install goes to the home's folder
// and says why in one line. Installed as an ordinary user, who in a shared
// folder (mode 1777) may replace only their own items.
TEST(ApplicationInstaller, AnApplicationsFolderThatIsNotTheUsersToInstallInSendsTheInstallHome)
{
    // Changing owners and running as another user both need root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "installing as another user needs root";
    }
    struct Case {
        const char* name;
        uid_t folderOwner;
        mode_t folderMode;
        // Whose Vexlin.app the folder holds; nothing: none.
        std::optional<uid_t> installedBy;
        // Why the folder is not used (%1 is its path); null: it is.
        const char* why;
    };
    // installedBy empty means no bundle is placed in the folder; why null means the folder is
    // expected to be used.
    const std::optional<uid_t> none;
    const Case cases[] = {
        {"root's, shared, empty", 0, 01777, none, nullptr},
        {"root's, shared, with the user's own copy", 0, 01777, kSecondUser, nullptr},
        {"root's, shared, with another user's copy", 0, 01777, kOtherUser, "%1/Vexlin.app belongs to another user"},
        {"another user's, shared", kOtherUser, 01777, none,
            "other users could replace what is installed there (%1 belongs to another user (uid 4242))"},
        {"another user's, shared, with its owner's copy", kOtherUser, 01777, kOtherUser,
            "other users could replace what is installed there (%1 belongs to another user (uid 4242))"},
        {"root's, closed to the user", 0, 0755, none, "it is no folder this user may write in"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory root;
        // Mode 0755 lets the second user pass through the root to reach the folders inside.
        setMode(root.path(), 0755);
        const QString system = root.filePath(QStringLiteral("Applications"));
        ASSERT_TRUE(QDir().mkpath(system));
        if (row.installedBy) {
            writeSignedVexlin(system, "old");
            ownTreeBy(system + QStringLiteral("/Vexlin.app"), *row.installedBy);
        }
        ownBy(system, row.folderOwner);
        setMode(system, row.folderMode);
        const QString home = root.filePath(QStringLiteral("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        // The home folder and the source tree are given to the installing user, so only the system
        // folder's ownership and mode vary by case.
        ownBy(home, kSecondUser);
        const FileUrl source = writeSignedVexlin(root.filePath(QStringLiteral("build")), "new");
        ownTreeBy(root.filePath(QStringLiteral("build")), kSecondUser);
        const auto before = treeOf(system);

        // runAsUser runs the install as the second user and returns its three result lines:
        // destination path, note and outcome.
        const std::optional<QByteArray> said = runAsUser(kSecondUser, [&] {
            platform::PosixFileOperations files;
            const ApplicationInstaller::InstallDestination destination
                = ApplicationInstaller::defaultDestination(files, platform::PosixFileSystem(), system, home);
            // The locks argument is nullptr here, unlike in InstallFixture.
            const auto installer = ApplicationInstaller::create(
                {source, destination.url, ApplicationInstaller::defaultTemporaryURLMaker(destination.url),
                    std::make_shared<platform::PosixFileOperations>(), std::make_shared<platform::PosixFileSystem>(),
                    std::make_shared<SystemApplicationSignatureVerifier>(
                        std::make_shared<platform::ManifestCodeSignatures>()),
                    std::make_shared<FakeLauncher>(), std::make_shared<CountingTerminator>(), nullptr});
            QString outcome = QStringLiteral("not completed");
            installer->install(true, [&outcome](bool installed, std::exception_ptr error) {
                outcome = installed ? QStringLiteral("installed") : errorDescription(error);
            });
            // The three values are joined with newlines, so the parent expects exactly three lines
            // back.
            return QStringList{destination.url.path(), destination.note, outcome}.join(QLatin1Char('\n')).toUtf8();
        });
        ASSERT_TRUE(said);
        const QStringList lines = QString::fromUtf8(*said).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << said->constData();

        const QString homeFolder = home + QStringLiteral("/Applications");
        // A why means the install went to the home folder; otherwise it went into the system
        // folder.
        const QString installed = (row.why ? homeFolder : system) + QStringLiteral("/Vexlin.app");
        EXPECT_EQ(lines[0], installed);
        EXPECT_EQ(lines[1],
            row.why ? QStringLiteral("Installing in %1 rather than %2: %3.")
                          .arg(homeFolder, system, QString::fromUtf8(row.why).replace(QStringLiteral("%1"), system))
                    : QString());
        EXPECT_EQ(lines[2], QStringLiteral("installed"));
        EXPECT_EQ(readAll(installed + QStringLiteral("/Contents/Resources/marker.txt")), QByteArray("new"));
        if (row.why) {
            // When the folder is passed over, neither it nor anything in it is changed.
            EXPECT_EQ(treeOf(system), before) << "the folder and what it holds are left as they were";
        }
    }
}

TEST(ApplicationInstaller, TheBuiltBundlePassesItsOwnCheck)
{
    SystemApplicationSignatureVerifier verifier(std::make_shared<platform::ManifestCodeSignatures>());
    const FileUrl built = FileUrl::fromPath(QStringLiteral(VEXLIN_BUILT_BUNDLE), true);
    // The bundle built by the project must pass the same signature check that the installer
    // applies to copies.
    EXPECT_NO_THROW(verifier.verify(built));
    const auto info = PropertyList::readFile(vexlin::platform::PosixFileSystem(),
        built.path() + QStringLiteral("/Contents/Info.plist"), PropertyList::kMaximumBundleFileSize);
    ASSERT_TRUE(info.value.has_value());
    EXPECT_EQ(
        *info.value->member(QStringLiteral("CFBundleIdentifier"))->asString(), QStringLiteral("com.plumfern.Vexlin"));
    EXPECT_EQ(*info.value->member(QStringLiteral("CFBundleExecutable"))->asString(), QStringLiteral("Vexlin"));
    EXPECT_TRUE(QFileInfo(built.path() + QStringLiteral("/Contents/Resources/Vexlin.png")).isFile());
}

// Each row gives the open function's answer and the text expected from the launcher's completion.
TEST(WorkspaceInstalledApplicationLauncher, OpensANewInstanceThatKnowsWhomItReplaces)
{
    struct Case {
        const char* name;
        std::optional<platform::ProcessId> application;
        std::exception_ptr error;
        QString failure;
    };
    const Case cases[] = {
        {"running", 321, nullptr, QString()},
        {"failed", std::nullopt, std::make_exception_ptr(platform::ProcessLaunchError(QStringLiteral("exec failed"))),
            QStringLiteral("exec failed")},
        {"neither an application nor an error", std::nullopt, nullptr,
            QStringLiteral("The application to open could not be found.")},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ApplicationOpenConfiguration seen;
        WorkspaceInstalledApplicationLauncher launcher(
            [&](const FileUrl&, const ApplicationOpenConfiguration& configuration,
                const WorkspaceInstalledApplicationLauncher::OpenCompletion& completion) {
                seen = configuration;
                completion(row.application, row.error);
                // The launcher reports only the first answer, so results holds exactly one entry
                // per row.
                completion(row.application, row.error); // a second answer is ignored
            },
            4242, QStringLiteral("/state/vexlin/vexlin.log"));
        std::vector<QString> results;
        launcher.launchApplication(FileUrl::fromPath(QStringLiteral("/Applications/Vexlin.app"), true),
            [&results](std::exception_ptr error) { results.push_back(error ? errorDescription(error) : QString()); });
        EXPECT_EQ(results, std::vector<QString>{row.failure});
        // Each launch asks for a new instance, passes the replaced process's id (4242 here) in
        // VEXLIN_REPLACED_PROCESS, and sends output to the given log path.
        EXPECT_TRUE(seen.createsNewApplicationInstance);
        EXPECT_EQ(seen.environment,
            (std::map<QString, QString>{{QStringLiteral("VEXLIN_REPLACED_PROCESS"), QStringLiteral("4242")}}));
        EXPECT_EQ(seen.outputPath, QStringLiteral("/state/vexlin/vexlin.log"));
    }
}

TEST(ApplicationInstallerError, Descriptions)
{
    using E = ApplicationInstallerError;
    const QString t = QStringLiteral("why");
    EXPECT_EQ(E::copyFailed(t).description(), QStringLiteral("Could not copy Vexlin to Applications: why"));
    EXPECT_EQ(E::signatureVerificationFailed(t).description(),
        QStringLiteral("The copied Vexlin app could not be verified: why"));
    EXPECT_EQ(E::installationFailed(t).description(), QStringLiteral("Could not install Vexlin in Applications: why"));
    EXPECT_EQ(E::launchFailed(t).description(), QStringLiteral("Vexlin was installed, but could not be launched: why"));
    EXPECT_EQ(E::cleanupFailed(t).description(), QStringLiteral("Could not clean up the temporary Vexlin copy: why"));
    EXPECT_EQ(E::operationAndCleanupFailed(QStringLiteral("A."), QStringLiteral("B.")).description(),
        QStringLiteral("A. Cleanup also failed: B."));
    // With no further detail, the error text is just the step's name followed by "failed".
    EXPECT_EQ(
        CodeSignatureVerificationError(QStringLiteral("Reading the code signature"), 99, std::nullopt).description(),
        QStringLiteral("Reading the code signature failed"));
}

namespace {

// Records each detached launch instead of starting a process; asking for termination fails the
// test.
class RecordingProcesses final : public platform::Processes {
public:
    platform::ProcessId currentProcessId() const override { return 1; }
    bool isRunning(platform::ProcessId) const override { return false; }
    platform::ProcessId launchDetached(const QString& executablePath, const QStringList& arguments,
        const std::map<QString, QString>& environment, const QString& outputPath) override
    {
        started.push_back(executablePath);
        EXPECT_TRUE(arguments.isEmpty());
        lastEnvironment = environment;
        lastOutputPath = outputPath;
        // Any process id will do; the test checks only which executable was started.
        return 99;
    }
    void requestTermination(platform::ProcessId) override { ADD_FAILURE() << "nothing is asked to end"; }
    std::vector<QString> started;
    std::map<QString, QString> lastEnvironment;
    QString lastOutputPath;
};

} // namespace

// The launcher reads the executable name from Info.plist and starts only that file inside
// Contents/MacOS.
TEST(WorkspaceInstalledApplicationLauncher, StartsOnlyTheExecutableInsideTheBundle)
{
    TemporaryDirectory folder;
    struct Case {
        const char* name;
        std::optional<QString> executable;
        bool starts;
    };
    const Case cases[] = {
        {"its executable", QStringLiteral("Vexlin"), true},
        {"none named", std::nullopt, false},
        {"empty name", QString(), false},
        {"a way out of the bundle", QStringLiteral("../../../bin/sh"), false},
        {"the folder itself", QStringLiteral(".."), false},
    };
    // Each row writes its own bundle under a folder named after the case, so rows do not share
    // files.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        BundleSpec spec;
        // writeBundle always makes a Vexlin executable; only the Info.plist written below changes
        // between rows.
        spec.executable = QStringLiteral("Vexlin");
        const FileUrl bundle = writeBundle(folder.filePath(QString::fromUtf8(row.name)), QStringLiteral("V.app"), spec);
        PropertyListValue::Dictionary info;
        if (row.executable) {
            info.emplace(QStringLiteral("CFBundleExecutable"), *row.executable);
        }
        // Replaces the bundle's Info.plist with one that names the row's executable, or none.
        writePropertyList(bundle.path() + QStringLiteral("/Contents/Info.plist"), PropertyListValue(info));
        auto processes = std::make_shared<RecordingProcesses>();
        WorkspaceInstalledApplicationLauncher launcher(WorkspaceInstalledApplicationLauncher::processOpenApplication(
                                                           processes, std::make_shared<platform::PosixFileSystem>()),
            7, QStringLiteral("/state/vexlin/vexlin.log"));
        QString result = QStringLiteral("not called");
        launcher.launchApplication(
            bundle, [&result](std::exception_ptr error) { result = error ? errorDescription(error) : QString(); });
        // Only a plain name inside the bundle starts; missing, empty, ".." and names leading out
        // all give the missing-application error and start nothing.
        if (row.starts) {
            EXPECT_TRUE(result.isEmpty()) << qPrintable(result);
            EXPECT_EQ(
                processes->started, std::vector<QString>{bundle.path() + QStringLiteral("/Contents/MacOS/Vexlin")});
            EXPECT_EQ(processes->lastEnvironment.at(QStringLiteral("VEXLIN_REPLACED_PROCESS")), QStringLiteral("7"));
            // Its output goes to Vexlin's log, not to whoever started the install.
            EXPECT_EQ(processes->lastOutputPath, QStringLiteral("/state/vexlin/vexlin.log"));
        } else {
            EXPECT_EQ(result, QStringLiteral("The application to open could not be found."));
            EXPECT_TRUE(processes->started.empty());
        }
    }
}
