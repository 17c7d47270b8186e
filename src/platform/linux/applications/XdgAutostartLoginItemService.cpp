/*
 * Keeps the user's XDG autostart entry for this copy of Vexlin. status() reads the entry back and
 * decides whether its Exec line starts this executable, registerItem() builds the entry text and
 * saves it whole, and unregisterItem() unlinks it. status() and registerItem() first ask
 * runsFromApplicationFolder(), which compares the bundle's path with the configured application
 * folders twice: as given, and with links resolved. The Exec text passes through two layers of
 * escaping on the way out, execArgument() for the command line and then escapedValue() for the key
 * value. Reading undoes them in reverse order: desktopEntryKeys() applies unescapedValue(), then
 * execArguments() splits the result.
 */
#include "platform/linux/applications/XdgAutostartLoginItemService.h"

#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "platform/linux/applications/ApplicationFolderIndex.h"
#include "platform/linux/files/RegularFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vexlin::platform {

namespace {

// Any of these characters puts an Exec argument in double quotes. An empty argument is quoted too,
// so it still counts as one argument.
constexpr QStringView kReservedExecCharacters = u" \t\n\"'\\><~|&;$*?#`()";

// True for any C0 control below 0x20, tab and newline included, or for DEL. A newline in the path
// would end the Exec line early and begin a new key.
bool holdsControlCharacter(const QString& text)
{
    for (const QChar character : text) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f) {
            return true;
        }
    }
    return false;
}

// When the folder exists, links and '.' or '..' are resolved through the file system. For a folder
// that does not exist, canonicalFilePath() is empty, so the given path is standardized instead.
QString folderForComparison(const QString& folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return standardizedPath(canonical.isEmpty() ? folder : canonical);
}

// Containment is strict: a path equal to the folder is not inside it, and the appended '/' keeps
// "/opt/apps2/V.app" out of "/opt/apps". Root needs its own case, since "/" plus '/' would be
// "//"; every path longer than "/" lies inside root.
bool isInside(const QString& path, const QString& folder)
{
    if (folder == QLatin1String("/")) {
        return path.size() > 1;
    }
    return path.startsWith(folder + QLatin1Char('/'));
}

} // namespace

XdgAutostartLoginItemService::XdgAutostartLoginItemService(
    QString autostartFolder, MainBundle bundle, std::vector<QString> applicationFolders, FolderOpener openFolder)
    : autostartFolder_(std::move(autostartFolder))
    , bundle_(std::move(bundle))
    , applicationFolders_(std::move(applicationFolders))
    , openFolder_(std::move(openFolder))
{
}

std::shared_ptr<XdgAutostartLoginItemService> XdgAutostartLoginItemService::createForCurrentUser()
{
    return std::make_shared<XdgAutostartLoginItemService>(defaultAutostartFolder(), MainBundle::current(),
        ApplicationFolderIndex::defaultApplicationFolders(),
        [](const QUrl& folder) { return QDesktopServices::openUrl(folder); });
}

QString XdgAutostartLoginItemService::defaultAutostartFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value is treated like an unset one, since the XDG rules ignore relative paths.
    // For example, XDG_CONFIG_HOME=cfg gives "~/.config/autostart".
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/autostart");
}

QString XdgAutostartLoginItemService::entryPath() const
{
    return autostartFolder_ + QLatin1Char('/') + kEntryFileName;
}

bool XdgAutostartLoginItemService::runsFromApplicationFolder() const
{
    // Only a copy inside a bundle can be started the same way at every login.
    const MainBundle expected = MainBundle::forExecutable(bundle_.executablePath);
    // The bundle derived from the executable path must end in ".app", in any letter case.
    // Otherwise no folder is checked and the answer is false.
    if (!expected.bundleURL.path().endsWith(QLatin1String(".app"), Qt::CaseInsensitive)) {
        return false;
    }
    const QString bundlePath = bundle_.bundleURL.standardized().path();
    const QString canonicalBundle = folderForComparison(bundlePath);
    // Relative folders are skipped, because their meaning would depend on the working directory.
    // Comparing plain with plain and resolved with resolved lets a bundle reached through a
    // symbolic link, or a folder given through one, still match.
    for (const QString& folder : applicationFolders_) {
        if (!QDir::isAbsolutePath(folder)) {
            continue;
        }
        const QString plain = standardizedPath(folder);
        const QString canonical = folderForComparison(folder);
        if (isInside(bundlePath, plain) || isInside(canonicalBundle, canonical)) {
            return true;
        }
    }
    return false;
}

