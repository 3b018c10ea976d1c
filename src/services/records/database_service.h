#pragma once

#include "kovra/kovra.h"
#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "services/records/database_neighbours.h"
#include "services/records/export_text.h"
#include "utils/box_opener.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFuture>
#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kovra {
class KovraImpl;
}

namespace orlumo {

class AppContext;

// A refusal of the record store, with the Arabic text the screens show.
class DatabaseError : public std::runtime_error {
public:
    explicit DatabaseError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// A write refused because the active workspace grants viewing only.
class ReadOnlyWorkspaceError : public DatabaseError {
public:
    ReadOnlyWorkspaceError();
};

// The text the screens show for a failed store call: a DatabaseError's Arabic message, otherwise the
// engine's own.
QString storeErrorText(const std::exception &error);
// The same for the exception being handled (called inside a catch block); "unknown error" for one that
// is no std::exception.
QString storeErrorText(const std::exception_ptr &error = std::current_exception());

// A caller's edit of a stored record, handed to the write that stores it.
template <typename T> using RecordChange = std::function<void(T &)>;

// The application's gateway to its companies, tasks and accounts: one box of each per data owner
// (the signed-in user, "guest", or the owner of the shared workspace the user works in).
// Opening waits through the clock and never blocks the window; reads and writes are immediate,
// as the engine's box operations are.
class DatabaseService : public QObject {
    Q_OBJECT
public:
    static const QString kNotInitialized;
    // The refusal of a user's write over a record whose stored bytes could not be read.
    static const QString kUnreadableRecord;

    DatabaseService(AppContext &ctx, kovra::KovraImpl &engine, DatabaseNeighbours neighbours = {},
                    QObject *parent = nullptr);
    ~DatabaseService() override;

    static DatabaseService &instance();
    static void setInstance(DatabaseService *service);

    // Plugs in the neighbours that exist now; unset members keep what is there.
    void setNeighbours(const DatabaseNeighbours &neighbours);
    // The neighbours in place now, for the system's direct writers that queue their own changes.
    ChangeQueue &changeQueue() const { return *_neighbours.changeQueue; }
    SyncSwitch &syncSwitch() const { return *_neighbours.syncSwitch; }
    // The folder of the box files, for the next opening; by default the application-support folder.
    void setDataFolder(const QString &folder) { _dataFolder = folder; }

    // The user key of box names: "guest" for nobody, otherwise the id with every character outside
    // ASCII letters, digits, "_" and "-" replaced by "_", so an id can never leave the data folder.
    static QString userKey(const std::optional<QString> &userId);

    // ---- opening
    // Opens the boxes of userId (nobody: "guest"). Openings run one after another in call order; each
    // caller sees its own opening's outcome.
    QCoro::Task<> initialize(std::optional<QString> userId = std::nullopt);
    // Reopens only when the user differs or the boxes are not open; an opening for the same user still
    // under way (one started ahead) is waited for instead of started again.
    QCoro::Task<> switchUser(std::optional<QString> userId);
    // A remembered user's boxes are opened while the window is being made: the loading screen's
    // sign-in then finds them opening, or open. A failure is left for that sign-in to meet again.
    void openAhead(const QString &userId);
    // Waits for the pending opening and ignores its failure.
    QCoro::Task<> waitUntilInitialized();
    bool isInitialized() const;
    std::optional<QString> currentUserId() const { return _userId; }
    // Deletes the record boxes of another owner's workspace from this device (a membership that ended:
    // they hold that office's records, portal passwords included). Never the boxes open or opening now.
    // False when nothing was deleted.
    bool forgetBoxesOf(const QString &ownerId);
    QString companiesBoxName() const;
    QString transactionsBoxName() const;
    QString accountsBoxName() const;

    // ---- reads: live records in key order (the order they were added); empty before opening
    std::vector<std::shared_ptr<Company>> getAllCompanies(bool includeArchived = false) const;
    std::vector<std::shared_ptr<TransactionModel>> getAllTransactions() const;
    std::vector<std::shared_ptr<AccountModel>> getAllAccounts() const;
    // Nothing for a blank id; the id must match exactly (archived companies included).
    std::shared_ptr<Company> findCompanyByRecordId(const QString &recordId) const;
    // A non-archived company whose trimmed, lower-cased name equals the trimmed, lower-cased name.
    std::shared_ptr<Company> findDuplicateCompany(const QString &name) const;
    std::shared_ptr<AccountModel> findDuplicateAccount(const QString &name) const;

