#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"
#include "shell/MenuBarPresentationPublishing.h"

#include <memory>

namespace vexlin {

// The one place where the status menu controller leaves what the status item
// draws, and where the status item finds whom to hand the chosen commands.
// The composition root makes the one store of the process and hands it to
// both. Main thread only.
class MenuBarExtraStore final : public MenuBarPresentationPublishing {
public:
    MenuBarExtraStore() = default;

    const MenuBarPresentation& presentation() const { return presentation_; }
    const MenuBarCommandHandler& commandHandler() const { return commandHandler_; }

    // Called with every new presentation, right after it is stored; not at
    // registration.
    [[nodiscard]] ObservationTokenPtr observePresentation(std::function<void(const MenuBarPresentation&)> observer);

    void publish(const MenuBarPresentation& presentation) override;
    void setCommandHandler(MenuBarCommandHandler handler) override;
    void reset() override;

    // Hands a chosen command to the handler; dropped when there is none
    // (before the controller exists, or after it stopped).
    void perform(const MenuBarCommand& command) const;

private:
    MenuBarPresentation presentation_ = MenuBarPresentation::initial();
    MenuBarCommandHandler commandHandler_;
    ObserverList<const MenuBarPresentation&> observers_;
};

} // namespace vexlin
