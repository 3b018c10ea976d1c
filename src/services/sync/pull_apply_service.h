#pragma once
// What the three pull-and-apply services share: their neighbours and the local lookup by record id.

#include "models/account_model.h"
#include "models/company.h"
#include "models/field_merge.h"
#include "services/records/database_neighbours.h"
#include "services/sync/sync_client.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace orlumo {

class Clock;
class DatabaseService;
class SyncQueueService;
class SystemStatusServiceInterface;

// What a record's merged map makes of fields worked out from others (an account's totals are its items'
// sums); the map as it is for other records.
template <typename T> kovra::Value::Map withDerivedFields(kovra::Value::Map merged)
{
    return merged;
}
template <> kovra::Value::Map withDerivedFields<AccountModel>(kovra::Value::Map merged);

// Fetches a company's attachments that live on the server into the local folder (nothing when the
// company is not stored).
class CompanyAttachmentDownloads {
public:
    virtual ~CompanyAttachmentDownloads() = default;
    virtual QCoro::Task<> downloadForCompanyRecordId(QString recordId) = 0;
};

// Unset members get the application's own; without downloads nothing is fetched; without a sync
// switch the setting decides.
struct SyncApplyEnv {
    DatabaseService *database = nullptr;
    SyncSwitch *syncSwitch = nullptr;
    SyncQueueService *queue = nullptr;
    SyncAcknowledgements *acknowledgements = nullptr;
    CompanyAttachmentDownloads *downloads = nullptr;
    // The status log: rows refused and server times not taken are told there.
    SystemStatusServiceInterface *status = nullptr;
    // Told when a pull met a record this device had changed and not yet sent, and the two saves
    // changed the same field: the person learns which record and which value stood.
    std::function<void(const SaveClashes &)> clashReport;

    // Fills the unset members from the installed services.
    SyncApplyEnv resolved() const;
};

// Pulled rows of one entity as that entity's records.
template <typename T> std::vector<std::shared_ptr<T>> rowsAs(const std::vector<std::shared_ptr<SyncRecord>> &rows)
{
    std::vector<std::shared_ptr<T>> out;
    out.reserve(rows.size());
    for (const auto &row : rows)
        out.push_back(std::static_pointer_cast<T>(row));
    return out;
}

// Record id -> the local record; a later record of the same id replaces an earlier one; records
// without an id are left out.
template <typename T>
QHash<QString, std::shared_ptr<T>> lookupByRecordId(const std::vector<std::shared_ptr<T>> &records)
{
    QHash<QString, std::shared_ptr<T>> byId;
    byId.reserve(qsizetype(records.size()));
    for (const auto &record : records) {
        if (!record->recordId.isEmpty())
            byId.insert(record->recordId, record);
    }
    return byId;
}

// Rows of a pull are stored a slice at a time, each slice in one write and within a few milliseconds,
// so a first sync of thousands of records never holds the window.
class ApplySlices {
public:
    static constexpr qint64 kSliceMs = 12;
    ApplySlices() { _timer.start(); }
    // Whether the rows decided so far should be stored now.
    bool due(std::size_t waiting) const { return waiting >= _most || _timer.elapsed() >= kSliceMs / 2; }
    // After a store of count rows that took ns: how many the next slice takes, then the window's turn.
    QCoro::Task<> nextTurn(Clock &clock, std::size_t count, qint64 ns);

private:
    QElapsedTimer _timer;
    std::size_t _most = 64;
};

// The frame of the three services: the neighbours and the sync switch.
class PullApplyService {
public:
    explicit PullApplyService(SyncApplyEnv env);
    virtual ~PullApplyService();

