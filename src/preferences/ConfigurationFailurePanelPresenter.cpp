#include "preferences/ConfigurationFailurePanelPresenter.h"

#include "foundation/MainThread.h"

namespace vexlin {

SystemConfigurationFailurePanelPresenter::SystemConfigurationFailurePanelPresenter(
    std::shared_ptr<ConfigurationFailurePanelMaking> panelFactory)
    : panelFactory_(std::move(panelFactory))
{
}

SystemConfigurationFailurePanelPresenter::~SystemConfigurationFailurePanelPresenter()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (panel_) {
        panel_->close();
        panel_.reset();
    }
}

void SystemConfigurationFailurePanelPresenter::present(const ConfigurationFailure& failure)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (panel_) {
        panel_->close();
    }
    panel_ = panelFactory_->makePanel(failure);
    // Showing makes the panel the active window, which also brings the
    // program in front of the application the user is working in.
    panel_->show();
}

} // namespace vexlin
