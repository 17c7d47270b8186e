#pragma once

#include "foundation/FileUrl.h"
#include "foundation/RegularFileReader.h"
#include "platform/Processes.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vexlin {

// Starts the installed copy.
class InstalledApplicationLaunching {
public:
    virtual ~InstalledApplicationLaunching() = default;
    // The completion runs once, on the main thread, possibly before this
    // returns: with nothing when the copy runs, or with the error.
    virtual void launchApplication(const FileUrl& url, std::function<void(std::exception_ptr error)> completion) = 0;
};

// How an application is to be opened.
struct ApplicationOpenConfiguration {
    // Start another instance even when one with the same identifier runs.
    bool createsNewApplicationInstance = false;
    // Added to the new process's environment.
    std::map<QString, QString> environment;
    // Where its standard output and error go (see Processes::launchDetached);
    // empty: nowhere.
    QString outputPath;
};

// Opens the installed copy as a new instance that knows which process it
// replaces (see PreviousInstanceWait), writing its log to a file of its own
// rather than to the output of whoever started the install.
class WorkspaceInstalledApplicationLauncher final : public InstalledApplicationLaunching {
public:
    // Called with the process of the application that runs, or the error;
    // both empty means that nothing was found to run.
    using OpenCompletion
        = std::function<void(std::optional<platform::ProcessId> application, std::exception_ptr error)>;
    using OpenApplication
        = std::function<void(const FileUrl& url, const ApplicationOpenConfiguration& configuration, OpenCompletion)>;

    WorkspaceInstalledApplicationLauncher(
        OpenApplication openApplication, platform::ProcessId replacedProcess, QString logPath);

    void launchApplication(const FileUrl& url, std::function<void(std::exception_ptr error)> completion) override;

    // Opens a bundle by starting Contents/MacOS/<CFBundleExecutable> of its
    // Info.plist (read through `files`) as a detached process.
    static OpenApplication processOpenApplication(
        std::shared_ptr<platform::Processes> processes, std::shared_ptr<const RegularFileReader> files);

    // What a launch that found nothing to run fails with.
    static std::exception_ptr missingApplicationError();

private:
    OpenApplication openApplication_;
    platform::ProcessId replacedProcess_;
    QString logPath_;
};

} // namespace vexlin
