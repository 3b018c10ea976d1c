// The start-up pass that queues every record the server has not acknowledged, on an office that never
// synced: the record store, the change queue and the sync state on one home, with no server reachable.
// What it queues once must stay as it is at every later start, byte for byte, until a record changes.
#include "sync_fixture.h"

#include "kovra/backend/storage_backend.h"
#include "models/account_model.h"
#include "models/company.h"
#include "models/transaction_model.h"
#include "services/records/database_service.h"
#include "support/time_zone.h"
#include "utils/work_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>

#include <csignal>
#include <cstdio>
#include <limits>
#include <map>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// The change queue as the record store reaches it, telling the test after each stored update: the pass
// between two records, as a window turn or a stopped process would find it.
class WatchedQueue final : public ChangeQueue {
public:
    explicit WatchedQueue(SyncQueueService &queue) : _queue(queue) {}
    std::function<void(int storedUpdates)> afterStoredUpdate;

    std::function<void(int queuedCreates)> afterCreate;

    QCoro::Task<> addToQueue(QString action, Value::Map data, QString recordId, QString type, bool trigger) override
    {
        const bool create = action == QLatin1String("create");
        co_await _queue.addToQueue(std::move(action), std::move(data), std::move(recordId), std::move(type), trigger);
        if (create && afterCreate)
            afterCreate(++_creates);
    }
    QCoro::Task<> addRestoredToQueue(Value::Map data, QString recordId, QString type) override
    {
        co_await _queue.addRestoredToQueue(std::move(data), std::move(recordId), std::move(type));
    }
    QCoro::Task<> addStoredUpdateToQueue(QString type, QString recordId, QString fingerprint,
                                         std::function<Value::Map()> data) override
    {
        co_await _queue.addStoredUpdateToQueue(std::move(type), std::move(recordId), std::move(fingerprint),
                                               std::move(data));
        if (afterStoredUpdate)
            afterStoredUpdate(++_storedUpdates);
    }
    QCoro::Task<QString> walkedMark(QString boxName) override { co_return co_await _queue.walkedMark(boxName); }
    void setWalkedMark(const QString &boxName, const QString &mark) override { _queue.setWalkedMark(boxName, mark); }
    void settleAfterPass(bool queued) override { _queue.settleAfterPass(queued); }
    void holdCompaction() override { _queue.holdCompaction(); }
    void releaseCompaction() override { _queue.releaseCompaction(); }
    QCoro::Task<> flushQueue() override { co_await _queue.flushQueue(); }
    QCoro::Task<> resetPendingBackoff() override { co_await _queue.resetPendingBackoff(); }
    int pendingItemsCount() const override { return _queue.pendingItemsCount(); }

private:
    SyncQueueService &_queue;
    int _storedUpdates = 0;
    int _creates = 0;
};

class LegacyPassTest : public SyncQueueTest {
protected:
    void SetUp() override
    {
        SyncQueueTest::SetUp();
        signIn();
        openStore();
    }
    void TearDown() override
    {
        db.reset();
        SyncQueueTest::TearDown();
    }

    // The next start of the application: new services on the same folders.
    void restart()
    {
        db.reset();
        rebuild();
        openStore();
    }

    void openStore()
    {
        connectivity->online = false; // nothing drains: the office has no server yet
        db = std::make_unique<DatabaseService>(ctx(), *engine);
        watched = std::make_unique<WatchedQueue>(*queue);
        DatabaseNeighbours n;
        n.syncSwitch = syncSettings.get();
        n.changeQueue = watched.get();
        n.acknowledgements = state.get();
        db->setNeighbours(n);
        db->setReadAsideFrom(std::numeric_limits<qint64>::max());
        runNow(db->initialize(*userId));
    }

