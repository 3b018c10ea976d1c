#include "services/sync/sync_queue_service.h"

#include "models/field_merge.h"
#include "services/records/database_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/sync_state_service.h"
#include "services/sync/system_connectivity.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"
#include "utils/lock_retry.h"
#include "utils/logging.h"
#include "utils/work_pool.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <array>
#include <utility>

namespace orlumo {

using kovra::Box;
using kovra::Value;

const QString SyncQueueService::kDeadLettersText =
    QStringLiteral("فشل رفع %1 عنصر. استخدم \"إعادة المحاولة\" في الإعدادات.");
const QString SyncQueueService::kFailuresText = QStringLiteral("فشل رفع %1 عنصر — ستُعاد المحاولة تلقائياً");
const QString SyncQueueService::kUnsettledText =
    QStringLiteral("تعذّرت تسوية %1 سجل مع السيرفر: ما زال يرد بتعارض بعد سحب نسخته — ستُعاد المحاولة لاحقاً");
const QString SyncQueueService::kServerBusyText = QStringLiteral("السيرفر مشغول — ستُعاد المحاولة بعد دقيقتين");
const QString SyncQueueService::kDeadLetterMarker = QStringLiteral("تجاوز الحد الأقصى للمحاولات");

namespace {

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The entry's text; nothing when it is missing or holds no text.
std::optional<QString> entryText(const Box<QString> &box, const kovra::Key &key)
{
    try {
        // Read when warming the cache and pushing: the box goes on holding the text as UTF-8.
        return box.peek(key);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The record store's live records, as the conflict re-push needs them.
class StoredRecordsOfDatabase final : public SyncStoredRecords {
public:
    std::shared_ptr<SyncRecord> find(const QString &type, const QString &recordId) override
    {
        return findAll(type, {recordId}).value(recordId);
    }
    // One walk over the type's records for all the ids (a drain's batch looks up a dozen).
    QHash<QString, std::shared_ptr<SyncRecord>> findAll(const QString &type, const QSet<QString> &recordIds) override
    {
        return lookUp(type, recordIds, false);
    }
    QHash<QString, std::shared_ptr<SyncRecord>> findAllKept(const QString &type,
                                                            const QSet<QString> &recordIds) override
    {
        return lookUp(type, recordIds, true);
    }

private:
    static QHash<QString, std::shared_ptr<SyncRecord>> lookUp(const QString &type, const QSet<QString> &recordIds,
                                                              bool archivedToo)
    {
        DatabaseService &db = DatabaseService::instance();
        QHash<QString, std::shared_ptr<SyncRecord>> found;
        auto pick = [&](const auto &records) {
            for (const auto &r : records) {
                if (recordIds.contains(r->recordId))
                    found.insert(r->recordId, r);
            }
        };
        if (type == QLatin1String("company"))
            pick(db.getAllCompanies(archivedToo));
        else if (type == QLatin1String("account"))
            pick(db.getAllAccounts());
        else if (type == QLatin1String("task"))
            pick(db.getAllTransactions());
        return found;
    }
};

// Until the workspace service is plugged in, the user always works on their own data.
class OwnWorkspace final : public SyncWorkspace {
public:
    QString sharedOwnerId() const override { return {}; }
};

} // namespace

SyncQueueService::SyncQueueService(AppContext &ctx, kovra::KovraImpl &engine, SyncQueueNeighbours neighbours,
                                   QObject *parent)
    : QObject(parent), _ctx(ctx), _engine(engine), _n(std::move(neighbours)), _waits(ctx.clock()),
      _opener(engine, ctx.clock(), this)
{
    if (!_n.userId)
        _n.userId = signedInUserId;
    if (!_n.syncSwitch) {
        _ownSyncSwitch = std::make_unique<SyncSettingsService>(ctx.settings());
        _n.syncSwitch = _ownSyncSwitch.get();
    }
    if (!_n.storedRecords) {
        _ownStoredRecords = std::make_unique<StoredRecordsOfDatabase>();
        _n.storedRecords = _ownStoredRecords.get();
    }
    if (!_n.workspace) {
        _ownWorkspace = std::make_unique<OwnWorkspace>();
        _n.workspace = _ownWorkspace.get();
    }
}

Connectivity &SyncQueueService::connectivity()
{
    // Made on first use: loading the platform's backend has no place on the start-up path.
    if (!_n.connectivity) {
        _ownConnectivity = std::make_unique<SystemConnectivity>();
        _n.connectivity = _ownConnectivity.get();
    }
    return *_n.connectivity;
}

SyncQueueService::~SyncQueueService()
{
    // First, while everything a drain unwinds through is still whole.
    _waits.end();
    Installed<SyncQueueService>::release(this);
    cancelFollowUp();
    if (_retryTimer >= 0)
        _ctx.clock().cancel(_retryTimer);
}

QString SyncQueueService::userKey(const std::optional<QString> &userId)
{
    const QString trimmed = userId ? userId->trimmed() : QString();
    if (trimmed.isEmpty())
        return QStringLiteral("guest");
    return DatabaseService::userKey(trimmed);
}

QString SyncQueueService::currentUserKey() const
{
    return userKey(_n.userId());
}

bool SyncQueueService::isLoggedIn() const
{
    const auto id = _n.userId();
    return id && !id->isEmpty();
}

QDateTime SyncQueueService::now() const
{
    return _ctx.clock().now();
}

// ---------------------------------------------------------------- boxes

QCoro::Task<> SyncQueueService::wait(qint64 ms)
{
    auto waiting = _waits.wait(ms);
    co_await waiting;
}

bool SyncQueueService::boxesOpen() const
{
    return _queue && _queue.isOpen() && _dead && _dead.isOpen();
}

void SyncQueueService::closeBoxes(const std::optional<QString> &keepWalkedOf)
{
    const bool keepWalked = keepWalkedOf && _walkedKey == keepWalkedOf;
    for (Box<QString> *box : {&_queue, &_dead, &_basesBox, &_triesBox, &_walked}) {
        if (box == &_walked && keepWalked)
            continue;
        if (*box && box->isOpen()) {
            try {
                box->close();
            } catch (const std::exception &) {
                // The previous user's box is left behind; the new user's matters now.
            }
        }
        *box = {};
    }
    // Closed, the box only counts the release: the next user's box takes the hold when it opens.
    if (_heldQueue)
        std::exchange(_heldQueue, {}).releaseCompaction();
    if (!keepWalked)
        _walkedKey.reset();
    _decoded.clear();
    _byRecord.clear();
    _openKey.reset();
    ++_boxGeneration;
}

QCoro::Task<Box<QString>> SyncQueueService::openBoxSafely(QString name)
{
    auto opening = _opener.open<QString>(name, _folder);
    co_return co_await std::move(opening);
}

QCoro::Task<> SyncQueueService::waitForOpening()
{
    const OwnedWaits::Life life = _waits.life();
    while (const auto opening = _opening) {
        co_await *opening;
        life.check();
    }
}

QCoro::Task<> SyncQueueService::ensureBoxesForCurrentUser()
{
    auto opened = co_await ensureBoxesFor(currentUserKey());
}

QCoro::Task<SyncQueueService::OpeningTurn> SyncQueueService::ensureBoxesFor(QString key)
{
    const OwnedWaits::Life life = _waits.life();
    // Checked again after every wait: another caller may have opened another user's boxes meanwhile, and
    // a change stored then would be lost or land in the wrong queue.
    for (;;) {
        co_await waitForOpening();
        if (boxesOpen() && _openKey == key) {
            const auto warming = _warming;
            if (!warming)
                co_return OpeningTurn();
            co_await *warming;
            life.check();
            continue;
        }
        const auto opening = std::make_shared<Latch>();
        _opening = opening;
        std::exception_ptr failure;
        try {
            co_await openBoxesFor(key);
        } catch (...) {
            failure = std::current_exception();
        }
        OpeningTurn turn = endOpening(opening);
        if (failure)
            std::rethrow_exception(failure);
        if (boxesOpen() && _openKey == key)
            co_return turn;
    }
}

SyncQueueService::OpeningTurn SyncQueueService::endOpening(std::shared_ptr<Latch> opening)
{
    // Those waiting go on when the caller that opened has done what it opened for: otherwise a waiter for
    // another user could take the boxes from it again and again.
    struct Turn {
        Turn(SyncQueueService *q, OwnedWaits::Life l, std::shared_ptr<Latch> o)
            : queue(q), life(std::move(l)), opening(std::move(o))
        {
        }
        Turn(const Turn &) = delete;
        Turn &operator=(const Turn &) = delete;
        SyncQueueService *queue;
        OwnedWaits::Life life;
        std::shared_ptr<Latch> opening;
        ~Turn()
        {
            try {
                life.check();
                if (queue->_opening == opening)
                    queue->_opening.reset();
            } catch (const OwnerGone &) {
            }
            opening->set();
        }
    };
    return std::make_shared<Turn>(this, _waits.life(), std::move(opening));
}

QCoro::Task<> SyncQueueService::openBoxesFor(QString key)
{
    if (_folder.isEmpty()) {
        _folder = Paths::ensure(_ctx.paths().applicationSupport() + QStringLiteral("/sync_queue_cache_v2"));
    }
    closeBoxes(key);
    QElapsedTimer took;
    took.start();
    _queue = co_await openBoxSafely(QStringLiteral("sync_queue_") + key);
    _dead = co_await openBoxSafely(QStringLiteral("sync_dead_letter_") + key);
    try {
        _basesBox = co_await openBoxSafely(QStringLiteral("sync_queue_bases_") + key);
    } catch (const std::exception &e) {
        // Kept for this run only: a change that meets a newer version after a restart yields to it whole
        // and is kept for its person.
        qCWarning(lcSync).noquote() << "the versions queued changes rest on cannot be kept:" << e.what();
    }
    try {
        _triesBox = co_await openBoxSafely(QStringLiteral("sync_queue_tries_") + key);
    } catch (const std::exception &e) {
        // Counted for this run only: a change the server keeps refusing starts its tries again after a restart.
        qCWarning(lcSync).noquote() << "the tries of refused changes cannot be kept:" << e.what();
    }
    if (!_walked || !_walked.isOpen()) {
        try {
            _walked = co_await openBoxSafely(QStringLiteral("sync_queue_walked_") + key);
            _walkedKey = key;
        } catch (const std::exception &e) {
            // Without its marks the start-up pass walks every record, as it always may.
            qCWarning(lcSync).noquote() << "the start-up pass's marks cannot be kept:" << e.what();
        }
    }
    if (_openKey != key)
        _accountStopped.clear(); // another user's queue, or this one after a new sign-in
    _openKey = key;
    loadBases();
    if (_compactionHolds > 0 && !_heldQueue) {
        _queue.holdCompaction();
        _heldQueue = _queue;
    }
    updateCounts();
    const qint64 opened = took.elapsed();
    co_await warmCache();
    dropStrayTries();
    qCDebug(lcSync).noquote() << QStringLiteral(
                                     "change queue of %1 opened: %2 changes, %3 ms, their heads read in %4 ms")
                                     .arg(key)
                                     .arg(_queue ? _queue.length() : 0)
                                     .arg(opened)
                                     .arg(took.elapsed() - opened);
}

QCoro::Task<SyncQueueService::OpeningTurn> SyncQueueService::ensureWalkedFor(QString key)
{
    co_await waitForOpening();
    if (_walked && _walked.isOpen() && _walkedKey == key)
        co_return OpeningTurn();
    if (_folder.isEmpty()) {
        _folder = Paths::ensure(_ctx.paths().applicationSupport() + QStringLiteral("/sync_queue_cache_v2"));
    }
    const auto opening = std::make_shared<Latch>();
    _opening = opening;
    // Another user's queue goes with its marks, as it would when this user's queue opened: the marks are
    // forgotten by the queue whose changes they speak of.
    if (_openKey != key)
        closeBoxes();
    else
        closeQuietly(_walked);
    _walked = {};
    _walkedKey.reset();
    updateCounts();
    try {
        _walked = co_await openBoxSafely(QStringLiteral("sync_queue_walked_") + key);
        _walkedKey = key;
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the start-up pass's marks cannot be kept:" << e.what();
    }
    co_return endOpening(opening);
}

void SyncQueueService::decodeInto(const kovra::Key &key)
{
    const QString id = key.toText();
    if (_decoded.count(id) || !_queue.containsKey(key))
        return;
    noteDecoded(id, entryText(_queue, key));
}

void SyncQueueService::noteDecoded(const QString &id, const std::optional<QString> &text)
{
    Decoded d;
    // A missing change id stays empty, so that every read draws a fresh one until the item is written back.
    if (text) {
        if (auto head = SyncQueueItem::headFromJsonText(*text))
            d = entryOf(head->item, head->complete);
    }
    if (d) {
        d->backoffInText = d->hasBackoff();
        applyKeptTries(id, *d);
        _byRecord.emplace(recordKeyOf(*d), id);
        if (!_newestQueuedAt || d->createdAt > *_newestQueuedAt)
            _newestQueuedAt = d->createdAt;
    }
    _decoded.emplace(id, std::move(d));
}

namespace {
// The heads of one stretch of entries, read and parsed off the window's thread.
struct HeadStretch {
    qsizetype from = 0;
    std::vector<std::optional<SyncQueueItem::Head>> heads;
    std::vector<bool> read; // the entry's text could be read from the file
};
} // namespace

QCoro::Task<> SyncQueueService::warmAside(std::vector<kovra::Key> keys, int generation)
{
    // Every change of an office that never synced: parsing each head on the window's thread took most of
    // half a second at 10,000 records, so stretches are read and parsed side by side on the pool.
    constexpr qsizetype kStretch = 256;
    const auto frames = std::make_shared<const kovra::StoredFrames>(_queue.storedFrames(keys));
    std::vector<QFuture<HeadStretch>> running;
    for (qsizetype from = 0; from < frames->size(); from += kStretch) {
        running.push_back(QtConcurrent::run(&workPool(), [frames, from] {
            HeadStretch s;
            s.from = from;
            const qsizetype to = std::min(frames->size(), from + kStretch);
            for (qsizetype i = from; i < to; ++i) {
                const std::optional<QString> text = frames->text(i);
                s.read.push_back(text.has_value());
                s.heads.push_back(text ? SyncQueueItem::headFromJsonText(*text) : std::nullopt);
            }
            return s;
        }));
    }
    const OwnedWaits::Life life = _waits.life();
    for (QFuture<HeadStretch> &stretch : running) {
        HeadStretch s = co_await std::move(stretch);
        life.check();
        if (generation != _boxGeneration)
            co_return;
        for (std::size_t j = 0; j < s.heads.size(); ++j) {
            const qsizetype i = s.from + qsizetype(j);
            const QString id = keys[std::size_t(i)].toText();
            if (_decoded.count(id))
                continue;
            // Written, removed or unreadable since it was taken: read as it is now.
            if (!s.read[j] || !frames->isCurrent(i)) {
                decodeInto(keys[std::size_t(i)]);
                continue;
            }
            Decoded d;
            if (s.heads[j])
                d = entryOf(s.heads[j]->item, s.heads[j]->complete);
            if (d) {
                d->backoffInText = d->hasBackoff();
                applyKeptTries(id, *d);
                _byRecord.emplace(recordKeyOf(*d), id);
                if (!_newestQueuedAt || d->createdAt > *_newestQueuedAt)
                    _newestQueuedAt = d->createdAt;
            }
            _decoded.emplace(id, std::move(d));
        }
    }
}

QCoro::Task<> SyncQueueService::warmCache()
{
    if (!_queue || !_queue.isOpen() || _warming)
        co_return;
    auto done = std::make_shared<Latch>();
    _warming = done;
    const int generation = _boxGeneration;
    const std::vector<kovra::Key> keys = _queue.keys();
    QElapsedTimer slice;
    slice.start();
    std::exception_ptr failure;
    try {
        if (qsizetype(keys.size()) >= _warmAsideFrom) {
            auto reading = warmAside(keys, generation);
            co_await std::move(reading);
        } else {
            for (const kovra::Key &key : keys) {
                if (slice.elapsed() >= kWarmSliceMs) {
                    co_await wait(0);
                    if (generation != _boxGeneration)
                        break;
                    slice.restart();
                }
                decodeInto(key);
            }
        }
    } catch (...) {
        failure = std::current_exception(); // the queue going: those waiting for the warm-up end too
    }
    if (_warming == done)
        _warming.reset();
    done->set();
    if (failure)
        std::rethrow_exception(failure);
}

SyncQueueService::RecordKey SyncQueueService::recordKeyOf(const SyncQueueItem &item)
{
    return RecordKey{item.type, item.recordId, item.workspaceOwnerId};
}

SyncQueueService::RecordKey SyncQueueService::recordKeyOf(const Entry &entry)
{
    return RecordKey{entry.type, entry.recordId, entry.workspaceOwnerId};
}

namespace {
// The words every entry repeats, held once: an entry read from its text would otherwise have its own.
QString sharedWord(const QString &word)
{
    static const std::array<QString, 6> kWords{QStringLiteral("company"), QStringLiteral("account"),
                                               QStringLiteral("task"),    QStringLiteral("create"),
                                               QStringLiteral("update"),  QStringLiteral("delete")};
    for (const QString &known : kWords) {
        if (known == word)
            return known;
    }
    return word;
}
} // namespace

SyncQueueService::Entry SyncQueueService::entryOf(const SyncQueueItem &item, bool complete)
{
    Entry entry;
    entry.changeId = item.changeId;
    entry.type = sharedWord(item.type);
    entry.action = sharedWord(item.action);
    entry.recordId = item.recordId;
    entry.workspaceOwnerId = item.workspaceOwnerId;
    entry.fingerprint = item.fingerprint;
    entry.createdAt = item.createdAt;
    entry.lastRetryAt = item.lastRetryAt;
    entry.lastError = item.lastError;
    entry.retryCount = item.retryCount;
    entry.restored = item.restored;
    entry.complete = complete;
    return entry;
}

SyncQueueItem SyncQueueService::Entry::head(const QString &id) const
{
    SyncQueueItem item;
    item.id = id;
    item.changeId = changeId;
    item.type = type;
    item.action = action;
    item.recordId = recordId;
    item.createdAt = createdAt;
    item.retryCount = retryCount;
    item.lastRetryAt = lastRetryAt;
    item.lastError = lastError;
    item.workspaceOwnerId = workspaceOwnerId;
    item.restored = restored;
    item.fingerprint = fingerprint;
    return item;
}

void SyncQueueService::remember(const QString &id, Decoded entry)
{
    auto it = _decoded.find(id);
    if (it != _decoded.end() && it->second) {
        auto [from, to] = _byRecord.equal_range(recordKeyOf(*it->second));
        for (auto i = from; i != to; ++i) {
            if (i->second == id) {
                _byRecord.erase(i);
                break;
            }
        }
    }
    if (!entry) {
        if (it != _decoded.end())
            _decoded.erase(it);
        if (_queue && _queue.isOpen() && _queue.containsKey(id))
            _decoded.emplace(id, std::nullopt); // unreadable, but still in the box
        return;
    }
    _byRecord.emplace(recordKeyOf(*entry), id);
    _decoded[id] = std::move(entry);
}

void SyncQueueService::syncCache()
{
    if (!_queue || !_queue.isOpen() || qsizetype(_decoded.size()) == _queue.length())
        return;
    std::map<QString, Decoded> previous;
    previous.swap(_decoded);
    _byRecord.clear();
    for (const kovra::Key &key : _queue.keys()) {
        const QString id = key.toText();
        auto old = previous.find(id);
        if (old == previous.end()) {
            decodeInto(key);
            continue;
        }
        if (old->second)
            _byRecord.emplace(recordKeyOf(*old->second), id);
        _decoded.emplace(id, std::move(old->second));
    }
}

std::vector<std::pair<const QString *, const SyncQueueService::Entry *>> SyncQueueService::sortedEntries()
{
    std::vector<std::pair<const QString *, const Entry *>> order;
    if (!_queue || !_queue.isOpen())
        return order;
    syncCache();
    order.reserve(_decoded.size());
    for (const auto &[id, d] : _decoded) {
        if (d)
            order.emplace_back(&id, &*d);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.second->createdAt < b.second->createdAt; });
    return order;
}

std::vector<SyncQueueItem> SyncQueueService::sortedItems()
{
    std::vector<SyncQueueItem> items;
    const auto order = sortedEntries();
    items.reserve(order.size());
    for (const auto &[id, entry] : order)
        items.push_back(entry->head(*id));
    return items;
}

SyncQueueItem SyncQueueService::handOut(const SyncQueueItem &entry)
{
    SyncQueueItem item = entry;
    if (item.changeId.isEmpty())
        item.changeId = newUuid();
    return item;
}

std::optional<SyncQueueItem> SyncQueueService::wholeItem(const SyncQueueItem &head)
{
    std::optional<SyncQueueItem> whole;
    if (const auto text = entryText(_queue, head.id))
        whole = SyncQueueItem::fromJsonText(*text);
    if (!whole) {
        qCDebug(lcSync) << "a queued change cannot be read:" << head.id;
        remember(head.id, std::nullopt);
        return std::nullopt;
    }
    // The times and ids a read fills in are those of the entry as first read; its tries are counted in
    // the entry, not in its text.
    whole->changeId = head.changeId;
    whole->createdAt = head.createdAt;
    whole->retryCount = head.retryCount;
    whole->lastRetryAt = head.lastRetryAt;
    whole->lastError = head.lastError;
    return handOut(*whole);
}

void SyncQueueService::putItem(const SyncQueueItem &item, const std::string &json)
{
    Entry entry = entryOf(item);
    const auto was = _decoded.find(item.id);
    const bool wasKept = was != _decoded.end() && was->second && was->second->triesKept;
    if (entry.hasBackoff()) {
        SyncQueueItem plain = item;
        plain.clearBackoff();
        _queue.put(item.id, QString::fromStdString(plain.toJsonText()));
        entry.triesKept = wasKept;
    } else {
        _queue.put(item.id, QString::fromStdString(json));
    }
    remember(item.id, std::move(entry));
    if (wasKept && !item.retryCount && !item.lastRetryAt && !item.lastError)
        dropKeptTries(item.id);
}

bool SyncQueueService::keepTries(const QString &id, Entry &entry)
{
    if (!_triesBox || !_triesBox.isOpen())
        return false;
    SyncQueueItem tries;
    tries.id = id;
    tries.changeId = id;
    tries.createdAt = entry.createdAt;
    tries.retryCount = entry.retryCount;
    tries.lastRetryAt = entry.lastRetryAt;
    tries.lastError = entry.lastError;
    try {
        _triesBox.put(id, QString::fromStdString(tries.toJsonText()));
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the tries of a refused change could not be kept:" << e.what();
        return false;
    }
    entry.triesKept = true;
    return true;
}

void SyncQueueService::dropKeptTries(const QString &id)
{
    if (!_triesBox || !_triesBox.isOpen() || !_triesBox.containsKey(id))
        return;
    try {
        _triesBox.deleteKey(id);
    } catch (const std::exception &e) {
        // Left behind, it goes at the next opening with the queue's other strays.
        qCWarning(lcSync).noquote() << "the tries of a settled change could not be let go:" << e.what();
    }
}

void SyncQueueService::applyKeptTries(const QString &id, Entry &entry) const
{
    if (!_triesBox || !_triesBox.isOpen() || !_triesBox.containsKey(id))
        return;
    const std::optional<QString> text = entryText(_triesBox, id);
    const auto kept = text ? SyncQueueItem::headFromJsonText(*text) : std::nullopt;
    if (!kept)
        return;
    entry.retryCount = kept->item.retryCount;
    entry.lastRetryAt = kept->item.lastRetryAt;
    entry.lastError = kept->item.lastError;
    entry.triesKept = true;
}

void SyncQueueService::dropStrayTries()
{
    if (!_triesBox || !_triesBox.isOpen() || !_queue || !_queue.isOpen())
        return;
    std::vector<kovra::Key> strays;
    for (const kovra::Key &key : _triesBox.keys()) {
        if (!_queue.containsKey(key))
            strays.push_back(key);
    }
    if (strays.empty())
        return;
    try {
        _triesBox.deleteAll(strays);
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the tries of settled changes could not be let go:" << e.what();
    }
}

QCoro::Task<QString> SyncQueueService::walkedMark(QString boxName)
{
    const QString key = currentUserKey();
    const OpeningTurn turn = co_await ensureWalkedFor(key);
    if (!_walked || !_walked.isOpen() || _walkedKey != key)
        co_return QString();
    co_return _walked.get(boxName + u'|' + _n.workspace->sharedOwnerId()).value_or(QString());
}

void SyncQueueService::setWalkedMark(const QString &boxName, const QString &mark)
{
    // The pass queued into the boxes of the user it began for: another user's boxes keep no mark of it.
    if (!_walked || !_walked.isOpen() || _walkedKey != currentUserKey())
        return;
    try {
        _walked.put(boxName + u'|' + _n.workspace->sharedOwnerId(), mark);
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the start-up pass's mark was not kept:" << e.what();
    }
}

std::shared_ptr<void> SyncQueueService::holdBackgroundWork()
{
    struct Hold {
        std::shared_ptr<Latch> released = std::make_shared<Latch>();
        ~Hold() { released->set(); }
    };
    auto hold = std::make_shared<Hold>();
    _backgroundHolds.push_back(hold->released);
    return hold;
}

QCoro::Task<> SyncQueueService::afterHolds()
{
    const OwnedWaits::Life life = _waits.life();
    while (!_backgroundHolds.empty()) {
        const std::shared_ptr<Latch> hold = _backgroundHolds.back();
        if (!hold->isSet()) {
            co_await *hold;
            life.check();
        }
        std::erase(_backgroundHolds, hold);
    }
}

void SyncQueueService::settleAfterPass(bool queued)
{
    startDetached(settle(currentUserKey(), queued), QStringLiteral("queued changes made due after the start-up pass"));
}

QCoro::Task<> SyncQueueService::settle(QString key, bool queued)
{
    co_await afterHolds();
    // Another user signed in meanwhile: their own pass settles their queue.
    if (currentUserKey() != key)
        co_return;
    auto opened = co_await ensureBoxesFor(key);
    opened.reset();
    if (_openKey != key || currentUserKey() != key || (!queued && _pendingItemsCount == 0))
        co_return;
    co_await resetPendingBackoff();
    if (_openKey != key)
        co_return;
    co_await flushQueue();
}

void SyncQueueService::backToCurrentUser(const QString &key)
{
    // A change of the user who signed out went into their queue: the one shown is the new user's again.
    if (_openKey == key && currentUserKey() != key)
        startDetached(ensureBoxesForCurrentUser(), QStringLiteral("change queue of the user signed in"));
}

void SyncQueueService::forgetWalkedMarks()
{
    if (!_walked || !_walked.isOpen() || _walked.length() == 0)
        return;
    // Forgetting must not fail quietly: a mark left behind would keep the next pass from queueing again.
    _walked.clear();
}

void SyncQueueService::removeItem(const QString &id)
{
    const auto d = _decoded.find(id);
    const bool kept = d != _decoded.end() && d->second && d->second->triesKept;
    _queue.deleteKey(id);
    remember(id, std::nullopt);
    if (kept)
        dropKeptTries(id);
}

std::vector<SyncQueueItem> SyncQueueService::readAllItems()
{
    std::vector<SyncQueueItem> items;
    for (const SyncQueueItem &head : sortedItems()) {
        if (auto whole = wholeItem(head))
            items.push_back(std::move(*whole));
    }
    return items;
}

std::vector<SyncQueueItem> SyncQueueService::readDeadLetters()
{
    std::vector<SyncQueueItem> items;
    if (!_dead || !_dead.isOpen())
        return items;
    for (const kovra::Key &key : _dead.keys()) {
        if (auto item = SyncQueueItem::fromJsonText(entryText(_dead, key).value_or(QString())))
            items.push_back(std::move(*item));
    }
    return items;
}

void SyncQueueService::updateCounts()
{
    const int pending = _queue && _queue.isOpen() ? int(_queue.length()) : 0;
    const int dead = _dead && _dead.isOpen() ? int(_dead.length()) : 0;
    if (pending != _pendingItemsCount) {
        _pendingItemsCount = pending;
        emit pendingItemsCountChanged(pending);
    }
    if (dead != _deadLetterCount) {
        _deadLetterCount = dead;
        emit deadLetterCountChanged(dead);
    }
}

void SyncQueueService::setIsSyncing(bool v)
{
    if (v == _isSyncing)
        return;
    _isSyncing = v;
    emit isSyncingChanged(v);
}

void SyncQueueService::setLastSyncTime(std::optional<QDateTime> t)
{
    if (t == _lastSyncTime)
        return;
    _lastSyncTime = std::move(t);
    emit lastSyncTimeChanged();
}

void SyncQueueService::setLastSyncError(std::optional<QString> e)
{
    if (e == _lastSyncError)
        return;
    _lastSyncError = std::move(e);
    emit lastSyncErrorChanged();
}

// ---------------------------------------------------------------- the queue

QCoro::Task<> SyncQueueService::initialize()
{
    try {
        co_await ensureBoxesForCurrentUser();
        if (_n.syncState)
            co_await _n.syncState->initialize();
        startConnectivityMonitoring();
        startRetryTimer();
    } catch (const OwnerGone &) {
        throw;
    } catch (...) {
        qCWarning(lcSync).noquote() << QStringLiteral("❌ خطأ في تهيئة قائمة انتظار المزامنة: ") +
                                           exceptionText(std::current_exception());
    }
}

QCoro::Task<> SyncQueueService::addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                                           bool triggerProcessing)
{
    co_await enqueue(std::move(action), std::move(data), std::move(recordId), std::move(type), triggerProcessing,
                     false);
}

QCoro::Task<> SyncQueueService::addRestoredToQueue(kovra::Value::Map data, QString recordId, QString type)
{
    co_await enqueue(QStringLiteral("update"), std::move(data), std::move(recordId), std::move(type), false, true);
}

SyncQueueItem SyncQueueService::newItem(const QString &action, const QString &recordId, const QString &type,
                                        bool restored) const
{
    SyncQueueItem item;
    item.restored = restored;
    item.id = type + QLatin1Char('_') + recordId + QLatin1Char('_') + newUuid();
    item.changeId = newUuid();
    item.type = type;
    item.action = action;
    item.recordId = recordId;
    // A clock put back (by hand, or by a time server) must not queue a change before an earlier one.
    QDateTime at = now();
    if (_newestQueuedAt && at <= *_newestQueuedAt)
        at = _newestQueuedAt->addMSecs(1);
    _newestQueuedAt = at;
    item.createdAt = at;
    item.workspaceOwnerId = _n.workspace->sharedOwnerId();
    return item;
}

bool SyncQueueService::store(SyncQueueItem item, const kovra::Value::Map &data)
{
    try {
        item.data = normalizeMapForJson(data);
        coalesceAndEnqueue(std::move(item));
    } catch (...) {
        qCWarning(lcSync).noquote() << QStringLiteral("❌ فشل ترميز عنصر المزامنة: ") +
                                           exceptionText(std::current_exception());
        return false;
    }
    updateCounts();
    return true;
}

QCoro::Task<> SyncQueueService::enqueue(QString action, kovra::Value::Map data, QString recordId, QString type,
                                        bool triggerProcessing, bool restored)
{
    // The change belongs to the user signed in when it was made, even when another signs in while the
    // queue opens.
    const QString key = currentUserKey();
    OpeningTurn turn = co_await ensureBoxesFor(key);
    const bool stored = store(newItem(action, recordId, type, restored), data);
    turn.reset();
    backToCurrentUser(key);
    if (!stored)
        co_return;
    if (triggerProcessing && isLoggedIn())
        startDrain(QStringLiteral("change queued"));
}

QCoro::Task<> SyncQueueService::addStoredUpdateToQueue(QString type, QString recordId, QString fingerprint,
                                                       std::function<kovra::Value::Map()> data)
{
    const QString key = currentUserKey();
    OpeningTurn turn = co_await ensureBoxesFor(key);
    if (!fingerprint.isEmpty() && _queue && _queue.isOpen()) {
        syncCache();
        SyncQueueItem probe;
        probe.type = type;
        probe.recordId = recordId;
        probe.action = QStringLiteral("update");
        probe.workspaceOwnerId = _n.workspace->sharedOwnerId();
        // Made from the same stored form, the queued data is what data() would give again: the sign-in
        // pass over a large office that never synced stays a walk over fingerprints.
        const std::optional<SyncQueueItem> pending = repeatCandidate(probe);
        if (pending && pending->fingerprint == fingerprint) {
            turn.reset();
            backToCurrentUser(key);
            co_return;
        }
    }
    SyncQueueItem item = newItem(QStringLiteral("update"), recordId, type, false);
    item.fingerprint = fingerprint;
    store(std::move(item), data());
    turn.reset();
    backToCurrentUser(key);
}

std::optional<SyncQueueItem> SyncQueueService::repeatCandidate(const SyncQueueItem &item) const
{
    if (item.action != QLatin1String("update"))
        return std::nullopt;
    auto [from, to] = _byRecord.equal_range(recordKeyOf(item));
    if (from == to || std::next(from) != to)
        return std::nullopt;
    const auto found = _decoded.find(from->second);
    if (found == _decoded.end() || !found->second)
        return std::nullopt;
    const Entry &pending = *found->second;
    if (item.restored && !pending.restored)
        return std::nullopt;
    const bool sameKind = pending.action == QLatin1String("update") || pending.action == QLatin1String("create");
    if (!sameKind || pending.workspaceOwnerId != item.workspaceOwnerId)
        return std::nullopt;
    return pending.head(found->first);
}

// An update that carries exactly the data of the one change already queued for its record (the
// sign-in pass re-queues every unacknowledged record at each start) would leave that change as it is:
// merged into a create nothing moves, and an update would only get a new id and time. Rewriting it
// would re-encode and re-store the whole record for nothing.
bool SyncQueueService::repeatsPendingChange(const SyncQueueItem &item) const
{
    const std::optional<SyncQueueItem> pending = repeatCandidate(item);
    if (!pending)
        return false;
    // Compared as stored text: the same text is the same data, and anything else is written anew.
    const auto text = entryText(_queue, pending->id);
    const auto stored = text ? SyncQueueItem::dataJsonOf(*text) : std::nullopt;
    return stored && *stored == QString::fromStdString(Value(item.data).toJsonText());
}

// A change queued without this fingerprint (by an edit, a restore, or before changes kept one) learns it
// once. An entry of the older form gains it at its end, where the stored form writes it, and stays
// otherwise the very text it was: no encoding, and no change id drawn for an entry stored without one.
// One that named another stored form is written anew with data, which the comparison found the same.
void SyncQueueService::keepFingerprint(const SyncQueueItem &pending, const QString &fingerprint, kovra::Value::Map data)
{
    if (pending.fingerprint == fingerprint)
        return;
    const QString id = pending.id;
    const auto found = _decoded.find(id);
    const auto text = entryText(_queue, id);
    if (pending.fingerprint.isEmpty() && found != _decoded.end() && found->second && text) {
        const qsizetype end = text->lastIndexOf(u'}');
        // A text naming the member anywhere (a null one, say) is written anew instead of given two.
        if (end > 0 && text->sliced(end + 1).trimmed().isEmpty() && !text->contains(u"\"fingerprint\"")) {
            Entry entry = *found->second;
            entry.fingerprint = fingerprint;
            _queue.put(id,
                       text->first(end) + QStringLiteral(",\"fingerprint\":\"") + fingerprint + QStringLiteral("\"}"));
            remember(id, std::move(entry));
            return;
        }
    }
    SyncQueueItem known = handOut(pending);
    known.data = std::move(data);
    known.fingerprint = fingerprint;
    putItem(known);
}

void SyncQueueService::coalesceAndEnqueue(SyncQueueItem item)
{
    if (!_queue || !_queue.isOpen())
        return;
    syncCache();
    if (repeatsPendingChange(item)) {
        if (!item.fingerprint.isEmpty())
            keepFingerprint(*repeatCandidate(item), item.fingerprint, std::move(item.data));
        return;
    }
    // After every change already queued (read from the box only now, after a restart), whatever the clock.
    if (_newestQueuedAt && item.createdAt <= *_newestQueuedAt)
        item.createdAt = _newestQueuedAt->addMSecs(1);
    if (!_newestQueuedAt || item.createdAt > *_newestQueuedAt)
        _newestQueuedAt = item.createdAt;
    // Encoded before anything is removed, so a change that cannot be stored leaves the queue as it was.
    std::string json = item.toJsonText();
    std::vector<SyncQueueItem> related;
    auto [from, to] = _byRecord.equal_range(recordKeyOf(item));
    for (auto i = from; i != to; ++i)
        related.push_back(handOut(_decoded.at(i->second)->head(i->second)));
    std::stable_sort(related.begin(), related.end(), [](const SyncQueueItem &a, const SyncQueueItem &b) {
        return a.createdAt < b.createdAt || (a.createdAt == b.createdAt && a.id < b.id);
    });
    auto has = [&](const char *action) {
        return std::any_of(related.begin(), related.end(),
                           [&](const SyncQueueItem &r) { return r.action == QLatin1String(action); });
    };
    // The merged change is written before the ones it replaces are removed, so a write that fails (a
    // full disk) leaves the queued changes as they were instead of losing them.
    auto removeRelatedBut = [&](const QString &keptId) {
        for (const SyncQueueItem &r : related) {
            if (r.id != keptId)
                removeItem(r.id);
        }
    };
    // A later change of a restored record is the person's decision too: it keeps going over the server.
    const bool wasRestored = item.restored;
    item.restored =
        item.restored || std::any_of(related.begin(), related.end(), [](const SyncQueueItem &r) { return r.restored; });
    const bool isDelete = item.action == QLatin1String("delete");
    const bool isUpdate = item.action == QLatin1String("update");
    if (!isDelete && has("delete")) {
        qCDebug(lcSync).noquote() << "a change after a queued delete is dropped:" << item.type << item.recordId;
        return;
    }
    // A change id names one content: new data keeps the older change's place and back-off but gets the
    // new id, so a server that stored the older change (its reply lost) takes the newer one too
    // instead of answering "duplicate".
    if (isUpdate && has("create")) {
        const SyncQueueItem &create = *std::find_if(
            related.begin(), related.end(), [](const SyncQueueItem &r) { return r.action == QLatin1String("create"); });
        SyncQueueItem merged = create;
        merged.action = QStringLiteral("create");
        merged.changeId = item.changeId;
        merged.data = std::move(item.data);
        merged.fingerprint = item.fingerprint; // the create's named the data replaced here
        merged.restored = item.restored;
        putItem(merged);
        removeRelatedBut(merged.id);
        return;
    }
    if (isUpdate && !related.empty()) {
        const SyncQueueItem &oldest = related.front();
        item.retryCount = oldest.retryCount;
        item.lastRetryAt = oldest.lastRetryAt;
        item.lastError = oldest.lastError;
        const auto older = _decoded.find(oldest.id);
        const bool kept = older != _decoded.end() && older->second && older->second->triesKept;
        putItem(item);
        // The kept tries go with the change to its new entry before the old one is removed.
        if (auto merged = _decoded.find(item.id); kept && merged != _decoded.end() && merged->second)
            keepTries(item.id, *merged->second);
        removeRelatedBut(item.id);
        return;
    }
    putItem(item, item.restored != wasRestored ? item.toJsonText() : json);
    removeRelatedBut(item.id);
}

void SyncQueueService::holdCompaction()
{
    if (_compactionHolds++ == 0 && _queue && _queue.isOpen()) {
        _queue.holdCompaction();
        _heldQueue = _queue;
    }
}

void SyncQueueService::releaseCompaction()
{
    if (_compactionHolds == 0 || --_compactionHolds > 0 || !_heldQueue)
        return;
    try {
        std::exchange(_heldQueue, {}).releaseCompaction();
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the change queue could not be compacted:" << e.what();
    }
}

QCoro::Task<> SyncQueueService::flushQueue()
{
    co_await processQueue(true);
}

QCoro::Task<> SyncQueueService::clearQueue()
{
    co_await ensureBoxesForCurrentUser();
    if (!_queue || !_queue.isOpen())
        co_return;
    forgetWalkedMarks();
    _queue.clear();
    _decoded.clear();
    _byRecord.clear();
    if (_triesBox && _triesBox.isOpen() && _triesBox.length() > 0)
        _triesBox.clear();
    for (const QString &key : _bases.keys())
        dropBase(key);
    updateCounts();
    qCDebug(lcSync) << "the change queue was cleared";
}

QCoro::Task<> SyncQueueService::resetPendingBackoff()
{
    co_await ensureBoxesForCurrentUser();
    if (_queue && _queue.isOpen()) {
        syncCache();
        // Tries are counted beside the entries: only an entry whose own text carries tries (or lacks a
        // change id or time) is written again, once; every full sync clears the rest without a write.
        std::vector<SyncQueueItem> toRewrite;
        for (auto &[id, d] : _decoded) {
            if (!d)
                continue;
            if (d->backoffInText || !d->complete) {
                toRewrite.push_back(d->head(id));
                continue;
            }
            d->retryCount = 0;
            d->lastRetryAt.reset();
            d->lastError.reset();
            d->triesKept = false;
        }
        for (const SyncQueueItem &head : toRewrite) {
            auto item = wholeItem(head);
            if (!item)
                continue;
            item->clearBackoff();
            putItem(*item);
        }
        if (_triesBox && _triesBox.isOpen() && _triesBox.length() > 0) {
            try {
                _triesBox.clear();
            } catch (const std::exception &e) {
                qCWarning(lcSync).noquote() << "the kept tries could not be cleared:" << e.what();
            }
        }
    }
    setLastSyncError(std::nullopt);
    updateCounts();
}

QCoro::Task<> SyncQueueService::retryDeadLetter()
{
    co_await ensureBoxesForCurrentUser();
    if (boxesOpen()) {
        for (const kovra::Key &key : _dead.keys()) {
            auto item = SyncQueueItem::fromJsonText(entryText(_dead, key).value_or(QString()));
            // An unreadable dead letter stays where it is: nothing could push it.
            if (!item)
                continue;
            item->clearBackoff();
            putItem(*item);
            _dead.deleteKey(key);
        }
    }
    updateCounts();
    co_await processQueue(false);
}

QCoro::Task<> SyncQueueService::retrySync()
{
    co_await afterHolds();
    _pauseEnd.reset();
    _accountStopped.clear(); // asked by hand: the server says again whether it still refuses
    cancelFollowUp();
    co_await resetPendingBackoff();
    co_await retryDeadLetter();
    co_await processQueue(true);
    // A drain already under way took this one's turn: a record the server keeps refusing is still said.
    if (!_lastSyncError) {
        int unsettled = 0;
        for (const QString &key : std::as_const(_toldUnsettled))
            unsettled += hasPendingFor(key.section(u'|', 0, 0), key.section(u'|', 1)) ? 1 : 0;
        if (unsettled > 0)
            setLastSyncError(kUnsettledText.arg(unsettled));
    }
}

void SyncQueueService::pullEverythingAgain()
{
    if (_n.remote)
        _n.remote->forgetPulls();
}

QSet<QString> SyncQueueService::restoredPendingIds(const QString &type)
{
    QSet<QString> ids;
    if (!_queue || !_queue.isOpen())
        return ids;
    syncCache();
    const QString owner = _n.workspace->sharedOwnerId();
    for (const auto &[id, d] : _decoded) {
        if (d && d->restored && d->type == type && d->workspaceOwnerId == owner)
            ids.insert(d->recordId);
    }
    return ids;
}

bool SyncQueueService::hasPendingFor(const QString &recordId)
{
    if (!_queue || !_queue.isOpen() || recordId.trimmed().isEmpty())
        return false;
    syncCache();
    return std::any_of(_decoded.begin(), _decoded.end(), [&](const auto &entry) {
        const Decoded &d = entry.second;
        return d && d->type == QLatin1String("company") && d->recordId == recordId;
    });
}

bool SyncQueueService::hasPendingFor(const QString &type, const QString &recordId)
{
    if (!_queue || !_queue.isOpen() || recordId.trimmed().isEmpty())
        return false;
    syncCache();
    return _byRecord.count(RecordKey{type, recordId, _n.workspace->sharedOwnerId()}) > 0;
}

QString SyncQueueService::baseKey(const QString &type, const QString &recordId) const
{
    // An edit made before the queue opened keeps its base for the user who made it.
    return _openKey.value_or(currentUserKey()) + QLatin1Char('|') + type + QLatin1Char('|') + recordId +
           QLatin1Char('|') + _n.workspace->sharedOwnerId();
}

std::optional<QString> SyncQueueService::baseBoxKey(const QString &key) const
{
    if (!_openKey || !_basesBox || !_basesBox.isOpen() || !key.startsWith(*_openKey + QLatin1Char('|')))
        return std::nullopt;
    return key.mid(_openKey->size() + 1);
}

void SyncQueueService::storeBase(const QString &key, kovra::Value::Map base)
{
    if (const auto boxKey = baseBoxKey(key)) {
        try {
            SyncQueueItem kept;
            kept.id = *boxKey;
            kept.changeId = *boxKey;
            kept.action = QStringLiteral("base");
            kept.data = normalizeMapForJson(base);
            kept.createdAt = now();
            _basesBox.put(*boxKey, QString::fromStdString(kept.toJsonText()));
        } catch (const std::exception &e) {
            qCWarning(lcSync).noquote() << "a version a change rests on could not be kept:" << e.what();
        }
    }
    _bases.insert(key, std::move(base));
}

void SyncQueueService::dropBase(const QString &key)
{
    if (!_bases.remove(key))
        return;
    if (const auto boxKey = baseBoxKey(key)) {
        try {
            _basesBox.deleteKey(*boxKey);
        } catch (const std::exception &e) {
            qCWarning(lcSync).noquote() << "a version a change rested on could not be let go:" << e.what();
        }
    }
}

void SyncQueueService::loadBases()
{
    if (!_openKey || !_basesBox || !_basesBox.isOpen())
        return;
    try {
        for (const kovra::Key &key : _basesBox.keys()) {
            const std::optional<QString> text = _basesBox.get(key);
            const auto kept = text ? SyncQueueItem::fromJsonText(*text) : std::nullopt;
            if (kept && key.isString())
                _bases.insert(*_openKey + QLatin1Char('|') + key.toString(), kept->data);
        }
    } catch (const std::exception &e) {
        qCWarning(lcSync).noquote() << "the versions queued changes rest on could not be read:" << e.what();
    }
}

void SyncQueueService::keepBase(QString type, QString recordId, kovra::Value::Map base, const kovra::Value::Map &after)
{
    if (recordId.trimmed().isEmpty())
        return;
    const QString key = baseKey(type, recordId);
    const auto kept = _bases.constFind(key);
    if (kept == _bases.constEnd()) {
        storeBase(key, std::move(base));
        return;
    }
    // A value saved back to what the base holds is still this device's change (a company archived and
    // brought back while another device archived it): the merge must meet it, not take it for untouched.
    kovra::Value::Map marked = *kept;
    static const QStringList skipped = QStringList(syncFieldNames()) << QStringLiteral("lastModified");
    if (markValuesBroughtBack(marked, base, after, skipped))
        storeBase(key, std::move(marked));
}

std::optional<qint64> SyncQueueService::queuedRemovalVersion(const QString &type, const QString &recordId)
{
    if (!_queue || !_queue.isOpen())
        return std::nullopt;
    syncCache();
    std::optional<SyncQueueItem> removal;
    auto [from, to] = _byRecord.equal_range(RecordKey{type, recordId, _n.workspace->sharedOwnerId()});
    for (auto i = from; i != to && !removal; ++i) {
        const auto d = _decoded.find(i->second);
        if (d != _decoded.end() && d->second && d->second->action == QLatin1String("delete"))
            removal = wholeItem(d->second->head(d->first));
    }
    if (!removal)
        return std::nullopt;
    const kovra::Value &version = removal->data.value("rowVersion");
    return version.isNumber() ? qint64(version.toDouble()) : 0;
}

void SyncQueueService::dropPending(const QString &type, const QString &recordId)
{
    if (!_queue || !_queue.isOpen())
        return;
    syncCache();
    std::vector<QString> ids;
    auto [from, to] = _byRecord.equal_range(RecordKey{type, recordId, _n.workspace->sharedOwnerId()});
    for (auto i = from; i != to; ++i)
        ids.push_back(i->second);
    for (const QString &id : ids)
        removeItem(id);
    if (!ids.empty()) {
        forgetWalkedMarks();
        updateCounts();
    }
    forgetBase(type, recordId);
}

std::optional<kovra::Value::Map> SyncQueueService::baseOf(const QString &type, const QString &recordId) const
{
    const auto it = _bases.constFind(baseKey(type, recordId));
    if (it == _bases.constEnd())
        return std::nullopt;
    return *it;
}

void SyncQueueService::forgetBase(const QString &type, const QString &recordId)
{
    dropBase(baseKey(type, recordId));
}

void SyncQueueService::rebasePending(const QString &type, const QString &recordId, const kovra::Value::Map &data,
                                     kovra::Value::Map base)
{
    if (!_queue || !_queue.isOpen())
        return;
    syncCache();
    std::vector<SyncQueueItem> heads;
    auto [from, to] = _byRecord.equal_range(RecordKey{type, recordId, _n.workspace->sharedOwnerId()});
    for (auto i = from; i != to; ++i) {
        const auto d = _decoded.find(i->second);
        if (d != _decoded.end() && d->second && d->second->action != QLatin1String("delete"))
            heads.push_back(d->second->head(d->first));
    }
    for (const SyncQueueItem &head : heads) {
        auto whole = wholeItem(head);
        if (!whole)
            continue;
        try {
            whole->data = normalizeMapForJson(data);
        } catch (const std::exception &e) {
            qCWarning(lcSync).noquote() << "a queued change could not take the merged record:" << e.what();
            continue;
        }
        whole->fingerprint.clear(); // the data no longer matches the stored form it was named after
        putItem(*whole);
    }
    storeBase(baseKey(type, recordId), std::move(base));
}

} // namespace orlumo
