#pragma once

#include "foundation/ObservationToken.h"
#include "input/OptionDigitHotKeyHealth.h"

#include <functional>

namespace vexlin {

// The digit hot keys as the status menu reads and retries them.
class MenuBarOptionDigitControlling {
public:
    virtual ~MenuBarOptionDigitControlling() = default;

    virtual const OptionDigitHotKeyHealth& health() const = 0;
    // The handler is called with every change of the health until the
    // token is released or cancelled.
    [[nodiscard]] virtual ObservationTokenPtr observeHealth(std::function<void(const OptionDigitHotKeyHealth&)> handler)
        = 0;
    // Registers the hot keys again for the current modifier; harmless when
    // they are registered.
    virtual void start() = 0;
};

} // namespace vexlin