    // ---- a user's changes: write right, stamp, box write, then (sync on) the change queue.
    // A refused or failed write leaves the caller's record exactly as it was, sync fields included.
    // An update's change, when given, is made on a copy and reaches the record only with the stored write.
    // A stand-in for unreadable bytes is never written (kUnreadableRecord); its delete queues nothing.
    void addCompany(const std::shared_ptr<Company> &company);
    void updateCompany(const std::shared_ptr<Company> &company, const RecordChange<Company> &change = {});
    void archiveCompany(const std::shared_ptr<Company> &company);
    void deleteCompany(const std::shared_ptr<Company> &company);
    void addAccount(const std::shared_ptr<AccountModel> &account);
    void updateAccount(const std::shared_ptr<AccountModel> &account, const RecordChange<AccountModel> &change = {});
    void deleteAccount(const std::shared_ptr<AccountModel> &account);
    void addTransaction(const std::shared_ptr<TransactionModel> &task);
    void updateTransaction(const std::shared_ptr<TransactionModel> &task,
                           const RecordChange<TransactionModel> &change = {});
    void deleteTransaction(const std::shared_ptr<TransactionModel> &task);

    // ---- the system's writes: no write right, no queueing
    // Applies a record built from server data (not in a box): matched by record id, deleted when the
    // server deleted it, otherwise taken over field by field or added.
    void upsertCompanyFromSync(const std::shared_ptr<Company> &company);
    void upsertAccountFromSync(const std::shared_ptr<AccountModel> &account);
    void upsertTransactionFromSync(const std::shared_ptr<TransactionModel> &task);
    // The same for many records in one write (a pull's slice); of two with one record id the later
    // decides.
    void upsertCompaniesFromSync(const std::vector<std::shared_ptr<Company>> &companies);
    void upsertAccountsFromSync(const std::vector<std::shared_ptr<AccountModel>> &accounts);
    void upsertTransactionsFromSync(const std::vector<std::shared_ptr<TransactionModel>> &tasks);
    // Stamps and rewrites every stored record; queues a create for each that had no record id.
    QCoro::Task<> ensureSyncMetadataForAllData();
    // Queues every stored record the server has not acknowledged, then drains (signed-in users only).
    QCoro::Task<> enqueueLegacyFullSyncOnce();
    // After a restore: forgets every acknowledgement and queues every stored record as restored (it
    // goes over the server's copy), then drains. False when sync is off and nothing was queued.
    QCoro::Task<bool> enqueueFullSyncSnapshot();

    // ---- the backup data map: "companies", "transactions", "accounts"
    // Stand-ins for unreadable bytes are left out; unreadableLeftOut, when given, gets how many.
    kovra::Value::Map exportToJson(int *unreadableLeftOut = nullptr) const;
    // The same map as JSON text (its pieces joined give Value(exportToJson()).toJsonText()), taken in
    // slices that give the window its turn: the records of the moment it starts, each as it stands when
    // its slice comes. The companies are copies whose map forms are made as the text is read. Fails when
    // another owner's boxes open meanwhile.
    QCoro::Task<ExportText> exportInSlices(int *unreadableLeftOut = nullptr);
    // Checks a backup data map without touching anything; throws what importFromJson would refuse.
    static void validateImportData(const kovra::Value::Map &data);
    // Replaces each box whose list is present; refuses bad data before any box is touched. The frames of
    // a replaced box's unreadable records are first copied as they are to "<box file>.unreadable-<ms>".
    void importFromJson(const kovra::Value::Map &data);
    // Empties the three boxes; their unreadable records' frames are first kept aside as importFromJson
    // keeps them, and a copy that cannot be made throws before any box is touched.
    void clearAllData();
    // Box files of at least bytes are read off the window's thread.
    void setReadAsideFrom(qint64 bytes) { _opener.setReadAsideFrom(bytes); }
    // The walks over every record look at the time every breakEvery records and pause after sliceMs.
    void setPassSlices(int breakEvery, qint64 sliceMs)
    {
        _passBreakEvery = breakEvery;
        _passSliceMs = sliceMs;
    }
    // The start-up pass works out the fingerprints of a box on the work pool, ahead of its walk, when
    // at least this many records need one; fewer are hashed as they come.
    void setFingerprintsAheadFrom(int records) { _fingerprintsAheadFrom = records; }

signals:
    // After every write of records and every opening or closing of the boxes: what was read before
    // may be out of date.
    void recordsChanged();

private:
    struct Opening;
    struct RecordsChangedOnExit;
    template <typename T> QCoro::Task<kovra::Box<T>> openBoxSafely(QString name);
    QCoro::Task<> openFor(std::optional<QString> userId);
    QCoro::Task<> openUserBoxesSafely();
    QCoro::Task<> handleInitializationError();
    void registerAdapters();
    void closeBoxesIfOpen();
    QCoro::Task<> wait(qint64 ms);