LoginItemStatus XdgAutostartLoginItemService::status()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A copy outside the application folders reports notFound even when an entry file exists.
    if (!runsFromApplicationFolder()) {
        return LoginItemStatus::notFound;
    }
    const RegularFileRead read = readRegularFile(entryPath(), kMaximumEntrySize);
    const std::optional<QByteArray>& contents = read.bytes;
    // A missing file is the ordinary unregistered case and is not logged. Any other read failure
    // is logged and still reported as notRegistered.
    if (!contents) {
        if (read.problem != RegularFileProblem::missing) {
            qCWarning(lcPreferences).noquote()
                << "The autostart entry" << entryPath() << "could not be read:" << read.error;
        }
        return LoginItemStatus::notRegistered;
    }
    bool startsThisCopy = false;
    bool switchedOff = false;
    // desktopEntryKeys() keeps only the first of each key, so a later Exec or Hidden line cannot
    // override an earlier one. Only the first Exec argument is compared, so
    // "/x/Vexlin.app/Contents/MacOS/Vexlin --flag" still matches that executable.
    for (const auto& [key, value] : desktopEntryKeys(*contents)) {
        if (key == QLatin1String("Exec")) {
            const std::optional<QStringList> arguments = execArguments(value);
            startsThisCopy = arguments && !arguments->isEmpty() && QDir::isAbsolutePath(arguments->front())
                && standardizedPath(arguments->front()) == standardizedPath(bundle_.executablePath);
        } else if (key == QLatin1String("Hidden") && value == QLatin1String("true")) {
            switchedOff = true;
        } else if (key == QLatin1String("X-GNOME-Autostart-enabled") && value == QLatin1String("false")) {
            switchedOff = true;
        }
    }
    // The switch-off keys count only when the entry starts this copy. An entry for another program
    // stays notRegistered whatever its Hidden value.
    if (!startsThisCopy) {
        return LoginItemStatus::notRegistered;
    }
    return switchedOff ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled;
}

void XdgAutostartLoginItemService::registerItem()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (!runsFromApplicationFolder()) {
        //% "Vexlin can start at login only when it runs from an application folder."
        throw LoginItemError(qtTrId("diagnostic.login-item.outside-application-folder"));
    }
    // Location, entry text and folder are checked in that order, so no folder is created for an
    // entry that cannot be written.
    const std::optional<QByteArray> contents = entryContents(bundle_);
    if (!contents) {
        //: %1 is a file path.
        //% "Vexlin cannot start at login from %1: the path holds characters an autostart entry cannot carry."
        throw LoginItemError(qtTrId("diagnostic.login-item.unsupported-path").arg(bundle_.executablePath));
    }
    if (!QDir().mkpath(autostartFolder_)) {
        //: %1 is a folder path.
        //% "Could not create the autostart folder %1."
        throw LoginItemError(qtTrId("diagnostic.login-item.folder-failed").arg(autostartFolder_));
    }
    QSaveFile file(entryPath());
    // QSaveFile replaces the entry only on commit(), so a short write leaves the old entry
    // untouched. The error string is taken before cancelWriting() discards the temporary file.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(*contents) == contents->size() && file.commit();
    if (!written) {
        const QString reason = file.errorString();
        file.cancelWriting();
        //: %1 is a file path; %2 is the system's reason.
        //% "Could not write the autostart entry %1: %2"
        throw LoginItemError(qtTrId("diagnostic.login-item.write-failed").arg(entryPath(), reason));
    }
}

