#pragma once

#include "preferences/ConfigurationFailurePanelMaking.h"
#include "preferences/ConfigurationFailurePanelPresenting.h"
#include "preferences/ConfigurationFailurePresenting.h"

#include <memory>

namespace vexlin {

// Shows one failure at a time: a new failure closes the panel on screen and
// opens its own in front of whatever the user is working in.
class SystemConfigurationFailurePanelPresenter final : public ConfigurationFailurePresenting {
public:
    explicit SystemConfigurationFailurePanelPresenter(std::shared_ptr<ConfigurationFailurePanelMaking> panelFactory);
    ~SystemConfigurationFailurePanelPresenter() override;

    SystemConfigurationFailurePanelPresenter(const SystemConfigurationFailurePanelPresenter&) = delete;
    SystemConfigurationFailurePanelPresenter& operator=(const SystemConfigurationFailurePanelPresenter&) = delete;

    void present(const ConfigurationFailure& failure) override;

    // The newest panel; it stays held after the user closes it.
    const std::shared_ptr<ConfigurationFailurePanelPresenting>& panel() const { return panel_; }

private:
    std::shared_ptr<ConfigurationFailurePanelMaking> panelFactory_;
    std::shared_ptr<ConfigurationFailurePanelPresenting> panel_;
};

} // namespace vexlin
