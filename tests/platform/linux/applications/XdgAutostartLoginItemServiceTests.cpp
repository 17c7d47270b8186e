/*
 * Exercises XdgAutostartLoginItemService against a temporary root. Each test builds an
 * AutostartFixture, which points XDG_CONFIG_HOME into that root, computes an executable path
 * inside or outside the one application folder the service is given, and records every folder the
 * service asks to open. The tests drive registerItem, status, unregisterItem and
 * openLoginItemsSettings, then check three things: the desktop entry written to disk, how entries
 * found there are classified, and the LoginItemError descriptions on failure. The static helpers
 * entryContents, desktopEntryKeys and execArguments are checked directly for Exec quoting and the
 * Icon and Comment keys, and their output is also run through the external desktop-file-validate
 * tool.
 */
#include "platform/linux/applications/XdgAutostartLoginItemService.h"

#include "support/BundleFixture.h"
#include "support/TemporaryDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vexlin;
using vexlin::platform::LoginItemError;
using vexlin::platform::LoginItemStatus;
using vexlin::platform::MainBundle;
using vexlin::platform::XdgAutostartLoginItemService;
using vexlin::testing::TemporaryDirectory;

namespace {

// XDG_CONFIG_HOME pointing at a folder of the test for as long as it lives.
class ConfigHome {
public:
    // Records both the old value and whether one was set before overriding it, because qgetenv
    // gives an empty array both for an unset variable and for one set to nothing.
    explicit ConfigHome(const QString& path)
        : previous_(qgetenv("XDG_CONFIG_HOME"))
        , wasSet_(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
    }
    // Restores exactly the earlier state: the old value if the variable existed, otherwise no
    // variable at all, so later tests see the environment they started with.
    ~ConfigHome()
    {
        if (wasSet_) {
            qputenv("XDG_CONFIG_HOME", previous_);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
    }

private:
    QByteArray previous_;
    bool wasSet_;
};

// Member order matters: root is declared before home, so home's initializer can already call
// root.filePath, and home restores the variable before the temporary directory is deleted.
struct AutostartFixture {
    explicit AutostartFixture(const QString& bundleFolder = QStringLiteral("Applications"))
        : home(root.filePath(QStringLiteral("config")))
    {
        QDir().mkpath(root.filePath(QStringLiteral("Applications")));
        // With the default folder the bundle sits under root/Applications, the only application
        // folder handed to the service; any other folder name, such as Downloads, places it
        // outside.
        executable = root.filePath(bundleFolder + QStringLiteral("/Vexlin.app/Contents/MacOS/Vexlin"));
        // Built in the body, after home has changed XDG_CONFIG_HOME, so defaultAutostartFolder
        // resolves to root/config/autostart. The last argument stands in for opening a folder: it
        // records the URL and reports success.
        service = std::make_unique<XdgAutostartLoginItemService>(XdgAutostartLoginItemService::defaultAutostartFolder(),
            MainBundle::forExecutable(executable), std::vector<QString>{root.filePath(QStringLiteral("Applications"))},
            [this](const QUrl& folder) {
                opened.push_back(folder);
                return true;
            });
    }

