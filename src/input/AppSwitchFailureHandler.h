#pragma once

#include "input/AppSwitching.h"

#include <functional>
#include <memory>

namespace vexlin {

class ConfigurationFailureReporting;

// Configuration problems become one-time reports the user sees, under the id
// "switch.configuration.<bundle identifier>.<reason>"; everything else goes
// to the transient observer.
class AppSwitchFailureHandler final : public AppSwitchFailureHandling {
public:
    using TransientObserver = std::function<void(const std::exception_ptr& error)>;

    AppSwitchFailureHandler(
        std::shared_ptr<ConfigurationFailureReporting> reporter, TransientObserver transientObserver);

    void handle(const std::exception_ptr& error, const AppMapping& mapping) override;

    // Logs "Transient application activation failure: <type name>" at error
    // level in the AppSwitching category; nothing is shown.
    static void logTransientFailure(const std::exception_ptr& error);

private:
    std::shared_ptr<ConfigurationFailureReporting> reporter_;
    TransientObserver transientObserver_;
};

} // namespace vexlin
