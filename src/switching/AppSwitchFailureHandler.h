#pragma once

#include "switching/AppSwitching.h"

#include <functional>
#include <memory>

namespace vexlin {

class ConfigurationFailureReporting;

// Configuration problems become one-time reports the user sees, under the id
// "switch.configuration.<bundle identifier>.<reason>". A failure the desktop
// calls lasting (a program missing or not executable, an application that
// shows no window: every try fails alike until someone mends it) goes to the
// lasting observer; everything else, which the next try may well get past,
// to the transient observer.
class AppSwitchFailureHandler final : public AppSwitchFailureHandling {
public:
    using TransientObserver = std::function<void(const std::exception_ptr& error)>;
    using LastingObserver = std::function<void(const std::exception_ptr& error)>;

    // Without a lasting observer, lasting failures go to the transient one.
    AppSwitchFailureHandler(std::shared_ptr<ConfigurationFailureReporting> reporter,
        TransientObserver transientObserver, LastingObserver lastingObserver = {});

    void handle(const std::exception_ptr& error, const AppMapping& mapping) override;

    // Logs "Transient application activation failure: <description>" at
    // error level in the AppSwitching category; nothing is shown.
    static void logTransientFailure(const std::exception_ptr& error);
    // Logs "Lasting application activation failure: <description> <what to
    // do>" at error level in the AppSwitching category; nothing is shown.
    static void logLastingFailure(const std::exception_ptr& error);

private:
    void observe(const std::exception_ptr& error) const;

    std::shared_ptr<ConfigurationFailureReporting> reporter_;
    TransientObserver transientObserver_;
    LastingObserver lastingObserver_;
};

} // namespace vexlin
