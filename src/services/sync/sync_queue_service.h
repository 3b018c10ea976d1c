#pragma once

#include "kovra/kovra.h"
#include "services/records/database_neighbours.h"
#include "services/sync/sync_queue_item.h"
#include "services/sync/sync_queue_service_interface.h"
#include "services/sync/sync_remote.h"
#include "utils/box_opener.h"
#include "utils/installed.h"
#include "utils/owned_waits.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QSet>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orlumo {

class AppContext;
class Latch;
class SyncStateService;
class SystemStatusServiceInterface;

// Everything outside the queue; unset members get the application's own.
struct SyncQueueNeighbours {
    std::function<std::optional<QString>()> userId; // the signed-in user's id
    SyncSwitch *syncSwitch = nullptr;
    SyncStateService *syncState = nullptr;
    SyncRemote *remote = nullptr; // none: nothing is pushed yet, the queue keeps everything
    SyncStoredRecords *storedRecords = nullptr;
    SyncWorkspace *workspace = nullptr;
    Connectivity *connectivity = nullptr;
    SystemStatusServiceInterface *status = nullptr; // none: the installed status log
};

// The persisted change queue of the signed-in user ("guest" before sign-in): every local change of a
// company, task or account the server has not acknowledged, merged per record, pushed in small spaced
// batches, backed off when it fails and set aside as a dead letter after 15 failed pushes.
// Boxes "sync_queue_<key>" and "sync_dead_letter_<key>" in "sync_queue_cache_v2"; each value is the
// item's JSON text under its id. Beside them "sync_queue_walked_<key>" keeps the start-up pass's marks.
// A failed push never writes the change again (a whole record each, rewritten at every try they filled
// a small disk by themselves): its tries are counted in memory, and those the server refused the record
// itself are also kept, small, in "sync_queue_tries_<key>", so that such a change still becomes a dead
// letter after 15 tries across restarts. Tries of a server that is away or fails whole pushes are not
// the change's doing and are not kept: an idle application with an unreachable server writes nothing.
class SyncQueueService : public QObject,
                         public ChangeQueue,
                         public SyncQueueServiceInterface,
                         public InstalledInstance<SyncQueueService> {
    Q_OBJECT
    Q_PROPERTY(int pendingItemsCount READ pendingItemsCount NOTIFY pendingItemsCountChanged)
    Q_PROPERTY(int deadLetterCount READ deadLetterCount NOTIFY deadLetterCountChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(QDateTime lastSyncTime READ lastSyncTimeOrNull NOTIFY lastSyncTimeChanged)
    Q_PROPERTY(QString lastSyncError READ lastSyncErrorOrEmpty NOTIFY lastSyncErrorChanged)
public:
    static constexpr int kDeadLetterTries = 15;
    static constexpr int kBatchSize = 12;
    static constexpr int kBatchesPerDrain = 4;
    static constexpr qint64 kBatchPauseMs = 1500;
    static constexpr qint64 kFollowUpMs = 4000;
    static constexpr qint64 kRetryTimerMs = 60000;
    static constexpr qint64 kServerBusyMs = 120000;
    static constexpr qint64 kWarmSliceMs = 8;
    // A queue of this many entries and more is read on the work pool when its box opens.
    static constexpr int kWarmAsideFrom = 512;

    // Texts of the drain, Arabic only; %1 is the number of items.
    static const QString kDeadLettersText;
    static const QString kFailuresText;
    static const QString kServerBusyText;
    static const QString kUnsettledText;
    static const QString kDeadLetterMarker;

    SyncQueueService(AppContext &ctx, kovra::KovraImpl &engine, SyncQueueNeighbours neighbours = {},
                     QObject *parent = nullptr);
    ~SyncQueueService() override;

    // Plugs in what exists later (the push client); unset members keep what is there.
    void setRemote(SyncRemote *remote) { _n.remote = remote; }
    // Queue files from this size on are read on the pool (tests lower it to reach that path).
    void setReadAsideFrom(qint64 bytes) { _opener.setReadAsideFrom(bytes); }
    void setWarmAsideFrom(int entries) { _warmAsideFrom = entries; }

    // "guest" for nobody or a blank id, otherwise the trimmed id with every character outside ASCII
    // letters, digits, "_" and "-" replaced by "_".
    static QString userKey(const std::optional<QString> &userId);

    // ---- the queue
    QCoro::Task<> initialize() override;
    std::shared_ptr<void> holdBackgroundWork() override;
    // Opens the signed-in user's queue, if it is not open, and nothing else initialize starts: what reads
    // the queue as it stands (readAllItems) first waits for this.
    QCoro::Task<> open() { co_await ensureBoxesForCurrentUser(); }
    QCoro::Task<> addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                             bool triggerProcessing = true) override;
    QCoro::Task<> addRestoredToQueue(kovra::Value::Map data, QString recordId, QString type) override;
    QCoro::Task<> addStoredUpdateToQueue(QString type, QString recordId, QString fingerprint,
                                         std::function<kovra::Value::Map()> data) override;
    QCoro::Task<QString> walkedMark(QString boxName) override;
    void setWalkedMark(const QString &boxName, const QString &mark) override;
    void settleAfterPass(bool queued) override;
    void holdCompaction() override;
    void releaseCompaction() override;
    QCoro::Task<> flushQueue() override;
    QCoro::Task<> clearQueue();
    // The next pull of each entity brings everything the server holds, not only what changed since the
    // last one (after a restore, what the backup lacks comes back).
    void pullEverythingAgain();
    QCoro::Task<> resetPendingBackoff() override;
    QCoro::Task<> retryDeadLetter();
    QCoro::Task<> retrySync();
    bool hasPendingFor(const QString &recordId);
    // Whether a change of that record of the entity waits in the open workspace's queue.
    bool hasPendingFor(const QString &type, const QString &recordId);
    // The version the queued changes of a record rest on, as keepBase or the last rebase left it;
    // nothing when this run of the application does not know it.
    void keepBase(QString type, QString recordId, kovra::Value::Map base, const kovra::Value::Map &after) override;
    std::optional<kovra::Value::Map> baseOf(const QString &type, const QString &recordId) const;
    // A pull put the record's queued changes together with a newer server version: they now carry data
    // and rest on base (that server version).
    void rebasePending(const QString &type, const QString &recordId, const kovra::Value::Map &data,
                       kovra::Value::Map base);
    // A pull stored the server's version of a record with nothing queued: no base is needed for it.
    void forgetBase(const QString &type, const QString &recordId);
    // This device removed the record and the removal waits to go: the version it was removed at (0 when
    // the record was never on the server). Nothing when no removal is queued.
    std::optional<qint64> queuedRemovalVersion(const QString &type, const QString &recordId);
    // The record is gone on the server: its queued changes leave the queue (a pull kept them for the
    // person as clashes).
    void dropPending(const QString &type, const QString &recordId);
    // Record ids of the entity with a restored change waiting in the open workspace: a pull leaves
    // those records as the restore made them.
    QSet<QString> restoredPendingIds(const QString &type);
    // One drain; with showProgressIndicator, isSyncing is set while it runs.
    QCoro::Task<> processQueue(bool showProgressIndicator = false);

    // The readable queued items, oldest first (equal times in key order).
    std::vector<SyncQueueItem> readAllItems();
    std::vector<SyncQueueItem> readDeadLetters();

    // ---- observable values
    int pendingItemsCount() const override { return _pendingItemsCount; }
    int deadLetterCount() const { return _deadLetterCount; }
    bool isSyncing() const { return _isSyncing; }
    std::optional<QDateTime> lastSyncTime() const { return _lastSyncTime; }
    std::optional<QString> lastSyncError() const { return _lastSyncError; }
    QDateTime lastSyncTimeOrNull() const { return _lastSyncTime.value_or(QDateTime()); }
    QString lastSyncErrorOrEmpty() const { return _lastSyncError.value_or(QString()); }
    // Until when pushing pauses after a busy server, if it does.
    std::optional<QDateTime> pauseEnd() const { return _pauseEnd; }
    // Why the server refuses this account, while it does; empty otherwise.
    QString accountStopped() const { return _accountStopped; }
    bool hasFollowUp() const { return _followUpTimer >= 0; }

signals:
    void pendingItemsCountChanged(int count);
    void deadLetterCountChanged(int count);
    void isSyncingChanged(bool syncing);
    void lastSyncTimeChanged();
    void lastSyncErrorChanged();

private:
    struct BatchResult {
        int failCount = 0;
        bool rateLimited = false;
        bool accountStopped = false;
        int successCount = 0;
        // The server did not answer, or the sync was cancelled: this drain pushes nothing more.
        bool stopped = false;
        int unsettled = 0; // conflicts the recovery's pull did not settle
    };
    // A box entry without its data (which stays in the box as text until a push needs it) and without
    // its id (the box key it is kept under); nothing when the entry cannot be read. Kept in step with
    // the box so a drain or an add does not read the whole queue again. An office that never synced
    // keeps one for every record, so it holds only the texts a head needs, the common words shared.
    // An entry stored without a change id keeps it empty here.
    struct Entry {
        QString changeId;
        QString type;
        QString action;
        QString recordId;
        QString workspaceOwnerId;
        QString fingerprint;
        QDateTime createdAt;
        std::optional<QDateTime> lastRetryAt;
        std::optional<QString> lastError;
        int retryCount = 0;
        bool restored = false;
        bool complete = true;       // changeId and createdAt were stored
        bool backoffInText = false; // the entry's text carries tries (written so by an older version)
        bool triesKept = false;     // the tries above are kept in the tries box under its id

        bool hasBackoff() const { return retryCount > 0 || lastRetryAt || lastError; }

        // The head as an item of the queue (its texts shared, its data empty).
        SyncQueueItem head(const QString &id) const;
    };
    using Decoded = std::optional<Entry>;
    // Which record's changes: the texts are the entry's own, shared.
    struct RecordKey {
        QString type;
        QString recordId;
        QString workspaceOwnerId;
        friend bool operator==(const RecordKey &, const RecordKey &) = default;
    };
    struct RecordKeyHash {
        std::size_t operator()(const RecordKey &k) const
        {
            return qHashMulti(0, k.type, k.recordId, k.workspaceOwnerId);
        }
    };

    // ---- boxes
    QCoro::Task<> ensureBoxesForCurrentUser();
    // The boxes of that user key, opened one opening at a time: callers that arrive meanwhile wait for it.
    // What it gives back is held by a caller that opened the boxes while it does what it opened them for
    // (without waiting for anything): the next opening waits for it to be dropped.
    using OpeningTurn = std::shared_ptr<void>;
    QCoro::Task<OpeningTurn> ensureBoxesFor(QString key);
    QCoro::Task<> openBoxesFor(QString key);
    // Only the marks' box of that key: the start-up pass reads its marks without the queue.
    QCoro::Task<OpeningTurn> ensureWalkedFor(QString key);
    QCoro::Task<> waitForOpening();
    OpeningTurn endOpening(std::shared_ptr<Latch> opening);
    // Waits while a hold of holdBackgroundWork lives.
    QCoro::Task<> afterHolds();
    QCoro::Task<> settle(QString key, bool queued);
    // After a change was stored for key: when another user is signed in now, their boxes open again.
    void backToCurrentUser(const QString &key);
    QCoro::Task<kovra::Box<QString>> openBoxSafely(QString name);
    // The marks' box stays open when it is keepWalkedOf's.
    void closeBoxes(const std::optional<QString> &keepWalkedOf = std::nullopt);
    bool boxesOpen() const;
    QString currentUserKey() const;
    bool isLoggedIn() const;
    // Brings the decoded entries in step with the box (entries written by others are decoded once).
    void syncCache();
    // Reads the entries of a freshly opened box in slices that give the window its turn; callers that
    // arrive meanwhile wait for it.
    QCoro::Task<> warmCache();
    void decodeInto(const kovra::Key &key);
    // What decodeInto notes for an entry whose text is text (nothing: missing or no text).
    void noteDecoded(const QString &id, const std::optional<QString> &text);
    // The heads of a large queue's entries, read on the work pool; ends early when the box goes meanwhile.
    QCoro::Task<> warmAside(std::vector<kovra::Key> keys, int generation);
    void remember(const QString &id, Decoded entry);
    // The readable entries without their data, oldest first (equal times in key order).
    std::vector<SyncQueueItem> sortedItems();
    // The same as ids and entries in the cache, valid until the queue changes.
    std::vector<std::pair<const QString *, const Entry *>> sortedEntries();
    // Copy of an entry for handing on; an entry stored without a change id gets a fresh one.
    static SyncQueueItem handOut(const SyncQueueItem &entry);
    // The whole entry, data included, as handOut gives it; nothing (and the entry counted unreadable)
    // when its text cannot be read after all.
    std::optional<SyncQueueItem> wholeItem(const SyncQueueItem &head);
    static Entry entryOf(const SyncQueueItem &item, bool complete = true);
    static RecordKey recordKeyOf(const SyncQueueItem &item);
    static RecordKey recordKeyOf(const Entry &entry);
    // Writes item's text without its tries (they stay with its cached entry, and in the tries box when
    // they were kept there).
    void putItem(const SyncQueueItem &item, const std::string &json);
    void putItem(const SyncQueueItem &item) { putItem(item, item.toJsonText()); }
    void removeItem(const QString &id);
    // The tries box: the tries of entries the server refused, by entry id.
    bool keepTries(const QString &id, Entry &entry);
    void dropKeptTries(const QString &id);
    // An entry read from its text takes the tries kept for it, if any.
    void applyKeptTries(const QString &id, Entry &entry) const;
    // Kept tries of entries no longer queued (a crash between the two writes) go.
    void dropStrayTries();
    // A change left the queue without the server having it: what the passes walked must be walked again.
    void forgetWalkedMarks();
    void updateCounts();

    // ---- merging
    void coalesceAndEnqueue(SyncQueueItem item);
    QCoro::Task<> enqueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                          bool triggerProcessing, bool restored);
    SyncQueueItem newItem(const QString &action, const QString &recordId, const QString &type, bool restored) const;
    // Normalises data into item and merges it into the queue; false (and a log line) when data cannot
    // be stored, which leaves the queue as it was.
    bool store(SyncQueueItem item, const kovra::Value::Map &data);
    // The one queued change of item's record that item, an update, could repeat; none when there is
    // none or more than one.
    std::optional<SyncQueueItem> repeatCandidate(const SyncQueueItem &item) const;
    bool repeatsPendingChange(const SyncQueueItem &item) const;
    void keepFingerprint(const SyncQueueItem &pending, const QString &fingerprint, kovra::Value::Map data);

    // ---- draining
    QCoro::Task<> drain();
    void deduplicateUpdateItems();
    QCoro::Task<BatchResult> processBatch(QString type, std::vector<SyncQueueItem> items);
    QHash<QString, std::shared_ptr<SyncRecord>> storedRecordsOf(const QString &type,
                                                                const QSet<QString> &recordIds) const;
    // pushed: the version the change went with.
    void keepServerVersion(const QString &type, const QString &recordId, qint64 version, qint64 pushed);
    QCoro::Task<bool> recoverFromConflict(SyncQueueItem item);
    // The server keeps refusing a record its pull does not settle: said once in the status log.
    void tellUnsettled(const SyncQueueItem &item);
    // Whether the entry is still in the queue (a pull may take a record's changes out).
    bool stillQueued(const QString &id);
    // The entry as the queue holds it now, data included: while its push was on its way a pull may have
    // put it together with the server's version, or a newer save replaced it. Nothing once it is gone.
    std::optional<SyncQueueItem> queuedNow(const QString &id);
    // A try charged to a change the server did not take, on the entry the queue holds now rather than the
    // copy read before the push; a change that has left the queue meanwhile stays gone. keep: the server
    // refused this record itself, so the try is kept on the disk too.
    void chargeTry(const SyncQueueItem &item, bool keep);
    std::shared_ptr<SyncRecord> recordFromItem(const SyncQueueItem &item) const;
    void moveToDeadLetter(SyncQueueItem item);
    void scheduleGradualDrain();
    void cancelFollowUp();
    void startRetryTimer();
    void startConnectivityMonitoring();
    bool checkConnectivity();
    Connectivity &connectivity();
    bool pauseHolds() const;
    void startDrain(const QString &why);
    QCoro::Task<> wait(qint64 ms);

    void setIsSyncing(bool v);
    void setLastSyncTime(std::optional<QDateTime> t);
    void setLastSyncError(std::optional<QString> e);
    QDateTime now() const;

    AppContext &_ctx;
    kovra::KovraImpl &_engine;
    SyncQueueNeighbours _n;
    // The drains' pauses: ended when the queue goes, so a drain waiting in one ends with it.
    OwnedWaits _waits;
    // A queue of thousands of waiting changes is a file of tens of megabytes: read on the pool.
    BoxOpener _opener;
    std::unique_ptr<SyncSwitch> _ownSyncSwitch;
    std::unique_ptr<SyncStoredRecords> _ownStoredRecords;
    std::unique_ptr<SyncWorkspace> _ownWorkspace;
    std::unique_ptr<Connectivity> _ownConnectivity;

    QString _folder;
    std::optional<QString> _openKey;
    int _boxGeneration = 0;          // moves on whenever the boxes are closed
    std::shared_ptr<Latch> _warming; // set while warmCache runs
    int _warmAsideFrom = kWarmAsideFrom;
    kovra::Box<QString> _queue;
    kovra::Box<QString> _dead;
    // The versions queued changes rest on, under "<type>|<record id>|<workspace owner>": kept on disk, so
    // a change made before a restart meets a newer server version as well as one made in this run.
    kovra::Box<QString> _basesBox;
    kovra::Box<QString> _triesBox; // tries the server's refusals charged, by queue entry id
    kovra::Box<QString> _walked;   // the start-up pass's marks, under "<box name>|<shared workspace owner>"
    std::optional<QString> _walkedKey;
    std::shared_ptr<Latch> _opening;                      // set while boxes open
    std::vector<std::shared_ptr<Latch>> _backgroundHolds; // each set when its hold goes
    int _compactionHolds = 0;
    kovra::Box<QString> _heldQueue; // the queue box holding back its compaction for them
    // queue box key (the box's own text, shared) -> its entry as last read or written
    std::map<QString, Decoded> _decoded;
    // The latest time a queued change carries: a new change is queued after it whatever the device clock
    // says, since the queue's order (which of two changes of one record is the later) follows that time.
    mutable std::optional<QDateTime> _newestQueuedAt;
    // A record -> ids of its readable entries; hashed, since the sign-in pass looks up every record
    std::unordered_multimap<RecordKey, QString, RecordKeyHash> _byRecord;
    // "<user key>|<type>|<record id>|<workspace owner>" -> the version the record's queued changes rest
    // on, as the bases' box of that user holds it.
    QHash<QString, kovra::Value::Map> _bases;
    QString baseKey(const QString &type, const QString &recordId) const;
    void storeBase(const QString &key, kovra::Value::Map base);
    void dropBase(const QString &key);
    // The open bases' box's key for a base key of the open user; nothing for another user's.
    std::optional<QString> baseBoxKey(const QString &key) const;
    void loadBases();

    int _pendingItemsCount = 0;
    int _deadLetterCount = 0;
    bool _isSyncing = false;
    std::optional<QDateTime> _lastSyncTime;
    std::optional<QString> _lastSyncError;

    bool _running = false;
    std::optional<QDateTime> _pauseEnd;
    // The server refused this account (an administrator stopped it), in its words: no drain runs until
    // the user signs in again or asks for a sync by hand.
    QString _accountStopped;
    int _followUpTimer = -1;
    int _retryTimer = -1;
    bool _monitoring = false;
    // "<type>|<record id>" of records told in the status log as unsettled in this run.
    QSet<QString> _toldUnsettled;
};

} // namespace orlumo