    // One pass to its end.
    void pass() { finish(start(db->enqueueLegacyFullSyncOnce())); }
    // The turns a pass gives the window (reading a box in slices) pass on the clock; fingerprints worked
    // out on the work pool come back through the event loop.
    void finish(const Started &s)
    {
        OrlumoTest::waitUntil(
            [&] {
                clock().advance(0);
                QCoreApplication::processEvents();
                return *s.done;
            },
            60'000);
        if (*s.error)
            std::rethrow_exception(*s.error);
        ASSERT_TRUE(*s.done) << "the pass did not end";
    }

    // count companies stored and queued as an earlier version queued them: each by its text, without
    // a fingerprint.
    void queueAsAnEarlierVersion(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto c = std::make_shared<Company>();
            c->recordId = QStringLiteral("c-%1").arg(i, 3, 10, QLatin1Char('0'));
            c->name = QStringLiteral("مؤسسة رقم %1").arg(i);
            c->workers = {Value::Map{{"name", QStringLiteral("عامل %1").arg(i)},
                                     {"iqama", QString::number(2'400'000'000LL + i)}}};
            db->upsertCompanyFromSync(c);
        }
        runNow(db->ensureSyncMetadataForAllData());
        for (const auto &c : db->getAllCompanies(true)) {
            clock().advance(1);
            runNow(queue->addToQueue("update", c->toMap(), c->recordId, "company", false));
        }
        for (const auto &[id, text] : entries())
            ASSERT_FALSE(text.contains("fingerprint")) << "the older form";
    }

    // Until what the start-up left running in the background has got as far as done.
    void settleBackground(const std::function<bool()> &done)
    {
        ASSERT_TRUE(OrlumoTest::waitUntil(
            [&] {
                clock().advance(0);
                QCoreApplication::processEvents();
                return done();
            },
            60'000));
    }

    // Records as an office kept them before it synced: stored, never queued.
    void storeOffice()
    {
        for (int i = 0; i < 3; ++i) {
            auto c = std::make_shared<Company>();
            c->recordId = QStringLiteral("c-%1").arg(i);
            c->name = QStringLiteral("مؤسسة %1").arg(i);
            c->workers = {
                Value::Map{{"name", QStringLiteral("عامل %1").arg(i)},
                           {"expiry", QStringLiteral("2027-0%1-15T00:00:00.000").arg(i + 1)},
                           {"hired", kovra::DateTime::fromQDateTime(QDateTime(QDate(2024, 2, 1), QTime(9, 30)))}}};
            db->upsertCompanyFromSync(c);
        }
        auto a = std::make_shared<AccountModel>();
        a->recordId = "a-0";
        a->name = "حساب";
        a->totalDue = 1500.5;
        db->upsertAccountFromSync(a);
        auto t = std::make_shared<TransactionModel>();
        t->recordId = "t-0";
        t->content = "تجديد الإقامة";
        db->upsertTransactionFromSync(t);
    }

    QString queueBoxName() const { return QStringLiteral("sync_queue_") + SyncQueueService::userKey(userId); }
    QString queueFolder() const { return paths().applicationSupport() + QStringLiteral("/sync_queue_cache_v2"); }

    // The queue box's entries as stored: id -> text.
    std::map<QString, QString> entries()
    {
        std::map<QString, QString> out;
        const auto box = engine->openBox<QString>(queueBoxName(), queueFolder());
        for (const kovra::Key &key : box.keys())
            out[key.toText()] = box.get(key).value_or(QString());
        return out;
    }

    // Until a compaction of the queue box started in the background has been swapped in.
    void settleQueueCompaction()
    {
        const auto box = engine->openBox<QString>(queueBoxName(), queueFolder());
        ASSERT_TRUE(OrlumoTest::waitUntil(
            [&] {
                QCoreApplication::processEvents();
                return !box.impl()->backend().isCompacting();
            },
            60'000));
    }

    QByteArray queueFile() const
    {
        QFile f(queueFolder() + u'/' + queueBoxName() + QStringLiteral(".kovra"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    std::optional<SyncQueueItem> itemOf(const QString &recordId)
    {
        for (SyncQueueItem &item : items()) {
            if (item.recordId == recordId)
                return item;
        }
        return std::nullopt;
    }

    // The JSON text of the data the record makes now.
    std::string madeNow(const QString &type, const QString &recordId)
    {
        Value::Map map;
        if (type == "company")
            map = db->findCompanyByRecordId(recordId)->toMap();
        for (const auto &a : db->getAllAccounts())
            if (type == "account" && a->recordId == recordId)
                map = a->toMap();
        for (const auto &t : db->getAllTransactions())
            if (type == "task" && t->recordId == recordId)
                map = t->toMap();
        return Value(normalizeMapForJson(map)).toJsonText();
    }

    // Each company is queued once, with its data as the record makes it now.
    void expectCompaniesQueuedAsTheyNowAre(std::initializer_list<const char *> ids)
    {
        for (const char *id : ids) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(itemOf(id));
            EXPECT_EQ(Value(itemOf(id)->data).toJsonText(), madeNow("company", id));
        }
    }

    std::unique_ptr<WatchedQueue> watched;
    std::unique_ptr<DatabaseService> db;
};

TEST_F(LegacyPassTest, ALaterStartWithNothingChangedWritesNothing)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    pass();
    ASSERT_EQ(items().size(), 5u);
    for (const SyncQueueItem &item : items())
        EXPECT_FALSE(item.fingerprint.isEmpty()) << item.recordId.toStdString();
    const auto queued = entries();
    const QByteArray file = queueFile();

    pass();
    EXPECT_EQ(entries(), queued);
    EXPECT_EQ(queueFile(), file);

    // Read back from the box by the next start, the fingerprints still tell.
    restart();
    clock().advance(60'000);
    pass();
    EXPECT_EQ(entries(), queued);
    EXPECT_EQ(queueFile(), file);
    runNow(queue->open()); // counted once the queue opened after the pass
    EXPECT_EQ(queue->pendingItemsCount(), 5);
}

// A record changed without the queue hearing of it (a pull, another program, an edit whose queueing
// failed) is queued again with its new data, under a new change id; the others stay as they were.
TEST_F(LegacyPassTest, ARecordChangedSinceItWasQueuedIsQueuedAgain)
{
    ScopedTimeZone zone("Asia/Riyadh");
    struct Case {
        const char *what;
        QString recordId;
        std::function<void(DatabaseService &)> edit;
        std::function<bool(const Value::Map &)> carriesEdit;
    };
    const Case cases[] = {
        {"company name", "c-0",
         [](DatabaseService &db) {
             auto c = std::make_shared<Company>(*db.findCompanyByRecordId("c-0"));
             c->name = "مؤسسة الندى";
             db.upsertCompanyFromSync(c);
         },
         [](const Value::Map &d) { return d.value("name").toString() == QStringLiteral("مؤسسة الندى"); }},
        {"a worker's date", "c-1",
         [](DatabaseService &db) {
             auto c = std::make_shared<Company>(*db.findCompanyByRecordId("c-1"));
             c->workers.edit()[0].insert("expiry", "2029-12-31T00:00:00.000");
             db.upsertCompanyFromSync(c);
         },
         [](const Value::Map &d) {
             return d.value("workers").at(0).value("expiry").toString() == "2029-12-31T00:00:00.000";
         }},
        {"account amount", "a-0",
         [](DatabaseService &db) {
             auto a = std::make_shared<AccountModel>(*db.getAllAccounts().at(0));
             a->totalDue = 1750.25;
             db.upsertAccountFromSync(a);
         },
         [](const Value::Map &d) { return d.value("totalDue").toDouble() == 1750.25; }},
        {"task done", "t-0",
         [](DatabaseService &db) {
             auto t = std::make_shared<TransactionModel>(*db.getAllTransactions().at(0));
             t->isDone = true;
             db.upsertTransactionFromSync(t);
         },
         [](const Value::Map &d) { return d.value("isDone").toBool(); }},
    };
    storeOffice();
    pass();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = items();
        const auto was = itemOf(c.recordId);
        ASSERT_TRUE(was);
        c.edit(*db);
        restart();
        pass();

        const auto now = itemOf(c.recordId);
        ASSERT_TRUE(now);
        EXPECT_TRUE(c.carriesEdit(now->data));
        EXPECT_EQ(Value(now->data).toJsonText(), madeNow(now->type, c.recordId));
        EXPECT_NE(now->changeId, was->changeId);
        EXPECT_NE(now->fingerprint, was->fingerprint);
        for (const SyncQueueItem &other : before) {
            if (other.recordId != c.recordId)
                EXPECT_EQ(itemOf(other.recordId), other) << other.recordId.toStdString();
        }
        // Queued once, the change is left alone by the start after.
        const QByteArray file = queueFile();
        pass();
        EXPECT_EQ(queueFile(), file);
    }
}

// The queued text writes local times in the zone of its day: after a move to another zone the same
// stored record may make other data, which the pass queues anew as it always did.
TEST_F(LegacyPassTest, AnotherZoneQueuesWhatNowReadsOtherwise)
{
    std::vector<SyncQueueItem> riyadh;
    {
        ScopedTimeZone zone("Asia/Riyadh");
        storeOffice();
        pass();
        riyadh = items();
    }
    ScopedTimeZone zone("America/New_York");
    restart();
    pass();
    ASSERT_EQ(items().size(), riyadh.size());
    int moved = 0;
    for (const SyncQueueItem &was : riyadh) {
        SCOPED_TRACE(was.recordId.toStdString());
        const auto now = itemOf(was.recordId);
        ASSERT_TRUE(now);
        EXPECT_EQ(Value(now->data).toJsonText(), madeNow(was.type, was.recordId));
        const bool otherText = Value(now->data).toJsonText() != Value(was.data).toJsonText();
        EXPECT_EQ(now->changeId != was.changeId, otherText);
        moved += otherText ? 1 : 0;
    }
    EXPECT_GT(moved, 0) << "the companies' times read otherwise in New York";
}

// Changes queued without a fingerprint (by an earlier version, or by a person's edit) are compared once
// by their text: the same data only learns the fingerprint, keeping its place, ids and time; other data is
// replaced. The start after that writes nothing.
TEST_F(LegacyPassTest, ChangesQueuedWithoutAFingerprintAreComparedByTheirText)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    runNow(db->ensureSyncMetadataForAllData()); // stamped as the earlier version's pass left them
    auto queueAsBefore = [&](const QString &type, const QString &recordId, Value::Map data) {
        clock().advance(1);
        runNow(queue->addToQueue("update", std::move(data), recordId, type, false));
    };
    for (const auto &c : db->getAllCompanies(true)) {
        Value::Map data = c->toMap();
        if (c->recordId == "c-2")
            data["name"] = "اسم قديم"; // queued before a change the queue never heard of
        queueAsBefore("company", c->recordId, data);
    }
    queueAsBefore("account", "a-0", db->getAllAccounts().at(0)->toMap());
    queueAsBefore("task", "t-0", db->getAllTransactions().at(0)->toMap());
    const auto before = items();
    ASSERT_EQ(before.size(), 5u);
    const auto olderTexts = entries();
    for (const auto &[id, text] : olderTexts)
        ASSERT_FALSE(text.contains("fingerprint")) << "the older form";

    pass();
    const auto after = items();
    ASSERT_EQ(after.size(), 5u);
    for (const SyncQueueItem &was : before) {
        SCOPED_TRACE(was.recordId.toStdString());
        auto now = itemOf(was.recordId);
        ASSERT_TRUE(now);
        EXPECT_FALSE(now->fingerprint.isEmpty());
        if (was.recordId == "c-2") {
            EXPECT_NE(now->changeId, was.changeId);
            EXPECT_EQ(now->data.value("name").toString(), db->findCompanyByRecordId("c-2")->name);
            continue;
        }
        // The older text itself, with the fingerprint added at its end.
        const QString older = olderTexts.at(was.id);
        EXPECT_EQ(entries().at(was.id),
                  older.chopped(1) + QStringLiteral(",\"fingerprint\":\"") + now->fingerprint + QStringLiteral("\"}"));
        now->fingerprint.clear();
        EXPECT_EQ(*now, was);
    }

    const QByteArray file = queueFile();
    pass();
    EXPECT_EQ(queueFile(), file);
    restart();
    pass();
    EXPECT_EQ(queueFile(), file);
}

// An edit merged into a queued create carries other data than the stored form the create was made
// from: when the record later goes back to that form, the pass must not take the edit for it.
TEST_F(LegacyPassTest, AnEditMergedIntoAQueuedCreateIsNotTakenForTheRecordItReplaced)
{
    ScopedTimeZone zone("Asia/Riyadh");
    auto added = std::make_shared<Company>();
    added->name = "مؤسسة جديدة";
    db->addCompany(added); // queues its create
    pass();
    const auto created = items();
    ASSERT_EQ(created.size(), 1u);
    ASSERT_EQ(created[0].action, "create");
    ASSERT_FALSE(created[0].fingerprint.isEmpty());
    const Company original(*added);

    clock().advance(1000);
    db->updateCompany(added, [](Company &c) { c.name = "مؤسسة معدلة"; });
    ASSERT_EQ(items().at(0).data.value("name").toString(), QStringLiteral("مؤسسة معدلة"));
    db->upsertCompanyFromSync(std::make_shared<Company>(original)); // the record as the create was made from

    restart();
    pass();
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].action, "create");
    EXPECT_EQ(items()[0].data.value("name").toString(), original.name);
}

// A restored record goes over the server's copy: the passes after the restore keep it marked, learn
// its fingerprint once and then leave it; an edit of it is still the person's decision.
TEST_F(LegacyPassTest, ARestoredChangeStaysRestored)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    runNow([](QCoro::Task<bool> snapshot) -> QCoro::Task<> {
        co_await std::move(snapshot);
    }(db->enqueueFullSyncSnapshot()));
    const auto restored = items();
    ASSERT_EQ(restored.size(), 5u);

    pass();
    for (const SyncQueueItem &was : restored) {
        SCOPED_TRACE(was.recordId.toStdString());
        auto now = itemOf(was.recordId);
        ASSERT_TRUE(now);
        EXPECT_TRUE(now->restored);
        EXPECT_FALSE(now->fingerprint.isEmpty());
        now->fingerprint.clear();
        EXPECT_EQ(*now, was);
    }

    restart();
    const QByteArray file = queueFile();
    pass();
    EXPECT_EQ(queueFile(), file);
    runNow(queue->open()); // as a pull opens it first
    EXPECT_EQ(queue->restoredPendingIds("company"), (QSet<QString>{"c-0", "c-1", "c-2"}));

    auto edited = std::make_shared<Company>(*db->findCompanyByRecordId("c-1"));
    edited->name = "مؤسسة بعد الاستعادة";
    db->upsertCompanyFromSync(edited);
    pass();
    const auto now = itemOf("c-1");
    ASSERT_TRUE(now);
    EXPECT_TRUE(now->restored);
    EXPECT_EQ(now->data.value("name").toString(), edited->name);
}

// The first start after changes kept fingerprints rewrites every queued change to add its own. The queue
// box compacts once that is done, not again and again while it goes on.
TEST_F(LegacyPassTest, AQueueRewrittenByThePassIsCompactedOnceAfterIt)
{
    ScopedTimeZone zone("Asia/Riyadh");
    queueAsAnEarlierVersion(80); // more obsolete frames than the box waits for before it compacts
    const auto before = items();
    const QString compacting = queueFolder() + u'/' + queueBoxName() + QStringLiteral(".kovrac");
    // A compaction would copy the box aside and swap in a smaller file.
    qint64 grown = queueFile().size();
    int heard = 0;
    watched->afterStoredUpdate = [&](int updates) {
        heard = updates;
        QCoreApplication::processEvents(); // where a finished copy would be swapped in
        EXPECT_FALSE(QFile::exists(compacting)) << "compacting during the pass, after update " << updates;
        EXPECT_GT(queueFile().size(), grown) << "after update " << updates;
        grown = queueFile().size();
    };
    pass();
    ASSERT_EQ(heard, 80);
    ASSERT_TRUE(OrlumoTest::waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return queueFile().size() < grown;
        },
        60'000))
        << "never compacted";
    settleQueueCompaction();

    ASSERT_EQ(items().size(), before.size());
    for (const SyncQueueItem &was : before) {
        auto now = itemOf(was.recordId);
        ASSERT_TRUE(now);
        EXPECT_FALSE(now->fingerprint.isEmpty());
        now->fingerprint.clear();
        EXPECT_EQ(*now, was);
    }
    restart();
    const QByteArray file = queueFile();
    pass();
    EXPECT_EQ(queueFile(), file);
}

// The application stopped during that rewrite leaves the queue box as far as it had written: every change
// is still queued as it was, some with their fingerprints; the next start adds the rest.
TEST_F(LegacyPassTest, ARewriteStoppedMidwayLosesNoQueuedChange)
{
    ScopedTimeZone zone("Asia/Riyadh");
    queueAsAnEarlierVersion(80);
    const auto before = items();
    QByteArray atStop; // what a process ended then leaves behind
    watched->afterStoredUpdate = [&](int updates) {
        if (updates == 40)
            atStop = queueFile();
    };
    pass();

    db.reset();
    rebuild();
    QFile stopped(queueFolder() + u'/' + queueBoxName() + QStringLiteral(".kovra"));
    ASSERT_TRUE(stopped.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stopped.write(atStop);
    stopped.close();
    openStore();
    runNow(queue->initialize());
    ASSERT_EQ(items().size(), before.size());
    int withFingerprint = 0;
    for (const SyncQueueItem &was : before) {
        auto now = itemOf(was.recordId);
        ASSERT_TRUE(now);
        withFingerprint += now->fingerprint.isEmpty() ? 0 : 1;
        now->fingerprint.clear();
        EXPECT_EQ(*now, was);
    }
    EXPECT_GT(withFingerprint, 0);
    EXPECT_LT(withFingerprint, int(before.size()));

    pass();
    for (const SyncQueueItem &item : items())
        EXPECT_FALSE(item.fingerprint.isEmpty()) << item.recordId.toStdString();
    settleQueueCompaction();
    const QByteArray file = queueFile();
    pass();
    EXPECT_EQ(queueFile(), file);
}

// Worked out on the work pool ahead of the walk, a fingerprint still names the record as it is stored
// when it is queued: one edited after its frame was taken is named by its new bytes, or the next start
// would find its queued change stale and write it again.
TEST_F(LegacyPassTest, FingerprintsWorkedOutAheadNameRecordsAsQueued)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    db->setFingerprintsAheadFrom(1);
    db->setPassSlices(1, 0);
    const Started s = start(db->enqueueLegacyFullSyncOnce());
    ASSERT_FALSE(*s.done) << "the frames are taken and the walk waits at its first record";
    db->updateCompany(db->findCompanyByRecordId("c-2"), [](Company &c) { c.name = "مؤسسة بعد أخذ الإطار"; });
    // The pool has hashed every frame taken before the walk goes on, c-2's as it was before the edit.
    ASSERT_TRUE(OrlumoTest::waitUntil([] { return workPool().activeThreadCount() == 0; }));
    finish(s);
    ASSERT_EQ(items().size(), 5u);
    EXPECT_EQ(itemOf("c-2")->data.value("name").toString(), QStringLiteral("مؤسسة بعد أخذ الإطار"));
    for (const SyncQueueItem &item : items())
        EXPECT_FALSE(item.fingerprint.isEmpty()) << item.recordId.toStdString();

    // Hashed one by one on the window's thread, the next start finds each change as it queued it.
    restart();
    const QByteArray file = queueFile();
    pass();
    EXPECT_EQ(queueFile(), file);
}

// The next start walks only the records written since the last pass began: the others are queued as that
// pass left them. A record changed without the queue hearing of it, or added so, is walked and queued.
TEST_F(LegacyPassTest, ALaterStartWalksOnlyTheRecordsWrittenSince)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    runNow(db->ensureSyncMetadataForAllData()); // as a sign-in stamps them first
    pass();
    ASSERT_EQ(items().size(), 5u);
    const auto queued = entries();
    const auto untouched = itemOf("c-0");

    restart();
    int walked = 0;
    watched->afterStoredUpdate = [&](int) { ++walked; };
    pass();
    EXPECT_EQ(walked, 0);
    EXPECT_EQ(entries(), queued);

    auto c = std::make_shared<Company>(*db->findCompanyByRecordId("c-1"));
    c->name = "مؤسسة بعد آخر تشغيل";
    db->upsertCompanyFromSync(c);
    auto added = std::make_shared<Company>();
    added->recordId = "c-9";
    added->name = "مؤسسة جديدة";
    db->upsertCompanyFromSync(added);
    // An edit made while sync was off queued nothing then.
    syncSettings->setSyncEnabled(false);
    db->updateTransaction(db->getAllTransactions().at(0), [](TransactionModel &t) { t.isDone = true; });
    syncSettings->setSyncEnabled(true);
    ASSERT_FALSE(itemOf("t-0")->data.value("isDone").toBool());
    restart();
    walked = 0;
    watched->afterStoredUpdate = [&](int) { ++walked; };
    pass();
    EXPECT_EQ(walked, 3);
    ASSERT_EQ(items().size(), 6u);
    EXPECT_TRUE(itemOf("t-0")->data.value("isDone").toBool());
    EXPECT_EQ(itemOf("c-1")->data.value("name").toString(), QStringLiteral("مؤسسة بعد آخر تشغيل"));
    EXPECT_EQ(Value(itemOf("c-9")->data).toJsonText(), madeNow("company", "c-9"));
    EXPECT_EQ(itemOf("c-0"), untouched);
}

// The stamping pass at sign-in keeps a mark too: what was written since (a record pulled or imported
// without sync fields) is stamped and its create queued, and what was stamped before is not walked again,
// until the box is rewritten. A change made only in memory shows whether the pass walked a record.
TEST_F(LegacyPassTest, ALaterSignInStampsOnlyWhatWasWrittenSinceTheLastStamping)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    runNow(db->ensureSyncMetadataForAllData());
    pass();
    // The first stamping rewrote the records after its mark; the next one walks them once more.
    restart();
    runNow(db->ensureSyncMetadataForAllData());

    restart();
    auto fresh = std::make_shared<Company>();
    fresh->name = QStringLiteral("مؤسسة مستوردة");
    db->upsertCompanyFromSync(fresh); // stored as it came, with no sync fields
    ASSERT_TRUE(fresh->recordId.isEmpty());
    const std::shared_ptr<Company> earlier = db->findCompanyByRecordId("c-0");
    earlier->updatedAt.reset();
    runNow(db->ensureSyncMetadataForAllData());
    EXPECT_EQ(fresh->recordId.size(), 36);
    ASSERT_TRUE(itemOf(fresh->recordId));
    EXPECT_EQ(itemOf(fresh->recordId)->action, "create");
    EXPECT_FALSE(earlier->updatedAt) << "stamped before the mark: not walked";

    // A compacted box no longer matches the mark: every record is walked again.
    engine->box<Company>(db->companiesBoxName()).compact();
    restart();
    const std::shared_ptr<Company> again = db->findCompanyByRecordId("c-1");
    again->updatedAt.reset();
    runNow(db->ensureSyncMetadataForAllData());
    EXPECT_TRUE(again->updatedAt);
}

// The usual morning of an office that never synced: its marks say nothing is new, so the pass ends without
// the queue (tens of megabytes then) being opened at all. Once loading lets go, the queue opens, its count
// is published and its changes are made due as the pass would have made them.
TEST_F(LegacyPassTest, ASecondStartWithCurrentMarksLeavesTheQueueShutUntilLoadingEnds)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    runNow(db->ensureSyncMetadataForAllData());
    pass();
    SyncQueueItem failed = *itemOf("c-1");
    failed.retryCount = 3;
    failed.lastError = QStringLiteral("HTTP 500: down");
    failed.lastRetryAt = clock().now();
    seed(failed);
    const auto queued = entries();

    restart();
    auto loading = queue->holdBackgroundWork();
    int walked = 0;
    watched->afterStoredUpdate = [&](int) { ++walked; };
    pass();
    EXPECT_EQ(walked, 0);
    EXPECT_FALSE(engine->isBoxOpen(queueBoxName())) << "the pass opened the queue";
    EXPECT_FALSE(engine->isBoxOpen(QStringLiteral("sync_dead_letter_u1")));
    // Held, the background work does not creep in either.
    for (int turn = 0; turn < 20; ++turn) {
        clock().advance(0);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(engine->isBoxOpen(queueBoxName())) << "opened while loading held it";

    loading.reset();
    settleBackground([&] { return queue->pendingItemsCount() == 5; });
    const auto now = itemOf("c-1");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->retryCount, 0) << "the back-off is reset after the pass, as before";
    EXPECT_FALSE(now->lastError);
    EXPECT_EQ(now->data, failed.data);
    auto after = entries();
    after.erase(failed.id);
    auto before = queued;
    before.erase(failed.id);
    EXPECT_EQ(after, before) << "nothing new was queued";
}

// A save by the person while the queue has not been opened yet (loading still holding it back), and a
// record written without the queue hearing of it, both right before the process ends without closing its
// boxes: the save is in the queue, and the next start queues the other record.
TEST_F(LegacyPassTest, ASaveBeforeTheQueueOpenedAndABoxLeftOpenAreQueuedAtTheNextStart)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    runNow(db->ensureSyncMetadataForAllData());
    pass();
    restart();
    auto loading = queue->holdBackgroundWork();
    pass();
    ASSERT_FALSE(engine->isBoxOpen(queueBoxName()));
    db->updateCompany(db->findCompanyByRecordId("c-1"), [](Company &c) { c.name = "مؤسسة قبل الإغلاق"; });
    auto c = std::make_shared<Company>(*db->findCompanyByRecordId("c-2"));
    c->ownerPhone = "0559876543";
    db->upsertCompanyFromSync(c);
    settleBackground(
        [&] { return itemOf("c-1") && itemOf("c-1")->data.value("name").toString() == "مؤسسة قبل الإغلاق"; });

    // The files as they are now, copied aside while every box is still open: what a kill leaves behind.
    const QString left = home() + QStringLiteral("/../") + QFileInfo(home()).fileName() + QStringLiteral("-left");
    QDir(left).removeRecursively();
    QDirIterator files(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    std::vector<std::pair<QString, QString>> copied;
    while (files.hasNext()) {
        const QString file = files.next();
        const QString target = left + file.mid(home().size());
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
        copied.emplace_back(target, file);
    }
    loading.reset();
    db.reset();
    watched.reset();
    queue.reset();
    state.reset();
    engine.reset();
    for (const auto &[from, to] : copied) {
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to)) << to.toStdString();
    }
    QDir(left).removeRecursively();
    rebuild();
    openStore();
    ASSERT_EQ(db->findCompanyByRecordId("c-2")->ownerPhone, QStringLiteral("0559876543"));

