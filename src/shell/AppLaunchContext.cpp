/*
 * Turns the status item off whenever the environment holds the test-host configuration key.
 */
#include "shell/AppLaunchContext.h"

namespace vexlin {

AppLaunchContext AppLaunchContext::fromEnvironment(const QProcessEnvironment& environment)
{
    return {!environment.contains(QStringLiteral("XCTestConfigurationFilePath"))};
}

} // namespace vexlin
