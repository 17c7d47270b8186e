#include "shell/InstalledApplicationLauncher.h"

#include "foundation/MainThread.h"
#include "foundation/PropertyList.h"
#include "shell/PreviousInstanceWait.h"
#include "shell/ShellLog.h"

namespace vexlin {

namespace {

// The executable a bundle names, kept inside its Contents/MacOS.
std::optional<QString> bundleExecutable(const RegularFileReader& files, const FileUrl& bundle)
{
    const QString root = standardizedPath(bundle.path());
    const auto info = PropertyList::readFile(
        files, root + QStringLiteral("/Contents/Info.plist"), PropertyList::kMaximumBundleFileSize);
    const PropertyListValue* entry = info.value ? info.value->member(QStringLiteral("CFBundleExecutable")) : nullptr;
    const QString* name = entry ? entry->asString() : nullptr;
    if (name == nullptr || name->isEmpty() || name->contains(QLatin1Char('/')) || *name == QLatin1String(".")
        || *name == QLatin1String("..")) {
        return std::nullopt;
    }
    return root + QStringLiteral("/Contents/MacOS/") + *name;
}

} // namespace

WorkspaceInstalledApplicationLauncher::WorkspaceInstalledApplicationLauncher(
    OpenApplication openApplication, platform::ProcessId replacedProcess, QString logPath)
    : openApplication_(std::move(openApplication))
    , replacedProcess_(replacedProcess)
    , logPath_(std::move(logPath))
{
}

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
        if (!executable) {
            completion(std::nullopt, nullptr);
            return;
        }
        try {
            // Every start here is a new instance.
            completion(processes->launchDetached(*executable, {}, configuration.environment, configuration.outputPath),
                nullptr);
        } catch (...) {
            completion(std::nullopt, std::current_exception());
        }
    };
}

} // namespace vexlin
