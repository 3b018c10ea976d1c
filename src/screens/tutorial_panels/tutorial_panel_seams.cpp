/*
 * Decides, call by call, whether the panels use a plugged-in function or the application's own
 * service or message. The functions sit in one shared TutorialPanelSeams object, read afresh on
 * each call, so a replacement takes effect from the next call on. Services fall back to the
 * application's instances, pages to the "not available" message.
 */
#include "screens/tutorial_panels/tutorial_panel_seams.h"

#include "services/community/role_management_service.h"
#include "services/community/user_permissions_service.h"
#include "services/tutorials/tutorial_service.h"
#include "utils/text.h"
#include "widgets/snack_message.h"

#include <QWidget>

namespace orlumo {
void showPanelNotAvailable(QWidget *from)
{
    SnackOptions options;
    options.background = QColor(0xFF, 0x98, 0x00);
    showSnackMessage(from, _tr("غير متاح حالياً", "Not available yet"), false, options);
}

// Created empty on first use and shared from then on; callers change it through the reference.
TutorialPanelSeams &tutorialPanelSeams()
{
    static TutorialPanelSeams seams;
    return seams;
}

TutorialService *panelTutorials()
{
    const auto &seams = tutorialPanelSeams();
    return seams.tutorials ? seams.tutorials() : TutorialService::instance();
}

// Null when there is no roles service, or when the plugged-in function returns null: its answer is
// final and does not lead to the fallback.
std::shared_ptr<const UserPermissions> panelPermissions()
{
    const auto &seams = tutorialPanelSeams();
    if (seams.permissions)
        return seams.permissions();
    const RoleManagementService *roles = RoleManagementService::instance();
    return roles ? roles->currentUserPermissions() : nullptr;
}

// Without a replacement onChange is tied to two signals, so it must bear being run more than once
// for one change. Both connections end with context, which should therefore live no longer than
// what onChange uses.
void followPanelRoles(QObject *context, std::function<void()> onChange)
{
    const auto &seams = tutorialPanelSeams();
    if (seams.followRoles) {
        seams.followRoles(context, std::move(onChange));
        return;
    }
    if (RoleManagementService *roles = RoleManagementService::instance())
        QObject::connect(roles, &RoleManagementService::changed, context, onChange);
    QObject::connect(&UserPermissionsService::instance(), &UserPermissionsService::changed, context, onChange);
}

// Completes without doing anything when there is neither a replacement nor a roles service.
QCoro::Task<> refreshPanelPermissions()
{
    const auto &seams = tutorialPanelSeams();
    if (seams.refreshPermissions) {
        auto refresh = seams.refreshPermissions();
        co_await std::move(refresh);
    } else if (RoleManagementService *roles = RoleManagementService::instance()) {
        co_await roles->refreshUserPermissions();
    }
}

QCoro::Task<ApiService::ConnectionTest> runPanelConnectionTest()
{
    const auto &seams = tutorialPanelSeams();
    if (seams.testConnection) {
        auto test = seams.testConnection();
        co_return co_await std::move(test);
    }
    co_return co_await ApiService::instance().testTutorialConnection();
}

void openPanelDetail(QWidget *from, std::shared_ptr<Tutorial> tutorial)
{
    if (const auto &open = tutorialPanelSeams().openDetail)
        open(from, std::move(tutorial));
    else
        showPanelNotAvailable(from);
}

// When no editor is plugged in, onClosed is dropped without being run, so callers cannot count on
// it.
void openPanelEditor(QWidget *from, std::shared_ptr<Tutorial> tutorial, std::function<void()> onClosed)
{
    if (const auto &open = tutorialPanelSeams().openEditor)
        open(from, std::move(tutorial), std::move(onClosed));
    else
        showPanelNotAvailable(from);
}

void openPanelCategoryManagement(QWidget *from)
{
    if (const auto &open = tutorialPanelSeams().openCategoryManagement)
        open(from);
    else
        showPanelNotAvailable(from);
}

} // namespace orlumo