void XdgAutostartLoginItemService::unregisterItem()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // QFile::encodeName gives the bytes QFile itself uses for this path, so unlink() reaches the
    // file that QSaveFile wrote.
    const QByteArray path = QFile::encodeName(entryPath());
    // unlink() removes the entry in one step: a desktop reading the folder
    // sees it whole or not at all.
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        //: %1 is a file path; %2 is the system's reason.
        //% "Could not remove the autostart entry %1: %2"
        throw LoginItemError(qtTrId("diagnostic.login-item.remove-failed").arg(entryPath(), reason));
    }
}

void XdgAutostartLoginItemService::openLoginItemsSettings()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A file manager cannot open a folder that is not there yet.
    QDir().mkpath(autostartFolder_);
    // A null opener, or one that returns false, only logs a warning; the caller is not told.
    if (!openFolder_ || !openFolder_(QUrl::fromLocalFile(autostartFolder_))) {
        qCWarning(lcPreferences).noquote() << "The autostart folder" << autostartFolder_ << "could not be opened";
    }
}

std::optional<QByteArray> XdgAutostartLoginItemService::entryContents(const MainBundle& bundle)
{
    // An empty path is refused as well: it would give an Exec of "" that starts nothing.
    if (bundle.executablePath.isEmpty() || holdsControlCharacter(bundle.executablePath)) {
        return std::nullopt;
    }
    // The icon the bundle carries, by its path: session settings show it
    // beside the entry.
    const QString icon = MainBundle::forExecutable(bundle.executablePath).bundleURL.path()
        + QStringLiteral("/Contents/Resources/Vexlin.png");
    QString entry;
    entry += QStringLiteral("[Desktop Entry]\n");
    entry += QStringLiteral("Type=Application\n");
    entry += QStringLiteral("Name=Vexlin\n");
    //: The description of Vexlin's autostart entry, shown in the desktop's list of programs started at login.
    //% "Switch between applications from the keyboard"
    entry += QStringLiteral("Comment=") + escapedValue(qtTrId("login-item.comment")) + QLatin1Char('\n');
    entry += QStringLiteral("Icon=") + escapedValue(icon) + QLatin1Char('\n');
    // Two escaping steps apply here. A path holding a backslash is quoted, and the backslash
    // becomes two characters inside the quotes, then four after escapedValue(). For "/a b/V" the
    // line reads Exec="/a b/V".
    entry += QStringLiteral("Exec=") + escapedValue(execArgument(bundle.executablePath)) + QLatin1Char('\n');
    entry += QStringLiteral("Terminal=false\n");
    // The entry is written switched on. status() reports requiresApproval only after a later edit
    // sets Hidden=true or X-GNOME-Autostart-enabled=false.
    entry += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    return entry.toUtf8();
}

QString XdgAutostartLoginItemService::execArgument(const QString& argument)
{
    // One pass decides on quoting and a second builds the text. '%' is doubled in both cases
    // because field codes are read inside and outside quotes. For example, a b%c becomes "a b%%c"
    // with quotes, while /opt/V stays /opt/V.
    bool reserved = argument.isEmpty();
    for (const QChar character : argument) {
        reserved = reserved || kReservedExecCharacters.contains(character);
    }
    QString result;
    if (reserved) {
        result += QLatin1Char('"');
    }
    for (const QChar character : argument) {
        if (character == QLatin1Char('%')) {
            result += QStringLiteral("%%");
            continue;
        }
        // Only these four characters take a backslash inside quotes. Outside quotes none of them
        // can occur, because each is reserved and would have forced quoting.
        if (reserved
            && (character == QLatin1Char('"') || character == QLatin1Char('`') || character == QLatin1Char('$')
                || character == QLatin1Char('\\'))) {
            result += QLatin1Char('\\');
        }
        result += character;
    }
    if (reserved) {
        result += QLatin1Char('"');
    }
    return result;
}

