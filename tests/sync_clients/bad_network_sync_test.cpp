// The full sync against a server that is silent, answers garbage or is not there: it ends, and its
// result is an error that says what happened (so no "success" is logged and no after-sync copy made).
#include "models/company.h"
#include "models/transaction_model.h"
#include "office_home.h"
#include "services/sync/sync_run.h"
#include "state/settings_actions.h"
#include "support/misbehaving_server.h"
#include "support/office_server_process.h"
#include "utils/http_client.h"

#include <gtest/gtest.h>

namespace orlumo::test {
namespace {

using Mode = MisbehavingServer::Mode;

class BadNetworkSync : public OrlumoTest {
protected:
    // Runs the full sync to its end, moving the home's clock a second at a time while it waits on the
    // server: the limits end what the server never answers.
    static void syncToTheEnd(OfficeHome &home)
    {
        auto sync = startTask(home.autoSync->syncNow());
        for (int i = 0; i < 900 && !sync.done(); ++i) {
            waitUntil([&] { return sync.done(); }, 5);
            home.clock->advance(1000);
        }
        ASSERT_TRUE(sync.done()) << "the full sync never ended";
    }

    // What a start-up finds queued in an office that worked offline: four batches of companies and one of
    // tasks, none of them pushed yet (no drain is started by queueing them).
    static void queueADaysWork(OfficeHome &home, int companies = 40, int tasks = 5)
    {
        for (int i = 0; i < companies; ++i) {
            Company company;
            company.name = QStringLiteral("مؤسسة الواحة %1").arg(i);
            company.ownerId = QStringLiteral("10%1").arg(80000000 + i);
            company.recordId = QStringLiteral("company-%1").arg(i);
            home.run(home.queue->addToQueue(QStringLiteral("create"), company.toMap(), company.recordId,
                                            QStringLiteral("company"), false));
        }
        for (int i = 0; i < tasks; ++i) {
            TransactionModel task;
            task.content = QStringLiteral("تجديد إقامة %1").arg(i);
            task.recordId = QStringLiteral("task-%1").arg(i);
            home.run(home.queue->addToQueue(QStringLiteral("create"), task.toMap(), task.recordId,
                                            QStringLiteral("task"), false));
        }
    }

    // The queued changes by how many tries they were charged.
    static std::map<int, int> triesOf(OfficeHome &home)
    {
        std::map<int, int> tries;
        for (const SyncQueueItem &item : home.queue->readAllItems())
            ++tries[item.retryCount];
        return tries;
    }

