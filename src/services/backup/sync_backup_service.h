#pragma once
// Backups asked for outside the local timers: the Drive and local copies after a sync without error,
// and a copy of a backup archive saved wherever the user chooses.

#include "services/backup/cloud_backup_service_interface.h"
#include "services/backup/sync_backup_service_interface.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orlumo {

class AutoBackupService;
class SyncSwitch;

class SyncBackupService final : public SyncBackupServiceInterface {
public:
    // local and cloud left null are the application's own.
    explicit SyncBackupService(SyncSwitch &sync, AutoBackupService *local = nullptr,
                               CloudBackupServiceInterface *cloud = nullptr);

    // With sync on: a non-interactive Drive copy when Drive copies are automatic, then today's local
    // copy when local copies are on. A failure to read the sync switch reaches the caller.
    QCoro::Task<> maybeBackupAfterSync() override;

private:
    SyncSwitch &_sync;
    AutoBackupService *_local;
    CloudBackupServiceInterface *_cloud;
};

// Asks the user where to save a file: the dialog's title, the suggested name and the extensions
// allowed; the chosen path, or nothing when cancelled. The screen hands in its dialog.
using SaveFileAsker =
    std::function<QCoro::Task<std::optional<QString>>(QString title, QString suggestedName, QStringList extensions)>;

namespace BackupHelpers {

// Copies the backup at sourcePath to where the user chooses, replacing a file there; true when saved,
// false when cancelled or the backup could not be read. A copy the chosen place refuses (a full disk)
// throws FileWriteError, the file there staying as it was, so the person hears why.
QCoro::Task<bool> saveZipToUserLocation(QString sourcePath, QString fileName, SaveFileAsker ask);

} // namespace BackupHelpers

} // namespace orlumo
