#include "switching/AppSwitchFailureHandler.h"

#include "foundation/BoundedText.h"
#include "foundation/ErrorDescription.h"
#include "foundation/Log.h"
#include "platform/Workspace.h"
#include "preferences/ConfigurationFailureReporting.h"

#include <optional>

namespace vexlin {

namespace {

QString failureReason(const AppSwitchConfigurationFailure& failure)
{
    if (const ApplicationResolutionProblem* problem = failure.problem()) {
        return problem->kind() == ApplicationResolutionProblem::Kind::ambiguous ? QStringLiteral("ambiguous")
                                                                                : QStringLiteral("not-found");
    }
    return QStringLiteral("invalid-url");
}

// The desktop's own word on whether the failure lasts: what to do about it
// when it does (empty when it says nothing), nothing when it may pass.
std::optional<QString> lastingRemedy(const std::exception_ptr& error)
{
    if (!error) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const platform::ApplicationOpenError& open) {
        if (open.isLasting()) {
            return open.remedy();
        }
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

AppSwitchFailureHandler::AppSwitchFailureHandler(std::shared_ptr<ConfigurationFailureReporting> reporter,
    TransientObserver transientObserver, LastingObserver lastingObserver)
    : reporter_(std::move(reporter))
    , transientObserver_(std::move(transientObserver))
    , lastingObserver_(std::move(lastingObserver))
{
}

void AppSwitchFailureHandler::handle(const std::exception_ptr& error, const AppMapping& mapping)
{
    if (!error) {
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const AppSwitchingError& switching) {
        if (const AppSwitchConfigurationFailure* failure = switching.configurationFailure()) {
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
        observe(switching.underlyingError());
        return;
    } catch (...) {
    }
    observe(error);
}

void AppSwitchFailureHandler::observe(const std::exception_ptr& error) const
{
    if (lastingObserver_ && lastingRemedy(error)) {
        lastingObserver_(error);
        return;
    }
    if (transientObserver_) {
        transientObserver_(error);
    }
}

void AppSwitchFailureHandler::logTransientFailure(const std::exception_ptr& error)
{
    qCCritical(lcAppSwitching, "Transient application activation failure: %s", qUtf8Printable(errorDescription(error)));
}

void AppSwitchFailureHandler::logLastingFailure(const std::exception_ptr& error)
{
    QString remedy = lastingRemedy(error).value_or(QString());
    if (remedy.isEmpty()) {
        remedy = QStringLiteral("Repair or reinstall the application, or map the key to another application.");
    }
    qCCritical(lcAppSwitching,
        "Lasting application activation failure: %s It fails the same way at every press "
        "until it is mended. %s",
        qUtf8Printable(errorDescription(error)), qUtf8Printable(remedy));
}

} // namespace vexlin
