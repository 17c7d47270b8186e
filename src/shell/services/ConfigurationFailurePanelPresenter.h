#pragma once

#include "shell/services/ConfigurationFailureReporting.h"

#include <memory>

namespace vexlin {

// One failure panel on screen.
class ConfigurationFailurePanelPresenting {
public:
    virtual ~ConfigurationFailurePanelPresenting() = default;
    virtual void show() = 0;
    virtual void close() = 0;
};

// Makes the panel for one failure, centred but not yet shown.
class ConfigurationFailurePanelMaking {
public:
    virtual ~ConfigurationFailurePanelMaking() = default;
    virtual std::shared_ptr<ConfigurationFailurePanelPresenting> makePanel(const ConfigurationFailure& failure) = 0;
};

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
