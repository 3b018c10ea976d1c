// What lasts: the queue across a killed process, the sync state per user, the sync switch, and
// the opening of the boxes.
#include "sync_fixture.h"

#include "support/held_work_pool.h"

#include "support/log_capture.h"
#include "utils/lock_retry.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

const char *kChildHome = "ORLUMO_QUEUE_CHILD_HOME";

std::string itemsJson(const std::vector<SyncQueueItem> &items)
{
    Value::List list;
    for (const SyncQueueItem &item : items)
        list.push_back(item.toMap());
    return Value(std::move(list)).toJsonText();
}

// Runs in a child process only: queues changes of every kind, prints them and is killed before
// anything is closed.
TEST(QueueRestartChild, QueueThenDie)
{
    const QString home = qEnvironmentVariable(kChildHome);
    if (home.isEmpty())
        GTEST_SKIP() << "runs as the child of QueueRestart";
    auto clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    ManualClock &time = *clock;
    AppContext::install(std::make_unique<AppContext>(Paths(home), std::move(clock)));
    kovra::KovraImpl engine;
    engine.init(home + "/boxes");
    FakeConnectivity offline;
    offline.online = false;
    SyncQueueNeighbours n;
    n.userId = [] { return std::optional<QString>("u1"); };
    n.connectivity = &offline;
    SyncQueueService queue(AppContext::current(), engine, n);
    auto queueNow = [&](const char *action, const char *type, const char *id, Value::Map data) {
        time.advance(7);
        runNow(queue.addToQueue(action, data, id, type, false));
    };
    const kovra::DateTime due = kovra::DateTime::fromQDateTime(QDateTime(QDate(2027, 2, 1), QTime(8, 30)));
    queueNow("create", "company", "c1",
             Value::Map{{"name", "مؤسسة النور"}, {"workers", Value::List{Value(Value::Map{{"iqama", "2345678901"}})}}});
    queueNow("update", "company", "c1", Value::Map{{"name", "مؤسسة النور الجديدة"}});
    queueNow("create", "account", "a1",
             Value::Map{{"totalDue", 1500.5}, {"dueDate", due}, {"isDailyAccount", nullptr}});
    queueNow("delete", "task", "t1", Value::Map{{"content", "تجديد الإقامة"}, {"isDone", true}});
    std::printf("ITEMS %s\n", itemsJson(queue.readAllItems()).c_str());
    std::fflush(stdout);
    std::raise(SIGKILL);
}

class QueueRestart : public SyncQueueTest {
protected:
    // Turns the clock until the opening ends; passes on what it threw.
    void finish(const Started &opening)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                clock().advance(0);
                return *opening.done;
            },
            30000));
        if (*opening.error)
            std::rethrow_exception(*opening.error);
    }
};

TEST_F(QueueRestart, ItemsSurviveAKilledProcess)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildHome, home());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QueueRestartChild.QueueThenDie"});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << "the child is killed, not closed";
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype at = out.indexOf("ITEMS ");
    ASSERT_GE(at, 0) << out.toStdString();
    const QString written = out.mid(at + 6).section('\n', 0, 0);

    signIn("u1");
    rebuild();
    runNow(queue->initialize());
    EXPECT_EQ(queue->pendingItemsCount(), 3);
    EXPECT_EQ(QString::fromStdString(itemsJson(items())), written);
}

const char *kLockHome = "ORLUMO_QUEUE_LOCK_HOME";

// Runs in a child process only: holds u1's queue box until it is killed.
TEST(QueueLockChild, HoldTheQueueBox)
{
    const QString home = qEnvironmentVariable(kLockHome);
    if (home.isEmpty())
        GTEST_SKIP() << "runs as the child of QueueLock";
    kovra::KovraImpl engine;
    const QString folder = Paths(home).applicationSupport() + "/sync_queue_cache_v2";
    QDir().mkpath(folder);
    engine.openBox<QString>("sync_queue_u1", folder);
    std::printf("HOLDING\n");
    std::fflush(stdout);
    QThread::sleep(60);
}

class QueueLock : public SyncQueueTest {
protected:
    // Starts a process that holds u1's queue box.
    void holdQueueBox(QProcess &holder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kLockHome, home());
        holder.setProcessEnvironment(env);
        holder.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=QueueLockChild.HoldTheQueueBox"});
        ASSERT_TRUE(waitUntil(
            [&] {
                return holder.readAllStandardOutput().contains("HOLDING") || holder.state() == QProcess::NotRunning;
            },
            30000));
        ASSERT_EQ(holder.state(), QProcess::Running);
    }
};