    pass();
    EXPECT_EQ(items().size(), 5u);
    expectCompaniesQueuedAsTheyNowAre({"c-1", "c-2"});
}

// Another user signs in while the first user's queue still opens (a large queue, read on the work pool) for
// a save of the first user, the second user's own pass and save coming right behind: each queue ends up
// with its own user's changes only, and what the first start left for after loading leaves the second
// user's queue alone.
TEST_F(LegacyPassTest, ASwitchOfUserWhileTheQueueOpensKeepsEachUsersChangesApart)
{
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    runNow(db->ensureSyncMetadataForAllData());
    pass();
    restart();
    queue->setReadAsideFrom(0);
    queue->setWarmAsideFrom(1);
    auto loading = queue->holdBackgroundWork();
    pass();
    ASSERT_FALSE(engine->isBoxOpen(queueBoxName()));
    db->updateCompany(db->findCompanyByRecordId("c-1"), [](Company &c) { c.name = "مؤسسة المستخدم الأول"; });

    signIn("u2");
    runNow(db->switchUser(QStringLiteral("u2")));
    auto mine = std::make_shared<Company>();
    mine->name = "مؤسسة المستخدم الثاني";
    db->addCompany(mine);
    pass();
    loading.reset();
    settleBackground([&] { return queue->pendingItemsCount() == 1; });

    const auto second = items();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].recordId, mine->recordId);
    EXPECT_EQ(second[0].data.value("name").toString(), mine->name);

    signIn("u1");
    runNow(db->switchUser(QStringLiteral("u1")));
    const auto first = items();
    EXPECT_EQ(first.size(), 5u);
    for (const SyncQueueItem &item : first)
        EXPECT_NE(item.recordId, mine->recordId);
    ASSERT_TRUE(itemOf("c-1"));
    EXPECT_EQ(itemOf("c-1")->data.value("name").toString(), QStringLiteral("مؤسسة المستخدم الأول"));
}

