#pragma once

#include "switching/AppHiding.h"
#include <memory>

namespace vexlin {

namespace platform {
class Workspace;
}

// The workspace's answer, read at every call.
class WorkspaceFrontmostApplicationProvider final : public FrontmostApplicationProviding {
public:
    explicit WorkspaceFrontmostApplicationProvider(std::shared_ptr<platform::Workspace> workspace);

    std::optional<QString> frontmostBundleIdentifier() override;

private:
    std::shared_ptr<platform::Workspace> workspace_;
};

} // namespace vexlin
