/*
 * Starts an installed bundle copy as a new detached process. launchApplication builds a
 * configuration asking for a new instance, an environment variable carrying the replaced process's
 * id and the log path. It hands that to the injected OpenApplication and wraps the completion so
 * it takes effect once. That wrapper turns a result with neither process nor error into
 * missingApplicationError. processOpenApplication supplies a real opener that finds the executable
 * through the bundle's Info.plist and starts it with Processes::launchDetached.
 */
#include "shell/InstalledApplicationLauncher.h"

#include "foundation/MainThread.h"
#include "foundation/PropertyList.h"
#include "platform/BundleInfoPlist.h"
#include "shell/PreviousInstanceWait.h"
#include "shell/ShellLog.h"

namespace vexlin {

namespace {

// The executable a bundle names, kept inside its Contents/MacOS.
std::optional<QString> bundleExecutable(const RegularFileReader& files, const FileUrl& bundle)
{
    // The Info.plist read is capped at kMaximumBundleFileSize; with no parsed plist or no
    // executable name the result is nullopt.
    const QString root = standardizedPath(bundle.path());
    const std::optional<platform::BundleInfoPlist> info = platform::BundleInfoPlist::from(PropertyList::readFile(
        files, platform::BundleInfoPlist::infoPlistPath(root), PropertyList::kMaximumBundleFileSize));
    const std::optional<QString> name = info ? info->executableName() : std::nullopt;
    if (!name) {
        return std::nullopt;
    }
    return platform::BundleInfoPlist::executablePath(root, *name);
}

} // namespace

WorkspaceInstalledApplicationLauncher::WorkspaceInstalledApplicationLauncher(
    OpenApplication openApplication, platform::ProcessId replacedProcess, QString logPath)
    : openApplication_(std::move(openApplication))
    , replacedProcess_(replacedProcess)
    , logPath_(std::move(logPath))
{
}

// Wrapped as an exception_ptr so a missing application reaches the completion the same way launch
// errors do.
std::exception_ptr WorkspaceInstalledApplicationLauncher::missingApplicationError()
{
    return std::make_exception_ptr(
        platform::ProcessLaunchError(QStringLiteral("The application to open could not be found.")));
}

void WorkspaceInstalledApplicationLauncher::launchApplication(
    const FileUrl& url, std::function<void(std::exception_ptr error)> completion)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    ApplicationOpenConfiguration configuration;
    configuration.createsNewApplicationInstance = true;
    // The new process gets the replaced process's id as decimal text under PreviousInstanceWait's
    // key.
    configuration.environment.emplace(PreviousInstanceWait::kEnvironmentKey, QString::number(replacedProcess_));
    configuration.outputPath = logPath_;

    // Resumed exactly once, whatever the opener does.
    auto resumed = std::make_shared<bool>(false);
    openApplication_(url, configuration,
        [resumed, completion = std::move(completion)](
            std::optional<platform::ProcessId> application, std::exception_ptr error) {
            if (*resumed) {
                qCWarning(lcApplication, "launchApplication(at:) was resumed more than once; ignored.");
                return;
            }
            *resumed = true;
            // An error wins even if a process was also reported; no process and no error becomes
            // missingApplicationError; a process alone completes with nullptr.
            if (error) {
                completion(error);
            } else if (!application) {
                completion(missingApplicationError());
            } else {
                completion(nullptr);
            }
        });
}

WorkspaceInstalledApplicationLauncher::OpenApplication WorkspaceInstalledApplicationLauncher::processOpenApplication(
    std::shared_ptr<platform::Processes> processes, std::shared_ptr<const RegularFileReader> files)
{
    return [processes, files](const FileUrl& url, const ApplicationOpenConfiguration& configuration,
               const OpenCompletion& completion) {
        const std::optional<QString> executable = bundleExecutable(*files, url);
        // Both empty tells launchApplication that nothing was found to run.
        if (!executable) {
            completion(std::nullopt, nullptr);
            return;
        }
        try {
            // Every start here is a new instance.
            completion(processes->launchDetached(*executable, {}, configuration.environment, configuration.outputPath),
                nullptr);
        } catch (...) {
            // Any exception from the launch, of whatever type, goes to the completion instead of
            // propagating.
            completion(std::nullopt, std::current_exception());
        }
    };
}

} // namespace vexlin
