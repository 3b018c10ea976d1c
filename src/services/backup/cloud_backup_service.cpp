/*
 * Forwards each Drive backup call unchanged to one GoogleDriveBackupService, either the one given
 * at construction or the application's own instance. The free coroutine at the end is a separate
 * entry that needs no window: it initializes authentication, opens the database without a user,
 * restores the session, switches the database to that user and only then lets the automatic backup
 * decide whether to run. Its outcome is a plain bool, with standard exceptions logged and turned
 * into false.
 */
#include "services/backup/cloud_backup_service.h"
#include "services/app/neighbours.h"
#include "services/backup/cloud_backup_service_interface.h"
#include "services/records/database_service_interface.h"

#include "services/auth/auth_service.h"
#include "utils/logging.h"

namespace orlumo {

GoogleDriveBackupService &CloudBackupService::drive() const
{
    // Looked up at each call, not stored, so a service built without a pointer follows whatever
    // instance() returns at that moment.
    return _drive ? *_drive : GoogleDriveBackupService::instance();
}

QCoro::Task<> CloudBackupService::maybeAutoBackup()
{
    co_await drive().maybeAutoBackup();
}

bool CloudBackupService::isAutoBackupEnabled()
{
    return drive().isAutoBackupEnabled();
}

QCoro::Task<QJsonObject> CloudBackupService::uploadBackup(bool allowInteractive)
{
    co_return co_await drive().uploadBackup(allowInteractive);
}

QCoro::Task<> CloudBackupService::setAutoBackup(bool enabled)
{
    co_await drive().setAutoBackup(enabled);
}

std::optional<QDateTime> CloudBackupService::getLastBackupDate()
{
    return drive().getLastBackupDate();
}

DriveBackupStatus CloudBackupService::getLastBackupStatus()
{
    return drive().getLastBackupStatus();
}

QCoro::Task<std::vector<DriveBackupEntry>> CloudBackupService::getAllBackups()
{
    co_return co_await drive().getAllBackups();
}

QCoro::Task<DriveListing> CloudBackupService::listBackups()
{
    co_return co_await drive().listBackups();
}

QCoro::Task<QJsonObject> CloudBackupService::downloadBackup()
{
    co_return co_await drive().downloadBackup();
}

QCoro::Task<bool> runBackgroundTask(QString name, BackgroundTaskNeighbours n)
{
    try {
        AuthService *auth = n.auth ? n.auth : AuthService::instance();
        DatabaseServiceInterface &database = n.database ? *n.database : Neighbours::database();
        CloudBackupServiceInterface &cloud = n.cloud ? *n.cloud : Neighbours::cloudBackup();
        if (!auth)
            co_return false;
        co_await auth->initialize();
        auto opening = database.initialize(std::nullopt);
        co_await std::move(opening);
        const std::optional<User> user = co_await auth->restoreSession();
        // A restored user whose session has expired counts as signed out: userId then stays empty,
        // and switchUser gets no user instead of the old id.
        const bool signedIn = user && !auth->isSessionExpired();
        std::optional<QString> userId;
        if (signedIn)
            userId = user->id;
        auto switching = database.switchUser(userId);
        co_await std::move(switching);
        // The expiry task ends here as a success, with the boxes already opened and switched.
        // Having nobody signed in is also a success, not a failure.
        if (name == QLatin1String("expiry_check_task") || !signedIn)
            co_return true;
        co_await cloud.maybeAutoBackup();
        co_return true;
    } catch (const std::exception &e) {
        qCWarning(lcBackup).noquote() << "the background task" << name << "failed:" << e.what();
        co_return false;
    }
}

} // namespace orlumo
