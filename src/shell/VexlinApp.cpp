/*
 * Lets one copy run per display: launch() takes the display's lock, or, when it replaces an
 * earlier copy, waits for that process to end and takes the lock then. It hooks termination
 * requests, the loop's aboutToQuit and the display's loss, and posts the delegate's launch to the
 * main queue. Every way out meets terminate(), which terminated_ makes run once: the delegate ends
 * first, then requests and display watching stop, and saving comes last.
 */
#include "shell/VexlinApp.h"

#include "foundation/MainThread.h"
#include "shell/PreviousInstanceWait.h"
#include "shell/ShellLog.h"

#include <QCoreApplication>

namespace vexlin {

// delegate_ reads environment_ after the move, so environment_ must stay declared before
// delegate_.
VexlinApp::VexlinApp(Environment environment)
    : environment_(std::move(environment))
    , delegate_(environment_.makeCoordinator, environment_.makeStatusItemPresenter,
          AppLaunchContext::fromEnvironment(environment_.processEnvironment))
{
    // The handler holds this; the scene filters the application's events while it lives.
    settingsScene_
        = std::make_unique<VexlinSettingsScene>(AppSettingsCommandBridge::make([this] { delegate_.showSettings(); }));
}

VexlinApp::~VexlinApp()
{
    // Stops the requests also when terminate() never ran.
    if (environment_.terminationRequests) {
        environment_.terminationRequests->stop();
    }
}

QString VexlinApp::instanceLockName(const QString& display)
{
    QString name = display;
    // ":0.1": colon at 0, dot at 2, truncated to ":0", giving "instance-:0"; "host:10.0" gives
    // "host:10"; a dot with no colon after it is kept.
    const qsizetype colon = name.lastIndexOf(QLatin1Char(':'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (colon >= 0 && dot > colon) {
        name.truncate(dot);
    }
    // An empty display, no $DISPLAY, shares the one lock "instance-none".
    return QStringLiteral("instance-") + (name.isEmpty() ? QStringLiteral("none") : name);
}

bool VexlinApp::takeInstanceLock()
{
    // Without locks there is no one-per-display rule: every copy launches.
    if (!environment_.locks) {
        return true;
    }
    const QString display = displayName();
    platform::ProcessLockAttempt attempt = environment_.locks->tryLock(instanceLockName(display));
    if (attempt.lock) {
        instanceLock_ = std::move(attempt.lock);
        return true;
    }
    // A failed check, as opposed to a lock held elsewhere, lets this copy start.
    if (!attempt.error.isNull()) {
        // Better two copies than none.
        qCWarning(
            lcApplication, "Could not check for another Vexlin (%s); starting anyway.", qUtf8Printable(attempt.error));
        return true;
    }
    const QString where
        = display.isEmpty() ? QStringLiteral("without a display") : QStringLiteral("on display %1").arg(display);
    const QString holder = attempt.holder ? QStringLiteral(" (process %1)").arg(*attempt.holder) : QString();
    qCWarning(
        lcApplication, "Vexlin already runs %s%s; this copy ends.", qUtf8Printable(where), qUtf8Printable(holder));
    return false;
}

bool VexlinApp::launch()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    const std::optional<platform::ProcessId> replaced
        = PreviousInstanceWait::replacedProcess(environment_.processEnvironment);
    // Replacing needs both the replaced process and processes to wait on; otherwise the lock is
    // taken now.
    const bool replacing = replaced && environment_.processes;
    // A copy that replaces another takes the lock once that one has ended.
    if (!replacing && !takeInstanceLock()) {
        return false;
    }
    if (environment_.terminationRequests) {
        environment_.terminationRequests->start([this](const QString& source) {
            qCInfo(lcApplication, "Quitting on %s.", qUtf8Printable(source));
            environment_.exitEventLoop(0);
        });
    }
    // Every way out of the event loop passes here: the Quit command, a
    // termination signal, the session manager ending the session.
    quitConnection_ = std::make_unique<QObject>();
    // quitConnection_ is the context object: destroying it with this object drops the connection.
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, quitConnection_.get(), [this] { terminate(); });

    if (environment_.display) {
        displayLoss_ = environment_.display->observeLoss([this] { displayLost(); });
    }

    const auto launching = [this] {
        // A quit before the queued turn leaves launching undone.
        if (!terminated_) {
            delegate_.applicationDidFinishLaunching();
        }
    };
    if (replacing) {
        // Not passed on to the applications Vexlin opens.
        qunsetenv(qPrintable(PreviousInstanceWait::kEnvironmentKey));
        // Whether the old copy exited is ignored: the lock decides, and a lock still held ends
        // this copy with status 0.
        PreviousInstanceWait::waitThen(environment_.processes, environment_.queue, *replaced, [this, launching](bool) {
            if (terminated_) {
                return;
            }
            // The copy being replaced did not end in time: it stays in charge.
            if (!takeInstanceLock()) {
                terminated_ = true;
                environment_.exitEventLoop(0);
                return;
            }
            launching();
        });
    } else {
        environment_.queue->post(launching);
    }
    return true;
}

QString VexlinApp::displayName() const
{
    return environment_.display ? environment_.display->name() : QString();
}

void VexlinApp::displayLost()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    // A display lost after termination has nothing left to stop.
    if (terminated_) {
        return;
    }
    // Qt's X11 platform ends the process once it notices: stop now, while
    // everything is in place, and save before that happens.
    qCWarning(lcApplication, "The X display went away; Vexlin stops.");
    terminate();
    // Status 1 after the orderly stop, since the display's loss is a failure.
    environment_.exitEventLoop(1);
}

void VexlinApp::terminate()
{
    VEXLIN_ASSERT_MAIN_THREAD();
    if (terminated_) {
        return;
    }
    terminated_ = true;
    // Status item and coordinator go before saving, so their last changes are saved.
    delegate_.applicationWillTerminate();
    if (environment_.terminationRequests) {
        environment_.terminationRequests->stop();
    }
    displayLoss_.reset();
    if (environment_.saveBeforeExit) {
        environment_.saveBeforeExit();
    }
}

} // namespace vexlin
