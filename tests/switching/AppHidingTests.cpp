/*
 * Tests the hider and the frontmost-application provider against an in-memory workspace. The
 * workspace hands back a frontmost application set by the test, records each hide request and
 * counts its reads. The hider's table covers six situations: in them a hide is asked for only when
 * the frontmost bundle identifier equals the mapping's, letter case included, and the result is
 * the workspace's answer. The provider test changes the frontmost application between calls to
 * show that each answer is read afresh.
 */
#include "input/InputTestSupport.h"

#include "platform/Workspace.h"
#include "switching/WorkspaceAppHider.h"
#include "switching/WorkspaceFrontmostApplicationProvider.h"

#include <gtest/gtest.h>

using namespace vexlin;
using namespace vexlin::testing;

namespace {

// A desktop with one frontmost application (or none) that counts hides.
class FakeWorkspace final : public platform::Workspace {
public:
    void openApplication(const FileUrl&, std::shared_ptr<platform::SwitchAttempt> attempt) override
    {
        attempt->requested(nullptr);
    }
    std::optional<platform::RunningApplication> frontmostApplication() override
    {
        // Counted so a test can tell that the application is read at each call rather than
        // remembered.
        ++frontmostReads;
        return frontmost;
    }
    bool hideApplication(const platform::RunningApplication& application) override
    {
        hidden.push_back(application);
        // The request is recorded even when it is refused, so a test can see that a hide was asked
        // for apart from its answer.
        return acceptsHide;
    }

    std::optional<platform::RunningApplication> frontmost;
    bool acceptsHide = true;
    int frontmostReads = 0;
    std::vector<platform::RunningApplication> hidden;
};

// Every case shares process 4242 and the Mail bundle path; only the identifier varies, so the
// outcomes differ by the identifier alone.
platform::RunningApplication runningApplication(std::optional<QString> bundleIdentifier)
{
    return platform::RunningApplication{
        4242, FileUrl::fromPath(QStringLiteral("/Applications/Mail.app"), true), std::move(bundleIdentifier), false};
}

} // namespace

TEST(WorkspaceAppHider, HidesOnlyTheFrontmostApplicationOfTheMapping)
{
    struct Case {
        const char* name;
        std::optional<platform::RunningApplication> frontmost;
        bool acceptsHide;
        bool hideRequested;
        bool result;
    };
    const Case cases[] = {
        {"nothing in front", std::nullopt, true, false, false},
        {"frontmost without a bundle identifier", runningApplication(std::nullopt), true, false, false},
        {"another application in front", runningApplication(QStringLiteral("com.example.notes")), true, false, false},
        {"identifier differs in letter case", runningApplication(QStringLiteral("com.example.Mail")), true, false,
            false},
        {"the mapping's application in front", runningApplication(QStringLiteral("com.example.mail")), true, true,
            true},
        {"the application refuses", runningApplication(QStringLiteral("com.example.mail")), false, true, false},
    };
    // The mapping names com.example.mail in lower case, so the com.example.Mail row shows the
    // comparison is case-sensitive.
    const AppMapping mail = letterMapping(QLatin1Char('M'), QStringLiteral("com.example.mail"), QStringLiteral("Mail"));
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto workspace = std::make_shared<FakeWorkspace>();
        workspace->frontmost = row.frontmost;
        workspace->acceptsHide = row.acceptsHide;
        // Each row gets a new workspace and hider, so its counts and hides start from zero.
        const auto hider = std::make_shared<WorkspaceAppHider>(workspace);
        EXPECT_EQ(hider->hideIfFrontmost(mail), row.result);
        EXPECT_EQ(workspace->hidden.size(), row.hideRequested ? 1u : 0u);
        if (row.hideRequested) {
            EXPECT_EQ(workspace->hidden[0].processIdentifier, 4242);
        }
        EXPECT_EQ(workspace->frontmostReads, 1) << "read at the moment of the request";
    }
}

TEST(WorkspaceFrontmostApplicationProvider, ReadsTheWorkspaceEveryTime)
{
    auto workspace = std::make_shared<FakeWorkspace>();
    const auto provider = std::make_shared<WorkspaceFrontmostApplicationProvider>(workspace);
    EXPECT_EQ(provider->frontmostBundleIdentifier(), std::nullopt);
    workspace->frontmost = runningApplication(std::nullopt);
    EXPECT_EQ(provider->frontmostBundleIdentifier(), std::nullopt);
    workspace->frontmost = runningApplication(QStringLiteral("com.example.mail"));
    EXPECT_EQ(provider->frontmostBundleIdentifier(), QStringLiteral("com.example.mail"));
    EXPECT_EQ(workspace->frontmostReads, 3);

    // The inert provider takes no workspace and answers with the identifier it was built with, or
    // with nothing.
    EXPECT_EQ(InertFrontmostApplicationProvider().frontmostBundleIdentifier(), std::nullopt);
    EXPECT_EQ(InertFrontmostApplicationProvider(QStringLiteral("x")).frontmostBundleIdentifier(), QStringLiteral("x"));
}
