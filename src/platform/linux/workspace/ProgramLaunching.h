#pragma once

#include "foundation/FileUrl.h"
#include "foundation/ObservationToken.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace vexlin::platform {

// Starts the programs of application bundles and tells when they end. Main
// thread.
class ProgramLaunching {
public:
    // waitpid()'s status; nothing when the process was reaped elsewhere.
    using ExitHandler = std::function<void(std::optional<int> status)>;

    virtual ~ProgramLaunching() = default;

    // Starts the bundle's program and returns its process identifier, once
    // the program runs. Throws ApplicationOpenError when it cannot.
    virtual int64_t launch(const FileUrl& bundleURL) = 0;
    // The handler runs once, on the main thread, after a process launched
    // here has ended. Nothing happens for other processes.
    virtual ObservationTokenPtr observeExit(int64_t processIdentifier, ExitHandler handler) = 0;
};

} // namespace vexlin::platform
