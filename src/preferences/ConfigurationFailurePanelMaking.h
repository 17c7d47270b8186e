#pragma once

#include "preferences/ConfigurationFailure.h"
#include "preferences/ConfigurationFailurePanelPresenting.h"

#include <memory>

namespace vexlin {

// Makes the panel for one failure, centred but not yet shown.
class ConfigurationFailurePanelMaking {
public:
    virtual ~ConfigurationFailurePanelMaking() = default;
    virtual std::shared_ptr<ConfigurationFailurePanelPresenting> makePanel(const ConfigurationFailure& failure) = 0;
};

} // namespace vexlin
