/*
 * Tests reading desktop entry key files into an application description: group and key parsing,
 * the escape layers, Exec quoting and field-code expansion, locale matching of names, show-in
 * filtering and desktop file ids. Most cases build their bytes through entryWith and readExec,
 * which add a minimal header with Type and Name, so only the Exec line and the extra keys vary. A
 * reading reports a kind; when it is invalid, it carries a problem sentence that the refusal tests
 * compare word for word, so any change to a message means changing these tables.
 */
#include "platform/DesktopEntry.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace vexlin::platform;

namespace {

// Converts to std::string so that vectors compare directly and gtest prints readable values when
// they differ.
std::vector<std::string> strings(const QStringList& list)
{
    std::vector<std::string> out;
    for (const QString& item : list) {
        out.push_back(item.toStdString());
    }
    return out;
}

// Adds the group header, Type and Name, so a reading passes or fails only because of the lines
// passed in; those lines must end with a newline.
QByteArray entryWith(const QByteArray& lines)
{
    return "[Desktop Entry]\nType=Application\nName=Foo Viewer\n" + lines;
}

// Takes the Exec value as raw file bytes, so its backslashes are still under the key file's own
// escape layer.
DesktopEntryReading readExec(const QByteArray& exec, const QByteArray& more = {})
{
    return DesktopEntryReading::read(entryWith("Exec=" + exec + "\n" + more));
}

// The desktop entry format's own example.
const QByteArray kFormatExample = R"([Desktop Entry]
Version=1.0
Type=Application
Name=Foo Viewer
Comment=The best viewer for Foo objects available!
TryExec=fooview
Exec=fooview %F
Icon=fooview
MimeType=image/x-foo;
Actions=Gallery;Create;

[Desktop Action Gallery]
Exec=fooview --gallery
Name=Browse Gallery

[Desktop Action Create]
Exec=fooview --create-new
Name=Create a new Foo!
Icon=fooview-new
)";

} // namespace

// Only the main group's Exec becomes the program, not the action groups' Exec lines; %F with no
// files expands to nothing, which leaves just fooview.
TEST(DesktopEntryReading, ReadsTheFormatsExample)
{
    const DesktopEntryReading reading = DesktopEntryReading::read(kFormatExample);
    ASSERT_EQ(reading.kind, DesktopEntryReading::Kind::application) << reading.problem.toStdString();
    const DesktopApplication& application = *reading.application;
    // An empty language list picks the unlocalized Name.
    EXPECT_EQ(application.name({}), QStringLiteral("Foo Viewer"));
    EXPECT_EQ(application.icon, QStringLiteral("fooview"));
    EXPECT_EQ(application.tryExec(), QStringLiteral("fooview"));
    EXPECT_EQ(application.program(), QStringLiteral("fooview"));
    EXPECT_EQ(strings(application.arguments({})), std::vector<std::string>{"fooview"});
    EXPECT_FALSE(application.terminal);
    EXPECT_FALSE(application.noDisplay);
}

