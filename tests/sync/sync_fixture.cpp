#include "sync_fixture.h"

#include "models/company.h"

#include "utils/app_context.h"
#include "utils/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

namespace orlumo::test {

Started start(QCoro::Task<> task)
{
    Started s;
    // The lambda captures nothing and takes all it needs as parameters: those are kept in the
    // coroutine's frame, while captures would die with the lambda object at the end of this
    // statement, before a suspended task resumes.
    [](QCoro::Task<> t, std::shared_ptr<bool> d, std::shared_ptr<std::exception_ptr> e) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            *e = std::current_exception();
        }
        *d = true;
    }(std::move(task), s.done, s.error);
    return s;
}

void runNow(QCoro::Task<> task)
{
    const Started s = start(std::move(task));
    // Long steps give the window turns (a wait of 0 on the clock, then the pool's results); on a slow
    // or busy machine they come more often, so those turns are given. Anything else the task waits
    // for (a later time, a reply) is still a fault of the test.
    if (auto *clock = dynamic_cast<ManualClock *>(&AppContext::current().clock())) {
        QElapsedTimer spent;
        spent.start();
        // The 30 seconds are real time. The test clock stays at its present moment, so a task
        // waiting even 1 ms of clock time runs into this limit.
        while (!*s.done && spent.elapsed() < 30'000) {
            clock->advance(0);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    // Comes before the check for the end, so a task that threw reports its own exception.
    if (*s.error)
        std::rethrow_exception(*s.error);
    if (!*s.done)
        ADD_FAILURE() << "the task waits for something the test did not give it";
}

// The clock moves in whole batch pauses, at most 100 of them: a drain that ends after two steps
// returns 2 * kBatchPauseMs, one that never waits returns 0.
qint64 SyncQueueTest::drainNow(bool progress)
{
    const QDateTime began = clock().now();
    const Started s = start(queue->processQueue(progress));
    for (int i = 0; i < 100 && !*s.done; ++i)
        clock().advance(SyncQueueService::kBatchPauseMs);
    if (*s.error)
        std::rethrow_exception(*s.error);
    EXPECT_TRUE(*s.done) << "the drain did not end";
    return began.msecsTo(clock().now());
}

QCoro::Task<SyncPushResult> RecordingRemote::push(QString type, QString owner, std::vector<SyncChange> changes)
{
    Push p;
    p.type = type;
    p.owner = owner;
    p.at = clock ? clock->now() : QDateTime();
    for (const SyncChange &c : changes) {
        p.actions.push_back(c.action);
        p.changeIds.push_back(c.changeId);
        p.recordIds.push_back(c.record->recordId);
        p.records.push_back(c.record);
    }
    // Recorded before the hook runs, so the hook already sees this push; the answer uses the local
    // copy, as further pushes may reallocate the vector meanwhile.
    pushes.push_back(p);
    if (meanwhile)
        co_await meanwhile();
    co_return answer ? answer(p) : acknowledgeAll(p);
}

QCoro::Task<> RecordingRemote::pullAndApply(QString type)
{
    pulls << type;
    if (applying)
        co_await applying();
    co_return;
}

// Keyed by record id, so two changes of r1 in one push share a single entry.
SyncPushResult RecordingRemote::acknowledgeAll(const Push &push)
{
    SyncPushResult r;
    for (const QString &id : push.recordIds)
        r.acknowledged[id] = true;
    return r;
}

QStringList RecordingRemote::pushedRecordIds() const
{
    QStringList out;
    for (const Push &p : pushes)
        for (const QString &id : p.recordIds)
            out << id;
    return out;
}

void SyncQueueTest::SetUp()
{
    OrlumoTest::SetUp();
    remote.clock = &clock();
    rebuild();
}

// The queue holds pointers to the state service and the engine, so it goes first; the base fixture
// goes last.
void SyncQueueTest::TearDown()
{
    queue.reset();
    state.reset();
    engine.reset();
    OrlumoTest::TearDown();
}

void SyncQueueTest::rebuild()
{
    queue.reset();
    state.reset();
    engine.reset();
    engine = std::make_unique<kovra::KovraImpl>();
    engine->init(home() + QStringLiteral("/boxes"));
    connectivity = std::make_unique<FakeConnectivity>();
    syncSettings = std::make_unique<SyncSettingsService>(settings());
    // Reads the user id at each call, so a sign-in after the rebuild reaches the existing
    // services.
    auto who = [this] { return userId; };
    state = std::make_unique<SyncStateService>(ctx(), *engine, who);
    SyncQueueNeighbours n;
    n.userId = who;
    n.syncSwitch = syncSettings.get();
    n.syncState = state.get();
    n.remote = &remote;
    n.storedRecords = &stored;
    n.workspace = &workspace;
    n.connectivity = connectivity.get();
    queue = std::make_unique<SyncQueueService>(ctx(), *engine, n);
}

kovra::Value::Map SyncQueueTest::companyData(const QString &name, const QString &recordId) const
{
    Company c;
    c.name = name;
    c.recordId = recordId;
    return c.toMap();
}

void SyncQueueTest::add(const QString &action, const QString &type, const QString &recordId, kovra::Value::Map data)
{
    clock().advance(1);
    // Empty data stands for a default: company r1 gets the name "co r1", other types only their
    // record id.
    if (data.isEmpty())
        data = type == QLatin1String("company") ? companyData(QStringLiteral("co ") + recordId, recordId)
                                                : kovra::Value::Map{{"recordId", recordId}};
    runNow(queue->addToQueue(action, data, recordId, type, false));
}

void SyncQueueTest::seed(const SyncQueueItem &item)
{
    const QString folder = paths().applicationSupport() + QStringLiteral("/sync_queue_cache_v2");
    QDir().mkpath(folder);
    // Stored under the item's id, so seeding the same id again replaces the entry.
    engine->openBox<QString>(QStringLiteral("sync_queue_") + SyncQueueService::userKey(userId), folder)
        .put(item.id, QString::fromStdString(item.toJsonText()));
}

SyncQueueItem SyncQueueTest::failedItem(const QString &recordId, int retryCount, qint64 secondsAgo,
                                        const QString &error)
{
    SyncQueueItem item;
    item.type = QStringLiteral("company");
    item.recordId = recordId;
    item.id = QStringLiteral("company_") + recordId + QStringLiteral("_seeded");
    item.changeId = QStringLiteral("change-") + recordId;
    item.action = QStringLiteral("update");
    item.data = companyData(QStringLiteral("co ") + recordId, recordId);
    item.createdAt = clock().now().addSecs(-3600);
    item.retryCount = retryCount;
    // With a retry count of 0 the item has never been tried: the age and error arguments are
    // ignored.
    if (retryCount > 0) {
        item.lastRetryAt = clock().now().addSecs(-secondsAgo);
        if (!error.isEmpty())
            item.lastError = error;
    }
    return item;
}

} // namespace orlumo::test