    // error says "did not answer within N seconds" with N between the two waits (whole seconds).
    static bool saysNoAnswerWithin(const std::optional<QString> &error, qint64 fromMs, qint64 toMs)
    {
        for (qint64 s = fromMs / 1000; s <= (toMs + 999) / 1000; ++s) {
            if (error == serverNoAnswerWaitedText(s * 1000))
                return true;
        }
        return false;
    }
};

TEST_F(BadNetworkSync, AFailedPullIsTheSyncsErrorInThePersonsWords)
{
    struct Case {
        Mode mode;
        QString error;
    };
    const Case cases[] = {
        {Mode::Silent, serverNoAnswerWaitedText(SyncClient::kRequestLimitMs)},
        {Mode::Garbage, serverAnswerUnreadableText()},
        {Mode::Refusing, serverUnreachableText()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(MisbehavingServer::nameOf(c.mode));
        MisbehavingServer server(c.mode);
        OfficeHome home(server.url(), "key", QStringLiteral("u1"));
        const QDateTime started = home.clock->now();
        syncToTheEnd(home);
        if (c.mode == Mode::Silent) // the wait the sync had, its first turns included
            EXPECT_TRUE(saysNoAnswerWithin(home.autoSync->lastSyncError(), SyncClient::kRequestLimitMs,
                                           started.msecsTo(home.clock->now())));
        else
            EXPECT_EQ(home.autoSync->lastSyncError(), c.error);
        EXPECT_FALSE(home.autoSync->lastSyncTime().has_value()) << "a failed sync is no last sync";
        EXPECT_FALSE(home.autoSync->isSyncing());
    }
}

// A stopped server takes every request and answers none. A sync that found 45 changes queued waited its
// limit for each of four pushes and three pulls (over five minutes of "syncing"); once one request got
// no answer, the rest of that sync does not wait again: it ends there, said as failed with the wait it
// had, and only the batch that went is charged a try.
TEST_F(BadNetworkSync, OneRequestWithoutAnAnswerEndsTheWholeSync)
{
    MisbehavingServer server(Mode::Silent);
    OfficeHome home(server.url(), "key", QStringLiteral("u1"));
    queueADaysWork(home);
    const QDateTime started = home.clock->now();
    syncToTheEnd(home);
    const qint64 waited = started.msecsTo(home.clock->now());

    EXPECT_EQ(server.seen().size(), 1) << "one push went; no other request waited on the silent server";
    EXPECT_LT(waited, SyncClient::kRequestLimitMs + 5'000);
    EXPECT_TRUE(saysNoAnswerWithin(home.autoSync->lastSyncError(), SyncClient::kRequestLimitMs, waited))
        << home.autoSync->lastSyncError().value_or(QStringLiteral("none")).toStdString();
    EXPECT_FALSE(home.autoSync->lastSyncTime().has_value());
    const std::map<int, int> tries{{0, 45 - SyncQueueService::kBatchSize}, {1, SyncQueueService::kBatchSize}};
    EXPECT_EQ(triesOf(home), tries);

    // The next sync tries again from the start, and once more waits one limit only.
    syncToTheEnd(home);
    EXPECT_EQ(server.seen().size(), 2);
}

// The same with the real stand-in stopped (SIGSTOP): its connections are taken by the system and never
// answered, so the first push gives up at the connection limit and nothing else of the sync waits.
TEST_F(BadNetworkSync, AStoppedStandInHoldsTheSyncForOneLimit)
{
    OfficeServerProcess server;
    ASSERT_TRUE(server.start(home() + QStringLiteral("/server")));
    OfficeHome home(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"));
    queueADaysWork(home);
    server.suspend();
    const QDateTime started = home.clock->now();
    syncToTheEnd(home);
    const qint64 waited = started.msecsTo(home.clock->now());
    server.resume();
    EXPECT_LT(waited, SyncClient::kRequestLimitMs + 5'000) << "one limit, not one for each request";
    EXPECT_TRUE(saysNoAnswerWithin(home.autoSync->lastSyncError(), HttpClient::kConnectLimitMs, waited))
        << home.autoSync->lastSyncError().value_or(QStringLiteral("none")).toStdString();
    const std::map<int, int> tries{{0, 45 - SyncQueueService::kBatchSize}, {1, SyncQueueService::kBatchSize}};
    EXPECT_EQ(triesOf(home), tries) << "only the batch that went was charged a try";

    // Once it answers again, the next sync pushes everything.
    home.run(home.autoSync->syncNow());
    EXPECT_EQ(home.autoSync->lastSyncError(), std::nullopt);
    home.drainAll();
    EXPECT_EQ(home.queue->pendingItemsCount(), 0);
}

// A home taken down (the application closing, a restart) while a push waits on a stopped server: the push
// comes back failed to whoever waited for it, a drain that then goes on to its next conflict's pull and
// push, and neither may reach a client already half taken down.
TEST_F(BadNetworkSync, TakingAHomeDownWhileAPushWaitsReachesNoClientHalfGone)
{
    OfficeServerProcess server;
    ASSERT_TRUE(server.start(home() + QStringLiteral("/server")));
    OfficeHome home(server.officeUrl(), server.applicationKey(), QStringLiteral("u1"));
    auto company = std::make_shared<Company>();
    company->name = QStringLiteral("مؤسسة الواحة");
    company->recordId = QStringLiteral("company-1");
    server.suspend();
    SyncRemote *remote = home.clients.get();
    std::optional<bool> firstAnswered;
    std::optional<bool> laterPushWent;
    const QString type = QStringLiteral("company");
    const std::vector<SyncChange> create{SyncChange{QStringLiteral("create"), QStringLiteral("c-1"), company}};
    const std::vector<SyncChange> update{SyncChange{QStringLiteral("update"), QStringLiteral("c-2"), company}};
    auto drainGoingOn = [&]() -> QCoro::Task<> {
        const SyncPushResult first = co_await remote->push(type, QString(), create);
        firstAnswered = first.isAcknowledged(company->recordId);
        co_await remote->pullAndApply(type);
        const SyncPushResult again = co_await remote->push(type, QString(), update);
        laterPushWent = !again.notSent;
    };
    auto going = startTask(drainGoingOn());
    waitUntil([] { return false; }, 300); // the push is on its way to the stopped server
    ASSERT_FALSE(going.done());
    home.queue->setRemote(nullptr);
    home.autoSync.reset();
    home.clients.reset();
    server.resume();
    ASSERT_TRUE(going.done()) << "the push under way ends as its client goes";
    EXPECT_EQ(firstAnswered, false);
    EXPECT_EQ(laterPushWent, false) << "nothing goes out through clients being taken down";
}

// A request that was answered, even with a refusal, is no time-out: the sync goes on with its other
// requests, as before.
TEST_F(BadNetworkSync, ARefusalIsNoTimeOutAndTheSyncGoesOn)
{
    MisbehavingServer server(Mode::Garbage);
    OfficeHome home(server.url(), "key", QStringLiteral("u1"));
    queueADaysWork(home, 12, 0);
    syncToTheEnd(home);
    // The push, then companies, tasks and accounts; on a slow machine the clock moved on while waiting may pass the
    // queue's follow-up pause, whose push comes after the sync.
    std::vector<std::string> files;
    for (const SeenRequest &request : server.seen())
        files.push_back(request.path.section(u'/', -1).toStdString());
    ASSERT_GE(files.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(files.begin(), files.begin() + 4),
              std::vector<std::string>({"push.php", "pull.php", "tasks_pull.php", "accounts_pull.php"}));
    for (std::size_t i = 4; i < files.size(); ++i)
        EXPECT_EQ(files[i], "push.php") << "only a follow-up push after the sync";
    EXPECT_FALSE(home.clients->run.silent());
}

// "Sync now" against a silent server: it says the server did not answer after one limit, not one per
// request; and the person can leave the wait: the sync then ends at once, said as cancelled, the queued
// changes as they were and nothing pulled.
TEST_F(BadNetworkSync, AManualSyncAgainstASilentServerWaitsOneLimitAndCanBeCancelled)
{
    using Kind = ManualSyncOutcome::Kind;
    struct Case {
        const char *name;
        int queued;                          // companies queued before the press
        std::optional<qint64> cancelAfterMs; // when the person presses cancel
        Kind kind;
    };
    const Case cases[] = {
        {"changes queued, left to the limit", 40, std::nullopt, Kind::Failed},
        {"nothing queued, left to the limit", 0, std::nullopt, Kind::Failed},
        {"changes queued, cancelled during the push", 40, 10'000, Kind::Cancelled},
        {"nothing queued, cancelled during the pull", 0, 10'000, Kind::Cancelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MisbehavingServer server(Mode::Silent);
        OfficeHome home(server.url(), "key", QStringLiteral("u1"));
        queueADaysWork(home, c.queued, 0);
        std::vector<QString> events;
        ManualSyncPorts ports;
        ports.syncNow = [&home] { return home.autoSync->syncNow(); };
        ports.syncRunning = [&home] { return home.autoSync->isSyncing(); };
        ports.waitForRunningSync = [&home] { return home.autoSync->waitForRunningSync(); };
        ports.lastSyncError = [&home] { return home.autoSync->lastSyncError(); };
        ports.cancelled = [&home] { return home.autoSync->lastSyncCancelled(); };
        ports.stillQueued = [&home] { return home.queue->pendingItemsCount(); };
        ports.addEvent = [&events](QString, QString message, QString, QString level) -> QCoro::Task<> {
            events.push_back(level + u':' + message);
            co_return;
        };
        ports.clock = home.clock;
        const QDateTime started = home.clock->now();
        auto press = startTask(runManualSync(ports, true));
        ASSERT_TRUE(home.until([&] { return server.seen().size() == 1; }));
        QDateTime cancelledAt;
        if (c.cancelAfterMs) {
            home.clock->advance(*c.cancelAfterMs);
            ASSERT_FALSE(press.done());
            cancelledAt = home.clock->now();
            home.autoSync->cancel();
            // Ended by the cancel, not by a limit: no time passes until it has.
            for (int i = 0; i < 200 && !press.done(); ++i)
                waitUntil([&] { return press.done(); }, 10);
        } else {
            for (int i = 0; i < 200 && !press.done(); ++i) {
                waitUntil([&] { return press.done(); }, 5);
                home.clock->advance(1000);
            }
        }
        ASSERT_TRUE(press.done());
        const qint64 waited = started.msecsTo(home.clock->now());
        EXPECT_EQ(press.value().kind, c.kind) << press.value().text.toStdString();
        EXPECT_EQ(server.seen().size(), 1) << "no request after the first";
        EXPECT_FALSE(home.autoSync->isSyncing());
        EXPECT_FALSE(home.autoSync->lastSyncTime().has_value());
        EXPECT_FALSE(home.clients->companies.getLastSyncTime(QStringLiteral("u1")).has_value()) << "nothing pulled";
        if (c.kind == Kind::Failed) {
            EXPECT_LT(waited, SyncClient::kRequestLimitMs + 5'000);
            EXPECT_TRUE(saysNoAnswerWithin(home.autoSync->lastSyncError(), SyncClient::kRequestLimitMs, waited));
            EXPECT_EQ(press.value().text, QStringLiteral("Sync failed: ") + *home.autoSync->lastSyncError());
        } else {
            EXPECT_EQ(home.clock->now(), cancelledAt);
            EXPECT_EQ(press.value().text, QStringLiteral("Sync cancelled"));
            EXPECT_EQ(manualSyncColor(press.value().kind), QColor(0xFF, 0x98, 0x00));
            EXPECT_EQ(home.autoSync->lastSyncError(), SyncRun::cancelledText());
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back(), QStringLiteral("info:Manual sync cancelled"));
            // What had not been settled is as it was: no change charged a try, none lost.
            const std::map<int, int> untouched =
                c.queued > 0 ? std::map<int, int>{{0, c.queued}} : std::map<int, int>{};
            EXPECT_EQ(triesOf(home), untouched);
        }
        // A cancelled or failed sync does not stop the next one.
        EXPECT_FALSE(home.clients->run.isOpen());
    }
}

// A slow server only makes the sync wait: once it answers, the sync ends without an error.
TEST_F(BadNetworkSync, ASlowServerOnlyDelaysTheSync)
{
    MisbehavingServer server(Mode::Slow);
    server.answer = [](const SeenRequest &) {
        return ScriptedAnswer{
            200, "application/json", R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00"}})", {}};
    };
    OfficeHome home(server.url(), "key", QStringLiteral("u1"));
    auto sync = startTask(home.autoSync->syncNow());
    bool sawItWait = false;
    for (int i = 0; i < 200 && !sync.done(); ++i) {
        waitUntil([&] { return server.held() > 0 || sync.done(); }, 20);
        if (server.held() > 0 && !sawItWait) {
            sawItWait = true;
            EXPECT_TRUE(home.autoSync->isSyncing());
        }
        server.release();
        home.clock->advance(100);
    }
    EXPECT_TRUE(sawItWait);
    ASSERT_TRUE(sync.done());
    EXPECT_EQ(home.autoSync->lastSyncError(), std::nullopt);
    EXPECT_TRUE(home.autoSync->lastSyncTime().has_value());
    EXPECT_EQ(server.seen().size(), 3) << "companies, tasks and accounts, each once";
}

// A sync asked for while another is held by a slow server waits for that one and then runs its own:
// it is not said to have ended (nor to have succeeded) while the first still runs, and a failure of the
// server is its error.
TEST_F(BadNetworkSync, ASyncAskedForWhileOneRunsEndsAfterItWithItsOwnResult)
{
    using Kind = AutoSyncServiceInterface::Outcome::Kind;
    struct Case {
        const char *name;
        ScriptedAnswer answer;
        Kind kind;
    };
    const Case cases[] = {
        {"the server answers",
         {200, "application/json", R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00"}})", {}},
         Kind::Synced},
        {"the server fails", {500, "application/json", R"({"success":false,"message":"down"})", {}}, Kind::Failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MisbehavingServer server(Mode::Slow);
        server.answer = [a = c.answer](const SeenRequest &) { return a; };
        OfficeHome home(server.url(), "key", QStringLiteral("u1"));
        auto first = startTask(home.autoSync->syncNow());
        for (int i = 0; i < 200 && server.held() == 0; ++i) {
            waitUntil([&] { return server.held() > 0; }, 10);
            home.clock->advance(10);
        }
        ASSERT_EQ(server.held(), 1);
        auto second = startTask(home.autoSync->syncToEnd());
        for (int i = 0; i < 5; ++i) {
            waitUntil([&] { return second.done(); }, 10);
            home.clock->advance(100);
        }
        EXPECT_FALSE(second.done()) << "ended while the first sync was still held";
        EXPECT_TRUE(home.autoSync->isSyncing());
        for (int i = 0; i < 300 && !second.done(); ++i) {
            waitUntil([&] { return server.held() > 0 || second.done(); }, 20);
            server.release();
            home.clock->advance(100);
        }
        ASSERT_TRUE(first.done());
        ASSERT_TRUE(second.done());
        EXPECT_EQ(second.value().kind, c.kind);
        EXPECT_EQ(server.seen().size(), 6) << "its own companies, tasks and accounts after the first's";
        if (c.kind == Kind::Failed) {
            EXPECT_FALSE(second.value().text.isEmpty());
            EXPECT_EQ(home.autoSync->lastSyncError(), second.value().text);
        }
    }
}

// Nothing synced is no success: signed out or with sync off, the request says why no sync ran.
TEST_F(BadNetworkSync, ASyncThatCannotRunIsNotASuccess)
{
    MisbehavingServer server(Mode::Refusing);
    OfficeHome home(server.url(), "key", QStringLiteral("u1"));
    home.syncSwitch->setSyncEnabled(false);
    auto off = startTask(home.autoSync->syncToEnd());
    ASSERT_TRUE(off.done());
    EXPECT_EQ(off.value().kind, AutoSyncServiceInterface::Outcome::Kind::NotRun);
    home.syncSwitch->setSyncEnabled(true);
    home.user.reset();
    auto signedOut = startTask(home.autoSync->syncToEnd());
    ASSERT_TRUE(signedOut.done());
    EXPECT_EQ(signedOut.value().kind, AutoSyncServiceInterface::Outcome::Kind::NotRun);
}

} // namespace
} // namespace orlumo::test
