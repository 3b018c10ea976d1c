#include "services/app/neighbours.h"
#include "utils/private_files.h"

#include "services/assistant/analytics_service_interface.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/backup/auto_backup_service_interface.h"
#include "services/backup/cloud_backup_service_interface.h"
#include "services/backup/sync_backup_service_interface.h"
#include "services/notifications/local_notification_service_interface.h"
#include "services/notifications/notification_helper_interface.h"
#include "services/records/database_service.h"
#include "services/records/database_service_interface.h"
#include "services/status/system_status_service.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_queue_service_interface.h"
#include "services/team/workspace_service_interface.h"
#include "services/tutorials/tutorial_home_feed.h"
#include "services/update/update_service_interface.h"
#include "utils/app_context.h"
#include "utils/first_frame.h"
#include "utils/logging.h"

#include <QDir>

namespace orlumo {

namespace {

// ---- what stands in until the roles exist, and the user's own workspace

// The command-line tools restore and report in the user's own workspace: none is shared there.
class OwnWorkspaceOnly final : public WorkspaceServiceInterface {
public:
    // Both tasks finish at once and without an error, so callers can await them without asking
    // whether workspaces can be shared.
    QCoro::Task<> switchToMine(bool) override { co_return; }
    QCoro::Task<> initialize() override { co_return; }
};

// The image service used when none is installed: all it does is make sure the folder for tutorial
// images exists under the documents folder.
class TutorialImageFolder final : public ImageServiceInterface {
public:
    QCoro::Task<> initialize() override
    {
        const QString dir = AppContext::current().paths().documents() + QStringLiteral("/tutorial_images");
        try {
            ensurePrivateFolder(dir);
        } catch (const PrivateFileError &) {
            // Logged and not thrown on, because start-up awaits this step and would otherwise end
            // over a missing image folder. Only PrivateFileError is caught; anything else still
            // reaches the caller.
            qCWarning(lcTutorials) << "the tutorial image folder could not be made:" << dir;
        }
        // Nothing is awaited here, so this co_return is what makes the body a coroutine and gives
        // the caller its task.
        co_return;
    }
};

// Stands in when no roles factory is set. It overrides only these two calls with empty ones;
// initializeLocally(), which start-up uses, stays as the interface defines it.
class NoRoles final : public RoleManagementServiceInterface {
public:
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> refreshUserPermissions() override { co_return; }
};

// The application's record store.
class RecordStore final : public DatabaseServiceInterface {
public:
    // This class holds no state of its own: its calls go on to the one DatabaseService instance,
    // and switchUser adds a wait before doing so.
    QCoro::Task<> initialize(std::optional<QString> userId) override
    {
        co_await DatabaseService::instance().initialize(std::move(userId));
    }
    QCoro::Task<> switchUser(std::optional<QString> userId) override
    {
        DatabaseService &db = DatabaseService::instance();
        // Reading the boxes holds the window thread: the loading ring is drawn first.
        if (FirstFrame::isPending() && (userId != db.currentUserId() || !db.isInitialized())) {
            auto frame = FirstFrame::waitAtMost(AppContext::current().clock(), kFirstFrameWaitMs);
            co_await std::move(frame);
        }
        co_await db.switchUser(std::move(userId));
    }
    void openAhead(const QString &userId) override { DatabaseService::instance().openAhead(userId); }
    // The longest a switch waits for the first frame, in milliseconds, so a window that is never
    // drawn cannot hold it up for good.
    static constexpr qint64 kFirstFrameWaitMs = 150;
    QCoro::Task<> ensureSyncMetadataForAllData() override
    {
        co_await DatabaseService::instance().ensureSyncMetadataForAllData();
    }
    QCoro::Task<> enqueueLegacyFullSyncOnce() override
    {
        co_await DatabaseService::instance().enqueueLegacyFullSyncOnce();
    }
};

template <typename I, typename D> struct Slot {
    D fallback;
    I *installed = nullptr;
    // Chosen anew on each call, so installing takes effect at once and a null pointer brings the
    // fallback back. References handed out earlier still point to the former service.
    I &get() { return installed ? *installed : fallback; }
};

// A service that start-up installs; reaching it before is a fault of the caller.
template <typename I> struct Required {
    const char *name;
    I *installed = nullptr;
    I &get()
    {
        // qFatal ends the process, so the dereference below never meets a null pointer. The name
        // is there for this message: "the change queue service was reached before it was
        // installed".
        if (!installed)
            qFatal("the %s service was reached before it was installed", name);
        return *installed;
    }
};

// The owned services stand last because members are destroyed in reverse order: at exit roles goes
// first, then tutorials, while the slots above them still exist.
struct Registry {
    Slot<SystemStatusServiceInterface, SystemStatusService> status;
    Required<UpdateServiceInterface> update{"update"};
    Required<AutoBackupServiceInterface> autoBackup{"automatic backup"};
    Required<CloudBackupServiceInterface> cloudBackup{"Drive backup"};
    Required<SyncBackupServiceInterface> syncBackup{"sync backup"};
    Slot<WorkspaceServiceInterface, OwnWorkspaceOnly> workspace;
    Required<SyncQueueServiceInterface> syncQueue{"change queue"};
    Required<AttachmentQueueServiceInterface> attachmentQueue{"attachment queue"};
    Required<AutoSyncServiceInterface> autoSync{"automatic sync"};
    Required<LocalNotificationServiceInterface> localNotifications{"local notification"};
    Required<NotificationHelperInterface> notificationHelper{"due items"};
    Required<AnalyticsServiceInterface> analytics{"analytics"};
    Slot<ImageServiceInterface, TutorialImageFolder> images;
    Slot<DatabaseServiceInterface, RecordStore> database;
    Neighbours::TutorialFactory tutorialFactory;
    Neighbours::RolesFactory rolesFactory;
    std::unique_ptr<TutorialServiceInterface> tutorials;
    std::unique_ptr<RoleManagementServiceInterface> roles;
};

Registry &registry()
{
    // Made on first use, so install() works however early it is called, and each fallback is
    // constructed at that moment, even if it is replaced later.
    static Registry r;
    return r;
}

} // namespace

SystemStatusServiceInterface &Neighbours::systemStatus()
{
    return registry().status.get();
}
UpdateServiceInterface &Neighbours::update()
{
    return registry().update.get();
}
AutoBackupServiceInterface &Neighbours::autoBackup()
{
    return registry().autoBackup.get();
}
CloudBackupServiceInterface &Neighbours::cloudBackup()
{
    return registry().cloudBackup.get();
}
SyncBackupServiceInterface &Neighbours::syncBackup()
{
    return registry().syncBackup.get();
}
WorkspaceServiceInterface &Neighbours::workspace()
{
    return registry().workspace.get();
}
SyncQueueServiceInterface &Neighbours::syncQueue()
{
    return registry().syncQueue.get();
}
AttachmentQueueServiceInterface &Neighbours::attachmentQueue()
{
    return registry().attachmentQueue.get();
}
AutoSyncServiceInterface &Neighbours::autoSync()
{
    return registry().autoSync.get();
}
LocalNotificationServiceInterface &Neighbours::localNotifications()
{
    return registry().localNotifications.get();
}
NotificationHelperInterface &Neighbours::notificationHelper()
{
    return registry().notificationHelper.get();
}
AnalyticsServiceInterface &Neighbours::analytics()
{
    return registry().analytics.get();
}
ImageServiceInterface &Neighbours::images()
{
    return registry().images.get();
}
DatabaseServiceInterface &Neighbours::database()
{
    return registry().database.get();
}
// Returns a pointer, unlike the accessors above, because the service may not exist: it is null
// until createTutorialService() has run and again after reset(). roles() follows the same rule.
TutorialServiceInterface *Neighbours::tutorials()
{
    return registry().tutorials.get();
}
RoleManagementServiceInterface *Neighbours::roles()
{
    return registry().roles.get();
}

// The type of the pointer picks the overload and so the entry. A bare nullptr fits them all
// equally and does not compile; to clear one entry, pass a null pointer of its interface type.
void Neighbours::install(SystemStatusServiceInterface *s)
{
    registry().status.installed = s;
}
void Neighbours::install(UpdateServiceInterface *s)
{
    registry().update.installed = s;
}
void Neighbours::install(AutoBackupServiceInterface *s)
{
    registry().autoBackup.installed = s;
}
void Neighbours::install(CloudBackupServiceInterface *s)
{
    registry().cloudBackup.installed = s;
}
void Neighbours::install(SyncBackupServiceInterface *s)
{
    registry().syncBackup.installed = s;
}
void Neighbours::install(WorkspaceServiceInterface *s)
{
    registry().workspace.installed = s;
}
void Neighbours::install(SyncQueueServiceInterface *s)
{
    registry().syncQueue.installed = s;
}
void Neighbours::install(AttachmentQueueServiceInterface *s)
{
    registry().attachmentQueue.installed = s;
}
void Neighbours::install(AutoSyncServiceInterface *s)
{
    registry().autoSync.installed = s;
}
void Neighbours::install(LocalNotificationServiceInterface *s)
{
    registry().localNotifications.installed = s;
}
void Neighbours::install(NotificationHelperInterface *s)
{
    registry().notificationHelper.installed = s;
}
void Neighbours::install(AnalyticsServiceInterface *s)
{
    registry().analytics.installed = s;
}
void Neighbours::install(ImageServiceInterface *s)
{
    registry().images.installed = s;
}
void Neighbours::install(DatabaseServiceInterface *s)
{
    registry().database.installed = s;
}

// Only kept here; it runs at the next createTutorialService(), and a service already made stays as
// it is. An empty factory brings the default back.
void Neighbours::setTutorialServiceFactory(TutorialFactory factory)
{
    registry().tutorialFactory = std::move(factory);
}
void Neighbours::setRoleManagementServiceFactory(RolesFactory factory)
{
    registry().rolesFactory = std::move(factory);
}

TutorialServiceInterface &Neighbours::createTutorialService()
{
    Registry &r = registry();
    r.tutorials.reset(); // the one service before its successor opens the same boxes
    // A factory must return an object, since the result is dereferenced below without a test.
    if (r.tutorialFactory)
        r.tutorials = r.tutorialFactory();
    else
        r.tutorials = TutorialHomeFeed::createDefault();
    // The registry keeps ownership: this reference holds until the next create call or reset(), so
    // it should not be stored beyond them.
    return *r.tutorials;
}

RoleManagementServiceInterface &Neighbours::createRoleManagementService()
{
    Registry &r = registry();
    // Here the new service is made while the old one still exists, which is destroyed only by the
    // assignment. createTutorialService() does it the other way round.
    r.roles = r.rolesFactory ? r.rolesFactory() : std::make_unique<NoRoles>();
    return *r.roles;
}

void Neighbours::reset()
{
    // Each entry is cleared by name, so a service added to Registry needs its line here too, or it
    // would survive the reset. Afterwards the Slot entries answer with their fallbacks and the
    // Required ones end the process until installed again.
    Registry &r = registry();
    r.status.installed = nullptr;
    r.update.installed = nullptr;
    r.autoBackup.installed = nullptr;
    r.cloudBackup.installed = nullptr;
    r.syncBackup.installed = nullptr;
    r.workspace.installed = nullptr;
    r.syncQueue.installed = nullptr;
    r.attachmentQueue.installed = nullptr;
    r.autoSync.installed = nullptr;
    r.localNotifications.installed = nullptr;
    r.notificationHelper.installed = nullptr;
    r.analytics.installed = nullptr;
    r.images.installed = nullptr;
    r.database.installed = nullptr;
    r.tutorialFactory = nullptr;
    r.rolesFactory = nullptr;
    // The owned services go last, when the entries above are already cleared: a destructor that
    // asked for a Required service from here would end the process.
    r.tutorials.reset();
    r.roles.reset();
}

} // namespace orlumo
