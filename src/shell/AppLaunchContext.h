#pragma once

#include <QProcessEnvironment>

namespace vexlin {

// How this process was launched, as far as the status item cares.
struct AppLaunchContext {
    // False when the process runs under a test host, which must get no
    // status item: the key "XCTestConfigurationFilePath" in the environment,
    // whatever its value (empty too).
    bool includesMenuBarExtra = true;

    static AppLaunchContext fromEnvironment(const QProcessEnvironment& environment);

    friend bool operator==(const AppLaunchContext&, const AppLaunchContext&) = default;
};

} // namespace vexlin
