/*
 * Tests LaunchAtLoginController against a fake login-item manager and a fake installer. The tests
 * check that the controller's state follows the manager's login-item status, and that enabling,
 * disabling and repairing go through the manager. They check that a failed operation and its
 * message stay until the status changes or a later call succeeds. They also check that moving the
 * app into Applications runs one request at a time, may ask before replacing a copy, and holds the
 * controller only weakly. Each test builds a LaunchFixture, which subscribes to the controller's
 * changes and counts the notifications.
 */
#include "settings/LaunchAtLoginController.h"

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;
using platform::LoginItemStatus;

namespace {

struct LaunchFixture {
    // The manager's status is set before create, so the status the controller sees at creation is
    // the one under test. Passing withInstaller as false hands create a null installer, which
    // exercises the path where no move can be prepared.
    explicit LaunchFixture(LoginItemStatus status = LoginItemStatus::notRegistered, bool withInstaller = true)
    {
        manager->currentStatus = status;
        controller = LaunchAtLoginController::create(manager, withInstaller ? installer : nullptr,
            FileUrl::fromPath(QStringLiteral("/home/user/Downloads/./Vexlin.app"), true));
        // The token must stay alive for the subscription to last. Each notification adds one to
        // changes, so tests can check whether an action told the observers.
        observation = controller->observe([this] { ++changes; });
    }

