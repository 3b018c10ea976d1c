#pragma once
// The copy of the user's whole local data taken before an update is installed: made at most once in
// 10 minutes, the 5 newest kept in the documents folder's "orlumo_pre_update_backups", the last one
// described by four settings keys and restorable from the settings screen.

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace orlumo {

class AppContext;
class BackupManager;
class SystemStatusServiceInterface;

struct PreUpdateBackupInfo {
    QString filePath;
    std::optional<QString> createdAt; // local ISO-8601 stamp
    std::optional<QString> version;   // installed version at that backup
    std::optional<qint64> size;       // current size when the file can be examined, else the stored one
    bool exists = false;
};

class PreUpdateBackup {
public:
    static constexpr int kKept = 5;
    static constexpr qint64 kReuseMs = 10 * 60 * 1000;
    // A stamp this far ahead of the clock is taken as a wrong date, not as a fresh backup.
    static constexpr qint64 kFutureToleranceMs = 5 * 60 * 1000;

    PreUpdateBackup(AppContext &ctx, BackupManager &backups, SystemStatusServiceInterface &status);

    QString folder() const;
    // Makes the backup, or reuses one made within 10 minutes whose file still exists. Never throws:
    // a failure becomes a warning event and the update goes on.
    QCoro::Task<> create(QString installedVersion);
    // Keeps the kKept newest "auto_backup_before_" files of folder by modification time.
    static void cleanupOld(const QString &folder);
    // Nothing when no backup was made yet.
    std::optional<PreUpdateBackupInfo> lastInfo() const;
    // Restores the last backup behind the backup manager's safety copy; true on success.
    QCoro::Task<bool> restoreLast();

private:
    QCoro::Task<> event(QString category, QString message, QString source, QString level);
    bool reusable() const;

    AppContext &_ctx;
    BackupManager &_backups;
    SystemStatusServiceInterface &_status;
};

} // namespace orlumo