TEST_F(QueueLock, ABoxHeldByAnotherProcessIsTriedAgainThroughTheClock)
{
    QProcess holder;
    holdQueueBox(holder);

    signIn("u1");
    const Started adding = start(queue->addToQueue("create", companyData("x", "r1"), "r1", "company", false));
    EXPECT_FALSE(*adding.done) << "waits for the other process";
    clock().advance(200 + 400);
    EXPECT_FALSE(*adding.done);
    holder.kill();
    holder.waitForFinished(10000);
    clock().advance(600);
    EXPECT_TRUE(*adding.done);
    EXPECT_FALSE(*adding.error);
    EXPECT_EQ(queue->pendingItemsCount(), 1);
}

TEST_F(QueueLock, AfterFiveTriesTheLockErrorIsPassedOn)
{
    QProcess holder;
    holdQueueBox(holder);

    signIn("u1");
    const Started adding = start(queue->addToQueue("create", companyData("x", "r1"), "r1", "company", false));
    clock().advance(200 + 400 + 600 + 799);
    EXPECT_FALSE(*adding.done);
    clock().advance(1);
    ASSERT_TRUE(*adding.done);
    ASSERT_TRUE(*adding.error);
    EXPECT_TRUE(isLockError(exceptionText(*adding.error)));
    holder.kill();
    holder.waitForFinished(10000);
}

class SyncStateTest : public SyncQueueTest {};

