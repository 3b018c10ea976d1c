#pragma once
// Automatic local copies of the backup archive in the documents folder, one folder per user key:
// a daily copy at most once a calendar day and a weekly copy at most once a week number, the newest
// 10 daily and 4 weekly kept. It also lists, measures, deletes and restores the copies for the
// backup screens. One copy is made at a time; a request meeting a running copy is refused at once.

#include "services/backup/auto_backup_service_interface.h"
#include "services/backup/backup_manager.h"
#include "services/team/workspace_service_interface.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace orlumo {

class AppContext;
class BackupManager;
class DatabaseService;
class SystemStatusService;

// One local copy as the screens list it.
struct BackupInfo {
    QString name; // the file's base name
    QString path;
    QString kind;       // "daily", "weekly", "monthly" or "before_restore"
    QDateTime modified; // local
    qint64 size = 0;

    QString formattedSize() const;
    // "2026-03-05 09:07".
    QString formattedDate() const;
};

// What the copies need besides folders, settings and time; each left null is the application's own.
struct AutoBackupNeighbours {
    BackupManager *backups = nullptr;
    SystemStatusService *status = nullptr;
    WorkspaceServiceInterface *workspace = nullptr;
    // The record store whose writes make today's copy out of date; without one, only a fresh start
    // or another user does.
    DatabaseService *records = nullptr;
};

class AutoBackupService final : public QObject, public AutoBackupServiceInterface {
    Q_OBJECT
public:
    static constexpr qint64 kDailyIntervalMs = 86'400'000;
    static constexpr qint64 kWeeklyIntervalMs = 604'800'000;
    static constexpr int kKeepDaily = 10;
    static constexpr int kKeepWeekly = 4;

    explicit AutoBackupService(AppContext &ctx, AutoBackupNeighbours neighbours = {}, QObject *parent = nullptr);
    ~AutoBackupService() override;

    // The installed one; without one, a service over the current context.
    static AutoBackupService &instance();
    static void setInstance(AutoBackupService *service);

    // Starts the copies of userId ("guest" without one): folders, the first copy ever, the timers.
    QCoro::Task<> initialize(std::optional<QString> userId) override;
    // Cancels both timers.
    void dispose();

    // True when a copy for the current day (week) exists afterwards, made now or already there. Today's
    // daily copy is written again when the records changed since it was made, so the day's copy holds
    // the day's work; a daily copy also makes the week's copy when the week has none yet.
    QCoro::Task<bool> createDailyBackup(QString source = QStringLiteral("system"));
    QCoro::Task<bool> createWeeklyBackup(QString source = QStringLiteral("system"));
    // A fresh daily copy that replaces today's, for the user's own "take a backup now".
    QCoro::Task<bool> takeBackupNow();
    // The daily copy asked for before a logout; never fails.
    QCoro::Task<> backupOnExit() override;

    // The records changed: today's copy no longer holds them.
    void noteRecordsChanged() { _recordsChanged = true; }

    bool isLocalAutoBackupEnabled() const;
    // "daily", "weekly", "monthly" and "before_restore" (what each restore replaced) to their copies,
    // newest first.
    std::map<QString, std::vector<BackupInfo>> getAllBackups() const;
    // Bytes of every file under the user key's folder.
    qint64 getTotalBackupSize() const;
    bool deleteBackup(const QString &path);
    // What a file holds, and what the open boxes hold now, for the question before a restore.
    QCoro::Task<std::optional<BackupSummary>> summaryOf(QString path);
    RecordCounts countsHereNow() const;
    // True when the copy was restored; sets lastRestoreError() or lastRestoreWarning().
    QCoro::Task<bool> restoreBackup(QString path);

    QString lastRestoreError() const { return _lastRestoreError; }
    QString lastRestoreWarning() const { return _lastRestoreWarning; }
    QString lastRestoreNote() const { return _lastRestoreNote; }
    QStringList keptSafetyCopies() const override;
    QCoro::Task<bool> restoreKeptSafetyCopy(QString path) override;
    QString restoreError() const override { return _lastRestoreError; }
    // Unreadable records left out of the last copy written (they stay in their boxes).
    int lastBackupLeftOut() const { return _lastBackupLeftOut; }
    std::optional<QString> currentUserKey() const { return _userKey; }
    bool isStarted() const { return _started; }
    bool isBackupInProgress() const { return _inProgress; }
    // The user key's folder.
    QString baseFolder() const;

    static QString formatSize(qint64 bytes);
    // Weeks run Monday to Sunday, week 1 holding 1 January: 1 to 54, not the ISO numbers.
    static int weekNumber(const QDateTime &local);
    static QString dailyName(const QDateTime &local);
    static QString weeklyName(const QDateTime &local);
    // The id as a folder name: every character outside [A-Za-z0-9_-] becomes "_"; "guest" without one.
    static QString userKeyOf(const std::optional<QString> &userId);
    // The scenario a failed restore's reason counts as.
    static QString classifyRestoreFailure(const QString &reason);

private:
    // KeepToday keeps today's copy unless the records changed since it was written.
    enum class Refresh { KeepToday, Replace };
    QCoro::Task<bool> makeCopy(QString kind, int keep, QString source, Refresh refresh);
    QCoro::Task<bool> writeCopy(QString kind, int keep, QString source, Refresh refresh);
    void timerFired(const QString &kind);
    void startTimers();
    void prune(const QString &folder, int keep, const QString &kind) const;
    QCoro::Task<> event(QString category, QString message, QString source, QString level = QStringLiteral("info"));
    QCoro::Task<> recordScenario(QString id, QString detail, QString status);
    QCoro::Task<bool> failRestore(QString reason, QString eventPrefix);

    BackupManager &backups() const;
    SystemStatusService &status() const;
    WorkspaceServiceInterface &workspace() const;

    AppContext &_ctx;
    AutoBackupNeighbours _n;
    std::optional<QString> _userKey;
    bool _started = false;
    bool _inProgress = false;
    bool _leftoversRemoved = false;
    int _dailyTimer = 0;
    int _weeklyTimer = 0;
    QSet<QString> _reportedExisting;
    // Whether the records may differ from today's copy. Opening the boxes tells of a change, so a start
    // counts as one once the records are open.
    bool _recordsChanged = false;
    QStringList _deferred; // timer fires that met a running copy, in order
    QString _lastRestoreError;
    QString _lastRestoreWarning;
    QString _lastRestoreNote;
    int _lastBackupLeftOut = 0;
};

} // namespace orlumo
