#pragma once

#include "platform/PlatformError.h"

namespace vexlin::platform {

// Whether the desktop starts Vexlin when the user logs in. The numbers are
// stable: a later backend may report values beyond these, which callers treat
// as unknown.
enum class LoginItemStatus : int {
    // No login item for this copy of Vexlin.
    notRegistered = 0,
    // Vexlin starts at login.
    enabled = 1,
    // The item exists, but the desktop has it switched off; the user must
    // turn it on in the desktop's own settings.
    requiresApproval = 2,
    // This copy of Vexlin cannot have a login item (it does not run from an
    // application folder).
    notFound = 3,
};

// Why a login item could not be changed. The description is shown to the
// user as it is.
class LoginItemError : public PlatformError {
public:
    using PlatformError::PlatformError;
};

// The login item of the running copy of Vexlin. Main thread.
class LoginItemService {
public:
    virtual ~LoginItemService() = default;

    // Asks afresh at every call; never fails.
    virtual LoginItemStatus status() = 0;
    // Both throw LoginItemError.
    virtual void registerItem() = 0;
    virtual void unregisterItem() = 0;
    // Shows the user where the desktop keeps its login items.
    virtual void openLoginItemsSettings() = 0;
};

// Where the desktop offers no login items: there is nothing to register, and
// trying says so.
class InertLoginItemService final : public LoginItemService {
public:
    LoginItemStatus status() override { return LoginItemStatus::notFound; }
    void registerItem() override;
    void unregisterItem() override;
    void openLoginItemsSettings() override { }
};

} // namespace vexlin::platform
