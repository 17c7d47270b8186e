#pragma once

#include "catalog/KeyboardMappings.h"

#include <functional>

namespace vexlin {

// The Dock's digits 1–9 as snapshots.
class NumberMappingProviding {
public:
    virtual ~NumberMappingProviding() = default;

    // Called synchronously with every newly published snapshot.
    virtual void setOnSnapshotChanged(std::function<void(const NumberMappingSnapshot&)> onSnapshotChanged) = 0;
    virtual const NumberMappingSnapshot& current() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

} // namespace vexlin
