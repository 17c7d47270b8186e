#pragma once

#include "foundation/ObservationToken.h"

#include <QString>

#include <functional>

namespace vexlin::platform {

// The display (the X server of the session) that this copy of Vexlin
// serves. Main thread only.
class DisplayConnection {
public:
    virtual ~DisplayConnection() = default;

    // The display as the session names it ($DISPLAY), also when no server
    // answered there; empty when the session names none.
    virtual QString name() const = 0;

    // The handler runs once, on the main thread, when the display goes away,
    // before the program is ended for it where it can be. Null when there is
    // no connection to lose.
    virtual ObservationTokenPtr observeLoss(std::function<void()> lost) = 0;
};

// No connection to the display: nothing can be lost.
class InertDisplayConnection final : public DisplayConnection {
public:
    explicit InertDisplayConnection(QString name = {})
        : name_(std::move(name))
    {
    }

    QString name() const override { return name_; }
    ObservationTokenPtr observeLoss(std::function<void()>) override { return nullptr; }

private:
    QString name_;
};

} // namespace vexlin::platform