// Exec lines as a desktop entry file holds them (string escapes included),
// and the program with its arguments for a start without files.
TEST(DesktopEntryReading, ExecLinesUndoTheirQuotingAndExpandTheirFieldCodes)
{
    struct Case {
        QByteArray exec;
        std::vector<std::string> arguments;
    };
    // The icon, the localized name and the entry's path, which %i, %c and %k expand to in the rows
    // below.
    const ExecFields fields{QStringLiteral("fooview"), QStringLiteral("Foo Viewer"),
        QStringLiteral("/usr/share/applications/fooview.desktop")};
    // The file-list codes %f, %u, %F and %U expand to nothing when no files are given, even when
    // two are joined; %f inside --file= leaves only the prefix, while %c may sit inside a word.
    // %d, %D, %n, %N, %v and %m also drop, and %% gives one percent sign, even in the program
    // name.
    const std::vector<Case> cases = {
        {"fooview %F", {"fooview"}},
        {"fooview %f %u %U --new-window", {"fooview", "--new-window"}},
        {"fooview\t--a   --b", {"fooview", "--a", "--b"}},
        {R"("/opt/Foo Viewer/bin/fooview" --x)", {"/opt/Foo Viewer/bin/fooview", "--x"}},
        // The general escape runs first: "\\$" in the file is "\$" inside the quotes.
        {R"(sh -c "echo \\$HOME")", {"sh", "-c", "echo $HOME"}},
        // Four backslashes in the file are one in the argument.
        {R"(fooview "a \\\\ b")", {"fooview", R"(a \ b)"}},
        {R"(fooview "say \\"hi\\" \\`now\\`")", {"fooview", R"(say "hi" `now`)"}},
        {"fooview \"\"", {"fooview", ""}},
        {"fooview %i", {"fooview", "--icon", "fooview"}},
        {"fooview %c", {"fooview", "Foo Viewer"}},
        {"fooview --title=%c", {"fooview", "--title=Foo Viewer"}},
        {"fooview %k", {"fooview", "/usr/share/applications/fooview.desktop"}},
        {"fooview 100%%", {"fooview", "100%"}},
        {"fooview --file=%f", {"fooview", "--file="}},
        {"fooview %d %D %n %N %v %m", {"fooview"}},
        {"fooview %f%u", {"fooview"}},
        {"foo%%view", {"foo%view"}},
    };
    for (const Case& testCase : cases) {
        const DesktopEntryReading reading = readExec(testCase.exec);
        ASSERT_EQ(reading.kind, DesktopEntryReading::Kind::application)
            << testCase.exec.toStdString() << ": " << reading.problem.toStdString();
        EXPECT_EQ(strings(reading.application->arguments(fields)), testCase.arguments) << testCase.exec.toStdString();
    }
    // Without an icon, %i gives nothing.
    EXPECT_EQ(strings(readExec("fooview %i").application->arguments({})), std::vector<std::string>{"fooview"});
}

TEST(DesktopEntryReading, RefusesExecLinesItCannotRunSafely)
{
    // Exec must begin with a literal program: a leading field code, an empty quoted word or a
    // first word holding an equals sign all count as naming none. Inside quotes only the quote,
    // backtick, dollar and backslash escapes pass, and a backslash outside quotes is refused. %F
    // and %i must stand alone, and a word may not end in a single percent sign. The \q row fails
    // the key file's escape layer before Exec is parsed, which is why its wording differs.
    const std::vector<std::pair<QByteArray, std::string>> cases = {
        {"", "its Exec is empty"},
        {"   ", "its Exec is empty"},
        {"%f", "its Exec names no program, only field codes"},
        {"%c --x", "its Exec names no program, only field codes"},
        {"\"\" --x", "its Exec names no program"},
        {"FOO=bar fooview", "its Exec names no program"},
        {"fooview \"open", "its Exec has a quote left open"},
        {R"(fooview "open\\")", "its Exec has a quote left open"},
        {R"(fooview \\x)", "its Exec has a backslash outside quotes"},
        {R"(fooview "\\a")", "its Exec has the escape \\a inside quotes"},
        {"fooview %x", "its Exec has the unknown field code %x"},
        {"fooview --files=%F", "its Exec has the field code %F inside a word"},
        {"fooview --icon=%i", "its Exec has the field code %i inside a word"},
        {"fooview 50%", "its Exec has a lone \"%\" at the end of a word"},
        {R"(fooview \q)", "a broken escape in Exec"},
    };
    for (const auto& [exec, problem] : cases) {
        const DesktopEntryReading reading = readExec(exec);
        EXPECT_EQ(reading.kind, DesktopEntryReading::Kind::invalid) << exec.toStdString();
        EXPECT_EQ(reading.problem.toStdString(), problem) << exec.toStdString();
    }
    // A valid header with no Exec key is refused as a whole.
    EXPECT_EQ(DesktopEntryReading::read("[Desktop Entry]\nType=Application\nName=X\n").problem.toStdString(),
        "it has no Exec");
}

