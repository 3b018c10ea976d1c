#pragma once
// The backup archive of the whole local database with the attachment files of this machine: written
// into the temporary folder, checked, summarised and restored behind a safety copy of what was there.
// Every backup path of the application (local copies, Drive copies, the pre-update copy, files the
// user picks) goes through here. Reading, compressing and writing files run on the thread pool; the
// record store is touched on the caller's thread only.

#include "formats/backup_archive.h"
#include "kovra/value.h"
#include "services/records/export_text.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orlumo {

class AppContext;
class DatabaseService;
class EncryptionService;

// How many records of each list the open boxes hold, as a restore question shows them.
struct RecordCounts {
    qint64 companies = 0;
    qint64 accounts = 0;
    qint64 transactions = 0;
};

// What a backup needs of the record store.
class BackupRecordStore {
public:
    virtual ~BackupRecordStore() = default;
    virtual RecordCounts counts() const { return {}; }
    virtual kovra::Value::Map exportToJson() = 0;
    // The same as JSON text, read a piece at a time, taken in slices that give the window its turn;
    // unreadableLeftOut gets how many records could not be read and are not in it.
    virtual QCoro::Task<ExportText> exportInSlices(int *unreadableLeftOut)
    {
        *unreadableLeftOut = 0;
        co_return ExportText(kovra::Value(exportToJson()).toJsonText());
    }
    // Throws what importFromJson would refuse, touching nothing; called on the thread pool.
    virtual void validateImportData(const kovra::Value::Map &data) = 0;
    virtual void importFromJson(const kovra::Value::Map &data) = 0;
    virtual void clearAllData() = 0;
    // Queues every record for the server as restored; false when sync is off.
    virtual QCoro::Task<bool> enqueueFullSyncSnapshot() = 0;
    // Whose boxes are open, as a folder name ("guest" without a user).
    virtual QString ownerKey() const { return QStringLiteral("guest"); }
};

class DatabaseBackupStore final : public BackupRecordStore {
public:
    explicit DatabaseBackupStore(DatabaseService &db) : _db(db) {}
    RecordCounts counts() const override;
    kovra::Value::Map exportToJson() override;
    QCoro::Task<ExportText> exportInSlices(int *unreadableLeftOut) override;
    void validateImportData(const kovra::Value::Map &data) override;
    void importFromJson(const kovra::Value::Map &data) override;
    void clearAllData() override;
    QCoro::Task<bool> enqueueFullSyncSnapshot() override;
    QString ownerKey() const override;

private:
    DatabaseService &_db;
};

// The signed-in user's change queue, emptied before the restored records are queued.
class BackupChangeQueue {
public:
    virtual ~BackupChangeQueue() = default;
    virtual QCoro::Task<> clearQueue() = 0;
    // The next sync pulls everything the server holds, so what the backup lacks comes back.
    virtual void pullEverythingAgain() {}
    // Whether this machine syncs with a server now (signed in, sync on): a restore then catches up first.
    virtual bool syncsWithServer() const { return false; }
    // Brings what the server holds now into the boxes; false when it could not.
    virtual QCoro::Task<bool> catchUp() { co_return false; }
};

// A written archive: the caller owns the file.
struct WrittenBackup {
    QString path;
    // Records whose bytes could not be read: left out of the archive, still in their boxes.
    int unreadableLeftOut = 0;
};

// The outcome of checking a backup file; attachmentsInArchive only when ok.
struct BackupValidation {
    bool ok = false;
    QString message;
    int attachmentsInArchive = 0;
};

// What a backup file holds, as the lists of local copies show it.
struct BackupSummary {
    kovra::Value version;
    kovra::Value backupType;
    kovra::Value backupTimestamp;
    kovra::Value userId;
    bool encrypted = false;
    qint64 companiesCount = 0;
    qint64 accountsCount = 0;
    qint64 transactionsCount = 0;
    qint64 attachmentsCount = 0;
    qint64 fileSize = 0;
    // "version", "backup_type", "backup_timestamp", "user_id", "encrypted", "companies_count",
    // "accounts_count", "transactions_count", "attachments_count", "file_size".
    kovra::Value::Map toMap() const;
};

// A backup archive in the temporary folder holds every record and portal password. Those this process
// reserves are removed when the application quits before their owner is done with them, and a start
// removes what a killed run left.
namespace BackupTemporaries {
// Quitting: archives being written are discarded as their writer ends, the others removed now.
void removeAtQuit();
// Removes the leftovers of unfinished backups: the archives and partial archives an earlier run left in
// temporaryFolder, and the partial local copies in the copy folders under documentsFolder. Only names
// this application's backups give, never a file this process still uses. Returns how many went.
int removeLeftovers(const QString &temporaryFolder, const QString &documentsFolder);
// Tests go on after a quit they played.
void resumeAfterQuitForTests();
} // namespace BackupTemporaries