    std::shared_ptr<FakeLaunchAtLoginManager> manager = std::make_shared<FakeLaunchAtLoginManager>();
    std::shared_ptr<FakeApplicationInstaller> installer = std::make_shared<FakeApplicationInstaller>();
    std::shared_ptr<LaunchAtLoginController> controller;
    ObservationTokenPtr observation;
    int changes = 0;
};

TEST(LaunchAtLogin, StateFollowsTheLoginItem)
{
    struct Case {
        const char* name;
        LoginItemStatus status;
        LaunchAtLoginState state;
    };
    // The last case casts an integer to LoginItemStatus and checks that such a value falls back to
    // the unavailable state.
    const Case cases[] = {
        {"not registered", LoginItemStatus::notRegistered, LaunchAtLoginState::disabled},
        {"enabled", LoginItemStatus::enabled, LaunchAtLoginState::enabled},
        {"switched off by the desktop", LoginItemStatus::requiresApproval, LaunchAtLoginState::requiresApproval},
        {"outside an application folder", LoginItemStatus::notFound, LaunchAtLoginState::unavailable},
        {"a status we do not know", static_cast<LoginItemStatus>(7), LaunchAtLoginState::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LaunchFixture f(c.status);
        // status() reports the manager's value unchanged, while state() is the mapped value.
        EXPECT_EQ(f.controller->status(), c.status);
        EXPECT_EQ(f.controller->state(), c.state);
        EXPECT_FALSE(f.controller->errorMessage());
        EXPECT_FALSE(f.controller->failedOperation());
    }
    // The bundle URL given to the fixture contains a "./" segment, and applicationBundleURL()
    // returns it with that segment removed.
    EXPECT_EQ(
        LaunchFixture().controller->applicationBundleURL().path(), QStringLiteral("/home/user/Downloads/Vexlin.app"));
}

TEST(LaunchAtLogin, TurningOnAndOff)
{
    LaunchFixture f;
    f.controller->setEnabled(true);
    EXPECT_EQ(f.manager->registrations, 1);
    EXPECT_EQ(f.controller->state(), LaunchAtLoginState::enabled);
    f.controller->setEnabled(false);
    EXPECT_EQ(f.manager->unregistrations, 1);
    EXPECT_EQ(f.controller->state(), LaunchAtLoginState::disabled);
    const int changes = f.changes;
    // Refreshing while the status is unchanged must not notify the observers.
    f.controller->refresh(false);
    EXPECT_EQ(f.changes, changes) << "a refresh that changes nothing tells nobody";

    // Turned on while the desktop keeps it switched off.
    f.manager->statusAfterRegister = LoginItemStatus::requiresApproval;
    // This is the second registration, and the fake now reports requiresApproval afterwards. That
    // outcome is a state, not an error.
    f.controller->setEnabled(true);
    EXPECT_EQ(f.controller->state(), LaunchAtLoginState::requiresApproval);
    EXPECT_FALSE(f.controller->errorMessage());
    f.controller->repair();
    // The count is 3: one registration from the first setEnabled(true), one from the second, and
    // one from repair.
    EXPECT_EQ(f.manager->registrations, 3);
    EXPECT_EQ(f.manager->openedSettings, 1) << "approval is still missing: its place is opened";
}

TEST(LaunchAtLogin, AFailureStaysUntilTheStatusMovesOn)
{
    LaunchFixture f(LoginItemStatus::enabled);
    f.manager->unregisterError = QStringLiteral("The autostart folder is read-only.");
    // Unregistering fails, so the state stays enabled because the status never moved.
    f.controller->setEnabled(false);
    EXPECT_EQ(f.controller->failedOperation(), LaunchAtLoginFailedOperation::unregistration);
    EXPECT_EQ(f.controller->errorMessage(), QStringLiteral("The autostart folder is read-only."));
    EXPECT_EQ(f.controller->state(), LaunchAtLoginState::enabled);

    f.controller->refresh(false);
    EXPECT_TRUE(f.controller->errorMessage()) << "same status: the error stays";
    f.manager->currentStatus = LoginItemStatus::notRegistered;
    // The status has moved from enabled to notRegistered, so this refresh clears both the message
    // and the failed operation.
    f.controller->refresh(false);
    EXPECT_FALSE(f.controller->errorMessage());
    EXPECT_FALSE(f.controller->failedOperation());

    f.manager->registerError = QStringLiteral("No space left on device");
    // A failing register during repair is recorded as a repair failure, not as a registration
    // failure.
    f.controller->repair();
    EXPECT_EQ(f.controller->failedOperation(), LaunchAtLoginFailedOperation::repair);
    f.manager->registerError.reset();
    f.controller->setEnabled(true);
    EXPECT_FALSE(f.controller->failedOperation()) << "a success clears it";
    EXPECT_FALSE(f.controller->errorMessage());
}

TEST(LaunchAtLogin, MovingToApplications)
{
    LaunchFixture f(LoginItemStatus::notFound);
    // The flag passed in is recorded in installer->requests. The second call comes while the first
    // move is still pending, so it is dropped and requests holds only the first false.
    f.controller->installApplication(false);
    EXPECT_TRUE(f.controller->isInstallingApplication());
    f.controller->installApplication(false);
    EXPECT_EQ(f.installer->requests, std::vector<bool>{false}) << "one move at a time";

    // Finishing the request with false ends the move and raises the question about replacing the
    // existing copy.
    f.installer->finish(false);
    EXPECT_FALSE(f.controller->isInstallingApplication());
    EXPECT_TRUE(f.controller->showsInstallReplacementConfirmation()) << "a copy is there: the user is asked";

    // Asking again with true hides the question and starts a new request.
    f.controller->installApplication(true);
    EXPECT_FALSE(f.controller->showsInstallReplacementConfirmation());
    f.installer->fail(QStringLiteral("Could not copy Vexlin to Applications: disk full"));
    EXPECT_FALSE(f.controller->isInstallingApplication());
    EXPECT_EQ(f.controller->failedOperation(), LaunchAtLoginFailedOperation::install);
    EXPECT_EQ(
        f.controller->installationErrorMessage(), QStringLiteral("Could not copy Vexlin to Applications: disk full"));

    // Here refresh(true) clears errors, but the install failure survives because the status is
    // still notFound.
    f.controller->refresh(true);
    EXPECT_EQ(f.controller->failedOperation(), LaunchAtLoginFailedOperation::install)
        << "clearing errors keeps a failed move while the item cannot be found";
    f.manager->currentStatus = LoginItemStatus::notRegistered;
    // Even refresh(false) drops the install failure once the status leaves notFound.
    f.controller->refresh(false);
    EXPECT_FALSE(f.controller->failedOperation()) << "once the item can be found, the failed move is history";
    EXPECT_FALSE(f.controller->installationErrorMessage());

    f.controller->installApplication(true);
    // Finishing with true leaves the controller in the installing state.
    f.installer->finish(true);
    EXPECT_TRUE(f.controller->isInstallingApplication()) << "this copy is about to quit";
}

TEST(LaunchAtLogin, ARefreshDuringAMoveKeepsTheMoveAndItsQuestion)
{
    LaunchFixture f(LoginItemStatus::notFound);
    f.controller->installApplication(false);
    f.manager->currentStatus = LoginItemStatus::notRegistered;
    // A refresh whose status changes mid-move does not end the pending move.
    f.controller->refresh(false);
    EXPECT_TRUE(f.controller->isInstallingApplication());
    f.controller->installApplication(false);
    EXPECT_EQ(f.installer->requests.size(), 1u) << "still one move at a time";

    f.installer->finish(false);
    // The clearing refresh leaves the replacement question open, and only the setter below closes
    // it.
    f.controller->refresh(true);
    EXPECT_TRUE(f.controller->showsInstallReplacementConfirmation()) << "the user's question stays open";
    f.controller->setShowsInstallReplacementConfirmation(false);
    EXPECT_FALSE(f.controller->showsInstallReplacementConfirmation());
}

TEST(LaunchAtLogin, WithoutAnInstallerTheMoveFailsAtOnce)
{
    LaunchFixture f(LoginItemStatus::notFound, false);
    // With a null installer, the move fails at once with a fixed message and never enters the
    // installing state.
    f.controller->installApplication(false);
    EXPECT_FALSE(f.controller->isInstallingApplication());
    EXPECT_EQ(f.controller->failedOperation(), LaunchAtLoginFailedOperation::install);
    EXPECT_EQ(f.controller->installationErrorMessage(),
        QStringLiteral("Vexlin could not prepare the Applications installation."));
}

TEST(LaunchAtLogin, AMoveFinishingAfterTheControllerIsGoneIsIgnored)
{
    LaunchFixture f(LoginItemStatus::notFound);
    f.controller->installApplication(false);
    // The fake holds exactly one stored completion, which is the pending move.
    ASSERT_EQ(f.installer->completions.size(), 1u);
    const int changesBefore = f.changes;
    // The pending move holds the controller weakly: letting go of it ends it.
    const std::weak_ptr<LaunchAtLoginController> gone = f.controller;
    // Dropping the fixture's pointer destroys the controller, so neither the stored completion nor
    // the observation keeps it alive.
    f.controller.reset();
    EXPECT_TRUE(gone.expired());

    // A declined replacement would ask to confirm it, and tell the observers.
    f.installer->finish(false);
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(f.changes, changesBefore);
    EXPECT_EQ(f.manager->registrations, 0);
}

} // namespace
