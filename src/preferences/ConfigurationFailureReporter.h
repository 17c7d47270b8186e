#pragma once

#include "preferences/ConfigurationFailurePresenting.h"
#include "preferences/ConfigurationFailureReporting.h"

#include <QSet>

#include <memory>

namespace vexlin {

class UserDefaults;

// Shows every failure id at most once, ever: each reported id is remembered
// in the defaults store under "configurationFailure.reported." + id, and only
// ids not seen before reach the presenter.
class OneTimeConfigurationFailureReporter final : public ConfigurationFailureReporting {
public:
    explicit OneTimeConfigurationFailureReporter(std::shared_ptr<UserDefaults> defaults);

    // Held weakly: a presenter that is gone shows nothing, and the failure
    // still counts as reported.
    void setPresenter(std::weak_ptr<ConfigurationFailurePresenting> presenter);

    void report(const ConfigurationFailure& failure) override;

    // Forgets that the failures whose ids begin with the prefix were
    // reported, all but the one with keptId (none when it is empty): for a
    // kind of failure whose every id names a new event (a file set aside
    // under a new name), so that one marker of the kind stays, not one per
    // event. Such an id never comes again, so forgetting it shows nothing
    // twice.
    void forgetReportsOfKind(const QString& idPrefix, const QString& keptId = QString());

    static QString markerKey(const QString& failureId);

private:
    std::shared_ptr<UserDefaults> defaults_;
    std::weak_ptr<ConfigurationFailurePresenting> presenter_;
    // Ids whose marker could not be stored: shown once in this run, and
    // again at the next launch.
    QSet<QString> unmarkedIds_;
};

} // namespace vexlin
