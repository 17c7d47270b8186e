/*
 * Derives the kind and the log text of the two health types from the alternative their variant
 * holds. HUDHealth::description calls kind() first and then reads the matching accessor, so each
 * case only touches the payload that kind guarantees.
 */
#include "input/HUDHealth.h"

namespace vexlin {

HUDTapFailure::Kind HUDTapFailure::kind() const
{
    if (std::holds_alternative<GlobalKeyboardEventTapFailure>(value_)) {
        return Kind::runtime;
    }
    if (std::holds_alternative<QString>(value_)) {
        return Kind::unexpected;
    }
    // The error alternative is the only one left, so creationFailed is the fallback.
    return Kind::creationFailed;
}

QString HUDTapFailure::description() const
{
    if (const auto* failure = runtimeFailure()) {
        return localizedDescription(*failure);
    }
    if (const auto* text = unexpectedDescription()) {
        return *text;
    }
    return std::get<GlobalKeyboardEventTapError>(value_).description();
}

HUDHealth::Kind HUDHealth::kind() const
{
    if (const auto* kind = std::get_if<Kind>(&value_)) {
        return *kind;
    }
    // Only disabled() and ready() store a Kind; the other two kinds are told apart by the type of
    // their payload.
    return std::holds_alternative<EventTapPermissionStatus>(value_) ? Kind::needsPermission : Kind::tapFailure;
}

QString HUDHealth::description() const
{
    // Each case dereferences its accessor without a null check because kind() has already
    // confirmed that alternative is held.
    switch (kind()) {
    case Kind::needsPermission: {
        const EventTapPermissionStatus& status = *permissionStatus();
        return QStringLiteral("needsPermission(accessibility: %1, inputMonitoring: %2)")
            .arg(status.accessibilityTrusted ? QStringLiteral("true") : QStringLiteral("false"),
                status.inputMonitoringGranted ? QStringLiteral("true") : QStringLiteral("false"));
    }
    case Kind::tapFailure:
        return QStringLiteral("tapFailure(%1)").arg(failure()->description());
    case Kind::disabled:
        return QStringLiteral("disabled");
    case Kind::ready:
        break;
    }
    return QStringLiteral("ready");
}

} // namespace vexlin
