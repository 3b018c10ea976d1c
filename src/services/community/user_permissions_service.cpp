/*
 * Keeps the shared notifier on the heap, so no destructor runs for it at exit.
 */
#include "services/community/user_permissions_service.h"

namespace orlumo {

UserPermissionsService &UserPermissionsService::instance()
{
    static UserPermissionsService *service = new UserPermissionsService;
    return *service;
}

} // namespace orlumo
