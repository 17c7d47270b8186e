#include "platform/Workspace.h"

namespace vexlin::platform {

ApplicationOpenError ApplicationOpenError::lasting(const ApplicationOpenError& error, QString remedy)
{
    return ApplicationOpenError(
        error.description(), Persistence::lasting, remedy.isEmpty() ? error.remedy() : std::move(remedy));
}

ApplicationOpenError ApplicationOpenError::noDesktopSession(const FileUrl& bundleURL)
{
    //: %1 is the file path of an application bundle.
    //% "%1 could not be opened: no desktop session is available."
    return ApplicationOpenError(qtTrId("diagnostic.workspace.no-session").arg(bundleURL.path()));
}

void InertWorkspace::openApplication(const FileUrl& bundleURL, std::shared_ptr<SwitchAttempt> attempt)
{
    attempt->requested(std::make_exception_ptr(ApplicationOpenError::noDesktopSession(bundleURL)));
}

} // namespace vexlin::platform
