/*
 * Turns the arguments after the program's name into one action, a one-line usage error and the
 * display named by Qt's -display option. parse walks the arguments once. It records --install,
 * --help/-h and --version, and steps over each Qt option together with its value, which qtOptionAt
 * measures. It stops at the first argument that is neither. After the walk, help outranks version,
 * and version outranks install or run. The help, version and usage-error texts are built by
 * separate methods that parse does not call.
 */
#include "shell/CommandLine.h"

#include <array>

namespace vexlin {

namespace {

// One known Qt option: its name without dashes, and whether a value must follow, either attached
// after '=' or as the next argument.
struct QtOption {
    const char* name;
    bool takesValue;
};

// The options QGuiApplication, QApplication and Qt's X11 platform read
// from the command line; they take them out before the program sees them.
constexpr std::array kQtOptions{
    QtOption{"platform", true},
    QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},
    QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true},
    QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},
    QtOption{"reverse", false},
    QtOption{"session", true},
    QtOption{"style", true},
    QtOption{"stylesheet", true},
    QtOption{"widgetcount", false},
    QtOption{"display", true},
    QtOption{"name", true},
    QtOption{"title", true},
    QtOption{"visual", true},
    QtOption{"sync", false},
    QtOption{"nograb", false},
    QtOption{"dograb", false},
};

// A Qt option at an index of the arguments: its name and its value, if it
// takes one, and how many arguments it takes up (itself and its value).
struct QtOptionAt {
    QString name;
    QString value;
    // 0 when the argument is not a usable Qt option, 1 for the option alone or with an attached
    // value, 2 when its value is the next argument.
    int length = 0;
};

// The Qt option at the index; its length is 0 when it is none.
QtOptionAt qtOptionAt(const QStringList& arguments, qsizetype index)
{
    // Copied so the dashes can be stripped; one or two dashes are accepted alike, and "-" or "--"
    // alone leaves an empty name that matches no option.
    QString name = arguments[index];
    if (name.startsWith(QLatin1String("--"))) {
        name.remove(0, 2);
    } else if (name.startsWith(QLatin1Char('-'))) {
        name.remove(0, 1);
    } else {
        return {};
    }
    // Split at the first '='; "--display=:1" gives the name "display" and the value ":1".
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    const bool valueAttached = equals >= 0;
    QString value;
    if (valueAttached) {
        value = name.mid(equals + 1);
        name.truncate(equals);
    }
    for (const QtOption& option : kQtOptions) {
        if (name != QLatin1String(option.name)) {
            continue;
        }
        // A flag given a value, such as "-reverse=x", gets length 0, so parse reports it as an
        // unknown option.
        if (!option.takesValue) {
            return {name, {}, valueAttached ? 0 : 1};
        }
        if (valueAttached) {
            return {name, value, 1};
        }
        // "-display :1" takes both arguments and has length 2; a value-taking option that ends the
        // list has length 0 and becomes an unknown option.
        if (index + 1 < arguments.size()) {
            return {name, arguments[index + 1], 2};
        }
        return {};
    }
    return {};
}

} // namespace

// Private, so only parse builds a CommandLine; displayName_ starts empty and parse sets it
// afterwards.
CommandLine::CommandLine(Action action, QString error)
    : action_(action)
    , error_(std::move(error))
{
}

CommandLine CommandLine::parse(const QStringList& arguments)
{
    bool install = false;
    bool help = false;
    bool version = false;
    QString displayName;
    // Order of the checks matters: the Vexlin options are tried before qtOptionAt, and any other
    // argument ends parsing at once with a usage error.
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (argument == kInstallOption) {
            install = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            version = true;
        } else if (const QtOptionAt option = qtOptionAt(arguments, index); option.length > 0) {
            // Each -display overwrites the last, so the last one given wins.
            if (option.name == QLatin1String("display")) {
                displayName = option.value;
            }
            // The loop's own ++index adds one more: length 2 moves the index past the option's
            // value, length 1 moves it nowhere extra.
            index += option.length - 1;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            return CommandLine(Action::usageError, QStringLiteral("unknown option '%1'").arg(argument));
        } else {
            return CommandLine(Action::usageError, QStringLiteral("unexpected argument '%1'").arg(argument));
        }
    }
    // Asked for help or the version, a program answers and does nothing else.
    if (help) {
        return CommandLine(Action::help, {});
    }
    if (version) {
        return CommandLine(Action::version, {});
    }
    // Only run and install carry the display name; help, version and usage errors return before it
    // is set.
    CommandLine line(install ? Action::install : Action::run, {});
    line.displayName_ = displayName;
    return line;
}

QString CommandLine::helpText()
{
    return QStringLiteral("Usage: Vexlin [--install]\n"
                          "\n"
                          "Vexlin is a keyboard application switcher for X11 that lives in the system tray.\n"
                          "\n"
                          "Without options, Vexlin runs in the X session of $DISPLAY until \"Quit Vexlin\" in its\n"
                          "tray menu, SIGTERM, SIGINT or SIGHUP: Alt (or Ctrl, as chosen in Settings) with a digit\n"
                          "brings forward the application pinned at that position of the Dock file, with a letter\n"
                          "the application mapped to it. One Vexlin runs per display; a second one ends at once,\n"
                          "leaving the first in charge.\n"
                          "\n"
                          "Options:\n"
                          "  --install   copy the Vexlin.app this program belongs to into /Applications (when it\n"
                          "              exists and may be written) or ~/Applications, replacing an installed\n"
                          "              copy, and start it there in place of the Vexlin running on this display,\n"
                          "              with its log in ~/.local/state/vexlin/vexlin-<display>.log\n"
                          "              ($XDG_STATE_HOME/vexlin/ when that is set); Vexlin on the user's other\n"
                          "              displays runs on\n"
                          "  -h, --help  show this help and exit\n"
                          "  --version   show the version and exit\n"
                          "\n"
                          "Qt's own options (-platform, -display, -session and the like) are passed to Qt.\n");
}

QString CommandLine::versionText(const QString& version)
{
    return QStringLiteral("Vexlin %1\n").arg(version);
}

QString CommandLine::usageErrorText() const
{
    // error_ is empty except for usage errors, so this text only makes sense after parse returned
    // Action::usageError.
    return QStringLiteral("Vexlin: %1\nTry 'Vexlin --help' for more information.\n").arg(error_);
}

} // namespace vexlin
