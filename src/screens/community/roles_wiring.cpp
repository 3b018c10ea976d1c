/*
 * Connects the community roles service with the settings screen through static hooks for the admin
 * question, role changes and the administration page, and gives the service a way to show its
 * stopped-account notice.
 */
#include "screens/community/roles_wiring.h"

#include "screens/community/admin_parts.h"
#include "screens/community/category_management_screen.h"
#include "screens/settings/settings_screen.h"
#include "services/community/role_management_service.h"
#include "services/community/user_permissions_service.h"

#include <QApplication>
#include <QWidget>

namespace orlumo {

void installRoles()
{
    SettingsScreen::seams().isAdmin = [] {
        // Looked up at each call, so a missing service simply means "not an admin".
        const RoleManagementService *roles = RoleManagementService::instance();
        return roles && roles->isAdmin();
    };
    SettingsScreen::seams().followRoles = [](QObject *context, std::function<void()> onChange) {
        // Without a service just the permissions are followed. Both connections end with context.
        if (RoleManagementService *roles = RoleManagementService::instance())
            QObject::connect(roles, &RoleManagementService::changed, context, onChange);
        QObject::connect(&UserPermissionsService::instance(), &UserPermissionsService::changed, context, onChange);
    };
    SettingsScreen::seams().openCategoryManagement = [](QWidget *from) { CategoryManagementScreen::open(from); };
    // A stopped account is told over the window the person is looking at.
    RoleManagementService::stoppedNotice() = [](const QString &text) {
        // With no active window the first visible top-level one serves; if there is none, the
        // notice is dropped.
        QWidget *window = QApplication::activeWindow();
        for (QWidget *w : QApplication::topLevelWidgets())
            if (!window && w->isVisible() && w->isWindow())
                window = w;
        if (window)
            admin::say(window, text, admin::kRed, 12000);
    };
}

void uninstallRoles()
{
    SettingsScreen::seams().isAdmin = nullptr;
    SettingsScreen::seams().followRoles = nullptr;
    SettingsScreen::seams().openCategoryManagement = nullptr;
    RoleManagementService::stoppedNotice() = nullptr;
}

} // namespace orlumo