    // Told how many rows of a pull are applied so far (done of total) after each slice.
    void setArrivalReport(std::function<void(int done, int total)> report) { _arrivals = std::move(report); }

protected:
    // What becomes of one pulled row: the server's copy stored, or the local copy queued again.
    struct RowDecision {
        bool storeServer = false;
        std::optional<kovra::Value::Map> queueLocal;
        bool drainAfterQueueing = false;
        // Stored in place of the row: the row with this device's unsent changes written in.
        std::shared_ptr<SyncRecord> storeRecord;
        // What the record's queued changes carry from now on, and the server version they rest on.
        std::optional<kovra::Value::Map> rebase;
        kovra::Value::Map rebaseBase;
        std::optional<SaveClashes> clashes;
        // The record is gone on the server: the changes queued for it are dropped (kept in the clash list).
        bool dropPending = false;
    };
    // The server's row is to be stored over local (none: no local record). When this device has a change
    // of the record queued and not yet acknowledged, the two are put together field by field on the
    // version that change rests on, the later save standing where both changed one field; without that
    // version the later save stands whole. Either way the person is told of every value that went.
    template <typename T>
    RowDecision serverRowOver(const QString &type, const std::shared_ptr<T> &local, const std::shared_ptr<T> &row,
                              const QString &recordName);
    struct ApplySteps {
        QString type; // "company", "task", "account"
        std::function<RowDecision(const std::shared_ptr<SyncRecord> &row)> decide;
        // Writes the stored rows in one write.
        std::function<void(const std::vector<std::shared_ptr<SyncRecord>> &rows)> store;
        // After a row is stored (a company's attachments); may be empty.
        std::function<QCoro::Task<>(QString recordId)> afterStored;
    };
    // Rows without a record id and rows whose restored record still waits to be pushed are left out.
    // Gives the rows stored, or -1 when the user or workspace changed on the way (the watermark then
    // stays). Reports arrivals after each slice and stores the watermark at the end.
    QCoro::Task<int> applyInSlices(SyncClient &client, const SyncPullResult &pulled, ApplySteps steps);
    void reportArrivals(int done, int total) const
    {
        if (_arrivals)
            _arrivals(done, total);
    }
    bool syncOn();
    // A line in the status log (category "sync"), not waited for.
    void tellStatus(const QString &message, const QString &level) const;
    // Rows of the pull whose values this device cannot keep, each told in the log and the status log.
    void tellRefused(const QString &type, const SyncPullResult &pulled) const;
    // A row that could never be matched again is left out (adding it would add it anew at every pull).
    static bool lacksRecordId(const SyncRecord &row, const QString &what);
    // Once every row is applied: the server's time as the watermark of the user the pull was for, unless
    // watermarkRefusal finds it far from this machine's clock (the last one then stays, and the status
    // log says why).
    void storeWatermark(SyncClient &client, const SyncPullResult &pulled) const;
    // Whether the store open now is still that of the user or workspace the rows were pulled for. A
    // switch while the pull (or applying it) waited leaves the rest of the rows unapplied and the
    // watermark where it was, so that owner's next pull brings them again.
    static bool stillFor(SyncClient &client, const SyncPullResult &pulled);
    // Records of the entity whose restored contents still wait to go to the server: a pull leaves them
    // as the restore made them.
    QSet<QString> restoredWaiting(const QString &type);
    bool queueHolds(const QString &type, const QString &recordId);
    std::optional<kovra::Value::Map> queuedBase(const QString &type, const QString &recordId);
    void forgetBase(const QString &type, const QString &recordId);
    SyncApplyEnv _env;

private:
    std::unique_ptr<SyncSwitch> _ownSwitch;
    std::function<void(int, int)> _arrivals;
};