// Once a change left the queue without the server having it, or the box file was rewritten, the next pass
// walks every record again, and a record whose change was lost is queued anew.
TEST_F(LegacyPassTest, AfterALostChangeOrARewrittenBoxEveryRecordIsWalkedAgain)
{
    ScopedTimeZone zone("Asia/Riyadh");
    struct Case {
        const char *what;
        std::function<void()> lose;
        QString lostRecord; // queued again by the next pass
        int walked;         // records of the boxes walked again, none acknowledged
    };
    const Case cases[] = {
        {"queue cleared", [&] { runNow(queue->clearQueue()); }, "t-0", 5},
        {"a dead letter",
         [&] {
             SyncQueueItem item = *itemOf("c-1");
             item.retryCount = SyncQueueService::kDeadLetterTries;
             seed(item);
             restart();
             connectivity->online = true;
             remote.answer = [](const RecordingRemote::Push &p) {
                 SyncPushResult r;
                 r.error = QStringLiteral("HTTP 500: down");
                 for (const QString &id : p.recordIds)
                     r.acknowledged[id] = false;
                 return r;
             };
             drainNow();
             ASSERT_EQ(queue->deadLetterCount(), 1);
             ASSERT_FALSE(itemOf("c-1"));
         },
         "c-1", 5},
        {"company box compacted",
         [&] {
             auto c = std::make_shared<Company>(*db->findCompanyByRecordId("c-0"));
             c->ownerPhone = "0551234567";
             db->upsertCompanyFromSync(c);
             engine->box<Company>(db->companiesBoxName()).compact();
         },
         "c-0", 3 /* the companies */},
    };
    storeOffice();
    runNow(db->ensureSyncMetadataForAllData());
    pass();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.lose();
        restart();
        int walked = 0;
        watched->afterStoredUpdate = [&](int) { ++walked; };
        pass();
        EXPECT_EQ(walked, c.walked);
        ASSERT_TRUE(itemOf(c.lostRecord));
        EXPECT_EQ(Value(itemOf(c.lostRecord)->data).toJsonText(), madeNow(itemOf(c.lostRecord)->type, c.lostRecord));
        EXPECT_EQ(items().size(), 5u);
    }
}

