#pragma once

#include <QString>
#include <QStringList>

namespace vexlin {

// What Vexlin's command line asks for, read before anything starts: --help
// and --version answer and end without touching the display, a lock or Qt's
// GUI, and anything unknown ends with a usage error. Qt's own options
// (-platform, -display, -session, …; also with two dashes) are left for Qt,
// so that a session manager's restart command still works.
class CommandLine final {
public:
    enum class Action {
        // No options: Vexlin runs in the X session.
        run,
        // --install: the installation step.
        install,
        help,
        version,
        usageError,
    };

    static inline const QString kInstallOption = QStringLiteral("--install");
    // The exit status of a usage error, as for any command-line program.
    static constexpr int kUsageErrorStatus = 2;

    // The arguments after the program's name.
    static CommandLine parse(const QStringList& arguments);

    Action action() const { return action_; }
    // The X display Qt's -display option names (the last one given); empty
    // without one. Vexlin's own connection, its one-per-display lock and the
    // programs it starts then use that display, as Qt's windows do.
    const QString& displayName() const { return displayName_; }
    // For a usage error: what was wrong, in one line.
    const QString& error() const { return error_; }

    // What --help prints, ending with a line break.
    static QString helpText();
    // What --version prints: the name and the version, with a line break.
    static QString versionText(const QString& version);
    // What a usage error prints on standard error: the problem and where to
    // look, with a line break.
    QString usageErrorText() const;

private:
    CommandLine(Action action, QString error);

    Action action_;
    QString error_;
    QString displayName_;
};

} // namespace vexlin
