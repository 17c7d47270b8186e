#pragma once

#include "catalog/ApplicationResolving.h"
#include "switching/AppSwitching.h"
#include "switching/FileManagerApplicationPresenceChecker.h"
#include "switching/WorkspaceApplicationOpener.h"

#include <memory>

namespace vexlin {

// Switches by resolving the mapping's application afresh, checking that its
// bundle is there and opening it. Any failure of that first attempt refreshes
// the catalog once and tries exactly once more, without the presence check:
// at most two opens and one refresh per switch. The policy is this layer's:
// the desktop only reports how each open's request ended. The first open
// tells an attempt of the adapter's own, whose failed request sets off the
// second open; everything else either open says reaches the switch's attempt,
// the one the queue made, which counts each outcome once.
class WorkspaceAppSwitchingAdapter final : public AppSwitching {
public:
    struct Collaborators {
        std::shared_ptr<ApplicationResolving> resolver;
        // Refreshed before the second attempt; normally the resolver itself.
        std::shared_ptr<ApplicationCatalogRefreshing> catalog;
        std::shared_ptr<ApplicationOpening> opener;
        std::shared_ptr<ApplicationPresenceChecking> presenceChecker;
    };

    explicit WorkspaceAppSwitchingAdapter(Collaborators collaborators);

    void switchToApplication(const AppMapping& mapping, std::shared_ptr<SwitchAttempt> attempt) override;

private:
    // Shared with the first open of a switch, which may outlive the adapter.
    std::shared_ptr<const Collaborators> collaborators_;
};

} // namespace vexlin
