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
