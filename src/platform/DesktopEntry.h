#pragma once

// Desktop entries: the key files that describe the programs installed on a
// Linux desktop (freedesktop.org's desktop entry format). Reading one is pure
// work over its bytes; finding the files, the programs on PATH and the
// current desktop is the platform's.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vexlin::platform {

// A value held apart, behind one pointer, and copied with its holder: for
// what few of many objects set.
template <typename T> class HeldApart {
public:
    HeldApart() = default;
    HeldApart(const HeldApart& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr)
    {
    }
    HeldApart(HeldApart&&) noexcept = default;
    HeldApart& operator=(const HeldApart& other)
    {
        if (this != &other) {
            value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        }
        return *this;
    }
    HeldApart& operator=(HeldApart&&) noexcept = default;
    ~HeldApart() = default;

    const T* get() const { return value_.get(); }
    T& make()
    {
        if (!value_) {
            value_ = std::make_unique<T>();
        }
        return *value_;
    }
    void reset() { value_.reset(); }

private:
    std::unique_ptr<T> value_;
};

// A key file: "[Group]" headers, each followed by "Key=Value" lines, with
// comments ("#") and blank lines between them. The whole file is refused
// (with the reason) when it is no UTF-8 text, holds a NUL, has a line that is
// neither a comment, a group header nor a key, a key outside any group, or a
// group or key twice (a key's localized forms count as keys of their own).
// Values are kept as written; the typed readers below undo the escapes.
class KeyFile {
public:
    struct Group {
        QString name;
        // Keys (with their locale, "Name[fr]") and values, in file order.
        std::vector<std::pair<QString, QString>> entries;

        const QString* value(const QString& key) const;
    };

    struct Parse;
    static Parse parse(const QByteArray& bytes);

    // No key of a real file has more translations than there are
    // languages; a file that gives one more is refused before the work of
    // keeping them all.
    static constexpr int kMaximumTranslationsPerKey = 1024;

    const std::vector<Group>& groups() const { return groups_; }
    const Group* group(const QString& name) const;

    // A string value with its escapes (\s \n \t \r \\) undone; nothing for a
    // value with any other backslash.
    static std::optional<QString> unescapedString(const QString& raw);
    // A list of strings separated by ";" (which "\;" escapes), empty items
    // left out; nothing for a broken escape.
    static std::optional<QStringList> unescapedList(const QString& raw);

private:
    std::vector<Group> groups_;
};

struct KeyFile::Parse {
    std::optional<KeyFile> file;
    // Why the file was refused, naming the line.
    QString problem;
};

// What an Exec line's field codes expand to when a program is started
// without files.
struct ExecFields {
    // The Icon key's value (%i gives "--icon" and it, or nothing when empty).
    QString icon;
    // The translated name (%c).
    QString name;
    // The desktop file's path (%k).
    QString location;
};

// The words of an Exec value whose string escapes are undone: split at
// spaces, tabs and line feeds, double quotes undone ("\"", "\`", "\$" and
// "\\" inside them). Nothing, with the reason, for a quote left open, a
// backslash outside quotes or another escape inside them.
std::optional<QStringList> splitExecLine(const QString& exec, QString* problem = nullptr);

// The program and its arguments for a start without files: %f %F %u %U (and
// the deprecated %d %D %n %N %v %m) expand to nothing, a word that is only
// such codes goes; %i to "--icon" and the icon; %c to the name; %k to the
// location; %% to "%". Nothing, with the reason, for an unknown code, a %F,
// %U or %i inside a word, or a lone "%" at a word's end.
std::optional<QStringList> expandExecFields(
    const QStringList& words, const ExecFields& fields, QString* problem = nullptr);

// A desktop entry that is an application (Type=Application), as far as
// Vexlin uses it.
struct DesktopApplication {
    // Name: the unlocalized one, always there in a file read, kept apart
    // from the translations, which most entries keep none of once
    // keepNamesFor() is done.
    QString unlocalizedName;
    // The localized names by locale, each locale once, in file order.
    std::vector<std::pair<QString, QString>> localizedNames;
    // Icon: a theme icon's name or an absolute path; empty for none.
    QString icon;
    // Exec split into words, field codes not yet expanded, each word ended
    // by a NUL (which no value holds): one text rather than one per word.
    // The first word, the program, is a literal name or path without "="
    // (with no field code but "%%").
    QString execLine;
    bool terminal = false;
    bool noDisplay = false;

