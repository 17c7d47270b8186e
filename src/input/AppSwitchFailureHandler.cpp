/*
 * Sorts a failed switch by its exception. An AppSwitchingError that carries a configuration
 * failure goes to the reporter under a key built from the bundle identifier and a reason. Any
 * other AppSwitchingError passes its underlying error to the transient observer, and any other
 * exception passes itself. logTransientFailure writes an error's description to the switching log.
 */
#include "input/AppSwitchFailureHandler.h"

#include "foundation/BoundedText.h"
#include "foundation/ErrorDescription.h"
#include "foundation/Log.h"
#include "preferences/ConfigurationFailureReporting.h"

namespace vexlin {

namespace {

// A failure that names a resolution problem is ambiguous or not-found; one without a problem is
// invalid-url.
QString failureReason(const AppSwitchConfigurationFailure& failure)
{
    if (const ApplicationResolutionProblem* problem = failure.problem()) {
        return problem->kind() == ApplicationResolutionProblem::Kind::ambiguous ? QStringLiteral("ambiguous")
                                                                                : QStringLiteral("not-found");
    }
    return QStringLiteral("invalid-url");
}

} // namespace

AppSwitchFailureHandler::AppSwitchFailureHandler(
    std::shared_ptr<ConfigurationFailureReporting> reporter, TransientObserver transientObserver)
    : reporter_(std::move(reporter))
    , transientObserver_(std::move(transientObserver))
{
}

void AppSwitchFailureHandler::handle(const std::exception_ptr& error, const AppMapping& mapping)
{
    // A null error has nothing to report.
    if (!error) {
        return;
    }
    try {
        // The exception is rethrown only so its type can be inspected.
        std::rethrow_exception(error);
    } catch (const AppSwitchingError& switching) {
        if (const AppSwitchConfigurationFailure* failure = switching.configurationFailure()) {
            // The key has the form switch.configuration.<bundle identifier>.<reason>, for example
            // ending in .not-found.
            reporter_->report(ConfigurationFailure{
                QStringLiteral("switch.configuration.") + mapping.bundleIdentifier + QLatin1Char('.')
                    + failureReason(*failure),
                //% "Application Mapping Needs Attention"
                qtTrId("diagnostic.switching.mapping-needs-attention"),
                // The name comes from a file: a long one would push the
                // explanation out of the panel's few hundred characters.
                boundedText(mapping.displayName, kMaximumShownNameLength, kMaximumShownNameLength)
                    + QStringLiteral(": ") + failure->message(),
            });
            return;
        }
        // With no observer set, the error is dropped.
        if (transientObserver_) {
            transientObserver_(switching.underlyingError());
        }
        return;
    } catch (...) {
    }
    // Reached only for exceptions that are not AppSwitchingError; these are passed on unchanged.
    if (transientObserver_) {
        transientObserver_(error);
    }
}

void AppSwitchFailureHandler::logTransientFailure(const std::exception_ptr& error)
{
    qCCritical(lcAppSwitching, "Transient application activation failure: %s", qUtf8Printable(errorDescription(error)));
}

} // namespace vexlin
