#pragma once

#include "platform/RunningApplications.h"
#include "switching/AppHiding.h"

#include <memory>

namespace vexlin {

namespace platform {
class Workspace;
}

// A running application that hides through the desktop workspace.
class RunningApplicationHideTarget final : public HidableApplication {
public:
    RunningApplicationHideTarget(
        platform::RunningApplication application, std::shared_ptr<platform::Workspace> workspace);

    std::optional<QString> bundleIdentifier() const override { return application_.bundleIdentifier; }
    bool hide() override;

private:
    platform::RunningApplication application_;
    std::shared_ptr<platform::Workspace> workspace_;
};

// Hides the frontmost application when its bundle identifier equals the
// mapping's exactly. The frontmost application is read at the moment of the
// request, so a hide never reaches one that has just stopped being in front.
class WorkspaceAppHider final : public AppHiding {
public:
    explicit WorkspaceAppHider(std::shared_ptr<platform::Workspace> workspace);

    bool hideIfFrontmost(const AppMapping& mapping) override;

private:
    // The workspace's frontmost application as a hide target; null when none
    // is in front.
    std::unique_ptr<HidableApplication> frontmostApplication() const;

    std::shared_ptr<platform::Workspace> workspace_;
};

} // namespace vexlin
