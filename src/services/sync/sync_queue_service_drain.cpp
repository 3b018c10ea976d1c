// The drain of the change queue: pushing queued changes in small spaced batches and settling each
// one by the server's answer; the timers and the connectivity listener that start drains.
#include "models/account_model.h"
#include "models/company.h"
#include "models/document.h"
#include "models/transaction_model.h"
#include "services/app/neighbours.h"
#include "services/status/system_status_service_interface.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_state_service.h"
#include "services/sync/system_connectivity.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/logging.h"
#include "utils/record_dates.h"

#include <algorithm>
#include <map>

namespace orlumo {

using kovra::Value;

namespace {

kovra::DateTime dateOr(const Value &v, const kovra::DateTime &fallback)
{
    return readDateLenient(v).value_or(fallback);
}

std::optional<kovra::DateTime> optionalDate(const Value &v)
{
    return v.isNull() ? std::nullopt : readDateLenient(v);
}

template <typename T> T numberOr(const Value &v, T fallback)
{
    if (v.isInt())
        return T(v.toInt());
    if (v.isDouble())
        return T(v.toDouble());
    return fallback;
}

std::optional<bool> flagOf(const Value &v)
{
    if (v.isBool())
        return v.toBool();
    if (v.isNumber())
        return v.toDouble() == 1;
    if (v.isString()) {
        const QString t = v.toString();
        return t == QLatin1String("1") || t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return std::nullopt;
}

void readSyncFieldsLeniently(SyncRecord &r, const Value::Map &d)
{
    r.recordId = d.value("recordId").stringOr();
    r.rowVersion = numberOr<qint64>(d.value("rowVersion"), 1);
    r.updatedAt = optionalDate(d.value("updatedAt"));
    r.deletedAt = optionalDate(d.value("deletedAt"));
}

std::shared_ptr<TransactionModel> taskFromData(const Value::Map &d, const kovra::DateTime &now)
{
    auto task = std::make_shared<TransactionModel>();
    task->content = d.value("content").stringOr();
    task->isDone = d.value("isDone").boolOr(false);
    task->createdAt = dateOr(d.value("createdAt"), now);
    readSyncFieldsLeniently(*task, d);
    return task;
}

std::shared_ptr<AccountModel> accountFromData(const Value::Map &d, const kovra::DateTime &now)
{
    auto account = std::make_shared<AccountModel>();
    account->name = d.value("name").stringOr();
    account->totalDue = numberOr<double>(d.value("totalDue"), 0);
    account->totalPaid = numberOr<double>(d.value("totalPaid"), 0);
    account->dueDate = dateOr(d.value("dueDate"), now);
    if (const Value &items = d.value("items"); items.isList()) {
        for (const Value &element : items.toList()) {
            if (!element.isMap())
                continue;
            Value::Map item;
            for (const auto &[k, v] : element.toMap()) {
                const QString key = k.isString() ? k.toString() : QString::fromStdString(k.toJsonText());
                item.insert(key,
                            key == QLatin1String("dueDate") && v.isDateTime() ? Value(v.toDateTime().toIso8601()) : v);
            }
            account->items.push_back(std::move(item));
        }
    }
    account->lastModified = dateOr(d.value("lastModified"), now);
    if (const Value &docs = d.value("documents"); docs.isList()) {
        for (const Value &element : docs.toList()) {
            Document doc;
            bool read = false;
            if (element.isMap()) {
                try {
                    doc = Document::fromMap(element.toMap());
                    read = true;
                } catch (const std::exception &) {
                }
            }
            if (!read) {
                doc = Document();
                doc.expiryDate = now;
            }
            account->documents.push_back(std::move(doc));
        }
    }
    account->isDailyAccount = flagOf(d.value("isDailyAccount"));
    readSyncFieldsLeniently(*account, d);
    return account;
}

} // namespace

std::shared_ptr<SyncRecord> SyncQueueService::recordFromItem(const SyncQueueItem &item) const
{
    const kovra::DateTime nowValue = kovra::DateTime::fromQDateTime(now());
    if (item.type == QLatin1String("company"))
        return Company::fromMap(item.data);
    if (item.type == QLatin1String("account"))
        return accountFromData(item.data, nowValue);
    if (item.type == QLatin1String("task"))
        return taskFromData(item.data, nowValue);
    return nullptr;
}

bool SyncQueueService::pauseHolds() const
{
    return _pauseEnd && now() < *_pauseEnd;
}

bool SyncQueueService::checkConnectivity()
{
    try {
        return connectivity().isOnline();
    } catch (const std::exception &) {
        return false;
    }
}

void SyncQueueService::startDrain(const QString &why)
{
    startDetached(processQueue(false), QStringLiteral("change queue drain (") + why + QLatin1Char(')'));
}

QCoro::Task<> SyncQueueService::processQueue(bool showProgressIndicator)
{
    co_await afterHolds();
    co_await ensureBoxesForCurrentUser();
    if (_running || !_queue || !_queue.isOpen())
        co_return;
    if (!isLoggedIn() || !_n.syncSwitch->isSyncEnabled() || pauseHolds() || !checkConnectivity() || !_n.remote) {
        qCDebug(lcSync) << "drain skipped: signed out, sync off, server busy, offline or no push client";
        co_return;
    }
    if (!_accountStopped.isEmpty()) {
        // Trying again changes nothing until the administrator does: the refusal stays said.
        qCDebug(lcSync) << "drain skipped: the server refuses this account";
        setLastSyncError(_accountStopped);
        co_return;
    }
    _running = true;
    if (showProgressIndicator)
        setIsSyncing(true);
    try {
        co_await drain();
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        setLastSyncError(exceptionText(std::current_exception()));
    }
    _running = false;
    if (showProgressIndicator)
        setIsSyncing(false);
    updateCounts();
    scheduleGradualDrain();
}

QCoro::Task<> SyncQueueService::drain()
{
    deduplicateUpdateItems();
    const auto entries = sortedEntries();
    if (entries.empty()) {
        setLastSyncTime(now());
        setLastSyncError(std::nullopt);
        co_return;
    }

    // Changes made in another workspace wait until that workspace is open again.
    const QString owner = _n.workspace->sharedOwnerId();
    const QDateTime at = now();
    int deadLetters = 0;
    int waitingUnsettled = 0;
    std::vector<QString> typeOrder;
    std::map<QString, std::vector<SyncQueueItem>> groups;
    std::vector<SyncQueueItem> toDeadLetters;
    const std::size_t mostPushed = std::size_t(kBatchSize) * kBatchesPerDrain;
    // Only the heads a drain takes are made into items: the queue of an office that never synced holds
    // thousands, and a drain pushes a few dozen.
    for (const auto &[id, item] : entries) {
        if (item->retryCount >= kDeadLetterTries) {
            toDeadLetters.push_back(item->head(*id));
            continue;
        }
        if (item->workspaceOwnerId != owner)
            continue;
        const bool waiting =
            item->lastRetryAt &&
            item->lastRetryAt->msecsTo(at) < qint64(SyncQueueItem::backoffSeconds(item->retryCount)) * 1000 &&
            !item->lastError.value_or(QString()).contains(QLatin1String("not in a box"));
        if (waiting) {
            // A record the server keeps refusing stays said while it waits for its next try.
            if (item->retryCount > 0 && item->lastError.value_or(QString()).startsWith(QLatin1String("Conflict")))
                ++waitingUnsettled;
            continue;
        }
        auto &group = groups[item->type];
        if (group.empty())
            typeOrder.push_back(item->type);
        // No drain pushes more than this of one type; the rest waits for the next.
        if (group.size() < mostPushed)
            group.push_back(item->head(*id));
    }
    // Only what is pushed or set aside is read whole, a batch at a time just before it goes (a large
    // office's changes are whole companies; reading every one a drain might push would hold the window);
    // the entries above point into the cache, which reading may change, so they were copied first.
    for (const SyncQueueItem &head : toDeadLetters) {
        if (auto item = wholeItem(head)) {
            moveToDeadLetter(std::move(*item));
            ++deadLetters;
        }
    }

    int successes = 0;
    int failures = 0;
    int unsettled = 0;
    int batches = 0;
    bool stopped = false; // a push got no answer (the next would wait as long) or was cancelled
    for (const QString &type : typeOrder) {
        const auto &group = groups[type];
        for (std::size_t from = 0; from < group.size(); from += kBatchSize) {
            if (pauseHolds())
                break;
            const std::size_t to = std::min(group.size(), from + kBatchSize);
            std::vector<SyncQueueItem> slice;
            slice.reserve(to - from);
            for (std::size_t i = from; i < to; ++i) {
                // As queued now: a save during the pause between batches gave the entry new data and a new
                // change id. Gone meanwhile (pushed by another drain): left out.
                if (auto item = queuedNow(group[i].id))
                    slice.push_back(std::move(*item));
            }
            if (slice.empty())
                continue;
            const BatchResult r = co_await processBatch(type, std::move(slice));
            successes += r.successCount;
            failures += r.failCount;
            stopped = r.stopped;
            unsettled += r.unsettled;
            if (r.rateLimited || r.accountStopped || stopped || ++batches == kBatchesPerDrain)
                break;
            const std::optional<QString> queueOwner = _openKey;
            co_await wait(kBatchPauseMs);
            if (_openKey != queueOwner)
                co_return; // the rest belongs to a user no longer signed in
        }
        if (batches == kBatchesPerDrain || !_accountStopped.isEmpty() || stopped)
            break;
    }

    if (successes > 0)
        setLastSyncTime(now());
    if (!_accountStopped.isEmpty())
        co_return; // the refusal, in the server's words, is what the indicator says
    if (deadLetters > 0)
        setLastSyncError(kDeadLettersText.arg(deadLetters));
    else if (unsettled + waitingUnsettled > 0)
        setLastSyncError(kUnsettledText.arg(unsettled + waitingUnsettled));
    else if (failures > 0)
        setLastSyncError(kFailuresText.arg(failures));
    else
        setLastSyncError(std::nullopt);
}

void SyncQueueService::deduplicateUpdateItems()
{
    if (!_queue || !_queue.isOpen())
        return;
    syncCache();
    // Only a record with more than one entry can have a duplicate: every drain of a queue of thousands
    // looks at those few instead of sorting the whole queue.
    std::vector<QString> older;
    for (auto it = _byRecord.begin(); it != _byRecord.end();) {
        const auto [first, last] = _byRecord.equal_range(it->first);
        it = last;
        if (std::next(first) == last)
            continue;
        std::vector<std::pair<const QString *, const Entry *>> updates;
        for (auto entry = first; entry != last; ++entry) {
            const auto d = _decoded.find(entry->second);
            if (d != _decoded.end() && d->second && d->second->action == QLatin1String("update"))
                updates.emplace_back(&d->first, &*d->second);
        }
        // Queue order (the time queued, then the id): the last one is the latest change.
        std::sort(updates.begin(), updates.end(), [](const auto &a, const auto &b) {
            return a.second->createdAt != b.second->createdAt ? a.second->createdAt < b.second->createdAt
                                                              : *a.first < *b.first;
        });
        for (std::size_t i = 0; i + 1 < updates.size(); ++i)
            older.push_back(*updates[i].first);
    }
    int removed = 0;
    for (const QString &id : older) {
        removeItem(id);
        ++removed;
    }
    if (removed > 0) {
        qCDebug(lcSync) << "duplicate queued updates removed:" << removed;
        updateCounts();
    }
}

QCoro::Task<SyncQueueService::BatchResult> SyncQueueService::processBatch(QString type,
                                                                          std::vector<SyncQueueItem> items)
{
    BatchResult result;
    std::vector<SyncChange> changes;
    changes.reserve(items.size());
    std::map<QString, std::shared_ptr<SyncRecord>> sent;
    std::map<QString, qint64> pushedVersions; // the version each record went with
    QSet<QString> ids;
    for (const SyncQueueItem &item : items)
        ids.insert(item.recordId);
    const auto stored = storedRecordsOf(type, ids);
    for (const SyncQueueItem &item : items) {
        auto record = recordFromItem(item);
        if (!record) {
            result.failCount = int(items.size());
            co_return result;
        }
        // A change queued before the server acknowledged an earlier one of the same record carries the
        // version of then: it goes with the newest version this device has heard of, so the server
        // never takes this device's own earlier push for someone else's newer change.
        if (const auto it = stored.find(item.recordId); it != stored.end() && (*it)->rowVersion > record->rowVersion)
            record->rowVersion = (*it)->rowVersion;
        pushedVersions[item.recordId] = record->rowVersion;
        sent[item.recordId] = record;
        changes.push_back(SyncChange{item.action, item.changeId, std::move(record)});
    }
    const QString owner = items.front().workspaceOwnerId;
    // Whose queue these items are: a result settles only there. When the user changes while the push is
    // on its way, the items stay as they are in their own user's queue and go again with a later drain.
    const std::optional<QString> queueOwner = _openKey;
    // The queue may go while a push is on its way: nothing of it is touched then.
    const OwnedWaits::Life life = _waits.life();
    const auto stillTheirs = [&] {
        life.check();
        if (_openKey == queueOwner)
            return true;
        qCDebug(lcSync) << "the user changed during a push; its changes wait in their own queue";
        return false;
    };
    SyncPushResult pushed = co_await _n.remote->push(type, owner, std::move(changes));
    if (!stillTheirs())
        co_return result;
    if (pushed.notSent) {
        // The sync gave up before this push was answered: its changes stay as they are, charged nothing.
        result.stopped = true;
        co_return result;
    }
    result.stopped = pushed.timedOut;
    if (!pushed.rateLimited) {
        // A restored record is the person's newest decision: refused because the server holds a newer
        // version, it goes once more on that version instead of yielding to it.
        std::vector<SyncChange> rebased;
        for (const SyncQueueItem &item : items) {
            const auto version = pushed.serverVersions.constFind(item.recordId);
            if (!item.restored || !pushed.isConflict(item.recordId) || version == pushed.serverVersions.constEnd())
                continue;
            const std::shared_ptr<SyncRecord> &record = sent[item.recordId];
            record->rowVersion = *version;
            pushedVersions[item.recordId] = *version;
            rebased.push_back(SyncChange{item.action, item.changeId, record});
        }
        if (!rebased.empty()) {
            const SyncPushResult again = co_await _n.remote->push(type, owner, rebased);
            if (!stillTheirs())
                co_return result;
            for (const SyncChange &change : rebased) {
                const QString &id = change.record->recordId;
                pushed.acknowledged.insert(id, again.isAcknowledged(id));
                pushed.recordErrors.insert(id, again.errorFor(id));
            }
        }
    }
    if (pushed.rateLimited) {
        _pauseEnd = now().addMSecs(kServerBusyMs);
        setLastSyncError(kServerBusyText);
        result.rateLimited = true;
        co_return result;
    }
    if (!pushed.accountStopped.isEmpty()) {
        // Not the changes' fault: none is charged a try, and none goes again until the state changes.
        _accountStopped = pushed.accountStopped;
        setLastSyncError(_accountStopped);
        result.accountStopped = true;
        co_return result;
    }
    for (SyncQueueItem &item : items) {
        bool acknowledged = pushed.isAcknowledged(item.recordId);
        // The server answered for this record: a refusal that may well come again after a restart.
        const bool refused = pushed.recordErrors.contains(item.recordId);
        if (!acknowledged) {
            const QString error = pushed.errorFor(item.recordId);
            item.lastError = error.isEmpty() ? QStringLiteral("No result for this change") : error;
            // A restored record waits for the next drain rather than being replaced by the server's copy.
            if (pushed.isConflict(item.recordId) && !item.restored) {
                // Charged before the recovery's pull: a change that pull queues for the record again merges
                // into this one and keeps its back-off, so a server that keeps refusing the record is not
                // asked again at once, over and over.
                chargeTry(item, refused);
                acknowledged = co_await recoverFromConflict(item);
                if (!stillTheirs())
                    co_return result;
                if (!acknowledged && !stillQueued(item.id) && hasPendingFor(type, item.recordId)) {
                    // Queued again by the pull under another entry, which carries the back-off.
                    ++result.failCount;
                    ++result.unsettled;
                    tellUnsettled(item);
                    continue;
                }
            }
            if (!acknowledged && !stillQueued(item.id))
                continue; // a pull found the record gone and took its changes out, or a newer save took over
            if (!acknowledged) {
                if (pushed.isConflict(item.recordId) && !item.restored) {
                    ++result.unsettled;
                    tellUnsettled(item);
                }
                chargeTry(item, refused);
                ++result.failCount;
                continue;
            }
        }
        _toldUnsettled.remove(type + u'|' + item.recordId);
        if (_n.syncState) {
            co_await _n.syncState->markSynced(type, item.recordId);
            if (!stillTheirs())
                co_return result;
        } else {
            forgetWalkedMarks(); // nothing keeps the acknowledgement: the record is queued again
        }
        if (const auto it = sent.find(item.recordId); it != sent.end() && item.action != QLatin1String("delete"))
            keepServerVersion(type, item.recordId, it->second->rowVersion, pushedVersions[item.recordId]);
        // A save made while the push was on its way may have taken this entry over (a create keeps its
        // entry and gets the new change's id): it stays queued, resting on what the server now holds.
        syncCache();
        const auto d = _decoded.find(item.id);
        const bool takenOver =
            d != _decoded.end() && d->second && !d->second->changeId.isEmpty() && d->second->changeId != item.changeId;
        if (!takenOver)
            removeItem(item.id);
        // The server holds this data now: a change still queued after it rests on it.
        if (hasPendingFor(type, item.recordId))
            storeBase(baseKey(type, item.recordId), item.data);
        else
            forgetBase(type, item.recordId);
        ++result.successCount;
    }
    co_return result;
}

bool SyncQueueService::stillQueued(const QString &id)
{
    if (!_queue || !_queue.isOpen())
        return false;
    syncCache();
    const auto d = _decoded.find(id);
    return d != _decoded.end() && d->second.has_value();
}

std::optional<SyncQueueItem> SyncQueueService::queuedNow(const QString &id)
{
    if (!stillQueued(id))
        return std::nullopt;
    const auto d = _decoded.find(id);
    return wholeItem(d->second->head(d->first));
}

void SyncQueueService::chargeTry(const SyncQueueItem &item, bool keep)
{
    if (!stillQueued(item.id))
        return;
    Entry &entry = *_decoded.find(item.id)->second;
    entry.retryCount = item.retryCount + 1;
    entry.lastRetryAt = now();
    entry.lastError = item.lastError;
    if (keep)
        keepTries(item.id, entry);
}

QHash<QString, std::shared_ptr<SyncRecord>> SyncQueueService::storedRecordsOf(const QString &type,
                                                                              const QSet<QString> &recordIds) const
{
    if (!_n.storedRecords)
        return {};
    try {
        return _n.storedRecords->findAllKept(type, recordIds);
    } catch (...) {
        return {};
    }
}

// The server's version of an acknowledged change goes into the stored record (its data untouched, no
// change queued), so the next save of the record is pushed as based on it.
void SyncQueueService::keepServerVersion(const QString &type, const QString &recordId, qint64 version, qint64 pushed)
{
    // Looked up again now: a pull while the push was on its way may have replaced the stored record.
    const auto stored = storedRecordsOf(type, {recordId}).value(recordId);
    if (!stored || stored->rowVersion == version || !stored->isInBox())
        return;
    // The server numbers its rows itself: a higher version this device brought from elsewhere (a backup of
    // an earlier server, an import) made the pull after the push take the local copy for newer and send it
    // once more. Lowered only while the record stands at the version pushed: a newer one a pull stored
    // meanwhile stays.
    if (stored->rowVersion > version && stored->rowVersion != pushed)
        return;
    try {
        stored->rowVersion = version;
        stored->save();
    } catch (...) {
        qCWarning(lcSync).noquote() << "the server's version of a record could not be kept:" << recordId
                                    << exceptionText(std::current_exception());
    }
}

QCoro::Task<bool> SyncQueueService::recoverFromConflict(SyncQueueItem item)
{
    try {
        if (item.type != QLatin1String("company") && item.type != QLatin1String("account") &&
            item.type != QLatin1String("task"))
            co_return false;
        const OwnedWaits::Life life = _waits.life();
        co_await _n.remote->pullAndApply(item.type);
        life.check();
        // What the pull left queued, not the copy read before it.
        const std::optional<SyncQueueItem> current = queuedNow(item.id);
        if (!current)
            co_return false; // removed for good elsewhere: nothing left to send

        // The record as the pull left it, put together with the server's: an archived company is one too,
        // and pushing the change as it was read before the pull would undo what the pull merged in.
        std::shared_ptr<SyncRecord> record =
            _n.storedRecords->findAllKept(item.type, {item.recordId}).value(item.recordId);
        if (!record) {
            if (item.type == QLatin1String("task")) {
                auto task = std::make_shared<TransactionModel>();
                task->content = current->data.value("content").stringOr();
                task->isDone = current->data.value("isDone").boolOr(false);
                task->createdAt = kovra::DateTime::fromQDateTime(now());
                task->recordId = item.recordId;
                record = task;
            } else {
                record = recordFromItem(*current);
            }
        }
        std::vector<SyncChange> one{SyncChange{item.action, item.changeId, record}};
        const SyncPushResult pushed = co_await _n.remote->push(item.type, item.workspaceOwnerId, std::move(one));
        co_return pushed.isAcknowledged(item.recordId);
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        qCWarning(lcSync).noquote() << QStringLiteral("❌ فشل استرداد التعارض: ") +
                                           exceptionText(std::current_exception());
    }
    co_return false;
}

void SyncQueueService::tellUnsettled(const SyncQueueItem &item)
{
    const QString key = item.type + u'|' + item.recordId;
    qCWarning(lcSync).noquote() << "the server keeps refusing a record its pull does not settle:" << key;
    if (_toldUnsettled.contains(key))
        return;
    _toldUnsettled.insert(key);
    SystemStatusServiceInterface &status = _n.status ? *_n.status : Neighbours::systemStatus();
    startDetached(
        status.addEvent(
            QStringLiteral("sync"),
            QStringLiteral("⚠️ تعذّرت تسوية السجل (%1 %2) مع السيرفر: ما زال يرد "
                           "بتعارض "
                           "بعد "
                           "سحب "
                           "نسخته؛ ستُعاد المحاولة بفواصل متزايدة")
                .arg(item.type, item.recordId.left(64)),
            QStringLiteral("auto"), QStringLiteral("warning")),
        QStringLiteral("sync status line"));
}

void SyncQueueService::moveToDeadLetter(SyncQueueItem item)
{
    if (!boxesOpen())
        return;
    if (!item.lastError)
        item.lastError = kDeadLetterMarker;
    forgetWalkedMarks();
    _dead.put(item.id, QString::fromStdString(item.toJsonText()));
    removeItem(item.id);
}

void SyncQueueService::cancelFollowUp()
{
    if (_followUpTimer >= 0)
        _ctx.clock().cancel(_followUpTimer);
    _followUpTimer = -1;
}

void SyncQueueService::scheduleGradualDrain()
{
    if (!_queue || !_queue.isOpen() || _queue.length() == 0 || _running || !isLoggedIn() || !_accountStopped.isEmpty())
        return;
    cancelFollowUp();
    const qint64 ms = pauseHolds() ? std::max<qint64>(0, now().msecsTo(*_pauseEnd)) : kFollowUpMs;
    _followUpTimer = _ctx.clock().schedule(ms, this, [this] {
        _followUpTimer = -1;
        startDrain(QStringLiteral("follow-up"));
    });
}

void SyncQueueService::startRetryTimer()
{
    if (_retryTimer >= 0)
        _ctx.clock().cancel(_retryTimer);
    _retryTimer = _ctx.clock().scheduleRepeating(kRetryTimerMs, this, [this] {
        if (isLoggedIn() && _queue && _queue.isOpen() && _queue.length() > 0)
            startDrain(QStringLiteral("retry timer"));
    });
}

void SyncQueueService::startConnectivityMonitoring()
{
    if (_monitoring)
        return;
    _monitoring = true;
    onBackOnline(connectivity(), this, [this] {
        if (isLoggedIn()) {
            qCDebug(lcSync) << "back online: draining the change queue";
            startDrain(QStringLiteral("back online"));
        }
    });
}

} // namespace orlumo