// Only the backslash and the three whitespace controls are escaped; every other character passes
// unchanged, so reserve() fits the usual case.
QString XdgAutostartLoginItemService::escapedValue(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (const QChar character : value) {
        switch (character.unicode()) {
        case '\\':
            result += QStringLiteral("\\\\");
            break;
        case '\t':
            result += QStringLiteral("\\t");
            break;
        case '\n':
            result += QStringLiteral("\\n");
            break;
        case '\r':
            result += QStringLiteral("\\r");
            break;
        default:
            result += character;
        }
    }
    return result;
}

QString XdgAutostartLoginItemService::unescapedValue(const QString& value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype index = 0; index < value.size(); ++index) {
        const QChar character = value[index];
        // A lone backslash at the very end is kept as an ordinary character.
        if (character != QLatin1Char('\\') || index + 1 == value.size()) {
            result += character;
            continue;
        }
        const QChar next = value[++index];
        switch (next.unicode()) {
        case 's':
            result += QLatin1Char(' ');
            break;
        case 't':
            result += QLatin1Char('\t');
            break;
        case 'n':
            result += QLatin1Char('\n');
            break;
        case 'r':
            result += QLatin1Char('\r');
            break;
        case '\\':
            result += QLatin1Char('\\');
            break;
        // For example, \" written by execArgument() reaches execArguments() as \" and is read
        // there as a literal quote.
        default:
            // Not a string escape: left for the Exec quoting to read.
            result += character;
            result += next;
        }
    }
    return result;
}

// A small state machine. Outside quotes, spaces and tabs end an argument, and '"' opens a quoted
// run that joins any text next to it into the same argument. Inside quotes, a backslash takes the
// next character literally and '"' closes the run. "%%" becomes '%' in both states, while a single
// '%' is kept. For example, "/a b/V" -x gives ["/a b/V", "-x"].
std::optional<QStringList> XdgAutostartLoginItemService::execArguments(const QString& exec)
{
    QStringList arguments;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (qsizetype index = 0; index < exec.size(); ++index) {
        const QChar character = exec[index];
        if (quoted) {
            // A backslash that is the last character, with nothing after it, falls through and is
            // kept as itself.
            if (character == QLatin1Char('\\') && index + 1 < exec.size()) {
                current += exec[++index];
            } else if (character == QLatin1Char('"')) {
                quoted = false;
            } else if (character == QLatin1Char('%') && index + 1 < exec.size()
                && exec[index + 1] == QLatin1Char('%')) {
                current += exec[++index];
            } else {
                current += character;
            }
            continue;
        }
        if (character == QLatin1Char(' ') || character == QLatin1Char('\t')) {
            if (inArgument) {
                arguments.append(current);
                current.clear();
                inArgument = false;
            }
            continue;
        }
        // Set for an opening quote too, so "" yields one empty argument.
        inArgument = true;
        if (character == QLatin1Char('"')) {
            quoted = true;
        } else if (character == QLatin1Char('%') && index + 1 < exec.size() && exec[index + 1] == QLatin1Char('%')) {
            current += exec[++index];
        } else {
            current += character;
        }
    }
    // An unclosed quote makes the whole line unreadable, and status() then treats the entry as not
    // starting this copy.
    if (quoted) {
        return std::nullopt;
    }
    if (inArgument) {
        arguments.append(current);
    }
    return arguments;
}

// Each line is trimmed, so a '\r' before the '\n' is dropped. Any other group header stops
// collection until "[Desktop Entry]" appears again. A line with no '=' or with '=' first is
// skipped. A localized key such as Name[de] counts as a key of its own.
std::vector<std::pair<QString, QString>> XdgAutostartLoginItemService::desktopEntryKeys(const QByteArray& contents)
{
    std::vector<std::pair<QString, QString>> keys;
    bool inEntryGroup = false;
    for (const QByteArray& rawLine : contents.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            inEntryGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inEntryGroup || equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        const bool known = std::any_of(keys.begin(), keys.end(), [&](const auto& entry) { return entry.first == key; });
        if (!known) {
            keys.emplace_back(key, unescapedValue(line.mid(equals + 1).trimmed()));
        }
    }
    return keys;
}

} // namespace vexlin::platform