    // Returns an empty array when the entry cannot be opened, for instance before registerItem has
    // written it.
    QByteArray entry() const
    {
        QFile file(service->entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Creates the autostart folder first, since nothing else may have. A failing ASSERT_TRUE here
    // returns only from this helper, not from the calling test.
    void writeEntry(const QByteArray& contents) const
    {
        QDir().mkpath(service->autostartFolder());
        QFile file(service->entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
    }

    TemporaryDirectory root;
    ConfigHome home;
    QString executable;
    std::unique_ptr<XdgAutostartLoginItemService> service;
    std::vector<QUrl> opened;
};

// Follows one entry through its whole life: absent, written, switched off by hand, written again,
// removed twice, and then the folder opened.
TEST(XdgAutostartLoginItem, WrittenRecognisedSwitchedOffAndRemoved)
{
    AutostartFixture f;
    EXPECT_EQ(f.service->entryPath(), f.root.filePath(QStringLiteral("config/autostart/com.plumfern.Vexlin.desktop")));
    EXPECT_EQ(f.service->status(), LoginItemStatus::notRegistered);

    f.service->registerItem();
    EXPECT_EQ(f.service->status(), LoginItemStatus::enabled);
    const QByteArray written = f.entry();
    EXPECT_TRUE(written.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(written.contains("\nType=Application\n"));
    EXPECT_TRUE(written.contains("\nExec=" + QFile::encodeName(f.executable) + "\n"));
    // QDir::Hidden also lists dot files, so a leftover hidden file from the write would show up
    // beside the entry.
    EXPECT_EQ(QDir(f.service->autostartFolder()).entryList(QDir::Files | QDir::Hidden),
        QStringList{"com.plumfern.Vexlin.desktop"})
        << "no temporary file is left beside the entry";

    // An entry that still names this executable but carries Hidden=true, or an autostart-enabled
    // key set to false, counts as switched off, and is reported as requiresApproval rather than
    // enabled or notRegistered.
    f.writeEntry(written + "Hidden=true\n");
    EXPECT_EQ(f.service->status(), LoginItemStatus::requiresApproval);
    // Copies written first, because QByteArray::replace changes its object and written is const.
    f.writeEntry(QByteArray(written).replace("X-GNOME-Autostart-enabled=true", "X-GNOME-Autostart-enabled=false"));
    EXPECT_EQ(f.service->status(), LoginItemStatus::requiresApproval);
    f.service->registerItem();
    EXPECT_EQ(f.service->status(), LoginItemStatus::enabled) << "registering again writes a fresh entry";

    f.service->unregisterItem();
    EXPECT_FALSE(QFileInfo::exists(f.service->entryPath()));
    EXPECT_EQ(f.service->status(), LoginItemStatus::notRegistered);
    // A second unregisterItem with no file present must return without throwing.
    f.service->unregisterItem(); // nothing there: nothing to do

    // The injected opener receives the autostart folder as a local-file URL, and is called exactly
    // once.
    f.service->openLoginItemsSettings();
    ASSERT_EQ(f.opened.size(), 1u);
    EXPECT_EQ(f.opened[0], QUrl::fromLocalFile(f.service->autostartFolder()));
}

// An entry counts as this program's only when the Exec key of its [Desktop Entry] group parses and
// its first argument equals this executable's path.
TEST(XdgAutostartLoginItem, EntriesOfOtherProgramsAreNotOurs)
{
    struct Case {
        const char* name;
        QByteArray contents;
        LoginItemStatus status;
    };
    AutostartFixture f;
    const QByteArray ours = QFile::encodeName(f.executable);
    // Taken case by case: another absolute path is not ours; our path quoted and followed by an
    // argument is ours; an Exec found only in another group is ignored; an unterminated quote does
    // not parse; bytes that are no desktop entry are not ours; and a bare program name is not
    // ours.
    const Case cases[] = {
        {"another copy", "[Desktop Entry]\nType=Application\nExec=/opt/Vexlin.app/Contents/MacOS/Vexlin\n",
            LoginItemStatus::notRegistered},
        {"ours quoted, with an argument", "[Desktop Entry]\nExec=\"" + ours + "\" --hidden\n",
            LoginItemStatus::enabled},
        {"ours in another group only", "[Desktop Action Quit]\nExec=" + ours + "\n[Desktop Entry]\nName=Vexlin\n",
            LoginItemStatus::notRegistered},
        {"an unterminated quote", "[Desktop Entry]\nExec=\"" + ours + "\n", LoginItemStatus::notRegistered},
        {"not a desktop entry at all", QByteArray("\x00\xff\xfe garbage", 12), LoginItemStatus::notRegistered},
        {"a relative program", "[Desktop Entry]\nExec=Vexlin\n", LoginItemStatus::notRegistered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same entry file, and status is read afresh each time.
        f.writeEntry(c.contents);
        EXPECT_EQ(f.service->status(), c.status);
    }
}

TEST(XdgAutostartLoginItem, OutsideAnApplicationFolderThereIsNoItem)
{
    // With the bundle under Downloads no application folder contains it, so status is notFound and
    // registerItem throws before any entry is written.
    AutostartFixture f(QStringLiteral("Downloads"));
    EXPECT_EQ(f.service->status(), LoginItemStatus::notFound);
    EXPECT_THROW(f.service->registerItem(), LoginItemError);
    EXPECT_FALSE(QFileInfo::exists(f.service->entryPath()));

    // An executable lying directly in the application folder, with no bundle around it, and an
    // empty opener.
    const XdgAutostartLoginItemService unbundled(f.service->autostartFolder(),
        MainBundle::forExecutable(f.root.filePath(QStringLiteral("Applications/vexlin"))),
        {f.root.filePath(QStringLiteral("Applications"))}, {});
    // The object is declared const, so status is reached through a const_cast.
    EXPECT_EQ(const_cast<XdgAutostartLoginItemService&>(unbundled).status(), LoginItemStatus::notFound)
        << "a build outside a bundle";
}

TEST(XdgAutostartLoginItem, FailuresAreReportedWithTheirCause)
{
    // What no permission can grant: a file where the folder should be, a
    // folder where the entry should be.
    {
        AutostartFixture f;
        // A regular file placed at the autostart folder's path makes creating the folder fail, and
        // the error names that path.
        vexlin::testing::writeFile(f.service->autostartFolder(), "not a folder");
        try {
            f.service->registerItem();
            ADD_FAILURE() << "registered without a folder";
        } catch (const LoginItemError& error) {
            EXPECT_EQ(error.description(),
                QStringLiteral("Could not create the autostart folder %1.").arg(f.service->autostartFolder()));
        }
    }
    {
        AutostartFixture f;
        // A directory stands at the entry's path, and it has a child, so it can neither be removed
        // as an entry nor replaced by writing over it; status still treats it as no entry.
        QDir().mkpath(f.service->entryPath() + QStringLiteral("/inside"));
        EXPECT_EQ(f.service->status(), LoginItemStatus::notRegistered) << "a folder is no entry";
        EXPECT_THROW(f.service->unregisterItem(), LoginItemError);
        try {
            f.service->registerItem();
            ADD_FAILURE() << "wrote over a folder";
        } catch (const LoginItemError& error) {
            // Only the start of the description is pinned; the rest is printed if the check fails.
            EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not write the autostart entry ")))
                << error.description().toStdString();
        }
    }
}

TEST(XdgAutostartLoginItem, AReadOnlyFolderIsReported)
{
    // Root is not bound by permission bits, so the read-only folder below would not fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    AutostartFixture f;
    f.service->registerItem();
    const QByteArray folder = QFile::encodeName(f.service->autostartFolder());
    // Mode 0555 takes write permission away from the folder: files inside can no longer be removed
    // or created, while the existing entry stays readable.
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    try {
        f.service->unregisterItem();
        ADD_FAILURE() << "removing from a read-only folder succeeded";
    } catch (const LoginItemError& error) {
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not remove the autostart entry ")));
    }
    // A failed removal leaves the entry where it was.
    EXPECT_TRUE(QFileInfo::exists(f.service->entryPath()));
    try {
        f.service->registerItem();
        ADD_FAILURE() << "wrote into a read-only folder";
    } catch (const LoginItemError& error) {
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not write the autostart entry ")));
    }
    ::chmod(folder.constData(), 0755);
}

// Each expected Exec value is written as a C++ literal, so every backslash in the file appears
// doubled here. A space forces the path into quotes, and inside quotes "$", "`", a double quote
// and a backslash each get an escaping backslash that is then escaped again: "$HOME" becomes
// quote, backslash, backslash, "$HOME". A "%" is doubled to "%%" without any quotes.
TEST(XdgAutostartLoginItem, ExecLinesFollowTheDesktopEntryQuoting)
{
    struct Case {
        const char* name;
        QString path;
        QString exec; // as written in the file
    };
    const Case cases[] = {
        {"a plain path", "/Applications/Vexlin.app/Contents/MacOS/Vexlin",
            "/Applications/Vexlin.app/Contents/MacOS/Vexlin"},
        {"a space", "/home/a b/Applications/Vexlin.app/Contents/MacOS/Vexlin",
            "\"/home/a b/Applications/Vexlin.app/Contents/MacOS/Vexlin\""},
        {"shell characters", "/srv/$HOME`x`;rm/V.app/Contents/MacOS/V",
            "\"/srv/\\\\$HOME\\\\`x\\\\`;rm/V.app/Contents/MacOS/V\""},
        {"a quote and a backslash", "/srv/\"q\\/V.app/Contents/MacOS/V",
            "\"/srv/\\\\\"q\\\\\\\\/V.app/Contents/MacOS/V\""},
        {"a percent sign", "/srv/100%/V.app/Contents/MacOS/V", "/srv/100%%/V.app/Contents/MacOS/V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle URL is left empty, because only the executable path feeds the Exec line.
        const MainBundle bundle{FileUrl(), c.path};
        const std::optional<QByteArray> contents = XdgAutostartLoginItemService::entryContents(bundle);
        ASSERT_TRUE(contents);
        QString exec;
        // If Exec appeared more than once, the last value would be the one kept.
        for (const auto& [key, value] : XdgAutostartLoginItemService::desktopEntryKeys(*contents)) {
            if (key == QLatin1String("Exec")) {
                exec = value;
            }
        }
        // Checks the raw bytes written first, then that execArguments parses them back into
        // exactly one argument equal to the original path.
        EXPECT_TRUE(contents->contains(("\nExec=" + c.exec + "\n").toUtf8())) << contents->toStdString();
        const std::optional<QStringList> arguments = XdgAutostartLoginItemService::execArguments(exec);
        ASSERT_TRUE(arguments);
        EXPECT_EQ(*arguments, QStringList{c.path}) << "reads back as the one program path";
    }
    // A path containing a line break cannot be written on one key line, so entryContents gives
    // nothing.
    EXPECT_FALSE(XdgAutostartLoginItemService::entryContents(MainBundle{FileUrl(), "/srv/a\nb/V"}))
        << "a line break cannot be carried";
}

TEST(XdgAutostartLoginItem, TheEntryCarriesTheBundlesIconAndADescriptionAndPassesTheValidator)
{
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty()) {
        // On a machine where CI is set, a missing validator fails the test instead of skipping it.
        if (qEnvironmentVariableIsSet("CI")) {
            FAIL() << "desktop-file-validate is missing (scripts/install-deps --tests installs it)";
        }
        GTEST_SKIP() << "desktop-file-validate is missing (scripts/install-deps --tests installs it)";
    }
    TemporaryDirectory folder;
    // A plain path, one with a space, and one that mixes shell characters, a quote, a backslash, a
    // space and a percent sign.
    const QString paths[] = {
        QStringLiteral("/home/ann/Applications/Vexlin.app/Contents/MacOS/Vexlin"),
        QStringLiteral("/home/a b/Applications/Vexlin.app/Contents/MacOS/Vexlin"),
        QStringLiteral("/srv/$HOME`x`;rm \"q\\ 100%/Vexlin.app/Contents/MacOS/Vexlin"),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const std::optional<QByteArray> contents
            = XdgAutostartLoginItemService::entryContents(MainBundle{FileUrl(), path});
        ASSERT_TRUE(contents);
        QString icon;
        QString comment;
        for (const auto& [key, value] : XdgAutostartLoginItemService::desktopEntryKeys(*contents)) {
            if (key == QLatin1String("Icon")) {
                icon = value;
            } else if (key == QLatin1String("Comment")) {
                comment = value;
            }
        }
        // The icon is the path of the bundle that forExecutable finds, followed by
        // Contents/Resources and the png file name.
        EXPECT_EQ(
            icon, MainBundle::forExecutable(path).bundleURL.path() + QStringLiteral("/Contents/Resources/Vexlin.png"));
        EXPECT_EQ(comment, QStringLiteral("Switch between applications from the keyboard"));

        const QString entry = folder.filePath(QStringLiteral("com.plumfern.Vexlin.desktop"));
        QFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(*contents);
        file.close();
        // Merged channels put stderr into readAll too, so empty output means the validator printed
        // neither an error, a warning nor a hint. It is given at most 30000 ms to finish.
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0);
        EXPECT_EQ(validate.readAll(), QByteArray()) << "no error, warning or hint";
    }
}

// Three paths: for a .app path ending in Contents/MacOS, the bundle is the .app folder; for a bare
// executable, the bundle is its folder once "./" is cleaned away; the executable path is kept as
// given.
TEST(XdgAutostartLoginItem, TheMainBundleOfAnExecutable)
{
    EXPECT_EQ(MainBundle::forExecutable("/Applications/Vexlin.app/Contents/MacOS/Vexlin").bundleURL,
        FileUrl::fromPath("/Applications/Vexlin.app", true));
    EXPECT_EQ(
        MainBundle::forExecutable("/opt/build/./src/Vexlin").bundleURL, FileUrl::fromPath("/opt/build/src", true));
    EXPECT_EQ(
        MainBundle::forExecutable("/opt/build/src/Vexlin").executablePath, QStringLiteral("/opt/build/src/Vexlin"));
}

} // namespace