    void ensureCanWrite() const;
    void ensureBoxesInitialized() const;
    // True when a field was missing and is now set (or touch was asked for).
    bool ensureSyncFields(SyncRecord &record, bool touch) const;
    void stampUserChange(SyncRecord &record) const;
    // Stamps a copy of record with change made, then has store write it; record keeps its contents
    // unless store returns.
    template <typename T>
    void writeStampedCopy(T &record, const RecordChange<T> &change, const std::function<void()> &store) const;
    void queueChange(const QString &action, kovra::Value::Map data, const QString &recordId, const QString &type);
    void queueAttachments(const std::shared_ptr<Company> &company);
    void startFlush();
    // A user's change of an account or a task, in the order the public writes promise.
    template <typename T>
    void addRecord(const kovra::Box<T> &box, const std::shared_ptr<T> &record, const QString &type);
    template <typename T>
    void updateRecord(const std::shared_ptr<T> &record, const RecordChange<T> &change, const QString &type);
    template <typename T> void deleteRecord(const std::shared_ptr<T> &record, const QString &type);

    template <typename T> void upsert(const kovra::Box<T> &box, const std::shared_ptr<T> &incoming);
    template <typename T> void upsertAll(const kovra::Box<T> &box, const std::vector<std::shared_ptr<T>> &incoming);
    template <typename T> void keepUnreadableFrames(const kovra::Box<T> &box) const;
    // The system passes: each stamps and rewrites every stored record, then queues what it is after.
    enum class SystemPass { SyncMetadata, Unacknowledged, Snapshot };
    // A pass over a large store returns to the event loop once it has held it this long.
    static constexpr qint64 kPassSliceMs = 8;
    // The time is looked at after every record: one record may take a millisecond to queue, and a
    // company of thousands of workers far more.
    static constexpr int kPassBreakEvery = 1;
    static constexpr int kFingerprintsAheadFrom = 256;
    int _passBreakEvery = kPassBreakEvery;
    qint64 _passSliceMs = kPassSliceMs;
    int _fingerprintsAheadFrom = kFingerprintsAheadFrom;
    template <typename T>
    // current: the member box, read again after every pause to see whether another owner's opened.
    // Copies of the box's readable records.
    QCoro::Task<std::vector<T>> copiesInSlices(const kovra::Box<T> *current, int *leftOut, QElapsedTimer *slice);
    // acknowledgementsOpen: whether an earlier box of the same pass has opened the sync-state store.
    template <typename T>
    QCoro::Task<int> restampAndQueue(kovra::Box<T> box, QString type, SystemPass pass, bool syncOn,
                                     std::shared_ptr<bool> acknowledgementsOpen);
    QCoro::Task<int> restampAllAndQueue(SystemPass pass, bool syncOn);

    AppContext &_ctx;
    kovra::KovraImpl &_engine;
    DatabaseNeighbours _neighbours;
    std::unique_ptr<WriteRight> _defaultWriteRight;
    std::unique_ptr<SyncSwitch> _defaultSyncSwitch;
    std::unique_ptr<ChangeQueue> _defaultChangeQueue;
    std::unique_ptr<SyncAcknowledgements> _defaultAcknowledgements;
    std::unique_ptr<AttachmentUploads> _defaultAttachmentUploads;

    BoxOpener _opener;
    QString _dataFolder;
    std::shared_ptr<Opening> _lastOpening;  // the end of the chain of openings
    std::optional<QString> _lastOpeningFor; // whose boxes it opens
    std::optional<QString> _userId;
    kovra::Box<Company> _companies;
    kovra::Box<TransactionModel> _transactions;
    kovra::Box<AccountModel> _accounts;
};

} // namespace orlumo
