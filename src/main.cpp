#include "kovra/kovra.h"
#include "screens/community/roles_wiring.h"
#include "screens/shell/app_launcher.h"
#include "screens/shell/measure_hook.h"
#include "screens/shell/section_wiring.h"
#include "services/app/neighbours.h"
#include "services/app/remote_image_source.h"
#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_queue_service.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/attachments/attachment_sync_service.h"
#include "services/auth/auth_service.h"
#include "services/backup/auto_backup_service.h"
#include "services/backup/auto_backup_service_interface.h"
#include "services/backup/cloud_backup_service.h"
#include "services/backup/cloud_backup_service_interface.h"
#include "services/backup/google_drive_backup_service.h"
#include "services/backup/sync_backup_service.h"
#include "services/backup/sync_backup_service_interface.h"
#include "services/chat/chat_service.h"
#include "services/community/community_record_adapters.h"
#include "services/community/role_management_service.h"
#include "services/notifications/notification_service.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/server/certificate_pinning_service.h"
#include "services/status/box_recovery_service.h"
#include "services/status/data_integrity_service.h"
#include "services/sync/auto_sync_service.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_clash_list.h"
#include "services/sync/sync_clients.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_queue_service_interface.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/sync_state_service.h"
#include "services/team/workspace_service.h"
#include "services/team/workspace_service_interface.h"
#include "services/tutorials/tutorial_service.h"
#include "services/update/update_service.h"
#include "services/update/update_service_interface.h"
#include "utils/app_context.h"
#include "utils/app_version.h"
#include "utils/async_steps.h"
#include "utils/fonts.h"
#include "utils/heap_steps.h"
#include "utils/logging.h"
#include "utils/work_pool.h"
#include "widgets/card_keys.h"
#include "widgets/save_clash_notice.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFont>
#include <QTimer>

namespace {
constexpr qint64 settingsWriteBehindMs = 500;
constexpr int launchTurnMs = 1;
} // namespace