template <typename T>
PullApplyService::RowDecision PullApplyService::serverRowOver(const QString &type, const std::shared_ptr<T> &local,
                                                              const std::shared_ptr<T> &row, const QString &recordName)
{
    RowDecision decision;
    decision.storeServer = true;
    if (!_env.queue)
        return decision;
    if (!local) {
        if (const auto removedAt = _env.queue->queuedRemovalVersion(type, row->recordId)) {
            if (row->deletedAt) {
                // Removed on another device too: this device's removal has nothing left to do.
                decision.dropPending = true;
                forgetBase(type, row->recordId);
                return decision;
            }
            if (row->rowVersion <= *removedAt) {
                // Removed here at this version and not sent yet: the pull does not bring it back.
                decision.storeServer = false;
                return decision;
            }
            // Another device changed it after the version this device removed: that change reached the server
            // first and stands; the removal goes to the clash list, from where it can be made again.
            SaveClashes told{type, recordName, {}, true, row->recordId, false};
            told.removedHere = true;
            told.clashes.push_back(
                FieldClash{QString(), kovra::Value(jsonForm(row->toMap())), kovra::Value(), false, {}, QString()});
            decision.clashes = std::move(told);
            decision.dropPending = true;
            forgetBase(type, row->recordId);
            return decision;
        }
    }
    // A save keeps the version it rests on at once and queues its change a few turns later: either
    // tells that this device changed the record and has not sent it yet.
    const bool pending =
        local && !local->deletedAt && (queueHolds(type, row->recordId) || queuedBase(type, row->recordId));
    if (pending && row->deletedAt) {
        // Removed for good on another device while this one changed it: the removal stands, and what this
        // device saved is kept where the person can put it back.
        SaveClashes told{type, recordName, {}, true, row->recordId, true};
        told.clashes.push_back(
            FieldClash{QString(), kovra::Value(), kovra::Value(jsonForm(local->toMap())), false, {}, QString()});
        decision.clashes = std::move(told);
        decision.dropPending = true;
        forgetBase(type, row->recordId);
        return decision;
    }
    if (!pending || row->deletedAt) {
        forgetBase(type, row->recordId);
        return decision;
    }
    QStringList skipped = syncFieldNames();
    skipped << QStringLiteral("lastModified"); // every account save moves it
    if (type == QLatin1String("account"))      // the items' sums: they follow whichever items stand
        skipped << QStringLiteral("totalDue") << QStringLiteral("totalPaid");
    const kovra::Value::Map mine = local->toMap();
    const kovra::Value::Map theirs = row->toMap();
    // The server's order decides: the server holds a version this device's change did not rest on, so
    // the other save reached it first and stands where both changed one field; this device's value is
    // kept for its person.
    SaveClashes told{type, recordName, {}, true, row->recordId, false};
    if (const auto base = queuedBase(type, row->recordId)) {
        FieldMerge merge = mergeFields(*base, mine, *base, theirs, false, skipped);
        try {
            const std::shared_ptr<T> merged = T::fromMap(withDerivedFields<T>(merge.merged));
            decision.rebase = jsonForm(merged->toMap());
            decision.storeRecord = merged;
            told.clashes = std::move(merge.clashes);
        } catch (const std::exception &) {
            decision.storeRecord.reset();
            decision.rebase.reset();
        }
    }
    if (!decision.storeRecord) {
        // Not known what this device changed: the server's version stands whole, and every value of this
        // device's that differs from it is kept for its person.
        const kovra::Value::Map mineJson = jsonForm(mine);
        const kovra::Value::Map theirsJson = jsonForm(theirs);
        for (const kovra::Value &key : mineJson.keys()) {
            const QString name = key.isString() ? key.toString() : QString();
            if (skipped.contains(name) || mineJson.value(key) == theirsJson.value(key))
                continue;
            told.clashes.push_back(FieldClash{name, theirsJson.value(key), mineJson.value(key), false, {}, QString()});
        }
        decision.rebase = theirsJson;
    }
    decision.rebaseBase = theirs;
    if (!told.clashes.empty())
        decision.clashes = std::move(told);
    return decision;
}

// Why a pull's server time is not taken as the watermark: more than a day ahead of this machine's clock
// (now), or before the last watermark (one itself far ahead of the clock counts as none); nothing when
// it is taken. A time that does not read as a date is taken as it is.
std::optional<QString> watermarkRefusal(const QString &serverTime, const std::optional<QString> &last,
                                        const QDateTime &now);

// The first steps every entity's rule shares: a deletion on one side only, then the higher row
// version; nothing when neither decides.
std::optional<bool> serverWinsByDeletionOrVersion(const SyncRecord &local, const SyncRecord &server);
// The rule of companies and tasks: true when the server's row wins.
bool serverRowWins(const SyncRecord &local, const SyncRecord &server);

} // namespace orlumo
