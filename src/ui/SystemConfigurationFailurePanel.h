#pragma once

#include "preferences/ConfigurationFailurePanelMaking.h"
#include "preferences/ConfigurationFailurePanelPresenting.h"

#include <memory>

class QWidget;

namespace vexlin {

// A small floating window showing one failure: titled with the failure's
// title, closable (its button, Return, Escape, Ctrl+W), neither resizable
// nor minimisable. Closing hides it; the window lives as long as this object.
class SystemConfigurationFailurePanel final : public ConfigurationFailurePanelPresenting {
public:
    explicit SystemConfigurationFailurePanel(const ConfigurationFailure& failure);
    ~SystemConfigurationFailurePanel() override;

    SystemConfigurationFailurePanel(const SystemConfigurationFailurePanel&) = delete;
    SystemConfigurationFailurePanel& operator=(const SystemConfigurationFailurePanel&) = delete;

    void show() override;
    void close() override;

    QWidget* window() const { return panel_.get(); }

    static constexpr int kContentWidth = 360;
    static constexpr int kMinimumContentHeight = 150;

private:
    std::unique_ptr<QWidget> panel_;
};

class SystemConfigurationFailurePanelFactory final : public ConfigurationFailurePanelMaking {
public:
    std::shared_ptr<ConfigurationFailurePanelPresenting> makePanel(const ConfigurationFailure& failure) override;
};

} // namespace vexlin
