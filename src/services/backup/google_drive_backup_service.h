#pragma once
// The office's backups in a folder of the signed-in user's Google Drive: one current copy replaced
// in place by every upload, and named daily, weekly and monthly copies pruned by count. Also lists
// the folder and restores a copy through the backup manager, older plain-JSON copies included.
// Nothing is copied to or restored from Drive while a shared workspace is open.

#include "services/team/workspace_service_interface.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class AppContext;
class AuthService;
class BackupManager;
class DriveClient;

// One file of the backup folder as listed.
struct DriveBackupEntry {
    QString id;
    QString name;
    std::optional<QString> size;     // bytes as decimal text, as Drive gives it
    std::optional<QString> modified; // ISO-8601 UTC
};

// The folder as listed, or why it could not be: an empty folder and one that could not be listed are
// not the same thing to the person looking at it.
struct DriveListing {
    std::vector<DriveBackupEntry> entries;
    std::optional<QString> problem; // in the person's words; entries is then empty
};

struct DriveBackupStatus {
    bool hasAttempt = false;
    bool success = false;
    std::optional<QString> error;
    std::optional<QDateTime> lastAttempt; // local
    std::optional<QDateTime> lastSuccess; // local
};

// What the Drive copies need besides settings and time; each left null is the application's own.
struct DriveBackupNeighbours {
    AuthService *auth = nullptr;
    BackupManager *backups = nullptr;
    WorkspaceServiceInterface *workspace = nullptr;
};

class GoogleDriveBackupService final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *folderName = "أورلومو_Orlumo_Backups";
    static constexpr const char *folderType = "application/vnd.google-apps.folder";
    static constexpr const char *currentName = "current_backup.encrypted";
    static constexpr const char *legacyCurrentName = "current_backup.json";
    static constexpr const char *folderIdKey = "gdrive_app_folder_id";
    static constexpr const char *lastBackupDateKey = "gdrive_last_backup_date";
    static constexpr const char *lastSuccessKey = "gdrive_last_backup_success";
    static constexpr const char *lastErrorKey = "gdrive_last_backup_error";
    static constexpr const char *lastAttemptKey = "gdrive_last_attempt_date";
    static constexpr const char *lastWeeklyKey = "last_weekly_backup";
    static constexpr const char *lastMonthlyKey = "last_monthly_backup";
    static constexpr const char *autoBackupKey = "gdrive_auto_backup_enabled";
    static constexpr int keepDaily = 10;
    static constexpr int keepWeekly = 4;
    static constexpr int keepMonthly = 12;
    static constexpr qint64 authPauseMs = 3'600'000;
    static constexpr qint64 autoIntervalMs = 86'400'000;

    explicit GoogleDriveBackupService(AppContext &ctx, DriveBackupNeighbours neighbours = {},
                                      QObject *parent = nullptr);
    ~GoogleDriveBackupService() override;

    // The installed one; without one, a service over the current context.
    static GoogleDriveBackupService &instance();
    static void setInstance(GoogleDriveBackupService *service);

    // "success", "message", and after a success "backup_size" and "timestamp". Never fails.
    QCoro::Task<QJsonObject> uploadBackup(bool allowInteractive = true);
    std::optional<QDateTime> getLastBackupDate() const;
    DriveBackupStatus getLastBackupStatus() const;

    // Newest modification first; empty when not authorised or on any failure.
    QCoro::Task<std::vector<DriveBackupEntry>> getAllBackups();
    // The same, with why the folder could not be listed.
    QCoro::Task<DriveListing> listBackups();
    // What a failed upload's result tells the person: its "reason" (the cause in their words, when one
    // is known), else its message without the technical "خطأ: " and "Exception: ".
    static QString failureReason(const QJsonObject &result);
    // "success" and "message". Never fails.
    QCoro::Task<QJsonObject> restoreFromSpecificFile(QString fileId);
    // As above, and "backup_date" after a success.
    QCoro::Task<QJsonObject> downloadBackup();

    // The switch of automatic uploads; true when never set.
    bool isAutoBackupEnabled() const;
    // Switching on authorises first (the browser may open) and throws DriveBackupError without it.
    QCoro::Task<> setAutoBackup(bool enabled);
    // A non-interactive upload when the switch is on, the last success is a day old and no
    // authorisation failed within the hour.
    QCoro::Task<> maybeAutoBackup();

    // Whether an authorisation is running; a second caller waits for its outcome.
    bool isAuthorising() const { return _authorising; }
    std::optional<qint64> lastAuthorisationFailureMs() const { return _lastAuthFailureMs; }

    static QString dailyName(const QDateTime &local);
    static QString weeklyName(const QDateTime &local);
    static QString monthlyName(const QDateTime &local);
    // Whether an upload at now makes the weekly (monthly) copy, given the stored last one.
    static bool weeklyDue(const std::optional<QDateTime> &last, const QDateTime &now);
    static bool monthlyDue(const std::optional<QDateTime> &last, const QDateTime &now);

    // Wraps an older plain-JSON backup into an archive and restores it; false with the manager's
    // restore error when refused.
    QCoro::Task<bool> _restoreLegacyJsonViaBackupManager(QJsonObject legacy);
    // The "data.json" of such a wrapped copy, its keys in their fixed order; throws DriveBackupError
    // when "data" is no object.
    static QByteArray legacyManifest(const QJsonObject &legacy, const QDateTime &now);

private:
    QCoro::Task<bool> _ensureAuthenticated(bool allowInteractive = true);
    QCoro::Task<bool> _authenticateDesktop(bool allowInteractive);
    QCoro::Task<std::optional<QString>> _getOrCreateAppFolder();
    QCoro::Task<bool> _uploadOrUpdateCurrentBackup(QByteArray archive);
    QCoro::Task<bool> _uploadOrUpdateNamedBackup(QString name, QByteArray archive, QString folderId);
    QCoro::Task<bool> _createNamedBackup(QString name, QByteArray archive, QString failurePrefix);
    QCoro::Task<> _cleanOldBackups();
    QCoro::Task<> _cleanBackupsByPattern(QString prefix, int keep, QString folderId);
    void _saveLastBackupDate();
    void _saveLastBackupFailure(const QString &text);
    QCoro::Task<QJsonObject> upload(bool allowInteractive);
    // The restore of downloaded bytes: as an archive, else as an older JSON copy.
    QCoro::Task<QJsonObject> restoreBytes(QByteArray bytes);
    // Throws unless a restore may run: no shared workspace open, and Drive authorised.
    QCoro::Task<> readyToRestore();
    std::optional<QDateTime> storedTime(const char *key) const;

    AuthService *auth() const;
    BackupManager &backups() const;
    WorkspaceServiceInterface &workspace() const;

    AppContext &_ctx;
    DriveBackupNeighbours _n;
    std::shared_ptr<DriveClient> _drive;
    bool _authorising = false;
    std::vector<std::function<void(bool)>> _authWaiters;
    bool _backgroundUpload = false;
    std::optional<qint64> _lastAuthFailureMs;
    // Why the last folder resolution or current-copy write failed, in the person's words.
    QString _driveProblem;
};

class DriveBackupError : public std::runtime_error {
public:
    explicit DriveBackupError(const QString &message) : std::runtime_error(message.toStdString()) {}
    // "Exception: " and the message, as shown and stored.
    QString text() const { return QStringLiteral("Exception: ") + QString::fromUtf8(what()); }
};

} // namespace orlumo
