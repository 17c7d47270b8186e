#pragma once

#include "preferences/ConfigurationFailure.h"

namespace vexlin {

// Puts a failure on screen.
class ConfigurationFailurePresenting {
public:
    virtual ~ConfigurationFailurePresenting() = default;
    virtual void present(const ConfigurationFailure& failure) = 0;
};

} // namespace vexlin
