#pragma once
// The face of the Google Drive backups for the rest of the application: start-up, the shell and
// the post-sync backup reach the Drive copies through here.

#include "services/backup/cloud_backup_service_interface.h"
#include "services/backup/google_drive_backup_service.h"
#include "services/records/database_service_interface.h"

#include <QCoro/QCoroTask>

namespace orlumo {

class AuthService;

class CloudBackupService final : public CloudBackupServiceInterface {
public:
    // drive left null is the application's own.
    explicit CloudBackupService(GoogleDriveBackupService *drive = nullptr) : _drive(drive) {}

    QCoro::Task<> maybeAutoBackup() override;
    bool isAutoBackupEnabled() override;
    QCoro::Task<QJsonObject> uploadBackup(bool allowInteractive = true) override;
    QCoro::Task<> setAutoBackup(bool enabled);
    std::optional<QDateTime> getLastBackupDate();
    DriveBackupStatus getLastBackupStatus();
    QCoro::Task<std::vector<DriveBackupEntry>> getAllBackups();
    QCoro::Task<DriveListing> listBackups();
    QCoro::Task<QJsonObject> downloadBackup();

    GoogleDriveBackupService &drive() const;

private:
    GoogleDriveBackupService *_drive;
};

// What the background entry opens before it decides.
struct BackgroundTaskNeighbours {
    AuthService *auth = nullptr;
    DatabaseServiceInterface *database = nullptr;
    CloudBackupServiceInterface *cloud = nullptr;
};

// The entry a platform background-task scheduler would call with a task name: opens the session
// and the boxes, then makes the Drive copy when due. True for success. No scheduler calls it on
// Windows; nothing registers it.
QCoro::Task<bool> runBackgroundTask(QString name, BackgroundTaskNeighbours neighbours);

} // namespace orlumo