class BackupError : public std::runtime_error {
public:
    explicit BackupError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

class BackupManager : public QObject {
    Q_OBJECT
public:
    static const QString kVersion;
    // The note of a restore whose records went to the server.
    static const QString kServerRecordsComeBackText;

    // queue and encryption may be null: nothing to clear, nothing deciphered.
    BackupManager(AppContext &ctx, BackupRecordStore &store, BackupChangeQueue *queue = nullptr,
                  std::shared_ptr<EncryptionService> encryption = nullptr, QObject *parent = nullptr);
    ~BackupManager() override;

    // The installed one; without one, a manager over the current context and record store.
    static BackupManager &instance();
    static void setInstance(BackupManager *manager);

    void setLimits(const ArchiveLimits &limits) { _limits = limits; }

    // Writes an archive into the temporary folder (owner-only) and gives its path; the caller owns the
    // file. label is the "user_id" of data.json ("guest" when none). Throws BackupError.
    QCoro::Task<QString> createBackup(std::optional<QString> label = std::nullopt);
    // The same, telling how many unreadable records were left out.
    QCoro::Task<WrittenBackup> createBackupReporting(std::optional<QString> label = std::nullopt);
    // The text a person is shown for records left out of a backup; empty for none.
    static QString leftOutText(int unreadableLeftOut);
    QCoro::Task<BackupValidation> validateBackupFile(QString path);
    QCoro::Task<std::optional<BackupSummary>> getBackupInfo(QString path);
    // True when the archive's data was restored; never throws.
    QCoro::Task<bool> restoreBackup(QString path);

    QString lastRestoreError() const { return _lastRestoreError; }
    QString lastRestoreWarning() const { return _lastRestoreWarning; }
    // What a person should know about a restore that succeeded (the records that come back), or empty.
    QString lastRestoreNote() const { return _lastRestoreNote; }
    // Values saved on another device after the copy was made that the last restore kept in place of the
    // copy's (the copy's values are in the clash list).
    int lastRestoreKeptElsewhere() const { return _lastRestoreKeptElsewhere; }
    // The restore could not reach the server first: what other devices saved since their last sync
    // here may have been replaced.
    bool lastRestoreWithoutServer() const { return _lastRestoreWithoutServer; }

    // Safety copies kept because a restore and its rollback both failed: the only whole copy of what
    // the open boxes held before. Newest first; only those of the open boxes' owner.
    QStringList keptSafetyCopies() const;
    // Restores a kept copy and, when that succeeds, deletes it.
    QCoro::Task<bool> restoreKeptSafetyCopy(QString path);
    // Whose boxes a backup made now holds and a restore now replaces, as a folder name.
    QString openOwnerKey() const { return _store.ownerKey(); }
    // What a restore would replace now.
    RecordCounts openCounts() const { return _store.counts(); }
    // Where the safety copies of the open boxes' owner are kept while a restore runs.
    QString safetyFolder() const;
    // Where a restore that succeeded keeps what it replaced, among the owner's local copies, so the
    // person can undo it; the newest kKeepBeforeRestore are kept.
    QString beforeRestoreFolder() const;
    static constexpr int kKeepBeforeRestore = 5;
    // The copy of what the last successful restore replaced, or empty.
    QString lastBeforeRestoreCopy() const { return _lastBeforeRestoreCopy; }

signals:
    // Long work on the pool: done out of total (per mille) of the step named.
    void progress(const QString &step, qint64 done, qint64 total);

private:
    struct Decoded;
    QCoro::Task<std::shared_ptr<Decoded>> decodeFile(QString path, bool tryDecipher);
    QCoro::Task<int> writeAttachments(std::shared_ptr<ZipReader> archive);
    // True when the restored records were queued for the server.
    QCoro::Task<bool> restoreData(const kovra::Value::Map &data, std::shared_ptr<ZipReader> archive, int *written);
    // Moves a fresh safety copy out of the temporary folder, so a crash or a failed rollback leaves it
    // where the next start finds it; the path it now has.
    QString keepSafetyCopy(const QString &temporary) const;
    // Moves the safety copy of a restore that succeeded among the local copies; the path it now has,
    // or empty when it could not be kept (it is then deleted).
    QString keepBeforeRestoreCopy(const QString &safetyCopy) const;
    ArchiveProgress progressOf(const QString &step);

    AppContext &_ctx;
    BackupRecordStore &_store;
    BackupChangeQueue *_queue;
    std::shared_ptr<EncryptionService> _encryption;
    ArchiveLimits _limits;
    QString _lastRestoreError;
    QString _lastRestoreWarning;
    QString _lastRestoreNote;
    QString _lastBeforeRestoreCopy;
    int _lastRestoreKeptElsewhere = 0;
    bool _lastRestoreWithoutServer = false;
};

} // namespace orlumo