int main(int argc, char *argv[])
{
    using namespace orlumo;
    // The first line: Qt counts a message pattern's %{time process} from the first message.
    qCInfo(lcStartup) << "launched";

    // Work still on the pool when the window closes (an automatic backup being written) ends before the
    // process does: past main, the libraries it uses (OpenSSL's random source in the zip writer) are torn
    // down at exit while it runs. Declared first, so it waits once every service is gone.
    struct PoolWaitAtExit {
        ~PoolWaitAtExit() { workPool().waitForDone(); }
    } poolWait;

    growHeapsInLargeSteps(); // until loading ends
    // The toolkit first, so settings, folders and fonts can be used before the first window.
    QApplication app(argc, argv);
    installMeasureHook(); // off unless ORLUMO_MEASURE names a file
    installEnterOnButtons();
    QApplication::setApplicationName(QStringLiteral("Orlumo"));
    QApplication::setOrganizationName(QStringLiteral("Orlumo"));
    QApplication::setApplicationVersion(appVersion());
    QApplication::setLayoutDirection(Qt::RightToLeft);
    AppContext::readAhead(); // parsed meanwhile
    const QString family = loadBundledFonts();
    if (!family.isEmpty())
        QApplication::setFont(QFont(family, applicationFontPointSize));
    qCInfo(lcStartup) << "toolkit ready; font" << family;

    AppContext &ctx = AppContext::current();
    // Status events, marks and check times come in bursts: one replacement of the file for each burst.
    ctx.settings().setWriteBehind(ctx.clock(), settingsWriteBehindMs);
    DatabaseService database(ctx, kovra::Kovra::instance());
    DatabaseService::setInstance(&database);
    DataIntegrityService integrity(ctx, database);
    DataIntegrityService::setInstance(&integrity);
    CertificatePinningService pinning(ctx);
    CertificatePinningService::readSystemAuthoritiesAhead(ctx);
    CertificatePinningService::setInstance(&pinning);
    ApiService api(ctx, pinning);
    ApiService::setInstance(&api);
    QString serverProblem;
    if (!api.apiBase(&serverProblem).isValid())
        qCWarning(lcSync).noquote() << serverProblem;
    AuthService auth(ctx);
    AuthService::setInstance(&auth);
    // Chat keeps nothing: its requests go out over the pinned client as its pages ask.
    ChatService chat(ctx, api, pinning);
    ChatService::setInstance(&chat);
    NotificationService notifications(ctx);
    NotificationService::setInstance(&notifications);
    // Attachment transfer: uploads, and the downloads a pulled company asks for.
    AttachmentSyncService attachmentSync(ctx, api, pinning, database, AttachmentFiles::instance());
    AttachmentSyncService::setInstance(&attachmentSync);
    AttachmentImageSource attachmentImages(attachmentSync);
    RemoteImageSource::setInstance(&attachmentImages);
    // The active team workspace: whose boxes are open, whether they may be changed.
    WorkspaceService workspace;
    WorkspaceService::setInstance(&workspace);
    Neighbours::install(static_cast<WorkspaceServiceInterface *>(&workspace));
    // The change queue and its bookkeeping, the sync clients it pushes through, and the full sync.
    SyncSettingsService syncSettings(ctx.settings());
    SyncStateService syncState(ctx, kovra::Kovra::instance());
    SyncStateService::setInstance(&syncState);
    // Values people saved that did not stand, kept where they can be put back.
    SyncClashList clashList(ctx, signedInUserId);
    SyncClashList::setInstance(&clashList);
    SyncQueueNeighbours queueNeighbours;
    queueNeighbours.syncSwitch = &syncSettings;
    queueNeighbours.syncState = &syncState;
    queueNeighbours.workspace = &workspace;
    SyncQueueService syncQueue(ctx, kovra::Kovra::instance(), queueNeighbours);
    SyncQueueService::setInstance(&syncQueue);
    Neighbours::install(static_cast<SyncQueueServiceInterface *>(&syncQueue));
    SyncApplyEnv applyEnv;
    applyEnv.database = &database;
    applyEnv.syncSwitch = &syncSettings;
    applyEnv.queue = &syncQueue;
    applyEnv.acknowledgements = &syncState;
    applyEnv.downloads = &attachmentSync;
    applyEnv.clashReport = tellSyncClash;
    SyncClients syncClients(SyncClientEnv{&ctx, {}, &workspace, {}}, applyEnv);
    syncQueue.setRemote(&syncClients);
    AutoSyncEnv autoSyncEnv;
    autoSyncEnv.ctx = &ctx;
    autoSyncEnv.syncSwitch = &syncSettings;
    autoSyncEnv.database = &database;
    autoSyncEnv.integrity = &integrity;
    autoSyncEnv.queue = &syncQueue;
    autoSyncEnv.clients = &syncClients;
    AutoSyncService autoSync(autoSyncEnv);
    AutoSyncService::setInstance(&autoSync);
    Neighbours::install(static_cast<AutoSyncServiceInterface *>(&autoSync));
    // Box files found damaged when they open: the person is told, and lost records come back with a sync.
    BoxRecoveryService boxRecoveries(ctx, kovra::Kovra::instance());
    BoxRecoveryService::setInstance(&boxRecoveries);
    DatabaseNeighbours storeNeighbours;
    storeNeighbours.writeRight = &workspace;
    storeNeighbours.syncSwitch = &syncSettings;
    storeNeighbours.changeQueue = &syncQueue;
    storeNeighbours.acknowledgements = &syncState;
    // The upload queue the record store hands saved companies to.
    AttachmentQueueNeighbours uploadNeighbours;
    uploadNeighbours.syncSwitch = &syncSettings;
    uploadNeighbours.changeQueue = &syncQueue;
    AttachmentQueueService attachmentQueue(ctx, kovra::Kovra::instance(), database, AttachmentFiles::instance(),
                                           uploadNeighbours);
    AttachmentQueueService::setInstance(&attachmentQueue);
    Neighbours::install(static_cast<AttachmentQueueServiceInterface *>(&attachmentQueue));
    storeNeighbours.attachmentUploads = &attachmentQueue;
    // The tutorial records (type ids 10 to 13), registered while their ids are free.
    storeNeighbours.adapters.push_back(
        {Tutorial::kTypeId, [](kovra::KovraImpl &engine) { registerTutorialAdapters(engine); }});
    // Community roles: the record store registers their records; start-up creates the one service.
    for (const RecordAdapterRegistration &adapter : communityRecordAdapters())
        storeNeighbours.adapters.push_back(adapter);
    Neighbours::setRoleManagementServiceFactory([&ctx, &api, &auth] {
        return std::make_unique<RoleManagementService>(
            RoleManagementService::Env{&ctx, &kovra::Kovra::instance(), &api, &auth});
    });
    installRoles();
    database.setNeighbours(storeNeighbours);
    // A switch of workspace waits only for the file in hand; the pass goes on afterwards, and what it
    // uploads for the workspace left is written back when that one is open again.
    workspace.setBeforeSwitch([&attachmentQueue]() -> QCoro::Task<> { co_await attachmentQueue.stopForSwitch(); });
    workspace.setAfterSwitch([&attachmentQueue] { attachmentQueue.resumeAfterSwitch(); });
    // Local copies on their timers, and the copies after a sync without error.
    AutoBackupNeighbours localCopyNeighbours;
    localCopyNeighbours.records = &database;
    AutoBackupService autoBackup(ctx, localCopyNeighbours);
    AutoBackupService::setInstance(&autoBackup);
    Neighbours::install(static_cast<AutoBackupServiceInterface *>(&autoBackup));
    // Drive copies: after sign-in when a day old, after a sync without error, and on request.
    GoogleDriveBackupService driveBackup(ctx);
    GoogleDriveBackupService::setInstance(&driveBackup);
    CloudBackupService cloudBackup(&driveBackup);
    Neighbours::install(static_cast<CloudBackupServiceInterface *>(&cloudBackup));
    SyncBackupService syncBackup(syncSettings, &autoBackup);
    Neighbours::install(static_cast<SyncBackupServiceInterface *>(&syncBackup));
    installSections();
    UpdateServiceSetup updateSetup;
    updateSetup.trustedAtFirstUse = [&ctx] { return CertificatePinningService::serverAuthoritiesOnPool(ctx); };
    UpdateService updates(ctx, updateSetup);
    UpdateService::setInstance(&updates);
    Neighbours::install(static_cast<UpdateServiceInterface *>(&updates));

    AppLauncher launcher(ctx, auth);
    // Start-up's steps begin a turn later: the fonts, the settings and the services above are one
    // turn of their own, so no single turn before the first window carries them all.
    QTimer::singleShot(launchTurnMs, &launcher,
                       [&launcher] { startDetached(launcher.launch(), QStringLiteral("start-up")); });
    return app.exec();
}
