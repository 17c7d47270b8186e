#pragma once

// Collaborators and printers shared by the input layer's tests.

#include "catalog/KeyboardMappings.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <ostream>

// Readable failure messages for texts.
static inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace vexlin::testing {

inline AppMapping letterMapping(QChar letter, const QString& bundleIdentifier, const QString& displayName,
    ApplicationResolution resolution = ApplicationResolution::notFound())
{
    return AppMapping{displayName, bundleIdentifier,
        FileUrl::fromPath(QStringLiteral("/Applications/") + displayName + QStringLiteral(".app"), true),
        std::move(resolution), MappingSource::letter(letter)};
}

inline AppMapping dockMapping(int position, const QString& bundleIdentifier, const QString& displayName,
    ApplicationResolution resolution = ApplicationResolution::notFound())
{
    return AppMapping{displayName, bundleIdentifier,
        FileUrl::fromPath(QStringLiteral("/Applications/") + displayName + QStringLiteral(".app"), true),
        std::move(resolution), MappingSource::dock(position)};
}

// A moment in a named time zone.
inline QDateTime localTime(const char* zone, int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute), QTimeZone(zone));
}

// A mapping named after the last part of its bundle identifier.
inline AppMapping appMapping(MappingSource source, const QString& bundleIdentifier, ApplicationResolution resolution)
{
    const QString name = bundleIdentifier.section(QLatin1Char('.'), -1);
    const FileUrl url = FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(name), true);
    return AppMapping{name, bundleIdentifier, url, std::move(resolution), source};
}

inline AppMapping resolvedMapping(MappingSource source, const QString& bundleIdentifier)
{
    const QString name = bundleIdentifier.section(QLatin1Char('.'), -1);
    return appMapping(source, bundleIdentifier,
        ApplicationResolution::resolved(FileUrl::fromPath(QStringLiteral("/Applications/%1.app").arg(name), true)));
}

inline ApplicationResolution ambiguousResolution()
{
    return ApplicationResolution::ambiguous({FileUrl::fromPath(QStringLiteral("/Applications/A.app"), true),
        FileUrl::fromPath(QStringLiteral("/opt/A.app"), true)});
}

// A snapshot with the given digits (others absent) and letters.
class SnapshotBuilder {
public:
    SnapshotBuilder& dock(int position, const QString& bundleIdentifier)
    {
        snapshot_.numberEntries.insert_or_assign(
            position, NumberMappingEntry::mapped(resolvedMapping(MappingSource::dock(position), bundleIdentifier)));
        return *this;
    }
    SnapshotBuilder& dockEntry(int position, NumberMappingEntry entry)
    {
        snapshot_.numberEntries.insert_or_assign(position, std::move(entry));
        return *this;
    }
    SnapshotBuilder& letter(QChar letter, const QString& bundleIdentifier)
    {
        snapshot_.letterMappings.insert_or_assign(
            letter, resolvedMapping(MappingSource::letter(letter), bundleIdentifier));
        return *this;
    }
    SnapshotBuilder& letter(QChar letter, const QString& bundleIdentifier, ApplicationResolution resolution)
    {
        snapshot_.letterMappings.insert_or_assign(
            letter, appMapping(MappingSource::letter(letter), bundleIdentifier, std::move(resolution)));
        return *this;
    }
    SnapshotBuilder& revision(uint64_t revision)
    {
        snapshot_.revision = revision;
        return *this;
    }
    KeyboardMappingSnapshot build() const { return snapshot_; }
    operator KeyboardMappingSnapshot() const { return snapshot_; }

private:
    KeyboardMappingSnapshot snapshot_;
};

} // namespace vexlin::testing

// Readable failures for the input layer's values.
namespace vexlin {
class HUDKey;
class HUDKeyboardAction;
struct HUDKeyboardEventDecision;
void PrintTo(const HUDKey& key, std::ostream* out);
void PrintTo(const HUDKeyboardAction& action, std::ostream* out);
void PrintTo(const HUDKeyboardEventDecision& decision, std::ostream* out);
} // namespace vexlin
