#include "platform/Workspace.h"

namespace vexlin::platform {

void InertWorkspace::openApplication(const FileUrl& bundleURL, OpenCompletion completion)
{
    completion(std::make_exception_ptr(ApplicationOpenError(
        //: %1 is the file path of an application bundle.
        //% "%1 could not be opened: no desktop session is available."
        qtTrId("diagnostic.workspace.no-session").arg(bundleURL.path()))));
}

} // namespace vexlin::platform
