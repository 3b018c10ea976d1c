#include "screens/community/roles_wiring.h"

#include "screens/community/category_management_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/community/role_management_service.h"
#include "services/community/user_permissions_service.h"

namespace orlumo {

void installRoles()
{
    SettingsScreen::seams().isAdmin = [] {
        const RoleManagementService *roles = RoleManagementService::instance();
        return roles && roles->isAdmin();
    };
    SettingsScreen::seams().followRoles = [](QObject *context, std::function<void()> onChange) {
        if (RoleManagementService *roles = RoleManagementService::instance())
            QObject::connect(roles, &RoleManagementService::changed, context, onChange);
        QObject::connect(&UserPermissionsService::instance(), &UserPermissionsService::changed, context, onChange);
    };
    SettingsScreen::seams().openCategoryManagement = [](QWidget *from) { CategoryManagementScreen::open(from); };
}

void uninstallRoles()
{
    SettingsScreen::seams().isAdmin = nullptr;
    SettingsScreen::seams().followRoles = nullptr;
    SettingsScreen::seams().openCategoryManagement = nullptr;
}

} // namespace orlumo