TEST(DesktopEntryReading, RefusesFilesThatAreNoKeyFiles)
{
    // Problems count lines from one and name the line at fault. Repeated keys and repeated groups
    // are refused rather than one overriding the other, a Name of only spaces counts as missing,
    // and Terminal=yes is refused. The last row's trailing backslash breaks the escape of the
    // localized key, and the message names that key with its locale.
    const std::vector<std::pair<QByteArray, std::string>> cases = {
        {"[Desktop Entry]\nType=Application\nName=A\nExec=a\nthis line has no equals sign\n",
            "line 5: neither a key, a group header nor a comment"},
        {"[Desktop Entry]\nType=Application\nName=A\nName=B\nExec=a\n", "line 4: the key Name a second time"},
        {"[Desktop Entry]\nType=Application\nName=A\nExec=a\n[Desktop Entry]\nName=B\n",
            "line 5: the group [Desktop Entry] a second time"},
        {"Name=A\n[Desktop Entry]\n", "line 1: a key before the first group"},
        {"[Desktop Entry\nName=A\n", "line 1: a group header without its \"]\""},
        {"[Desktop Entry]\nName A=x\n", "line 2: a malformed key"},
        {"[Desktop Entry]\nName[fr=x\n", "line 2: a malformed key"},
        {"[Other]\nName=A\n[Desktop Entry]\nType=Application\nName=A\nExec=a\n",
            "it does not begin with the [Desktop Entry] group"},
        {QByteArray("[Desktop Entry]\nName=A\0\n", 24), "it holds a NUL byte"},
        {"[Desktop Entry]\nName=\xff\xfe\n", "it is not UTF-8 text"},
        {"[Desktop Entry]\nName=A\nExec=a\n", "it has no Type"},
        {"[Desktop Entry]\nType=Application\nExec=a\nName=  \n", "it has no Name"},
        {"[Desktop Entry]\nType=Application\nName=A\nExec=a\nTerminal=yes\n", "Terminal is neither true nor false"},
        {"[Desktop Entry]\nType=Application\nName=A\nExec=a\nOnlyShowIn=GNOME\\x;\n", "a broken escape in OnlyShowIn"},
        {"[Desktop Entry]\nType=Application\nName[fr]=A\\\nExec=a\nName=A\n", "a broken escape in Name[fr]"},
    };
    for (const auto& [bytes, problem] : cases) {
        const DesktopEntryReading reading = DesktopEntryReading::read(bytes);
        EXPECT_EQ(reading.kind, DesktopEntryReading::Kind::invalid) << bytes.toStdString();
        EXPECT_EQ(reading.problem.toStdString(), problem) << bytes.toStdString();
    }
}

TEST(DesktopEntryReading, AcceptsWhatTheFormatAllows)
{
    // Comments, blank lines, spaces around "=", a byte order mark, CRLF line
    // ends, and groups after the first.
    const DesktopEntryReading reading = DesktopEntryReading::read(
        "\xef\xbb\xbf# a comment\r\n\r\n[Desktop Entry]\r\n  # indented comment\r\nType = Application\r\n"
        "Name =  Foo\\sViewer\r\nExec=fooview\r\nNoDisplay=1\r\nTerminal=true\r\nPath=/srv/foo\r\n"
        "StartupWMClass=FooView\r\n[Desktop Action New]\r\nName=New\r\nExec=fooview --new\r\n");
    ASSERT_EQ(reading.kind, DesktopEntryReading::Kind::application) << reading.problem.toStdString();
    const DesktopApplication& application = *reading.application;
    EXPECT_EQ(application.name({}), QStringLiteral("Foo Viewer"));
    EXPECT_TRUE(application.noDisplay);
    EXPECT_TRUE(application.terminal);
    EXPECT_EQ(application.workingDirectory(), QStringLiteral("/srv/foo"));
    EXPECT_EQ(application.startupWMClass(), QStringLiteral("FooView"));
}

