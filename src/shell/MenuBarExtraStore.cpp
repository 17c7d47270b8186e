/*
 * Holds the latest status-menu presentation and the command handler, tells observers of each
 * publish, and passes chosen commands to whichever handler is set, if any.
 */
#include "shell/MenuBarExtraStore.h"

#include "foundation/Callbacks.h"

namespace vexlin {

ObservationTokenPtr MenuBarExtraStore::observePresentation(std::function<void(const MenuBarPresentation&)> observer)
{
    return observers_.add(std::move(observer));
}

void MenuBarExtraStore::publish(const MenuBarPresentation& presentation)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    presentation_ = presentation;
    // A copy: an observer may publish again.
    const MenuBarPresentation published = presentation_;
    observers_.notify(published);
}

void MenuBarExtraStore::setCommandHandler(MenuBarCommandHandler handler)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    commandHandler_ = std::move(handler);
}

void MenuBarExtraStore::reset()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // Cleared before publishing, so a command an observer triggers while the initial presentation
    // goes out finds no handler.
    commandHandler_ = nullptr;
    publish(MenuBarPresentation::initial());
}

void MenuBarExtraStore::perform(const MenuBarCommand& command) const
{
    VEXLIN_ASSERT_MAIN_THREAD();
    invokeCopy(commandHandler_, command);
}

} // namespace vexlin