TEST_F(SyncStateTest, AcknowledgementsPerRecordTypeAndUser)
{
    signIn("u1");
    runNow(state->markSynced("company", "r1"));
    runNow(state->markSynced("company", " r2 "));
    runNow(state->markSynced("company", "   "));
    runNow(state->markSynced("task", ""));

    struct Case {
        const char *type;
        const char *recordId;
        bool synced;
    };
    const Case cases[] = {
        {"company", "r1", true},  {"task", "r1", false},     {"company", " r2 ", true},
        {"company", "r2", false}, {"company", "   ", false}, {"task", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(state->isSynced(c.type, c.recordId), c.synced) << c.type << " '" << c.recordId << "'";

    runNow(state->markSynced("task", "r1"));
    runNow(state->clearSynced("company", "r1"));
    runNow(state->clearSynced("company", " "));
    EXPECT_FALSE(state->isSynced("company", "r1"));
    EXPECT_TRUE(state->isSynced("task", "r1")) << "the other type keeps its entry";

    signIn("u2");
    EXPECT_FALSE(state->isSynced("task", "r1")) << "another user's box";
    signIn("u1");
    EXPECT_TRUE(state->isSynced("task", "r1"));

    rebuild();
    EXPECT_TRUE(state->isSynced("task", "r1")) << "kept across a restart";
}

TEST_F(SyncStateTest, SyncSwitchIsOnUntilTurnedOff)
{
    EXPECT_TRUE(syncSettings->isSyncEnabled());
    syncSettings->setSyncEnabled(false);
    EXPECT_FALSE(SyncSettingsService(settings()).isSyncEnabled());
    EXPECT_EQ(settings().getBool("sync_enabled"), std::optional<bool>(false));
}

TEST_F(SyncStateTest, ABoxThatCannotBeOpenedFailsTheCallersButNotStartUp)
{
    // A file where the folder should be.
    QDir().mkpath(paths().applicationSupport());
    QFile blocker(paths().applicationSupport() + "/sync_queue_cache_v2");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture log;
    runNow(queue->initialize());
    EXPECT_TRUE(log.contains(QStringLiteral("❌ خطأ في تهيئة قائمة انتظار المزامنة: ")));
    clock().advance(SyncQueueService::kRetryTimerMs * 2);
    EXPECT_THROW(runNow(queue->addToQueue("create", {}, "r1", "company", false)), std::exception);
    EXPECT_THROW(runNow(queue->clearQueue()), std::exception);
    EXPECT_FALSE(queue->hasPendingFor("r1"));
}

// A large queue's heads are read and parsed on the pool: the queue they give is the one a read on the window
// thread gives, an unreadable entry included, and an entry written while they were read counts as written.
TEST_F(QueueRestart, HeadsReadOnThePoolGiveTheQueueAsStored)
{
    signIn("u1");
    for (int i = 0; i < 30; ++i) {
        const QString id = QStringLiteral("r%1").arg(i);
        add(i % 3 ? "update" : "create", i % 2 ? "company" : "account", id,
            companyData(QStringLiteral("مؤسسة الريادة %1").arg(i), id));
    }
    const QString folder = paths().applicationSupport() + QStringLiteral("/sync_queue_cache_v2");
    auto queueBox = [&] { return engine->openBox<QString>(QStringLiteral("sync_queue_u1"), folder); };
    queueBox().put("company_broken", "{ not json");
    SyncQueueItem written = items().at(5);

    rebuild();
    queue->setWarmAsideFrom(1);
    HeldWorkPool pool;
    const Started opening = start(queue->initialize());
    ASSERT_FALSE(*opening.done) << "the heads are read on the pool";
    written.retryCount = 3;
    written.lastError = QStringLiteral("HTTP 500: down");
    seed(written);
    pool.release();
    ASSERT_NO_FATAL_FAILURE(finish(opening));
    const std::string onThePool = itemsJson(items());
    EXPECT_EQ(queue->pendingItemsCount(), 31);
    bool sawWritten = false;
    for (const SyncQueueItem &item : items()) {
        if (item.id == written.id) {
            sawWritten = true;
            EXPECT_EQ(item.retryCount, 3);
        }
    }
    EXPECT_TRUE(sawWritten);

    rebuild();
    runNow(queue->initialize());
    EXPECT_EQ(itemsJson(items()), onThePool);
    EXPECT_EQ(queue->pendingItemsCount(), 31);
}

// What a reopened queue keeps of each change is which record of which workspace it is for: a repeat of
// the queued data changes nothing, and a new edit replaces only the change of its own workspace and kind,
// whether the heads were read on the window's thread or on the pool.
TEST_F(QueueRestart, HeadsReadAgainKeepWhichRecordAndWorkspaceEachChangeIsFor)
{
    for (const int warmAsideFrom : {1 << 30, 1}) {
        SCOPED_TRACE(warmAsideFrom);
        signIn(QStringLiteral("u%1").arg(warmAsideFrom));
        const Value::Map own = companyData(QStringLiteral("مؤسسة السلام"), QStringLiteral("r1"));
        const Value::Map shared = companyData(QStringLiteral("مؤسسة الأمل"), QStringLiteral("r1"));
        workspace.owner.clear();
        add("update", "company", "r1", own);
        add("update", "account", "r1", own);
        workspace.owner = QStringLiteral("owner-9");
        add("update", "company", "r1", shared);

        rebuild();
        queue->setWarmAsideFrom(warmAsideFrom);
        runNow(queue->initialize());
        ASSERT_EQ(items().size(), 3u);
        EXPECT_TRUE(queue->hasPendingFor(QStringLiteral("company"), QStringLiteral("r1")));
        EXPECT_FALSE(queue->hasPendingFor(QStringLiteral("task"), QStringLiteral("r1")));

        workspace.owner.clear();
        add("update", "company", "r1", own); // the sign-in pass repeating it
        Value::Map edited = shared;
        edited["name"] = "مؤسسة الأمل الجديدة";
        workspace.owner = QStringLiteral("owner-9");
        add("update", "company", "r1", edited);

        std::map<std::pair<QString, QString>, QString> names; // (type, owner) -> the name queued
        for (const SyncQueueItem &item : items())
            names[{item.type, item.workspaceOwnerId}] = item.data.value("name").stringOr();
        const std::map<std::pair<QString, QString>, QString> expected{
            {{"account", ""}, "مؤسسة السلام"},
            {{"company", ""}, "مؤسسة السلام"},
            {{"company", "owner-9"}, "مؤسسة الأمل الجديدة"}};
        EXPECT_EQ(names, expected);
    }
}

} // namespace

// A queue of thousands of waiting changes (an office offline for weeks) is a file of tens of megabytes:
// it is read on the pool while the window keeps its turns, and every item is there once it is read.
TEST_F(QueueRestart, AQueueReadOnThePoolKeepsEveryItem)
{
    signIn("u1");
    for (int i = 0; i < 30; ++i) {
        const QString id = QStringLiteral("r%1").arg(i);
        add("update", "company", id, companyData(QStringLiteral("مؤسسة النخبة %1").arg(i), id));
    }
    const std::string before = itemsJson(items());

    rebuild();
    queue->setReadAsideFrom(0);
    HeldWorkPool pool; // a small file read on an idle pool could end before the opening awaits it
    const Started opening = start(queue->initialize());
    EXPECT_FALSE(*opening.done) << "the file is read on the pool, not on the window thread";
    pool.release();
    ASSERT_NO_FATAL_FAILURE(finish(opening));
    EXPECT_EQ(queue->pendingItemsCount(), 30);
    EXPECT_EQ(itemsJson(items()), before);
}