TEST(DesktopEntryReading, HiddenEntriesAndOtherTypesAreNoApplications)
{
    // Hidden=true deletes the entry whatever else it says.
    EXPECT_EQ(DesktopEntryReading::read("[Desktop Entry]\nType=Application\nHidden=true\n").kind,
        DesktopEntryReading::Kind::hidden);
    // Hidden=true is enough on its own, even with no Type.
    EXPECT_EQ(DesktopEntryReading::read("[Desktop Entry]\nHidden=true\n").kind, DesktopEntryReading::Kind::hidden);
    EXPECT_EQ(DesktopEntryReading::read("[Desktop Entry]\nType=Link\nName=Home\nURL=https://example.org\n").kind,
        DesktopEntryReading::Kind::otherType);
    EXPECT_EQ(DesktopEntryReading::read("[Desktop Entry]\nType=Directory\nName=Games\n").kind,
        DesktopEntryReading::Kind::otherType);
}

TEST(DesktopApplication, NamesFollowTheFormatsLocaleMatching)
{
    // Name[de] is present but empty, which the cases below treat as no name at all.
    const DesktopEntryReading reading = readExec("fooview",
        "Name[fr_CA]=Visionneuse québécoise\nName[fr]=Visionneuse\nName[sr@latin]=Pregledač\n"
        "Name[sr]=Прегледач\nName[zh_TW]=檢視器\nName[de]=\n");
    ASSERT_EQ(reading.kind, DesktopEntryReading::Kind::application) << reading.problem.toStdString();
    const DesktopApplication& application = *reading.application;
    // Each language is normalised (hyphens to underscores, encoding and script parts dropped) and
    // then tried with its country and modifier before falling back to the bare language, so
    // sr_RS@latin finds sr@latin and zh-Hant-TW finds zh_TW.
    const std::vector<std::pair<QStringList, QString>> cases = {
        {{QStringLiteral("fr-CA"), QStringLiteral("fr")}, QStringLiteral("Visionneuse québécoise")},
        {{QStringLiteral("fr_CA.UTF-8")}, QStringLiteral("Visionneuse québécoise")},
        {{QStringLiteral("fr-FR")}, QStringLiteral("Visionneuse")},
        {{QStringLiteral("sr_RS@latin")}, QStringLiteral("Pregledač")},
        {{QStringLiteral("sr-RS")}, QStringLiteral("Прегледач")},
        {{QStringLiteral("zh-Hant-TW")}, QStringLiteral("檢視器")},
        // An empty localized name is no name: the next language, then the default.
        {{QStringLiteral("de-DE"), QStringLiteral("fr")}, QStringLiteral("Visionneuse")},
        {{QStringLiteral("de")}, QStringLiteral("Foo Viewer")},
        {{}, QStringLiteral("Foo Viewer")},
    };
    for (const auto& [languages, name] : cases) {
        EXPECT_EQ(application.name(languages), name) << languages.join(QLatin1Char(',')).toStdString();
        // Keeping only the names these languages may pick picks the same.
        DesktopApplication kept = application;
        // keepNamesFor must keep every name that name() could pick for the same languages.
        kept.keepNamesFor(languages);
        EXPECT_EQ(kept.name(languages), name) << languages.join(QLatin1Char(',')).toStdString();
    }
    // For fr-FR only the unlocalized name and Name[fr] survive; the fr_CA, sr and zh_TW variants
    // are dropped.
    DesktopApplication french = application;
    french.keepNamesFor({QStringLiteral("fr-FR")});
    EXPECT_EQ(french.names().size(), 2u) << "the unlocalized name and fr";
}

