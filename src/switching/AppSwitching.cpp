#include "switching/AppSwitching.h"

#include "foundation/ErrorDescription.h"
#include "platform/ApplicationLocation.h"

#include <QHashFunctions>
#include <QLatin1String>

namespace vexlin {

QString AppSwitchConfigurationFailure::message() const
{
    if (kind_ == Kind::unresolved) {
        return problem_.message();
    }
    //% "The resolved application URL is invalid. Select the application again."
    return qtTrId("diagnostic.switching.invalid-url");
}

std::optional<AppSwitchConfigurationFailure> switchConfigurationFailure(const AppMapping& mapping)
{
    if (const auto problem = mapping.resolution.problem()) {
        return AppSwitchConfigurationFailure::unresolved(*problem);
    }
    const FileUrl& url = *mapping.resolution.resolvedUrl();
    if (platform::isApplicationLocation(url)) {
        return std::nullopt;
    }
    return AppSwitchConfigurationFailure::invalidResolvedURL(url);
}

AppSwitchingError AppSwitchingError::configuration(AppSwitchConfigurationFailure failure)
{
    return AppSwitchingError(Kind::configuration, std::move(failure), nullptr);
}

AppSwitchingError AppSwitchingError::activationFailed(std::exception_ptr underlying)
{
    return AppSwitchingError(Kind::activationFailed, std::nullopt, std::move(underlying));
}

AppSwitchingError::AppSwitchingError(
    Kind kind, std::optional<AppSwitchConfigurationFailure> failure, std::exception_ptr underlying)
    : kind_(kind)
    , failure_(std::move(failure))
    , underlying_(std::move(underlying))
    , description_(failure_ ? failure_->message() : errorDescription(underlying_))
    , what_(description_.toStdString())
{
}

} // namespace vexlin

size_t std::hash<vexlin::AppSwitchConfigurationFailure>::operator()(
    const vexlin::AppSwitchConfigurationFailure& failure) const noexcept
{
    size_t seed = qHash(static_cast<int>(failure.kind()));
    if (const vexlin::ApplicationResolutionProblem* problem = failure.problem()) {
        seed = qHashMulti(seed, static_cast<int>(problem->kind()));
        for (const vexlin::FileUrl& candidate : problem->candidatePaths()) {
            seed = qHashMulti(seed, candidate.absoluteString());
        }
        return seed;
    }
    return qHashMulti(seed, failure.url().absoluteString());
}
