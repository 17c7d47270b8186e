#pragma once

#include "preferences/ConfigurationFailure.h"

namespace vexlin {

// What components hold to report failures. Main thread; never fails.
class ConfigurationFailureReporting {
public:
    virtual ~ConfigurationFailureReporting() = default;
    virtual void report(const ConfigurationFailure& failure) = 0;
};

} // namespace vexlin