const char *kKilledPassHome = "ORLUMO_LEGACY_PASS_CHILD";

// Runs in a child process only: after a start that walked and marked everything, one record is edited by
// the person (its change queued) and one changed without the queue hearing of it; then the process is
// killed before anything is closed. It prints its home, which the parent takes over.
TEST_F(LegacyPassTest, ChildEditsThenIsKilled)
{
    if (!qEnvironmentVariableIsSet(kKilledPassHome))
        GTEST_SKIP() << "runs as the child of AChangeMadeJustBeforeAKillIsInTheNextStart";
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    runNow(db->ensureSyncMetadataForAllData());
    pass();
    restart();
    pass();
    db->updateCompany(db->findCompanyByRecordId("c-1"), [](Company &c) { c.name = "مؤسسة قبل الإيقاف"; });
    auto c = std::make_shared<Company>(*db->findCompanyByRecordId("c-2"));
    c->ownerPhone = "0559876543";
    db->upsertCompanyFromSync(c);
    std::printf("HOME %s\n", qPrintable(home()));
    std::fflush(stdout);
    std::raise(SIGKILL);
}

// The next start after a kill shows both changes and queues both records as they now are.
TEST_F(LegacyPassTest, AChangeMadeJustBeforeAKillIsInTheNextStart)
{
    ScopedTimeZone zone("Asia/Riyadh");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kKilledPassHome, "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LegacyPassTest.ChildEditsThenIsKilled"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child is killed, not closed";
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype at = out.indexOf("HOME ");
    ASSERT_GE(at, 0) << out.toStdString();
    const QString childHome = out.mid(at + 5).section('\n', 0, 0).trimmed();

    // This test's home becomes the killed process's.
    db.reset();
    watched.reset();
    queue.reset();
    state.reset();
    engine.reset();
    QDirIterator it(childHome, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = home() + file.mid(childHome.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
    QDir(childHome).removeRecursively();
    rebuild();
    openStore();
    EXPECT_EQ(db->getAllCompanies().size(), 3u);
    EXPECT_EQ(db->findCompanyByRecordId("c-1")->name, QStringLiteral("مؤسسة قبل الإيقاف"));
    EXPECT_EQ(db->findCompanyByRecordId("c-2")->ownerPhone, QStringLiteral("0559876543"));

    pass();
    EXPECT_EQ(items().size(), 5u);
    expectCompaniesQueuedAsTheyNowAre({"c-1", "c-2"});
}

const char *kKilledFirstStartHome = "ORLUMO_FIRST_START_CHILD";

// Runs in a child process only: an office that never synced, two of its companies kept without record ids
// by an older version, meets its first start's walks, and the process is killed between two records of
// the walk the variable names ("stamp": after the first create queued; "queue": after the second update).
TEST_F(LegacyPassTest, ChildIsKilledInItsFirstStartsWalks)
{
    const QString walk = qEnvironmentVariable(kKilledFirstStartHome);
    if (walk.isEmpty())
        GTEST_SKIP() << "runs as the child of AFirstStartKilledInItsWalksIsFinishedByTheNextStart";
    ScopedTimeZone zone("Asia/Riyadh");
    storeOffice();
    for (int i = 0; i < 2; ++i) {
        auto c = std::make_shared<Company>();
        c->name = QStringLiteral("مؤسسة بلا معرف %1").arg(i);
        c->workers = {Value::Map{{"name", QStringLiteral("عامل قديم %1").arg(i)}}};
        db->upsertCompanyFromSync(c);
    }
    const auto die = [this] {
        std::printf("HOME %s\n", qPrintable(home()));
        std::fflush(stdout);
        std::raise(SIGKILL);
    };
    watched->afterCreate = [&](int n) {
        if (walk == QLatin1String("stamp") && n == 1)
            die();
    };
    watched->afterStoredUpdate = [&](int n) {
        if (walk == QLatin1String("queue") && n == 2)
            die();
    };
    finish(start(db->ensureSyncMetadataForAllData()));
    pass();
    std::printf("NOT KILLED\n");
}

// The next start after a first start killed in the middle of its walks finishes them: every record has its
// sync fields, and each is queued once, as it now is.
TEST_F(LegacyPassTest, AFirstStartKilledInItsWalksIsFinishedByTheNextStart)
{
    ScopedTimeZone zone("Asia/Riyadh");
    for (const char *walk : {"stamp", "queue"}) {
        SCOPED_TRACE(walk);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kKilledFirstStartHome, QString::fromLatin1(walk));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--gtest_filter=LegacyPassTest.ChildIsKilledInItsFirstStartsWalks"});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << out.toStdString();
        const qsizetype at = out.indexOf("HOME ");
        ASSERT_GE(at, 0) << out.toStdString();
        const QString childHome = out.mid(at + 5).section('\n', 0, 0).trimmed();

        // This test's home becomes the killed process's.
        db.reset();
        watched.reset();
        queue.reset();
        state.reset();
        engine.reset();
        QDir(home()).removeRecursively();
        QDirIterator it(childHome, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = home() + file.mid(childHome.size());
            QDir().mkpath(QFileInfo(target).path());
            ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
        }
        QDir(childHome).removeRecursively();
        rebuild();
        openStore();
        finish(start(db->ensureSyncMetadataForAllData()));
        pass();

        const auto companies = db->getAllCompanies(true);
        ASSERT_EQ(companies.size(), 5u);
        std::map<QString, int> queuedOf;
        for (const SyncQueueItem &item : items())
            ++queuedOf[item.recordId];
        std::vector<std::shared_ptr<SyncRecord>> all(companies.begin(), companies.end());
        for (const auto &a : db->getAllAccounts())
            all.push_back(a);
        for (const auto &t : db->getAllTransactions())
            all.push_back(t);
        for (const auto &r : all) {
            SCOPED_TRACE(r->recordId.toStdString());
            EXPECT_FALSE(r->recordId.trimmed().isEmpty());
            EXPECT_GE(r->rowVersion, 1);
            EXPECT_TRUE(r->updatedAt.has_value());
            EXPECT_EQ(queuedOf[r->recordId], 1) << "queued once";
        }
        EXPECT_EQ(items().size(), all.size()) << "nothing queued twice or for a record that is not there";
        for (const auto &c : companies) {
            SCOPED_TRACE(c->recordId.toStdString());
            ASSERT_TRUE(itemOf(c->recordId));
            EXPECT_EQ(Value(itemOf(c->recordId)->data).toJsonText(), madeNow("company", c->recordId));
        }
    }
}

} // namespace