    // TryExec: a program that must be found for the entry to count.
    std::optional<QString> tryExec() const;
    void setTryExec(std::optional<QString> program);

    // What few entries set: Path (the working folder), StartupWMClass,
    // OnlyShowIn and NotShowIn.
    const std::optional<QString>& workingDirectory() const;
    void setWorkingDirectory(std::optional<QString> folder);
    const std::optional<QString>& startupWMClass() const;
    void setStartupWMClass(std::optional<QString> windowClass);
    const QStringList& onlyShowIn() const;
    void setOnlyShowIn(QStringList desktops);
    const QStringList& notShowIn() const;
    void setNotShowIn(QStringList desktops);

    // Every name by locale ("" for the unlocalized one, first).
    std::vector<std::pair<QString, QString>> names() const;
    // Exec's words, field codes not yet expanded.
    QStringList execWords() const;
    void setExecWords(const QStringList& words);
    // The program as Exec names it ("%%" written as "%").
    QString program() const;

    // The name for the first language that has one, by the format's locale
    // matching (lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang),
    // else the unlocalized one. Languages are written "fr_CA", "fr-CA" or
    // "sr@latin"; an encoding ("de_DE.UTF-8") is ignored.
    QString name(const QStringList& preferredLanguages) const;
    // Drops the localized names that name() could not pick for these
    // languages: an entry may carry a hundred translations.
    void keepNamesFor(const QStringList& preferredLanguages);
    // Whether a desktop called by one of these names (XDG_CURRENT_DESKTOP,
    // split at ":") shows the entry, by OnlyShowIn and NotShowIn.
    bool isShownIn(const QStringList& currentDesktops) const;
    // The argument vector for a start without files, the program first.
    QStringList arguments(const ExecFields& fields) const;

    friend bool operator==(const DesktopApplication& a, const DesktopApplication& b);

private:
    // TryExec's value where hasTryExec_ (which sits beside the flags above).
    bool hasTryExec_ = false;
    QString tryExec_;
    // Held apart, and only by an entry that sets one of them: most leave
    // them all empty, and an entry is kept for every installed application.
    struct Uncommon {
        std::optional<QString> workingDirectory;
        std::optional<QString> startupWMClass;
        QStringList onlyShowIn;
        QStringList notShowIn;

        bool isEmpty() const
        {
            return !workingDirectory && !startupWMClass && onlyShowIn.isEmpty() && notShowIn.isEmpty();
        }
        friend bool operator==(const Uncommon&, const Uncommon&) = default;
    };
    HeldApart<Uncommon> uncommon_;

    const Uncommon& uncommon() const;
    // Sets one field of the block: the block is made for a value set and
    // dropped again once it holds nothing.
    template <typename Field> void setUncommon(Field Uncommon::*field, Field value);
};

// A desktop entry file, read.
struct DesktopEntryReading {
    enum class Kind : uint8_t {
        // An application Vexlin can start.
        application,
        // Hidden=true: deleted, and with it every entry of the same ID below.
        hidden,
        // Another type (Link, Directory) or one of a newer kind: no
        // application, and nothing wrong with it.
        otherType,
        // Not readable as an application entry: the reason says why.
        invalid,
    };

    Kind kind = Kind::invalid;
    std::optional<DesktopApplication> application;
    QString problem;

    // Reads the file's bytes; the "Desktop Entry" group must come first.
    static DesktopEntryReading read(const QByteArray& bytes);
};

namespace DesktopEntryFiles {

// Entry files larger than this are not read: real ones stay below a few
// dozen kilobytes, translations included.
inline constexpr qint64 kMaximumFileSize = 512 * 1024;

// The desktop file ID of a file below an applications folder: its path
// relative to the folder with "/" made "-" ("kde/konsole.desktop" gives
// "kde-konsole.desktop"). Nothing for a file outside the folder or one not
// named "*.desktop".
std::optional<QString> desktopFileId(const QString& applicationsFolder, const QString& filePath);

// The identifier Vexlin names an entry by: its desktop file ID without
// ".desktop" ("debian-xterm").
QString identifierOfDesktopFileId(const QString& desktopFileId);

} // namespace DesktopEntryFiles

} // namespace vexlin::platform
