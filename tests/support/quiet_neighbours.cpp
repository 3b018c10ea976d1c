#include "support/quiet_neighbours.h"

#include "services/app/neighbours.h"
#include "services/assistant/analytics_service_interface.h"
#include "services/attachments/attachment_queue_service_interface.h"
#include "services/backup/auto_backup_service_interface.h"
#include "services/backup/cloud_backup_service_interface.h"
#include "services/backup/sync_backup_service_interface.h"
#include "services/notifications/local_notification_service_interface.h"
#include "services/notifications/notification_helper_interface.h"
#include "services/sync/auto_sync_service_interface.h"
#include "services/sync/sync_queue_service_interface.h"
#include "services/update/update_service_interface.h"

namespace orlumo::test {

namespace {

struct NoUpdates final : UpdateServiceInterface {
    QCoro::Task<> scheduleUpdateCheck(QString, bool) override { co_return; }
    // No value means that no update is on offer, so callers take their nothing-to-install path.
    QCoro::Task<std::optional<UpdateInfo>> checkForUpdates() override { co_return std::nullopt; }
};
struct NoAutoBackup final : AutoBackupServiceInterface {
    QCoro::Task<> initialize(std::optional<QString>) override { co_return; }
};
struct NoCloudBackup final : CloudBackupServiceInterface {
    QCoro::Task<> maybeAutoBackup() override { co_return; }
};
struct NoSyncBackup final : SyncBackupServiceInterface {
    QCoro::Task<> maybeBackupAfterSync() override { co_return; }
};
struct NoSyncQueue final : SyncQueueServiceInterface {
    QCoro::Task<> initialize() override { co_return; }
};
struct NoAttachmentQueue final : AttachmentQueueServiceInterface {
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> enqueueAllPending() override { co_return; }
};
struct NoAutoSync final : AutoSyncServiceInterface {
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<> syncNow() override { co_return; }
    // No value here reads as a last sync without an error.
    std::optional<QString> lastSyncError() const override { return std::nullopt; }
};
struct NoNotifications final : LocalNotificationServiceInterface {
    QCoro::Task<> initialize() override { co_return; }
    QCoro::Task<std::optional<QString>> consumeLaunchPayload() override { co_return std::nullopt; }
    void setNotificationTapHandler(TapHandler) override {}
    // Permission counts as granted, the same answer the recording fake gives.
    QCoro::Task<bool> requestPermission() override { co_return true; }
};
// prepareCount is not overridden, so the interface's own version runs.
struct NoDueItems final : NotificationHelperInterface {
    int getActiveNotificationsCount() override { return 0; }
};
struct NoAnalytics final : AnalyticsServiceInterface {
    QCoro::Task<> initialize() override { co_return; }
};

} // namespace

struct QuietNeighbours::Fakes {
    NoUpdates update;
    NoAutoBackup autoBackup;
    NoCloudBackup cloudBackup;
    NoSyncBackup syncBackup;
    NoSyncQueue syncQueue;
    NoAttachmentQueue attachmentQueue;
    NoAutoSync autoSync;
    NoNotifications notifications;
    NoDueItems due;
    NoAnalytics analytics;
};

QuietNeighbours::QuietNeighbours() : _fakes(std::make_unique<Fakes>())
{
    Fakes &f = *_fakes;
    Neighbours::install(&f.update);
    Neighbours::install(&f.autoBackup);
    Neighbours::install(&f.cloudBackup);
    Neighbours::install(&f.syncBackup);
    Neighbours::install(&f.syncQueue);
    Neighbours::install(&f.attachmentQueue);
    Neighbours::install(&f.autoSync);
    Neighbours::install(&f.notifications);
    Neighbours::install(&f.due);
    Neighbours::install(&f.analytics);
}

QuietNeighbours::~QuietNeighbours()
{
    Neighbours::install(static_cast<UpdateServiceInterface *>(nullptr));
    Neighbours::install(static_cast<AutoBackupServiceInterface *>(nullptr));
    Neighbours::install(static_cast<CloudBackupServiceInterface *>(nullptr));
    Neighbours::install(static_cast<SyncBackupServiceInterface *>(nullptr));
    Neighbours::install(static_cast<SyncQueueServiceInterface *>(nullptr));
    Neighbours::install(static_cast<AttachmentQueueServiceInterface *>(nullptr));
    Neighbours::install(static_cast<AutoSyncServiceInterface *>(nullptr));
    Neighbours::install(static_cast<LocalNotificationServiceInterface *>(nullptr));
    Neighbours::install(static_cast<NotificationHelperInterface *>(nullptr));
    Neighbours::install(static_cast<AnalyticsServiceInterface *>(nullptr));
}

} // namespace orlumo::test
