#include "preferences/ConfigurationFailureReporter.h"

#include "foundation/BoundedText.h"
#include "foundation/Log.h"
#include "foundation/MainThread.h"
#include "foundation/UserDefaults.h"

namespace vexlin {

OneTimeConfigurationFailureReporter::OneTimeConfigurationFailureReporter(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults))
{
}

void OneTimeConfigurationFailureReporter::setPresenter(std::weak_ptr<ConfigurationFailurePresenting> presenter)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    presenter_ = std::move(presenter);
}

void OneTimeConfigurationFailureReporter::forgetReportsOfKind(const QString& idPrefix, const QString& keptId)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const QString kept = keptId.isEmpty() ? QString() : markerKey(keptId);
    for (const QString& key : defaults_->keysWithPrefix(markerKey(idPrefix))) {
        if (key != kept) {
            (void)defaults_->remove(key);
        }
    }
}

QString OneTimeConfigurationFailureReporter::markerKey(const QString& failureId)
{
    // An id may name a bundle identifier or a path of any length.
    return boundedKey(QStringLiteral("configurationFailure.reported.") + failureId);
}

void OneTimeConfigurationFailureReporter::report(const ConfigurationFailure& failure)
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const QString key = markerKey(failure.id);
    if (defaults_->boolean(key) || unmarkedIds_.contains(failure.id)) {
        return;
    }
    // The marker goes first, so nothing the presenter does can show it twice.
    const DefaultsWriteResult written = defaults_->set(key, true);
    if (!written) {
        // Still show it: the user has to learn of the problem now, even if
        // it comes up again at the next launch.
        unmarkedIds_.insert(failure.id);
        // A failing save is the store's to log, once for its kind.
        if (!written.isLogged()) {
            qCCritical(lcPreferences, "Could not remember that configuration failure %s was reported: %s",
                qUtf8Printable(failure.id), qUtf8Printable(written.error()));
        }
    }
    if (const auto presenter = presenter_.lock()) {
        presenter->present(failure);
    }
}

} // namespace vexlin