// OnlyShowIn needs a match among the current desktops, so an empty list hides the entry; NotShowIn
// hides it on any match, so an empty list shows it.
TEST(DesktopApplication, OnlyShowInAndNotShowInAgainstTheCurrentDesktop)
{
    const DesktopApplication only = *readExec("a", "OnlyShowIn=GNOME;KDE;\n").application;
    EXPECT_TRUE(only.isShownIn({QStringLiteral("ubuntu"), QStringLiteral("GNOME")}));
    EXPECT_FALSE(only.isShownIn({QStringLiteral("XFCE")}));
    EXPECT_FALSE(only.isShownIn({}));
    // A value without a trailing semicolon still reads as a one-item list.
    const DesktopApplication notIn = *readExec("a", "NotShowIn=KDE\n").application;
    EXPECT_FALSE(notIn.isShownIn({QStringLiteral("KDE")}));
    EXPECT_TRUE(notIn.isShownIn({QStringLiteral("LXQt")}));
    EXPECT_TRUE(notIn.isShownIn({}));
}

TEST(KeyFile, StringsAndListsUndoTheirEscapesOnlyWhereThereAreAny)
{
    struct Case {
        const char* raw;
        std::optional<std::string> string;
        std::optional<std::vector<std::string>> list;
    };
    using Items = std::vector<std::string>;
    // unescapedString treats semicolons as ordinary text and refuses an escaped one, returning
    // nullopt. unescapedList splits on unescaped semicolons, drops empty items and keeps \; as a
    // semicolon inside an item. A trailing single backslash or an unknown escape such as \x fails
    // both.
    const std::vector<Case> cases{
        {"", "", Items{}},
        {"GNOME", "GNOME", Items{"GNOME"}},
        {"GNOME;KDE;", "GNOME;KDE;", Items{"GNOME", "KDE"}},
        {";;A;;", ";;A;;", Items{"A"}},
        {";", ";", Items{}},
        {"Foo\\sViewer", "Foo Viewer", Items{"Foo Viewer"}},
        {"A\\;B;C", std::nullopt, Items{"A;B", "C"}},
        {"back\\\\slash", "back\\slash", Items{"back\\slash"}},
        {"broken\\", std::nullopt, std::nullopt},
        {"broken\\x;", std::nullopt, std::nullopt},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.raw);
        const QString raw = QString::fromUtf8(one.raw);
        const std::optional<QString> string = KeyFile::unescapedString(raw);
        EXPECT_EQ(string ? std::optional<std::string>(string->toStdString()) : std::nullopt, one.string);
        const std::optional<QStringList> list = KeyFile::unescapedList(raw);
        EXPECT_EQ(list ? std::optional<Items>(strings(*list)) : std::nullopt, one.list);
    }
}

TEST(DesktopEntryFiles, DesktopFileIdsComeFromThePathBelowTheApplicationsFolder)
{
    using DesktopEntryFiles::desktopFileId;
    const QString folder = QStringLiteral("/usr/share/applications");
    // An id is the path below the folder with its slashes turned into dashes; a trailing slash on
    // the folder is accepted.
    EXPECT_EQ(desktopFileId(folder, QStringLiteral("/usr/share/applications/debian-xterm.desktop")),
        QStringLiteral("debian-xterm.desktop"));
    EXPECT_EQ(desktopFileId(folder + QLatin1Char('/'), QStringLiteral("/usr/share/applications/foo/bar.desktop")),
        QStringLiteral("foo-bar.desktop"));
    // A sibling folder that shares the prefix is not below the applications folder, and the file
    // name must end in .desktop with something before that suffix.
    EXPECT_EQ(desktopFileId(folder, QStringLiteral("/usr/share/applications-old/a.desktop")), std::nullopt);
    EXPECT_EQ(desktopFileId(folder, QStringLiteral("/usr/share/applications/a.txt")), std::nullopt);
    EXPECT_EQ(desktopFileId(folder, QStringLiteral("/usr/share/applications/.desktop")), std::nullopt);
    // Dropping the .desktop suffix gives the identifier.
    EXPECT_EQ(DesktopEntryFiles::identifierOfDesktopFileId(QStringLiteral("org.gnome.Terminal.desktop")),
        QStringLiteral("org.gnome.Terminal"));
}
