/*
 * Connects section indexes, screen hooks and two service interfaces to the code that does the
 * work. installSections() stores builders that create a screen only when the factory calls them,
 * and uninstallSections() takes the same connections away again. The two adapter classes hold no
 * data and pass their calls on to shared services. All of these connections are process-wide, so a
 * later install replaces what was set before.
 */
#include "screens/shell/section_wiring.h"

#include "screens/accounts/accounts_screen.h"
#include "screens/assistant/assistant_wiring.h"
#include "screens/backup/cloud_backup_manager_screen.h"
#include "screens/chat/public_rooms_screen.h"
#include "screens/chat_admin/chat_admin_wiring.h"
#include "screens/companies/companies_screen.h"
#include "screens/companies/company_details_page.h"
#include "screens/due_dates/due_notifications_screen.h"
#include "screens/home/home_page.h"
#include "screens/settings/settings_screen.h"
#include "screens/shell/section_factory.h"
#include "screens/tasks/transactions_screen.h"
#include "screens/team/team_workspaces_screen.h"
#include "screens/tutorials/tutorials_wiring.h"
#include "screens/tutorial_panels/tutorial_panels_wiring.h"
#include "services/app/neighbours.h"
#include "services/notifications/local_notification_service.h"
#include "services/notifications/local_notification_service_interface.h"
#include "services/notifications/notification_helper_interface.h"
#include "services/records/database_service.h"
#include "state/notification_helper.h"
#include "state/open_due_count.h"
#include "utils/app_context.h"

namespace orlumo {

namespace {

// The plain count comes from NotificationHelper, while the other two methods use the shared
// OpenDueCount. Both pass it the same store and context, so a caller can await prepareCount() and
// then read countIfReady() without suspending.
class DueItemsCount final : public NotificationHelperInterface {
public:
    int getActiveNotificationsCount() override { return NotificationHelper::getActiveNotificationsCount(); }
    QCoro::Task<> prepareCount() override
    {
        co_await OpenDueCount::shared().prepare(DatabaseService::instance(), AppContext::current());
    }
    std::optional<int> countIfReady() override
    {
        return OpenDueCount::shared().countIfReady(DatabaseService::instance(), AppContext::current());
    }
};

// The desktop has no system notifications; the layer keeps the tap handler and grants permission.
class DesktopNotifications final : public LocalNotificationServiceInterface {
public:
    // The service call itself is an ordinary one; co_return makes the method a coroutine, as the
    // interface's Task result requires.
    QCoro::Task<> initialize() override
    {
        LocalNotificationService::initialize();
        co_return;
    }
    QCoro::Task<std::optional<QString>> consumeLaunchPayload() override
    {
        co_return LocalNotificationService::consumeLaunchPayload();
    }
    void setNotificationTapHandler(TapHandler handler) override
    {
        LocalNotificationService::setTapHandler(std::move(handler));
    }
    QCoro::Task<bool> requestPermission() override { co_return LocalNotificationService::requestPermission(); }
};

// Kept until the process ends, because installSections() hands out its address and the receiver
// gets a plain pointer.
DueItemsCount &dueItemsCount()
{
    static DueItemsCount count;
    return count;
}

DesktopNotifications &desktopNotifications()
{
    static DesktopNotifications layer;
    return layer;
}

} // namespace

void installSections()
{
    // The builders return widgets without a parent, so the caller of create() has to take them
    // over.
    SectionFactory::setBuilder(0, [](const SectionArgs &args) -> QWidget * {
        return new HomePage(args.onNavigate, args.onOpenTutorialsCategory);
    });
    SectionFactory::setBuilder(1, [](const SectionArgs &) -> QWidget * { return new CompaniesScreen; });
    SectionFactory::setBuilder(2, [](const SectionArgs &) -> QWidget * { return new TransactionsScreen; });
    SectionFactory::setBuilder(3, [](const SectionArgs &) -> QWidget * { return new AccountsScreen; });
    // showBack is passed on so that one screen serves both as a dashboard section and as the page
    // a tapped notification pushes.
    SectionFactory::setBuilder(
        4, [](const SectionArgs &args) -> QWidget * { return new DueNotificationsScreen(args.showBack); });
    SectionFactory::setBuilder(6, [](const SectionArgs &) -> QWidget * { return new SettingsScreen; });
    // The hooks belong to the class and not to one screen, so they apply to settings screens built
    // before or after this call.
    SettingsScreen::seams().openCloudBackup = [](QWidget *from) { CloudBackupManagerScreen::open(from); };
    SettingsScreen::seams().openTeam = [](QWidget *from) { TeamWorkspacesScreen::open(from); };
    Neighbours::install(&dueItemsCount());
    Neighbours::install(&desktopNotifications());
    CompanyDetailsPage::install();
    installAssistant();
    // Section 5 and the editor the home page opens.
    installTutorialScreens();
    installTutorialPanels();
    // Chat rooms, whose admin button opens the chat admin panel.
    SectionFactory::setBuilder(8, [](const SectionArgs &) -> QWidget * { return new PublicRoomsScreen; });
    PublicRoomsScreen::seams().openAdminPanel = openChatAdminPanel;
}

void uninstallSections()
{
    // Clears the indexes set one by one above; 6 and 8 follow separately. SectionFactory::reset()
    // would empty every slot, including builders that were set elsewhere.
    for (int index = 0; index <= 4; ++index)
        SectionFactory::setBuilder(index, nullptr);
    SectionFactory::setBuilder(6, nullptr);
    SettingsScreen::seams().openCloudBackup = nullptr;
    SettingsScreen::seams().openTeam = nullptr;
    // The cast chooses which interface is cleared: a bare nullptr would fit both pointer types and
    // the call would be ambiguous.
    Neighbours::install(static_cast<NotificationHelperInterface *>(nullptr));
    Neighbours::install(static_cast<LocalNotificationServiceInterface *>(nullptr));
    CompanyDetailsPage::uninstall();
    uninstallAssistant();
    uninstallTutorialScreens();
    uninstallTutorialPanels();
    SectionFactory::setBuilder(8, nullptr);
    PublicRoomsScreen::seams().openAdminPanel = nullptr;
}

} // namespace orlumo
