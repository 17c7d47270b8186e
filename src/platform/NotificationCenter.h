#pragma once

#include "foundation/ObservationToken.h"
#include "foundation/ObserverList.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace vexlin::platform {

// Named notifications delivered synchronously, on the main thread, to the
// observers registered for that name (and, when given, that sender).
//
// The program keeps three centers, standing in for the desktop's default,
// workspace and distributed centers; the composition root hands them out.
class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
public:
    using Handler = std::function<void()>;

    static std::shared_ptr<NotificationCenter> create();

    // Observes one name. A null sender observes postings from any sender.
    // The observation ends when the token is cancelled or released.
    ObservationTokenPtr observe(const QString& name, const void* sender, Handler handler);
    ObservationTokenPtr observe(const QString& name, Handler handler)
    {
        return observe(name, nullptr, std::move(handler));
    }

    // Calls every matching observer once. An observer removed while the
    // notification is being delivered is not called afterwards.
    void post(const QString& name, const void* sender = nullptr);

    size_t observerCount() const;

protected:
    NotificationCenter() = default;

private:
    // One list per name; each observer is handed the posting sender and
    // filters by its own.
    using Observers = ObserverList<const void*>;

    std::map<QString, std::unique_ptr<Observers>> observersByName_;
};

// The names the platform layer posts.
namespace notifications {
// Workspace center.
inline const QString kDidLaunchApplication = QStringLiteral("workspace.didLaunchApplication");
inline const QString kDidTerminateApplication = QStringLiteral("workspace.didTerminateApplication");
inline const QString kDidMount = QStringLiteral("workspace.didMount");
inline const QString kDidUnmount = QStringLiteral("workspace.didUnmount");
inline const QString kDidRenameVolume = QStringLiteral("workspace.didRenameVolume");
// Distributed center.
inline const QString kDockPreferencesChanged = QStringLiteral("com.apple.dock.prefchanged");
inline const QString kDockSettingsChanged = QStringLiteral("com.apple.dock.settingschange");
inline const QString kDockRestarted = QStringLiteral("com.apple.dock.restart");
inline const QString kApplicationRegistered = QStringLiteral("com.apple.LaunchServices.applicationRegistered");
inline const QString kApplicationUnregistered = QStringLiteral("com.apple.LaunchServices.applicationUnregistered");
inline const QString kApplicationDatabaseChanged = QStringLiteral("com.apple.LaunchServices.databaseChanged");
} // namespace notifications

} // namespace vexlin::platform
