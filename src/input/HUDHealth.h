#pragma once

// The state of the keyboard HUD feature, shown by the status menu and the
// shortcut diagnostics.

#include "input/EventTapPermissionProviding.h"
#include "input/GlobalKeyboardEventTapFailure.h"

#include <QString>

#include <variant>

namespace vexlin {

// Why the keyboard event tap does not run although it should.
class HUDTapFailure {
public:
    enum class Kind { runtime, unexpected, creationFailed };

    // The running tap reported a failure.
    static HUDTapFailure runtime(GlobalKeyboardEventTapFailure failure) { return HUDTapFailure(failure); }
    // Starting the tap failed with an error of another kind; carries its text.
    static HUDTapFailure unexpected(QString description) { return HUDTapFailure(std::move(description)); }
    // The tap could not be created, for the reason its event source gave.
    static HUDTapFailure creationFailed(GlobalKeyboardEventTapError error) { return HUDTapFailure(error); }

    Kind kind() const;
    // Set for runtime failures only.
    const GlobalKeyboardEventTapFailure* runtimeFailure() const
    {
        return std::get_if<GlobalKeyboardEventTapFailure>(&value_);
    }
    // Set for unexpected failures only.
    const QString* unexpectedDescription() const { return std::get_if<QString>(&value_); }

    // The user-visible explanation.
    QString description() const;

    friend bool operator==(const HUDTapFailure&, const HUDTapFailure&) = default;

private:
    using Value = std::variant<GlobalKeyboardEventTapError, GlobalKeyboardEventTapFailure, QString>;
    explicit HUDTapFailure(Value value)
        : value_(std::move(value))
    {
    }

    Value value_;
};

class HUDHealth {
public:
    enum class Kind { needsPermission, tapFailure, disabled, ready };

    // The feature is on and at least one permission is missing.
    static HUDHealth needsPermission(EventTapPermissionStatus status) { return HUDHealth(status); }
    // The feature is on, both permissions are granted, and a failure is latched.
    static HUDHealth tapFailure(HUDTapFailure failure) { return HUDHealth(std::move(failure)); }
    // The feature is off.
    static HUDHealth disabled() { return HUDHealth(Kind::disabled); }
    // The feature is on and the event tap runs.
    static HUDHealth ready() { return HUDHealth(Kind::ready); }

    Kind kind() const;
    bool isReady() const { return kind() == Kind::ready; }
    // Set for needsPermission only.
    const EventTapPermissionStatus* permissionStatus() const { return std::get_if<EventTapPermissionStatus>(&value_); }
    // Set for tapFailure only.
    const HUDTapFailure* failure() const { return std::get_if<HUDTapFailure>(&value_); }

    // For logs and test output: "needsPermission(accessibility: false, inputMonitoring: true)".
    QString description() const;

    friend bool operator==(const HUDHealth&, const HUDHealth&) = default;

private:
    using Value = std::variant<Kind, EventTapPermissionStatus, HUDTapFailure>;
    explicit HUDHealth(Value value)
        : value_(std::move(value))
    {
    }

    Value value_;
};

} // namespace vexlin
