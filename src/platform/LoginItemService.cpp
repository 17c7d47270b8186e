#include "platform/LoginItemService.h"

namespace vexlin::platform {

namespace {

LoginItemError noLoginItems()
{
    //% "This desktop offers no way to start Vexlin at login."
    return LoginItemError(qtTrId("diagnostic.login-item.unavailable"));
}

} // namespace

void InertLoginItemService::registerItem()
{
    throw noLoginItems();
}

void InertLoginItemService::unregisterItem()
{
    throw noLoginItems();
}

} // namespace vexlin::platform
