/*
 * Declares a provider that answers with the frontmost bundle identifier by calling a stored
 * function, which is either given directly or bound to a workspace by make.
 */
#pragma once

#include "input/AppHiding.h"
#include "platform/RunningApplications.h"

#include <functional>
#include <memory>

namespace vexlin {

namespace platform {
class Workspace;
}

// The workspace's answer, read at every call.
class WorkspaceFrontmostApplicationProvider final : public FrontmostApplicationProviding {
public:
    using FrontmostApplication = std::function<std::optional<platform::RunningApplication>()>;

    // Takes the lookup directly, without a workspace.
    explicit WorkspaceFrontmostApplicationProvider(FrontmostApplication frontmostApplication);
    // Builds a provider whose lookup asks the given workspace.
    static std::shared_ptr<WorkspaceFrontmostApplicationProvider> make(std::shared_ptr<platform::Workspace> workspace);

    std::optional<QString> frontmostBundleIdentifier() override;

private:
    FrontmostApplication frontmostApplication_;
};

} // namespace vexlin
