// Draining the queue against a recording push client: batches, pauses, back-off, dead letters,
// conflicts, the guards and the timers that start drains.
#include "sync_fixture.h"

#include "models/company.h"
#include "utils/async_steps.h"

#include <QFileInfo>
#include <QSignalSpy>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// Sets one error for the whole push and marks each id as refused, leaving recordErrors empty. A
// test that needs a refusal of a single record adds that entry to recordErrors itself.
SyncPushResult refuseAll(const RecordingRemote::Push &p, const QString &error)
{
    SyncPushResult r;
    r.error = error;
    for (const QString &id : p.recordIds)
        r.acknowledged[id] = false;
    return r;
}

SyncPushResult busy(const RecordingRemote::Push &p)
{
    SyncPushResult r = refuseAll(p, QStringLiteral("RATE_LIMIT:429"));
    r.rateLimited = true;
    return r;
}

// Signs a user in before each test, because a drain pushes nothing while signed out.
class DrainTest : public SyncQueueTest {
protected:
    void SetUp() override
    {
        // The override replaces the base fixture's SetUp, so it has to be called by hand, and
        // before signing in.
        SyncQueueTest::SetUp();
        signIn();
    }

    // Ids run from prefix0 to prefix(n-1) in the order they are queued, so c0 is the oldest change
    // and c49 the newest of fifty.
    void addCompanies(int n, const QString &prefix = QStringLiteral("c"))
    {
        for (int i = 0; i < n; ++i)
            add("create", "company", prefix + QString::number(i));
    }

    // Sizes come in push order and count from the last time the test cleared remote.pushes.
    std::vector<int> batchSizes() const
    {
        std::vector<int> out;
        for (const auto &p : remote.pushes)
            out.push_back(int(p.recordIds.size()));
        return out;
    }
};

// A batch holds at most 12 changes and a drain sends at most four batches, so 50 changes give 4 x
// 12 = 48 pushed and 2 left for the follow-up drain.
TEST_F(DrainTest, FiftyChangesGoAsFourBatchesThenTheRestAfterTheFollowUp)
{
    addCompanies(50);
    const QDateTime t0 = clock().now();
    // start() leaves the drain suspended at its first pause. The first batch has gone by then,
    // before the clock moves at all.
    const Started s = start(queue->processQueue());
    EXPECT_EQ(batchSizes(), std::vector<int>({12}));
    // Three pauses of 1500 ms lie between four batches, which puts the pushes at 0, 1500, 3000 and
    // 4500 ms.
    clock().advance(4500);
    EXPECT_EQ(batchSizes(), std::vector<int>({12, 12, 12, 12}));
    EXPECT_TRUE(*s.done) << "no pause after the fourth batch";
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(t0.msecsTo(remote.pushes[std::size_t(i)].at), 1500 * i);
    EXPECT_EQ(queue->pendingItemsCount(), 2);
    EXPECT_EQ(remote.pushedRecordIds().first(), "c0") << "oldest first";

    // The follow-up is due 4000 ms after the drain ended: nothing goes at 3999 ms, and the last
    // two changes go one millisecond later.
    clock().advance(3999);
    EXPECT_EQ(remote.pushes.size(), 4u);
    clock().advance(1);
    EXPECT_EQ(batchSizes(), std::vector<int>({12, 12, 12, 12, 2}));
    // A drain that sends fewer than four batches still pauses after its last one. The sync time is
    // compared with the clock after that pause, so it marks the end of the drain and not the
    // moment of the push.
    clock().advance(1500);
    EXPECT_EQ(queue->pendingItemsCount(), 0);
    EXPECT_EQ(queue->lastSyncTime(), clock().now());
    EXPECT_FALSE(queue->hasFollowUp());
    EXPECT_TRUE(state->isSynced("company", "c49"));
}

// One batch carries one type only. The 30 tasks go as 12, 12 and 6, the last one not filled up
// with companies, and the fourth batch takes 12 companies. That leaves 30 - 12 = 18 queued.
TEST_F(DrainTest, TheTypeOfTheOldestChangeGoesFirst)
{
    for (int i = 0; i < 30; ++i)
        add("create", "task", "t" + QString::number(i));
    addCompanies(30);
    drainNow();
    ASSERT_EQ(remote.pushes.size(), 4u);
    EXPECT_EQ(batchSizes(), std::vector<int>({12, 12, 6, 12}));
    QStringList types;
    for (const auto &p : remote.pushes)
        types << p.type;
    EXPECT_EQ(types, QStringList({"task", "task", "task", "company"}));
    EXPECT_EQ(queue->pendingItemsCount(), 18);
}

TEST_F(DrainTest, ABusyServerPausesPushingForTwoMinutesUntilRetrySync)
{
    // Two types make two groups, so a drain without a pause would push twice.
    addCompanies(3);
    add("create", "task", "t0");
    // Kept to show that a busy answer counts no try and records no error on the changes.
    const auto before = items();
    remote.answer = busy;
    QStringList errors;
    // Records every change of the message, because the busy text is already cleared again when the
    // drain is over and a look at the end would miss it.
    QObject::connect(queue.get(), &SyncQueueService::lastSyncErrorChanged, queue.get(),
                     [&] { errors << queue->lastSyncError().value_or("<none>"); });

    drainNow();
    EXPECT_EQ(remote.pushes.size(), 1u) << "the other group meets the pause";
    EXPECT_EQ(items(), before) << "nothing changes on a busy answer";
    EXPECT_EQ(errors, QStringList({SyncQueueService::kServerBusyText, "<none>"}));
    EXPECT_EQ(queue->pauseEnd(), clock().now().addSecs(120));

    // No drain pushes during the pause; the follow-up comes at its end.
    remote.answer = nullptr;
    // Half of the 120 seconds have passed here, so a drain started by hand must still push
    // nothing.
    clock().advance(60000);
    drainNow();
    EXPECT_EQ(remote.pushes.size(), 1u);
    // The drain above may have moved the clock, so the rest of the pause is worked out from the
    // present time, and is zero if the pause is already over.
    clock().advance(*queue->pauseEnd() > clock().now() ? clock().now().msecsTo(*queue->pauseEnd()) : 0);
    // Leaves room for two batches with their 1500 ms pauses: the company group and the task group,
    // which brings the count from 1 to 3.
    clock().advance(3000);
    EXPECT_EQ(remote.pushes.size(), 3u);
    EXPECT_TRUE(items().empty());

    // Busy again; a full sync's retrySync ends the pause at once.
    add("create", "company", "c9");
    remote.answer = busy;
    drainNow();
    ASSERT_TRUE(queue->pauseEnd());
    remote.answer = nullptr;
    // The fourth push was the busy one. The fifth goes as soon as retrySync starts, with the clock
    // standing still, so the pause no longer holds.
    const Started s = start(queue->retrySync());
    EXPECT_EQ(remote.pushes.size(), 5u);
    clock().advance(1500);
    EXPECT_TRUE(*s.done);
    EXPECT_TRUE(items().empty());
    EXPECT_FALSE(queue->lastSyncError());
}

// The wait grows with the number of tries and stops growing at 300 seconds. A row that is due is
// pushed, acknowledged and gone from the queue; a row that is not due stays and gets a follow-up.
TEST_F(DrainTest, BackoffTable)
{
    struct Case {
        const char *what;
        int tries;
        qint64 secondsAgo;
        const char *error;
        bool pushed;
    };
    // The rows sit on both sides of the limits: after one try 4 s is too early and 5 s is enough,
    // after three tries 20 s is too early and 30 s is enough. Six tries and fourteen both fit a
    // wait of 300 s. The "not in a box" error has a shorter wait, so 20 s is enough there after
    // three tries.
    const Case cases[] = {
        {"never failed", 0, 0, "", true},
        {"1 try, 4 s ago", 1, 4, "HTTP 500: x", false},
        {"1 try, 5 s ago", 1, 5, "HTTP 500: x", true},
        {"3 tries, 20 s ago", 3, 20, "HTTP 500: x", false},
        {"3 tries, 30 s ago", 3, 30, "HTTP 500: x", true},
        {"3 tries, 20 s ago, not in a box", 3, 20, "Object is not in a box", true},
        {"5 tries, 119 s ago", 5, 119, "x", false},
        {"6 tries, 299 s ago", 6, 299, "x", false},
        {"14 tries, 300 s ago", 14, 300, "x", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A row that had to wait leaves its change behind, which would otherwise be counted in the
        // next row.
        runNow(queue->clearQueue());
        remote.pushes.clear();
        seed(failedItem("r1", c.tries, c.secondsAgo, c.error));
        drainNow();
        EXPECT_EQ(!remote.pushes.empty(), c.pushed);
        EXPECT_EQ(items().empty(), c.pushed);
        if (!c.pushed) {
            EXPECT_FALSE(queue->lastSyncError()) << "waiting is no failure";
            EXPECT_TRUE(queue->hasFollowUp());
        }
    }
}

// The fifteenth failure only raises the count. The change is still in the queue after that drain
// and moves to the dead letters when the next drain meets it.
TEST_F(DrainTest, AFailedPushCountsATryAndTheFifteenthMakesADeadLetter)
{
    remote.answer = [](const auto &p) { return refuseAll(p, QStringLiteral("HTTP 500: down")); };
    // Fourteen tries with the last one 300 s ago is just due, so this drain makes the fifteenth
    // try.
    seed(failedItem("r1", 14, 300, "HTTP 500: earlier"));
    add("update", "company", "r2");
    drainNow();
    auto left = items();
    ASSERT_EQ(left.size(), 2u);
    for (const SyncQueueItem &item : left) {
        EXPECT_EQ(item.lastError, std::optional<QString>("HTTP 500: down"));
        // The try is stamped when the push is answered; the drain then waits out its 1500 ms batch
        // pause, so the stamp lies that far behind the clock.
        EXPECT_EQ(item.lastRetryAt, clock().now().addMSecs(-1500));
    }
    EXPECT_EQ(left[0].retryCount, 15);
    EXPECT_EQ(left[1].retryCount, 1);
    EXPECT_EQ(queue->lastSyncError(), SyncQueueService::kFailuresText.arg(2));

    // With 15 tries it goes to the dead letters without another push. Since it has no error text,
    // it is given the marker, while r1 keeps the server's words.
    seed(failedItem("r3", 15, 0, "") /* no text of its own */);
    drainNow();
    EXPECT_EQ(queue->deadLetterCount(), 2);
    EXPECT_EQ(queue->lastSyncError(), SyncQueueService::kDeadLettersText.arg(2));
    const auto dead = queue->readDeadLetters();
    ASSERT_EQ(dead.size(), 2u);
    for (const SyncQueueItem &d : dead)
        EXPECT_EQ(d.lastError, d.recordId == "r3" ? SyncQueueService::kDeadLetterMarker : "HTTP 500: down");
    // r2 is the one left. Its single try was 1.5 s ago, short of the five seconds it has to wait.
    EXPECT_EQ(queue->pendingItemsCount(), 1);
}

// A failed try is counted beside the change, not written into it (a whole record each). Only a refusal
// of the record itself is kept on the disk: that change would fail just the same after a restart and
// must still become a dead letter; a server that was away says nothing about the change.
TEST_F(DrainTest, TriesAreKeptAcrossARestartOnlyWhenTheServerRefusedTheRecord)
{
    struct Case {
        const char *what;
        bool recordRefused;
        const char *recordId;
    };
    const Case cases[] = {
        {"the server refuses the record", true, "r1"},
        {"the server fails the whole push", false, "r2"},
    };
    // The file of the signed-in user u1. Its size tells whether a try has written the change
    // again.
    const QString queueFile = paths().applicationSupport() + QStringLiteral("/sync_queue_cache_v2/sync_queue_u1.kovra");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        remote.answer = [&c](const auto &p) {
            // A refused record has its text in recordErrors and no error for the push; a failed
            // push is the other way round. That difference decides whether the tries outlive a
            // restart.
            SyncPushResult r = refuseAll(p, c.recordRefused ? QString() : QStringLiteral("HTTP 500: down"));
            if (c.recordRefused) {
                for (const QString &id : p.recordIds)
                    r.recordErrors[id] = QStringLiteral("owner id is not valid");
            }
            return r;
        };
        add("update", "company", c.recordId, companyData(QStringLiteral("مؤسسة الأفق"), c.recordId));
        // Measured after the change itself was written, so growth from here on could only come
        // from the tries.
        const qint64 queued = QFileInfo(queueFile).size();
        const auto failAgain = [&](int times) {
            for (int i = 0; i < times; ++i) {
                // Past the longest back-off, offline meanwhile so that only the drain below tries.
                connectivity->online = false;
                // 301 s is just over the longest wait of 300 s, so the change is due whatever its
                // count.
                clock().advance(301'000);
                connectivity->online = true;
                drainNow();
            }
        };
        failAgain(10);
        ASSERT_EQ(items().size(), 1u);
        EXPECT_EQ(items().front().retryCount, 10);
        EXPECT_EQ(QFileInfo(queueFile).size(), queued) << "no try wrote the change again";

        // The new queue knows only what is on the disk: ten tries for the refused record, none for
        // the change whose server was down.
        rebuild();
        ASSERT_EQ(items().size(), 1u);
        EXPECT_EQ(items().front().retryCount, c.recordRefused ? 10 : 0);
        // The refused record goes from 10 to 15 in five drains and the sixth moves it to the dead
        // letters. The other one starts again at 0, reaches 6 and stays pending.
        failAgain(6); // fifteen refusals in all, then the drain after them
        bool dead = false;
        // Looks for the record rather than counting, because dead letters survive clearQueue and
        // the first row's entry is still there in the second.
        for (const SyncQueueItem &d : queue->readDeadLetters())
            dead = dead || d.recordId == QLatin1String(c.recordId);
        EXPECT_EQ(dead, c.recordRefused);
        EXPECT_EQ(queue->pendingItemsCount(), c.recordRefused ? 0 : 1);
    }
    runNow(queue->clearQueue());
}

// On a conflict the drain pulls the type and then pushes the record once more within the same
// drain. The second push takes the stored record if there is one, archived or not, and otherwise
// the data of the queued change.
TEST_F(DrainTest, AConflictIsPulledAndPushedAgainWithTheSameChangeId)
{
    auto storedCompany = std::make_shared<Company>();
    storedCompany->name = "as stored";
    storedCompany->recordId = "r1";
    stored.records["company:r1"] = storedCompany;

    struct Case {
        const char *what;
        const char *recordId;
        bool archived;
        bool rePushAcknowledged;
        const char *rePushedName;
    };
    const Case cases[] = {
        {"stored company", "r1", false, true, "as stored"},
        {"archived: the stored record all the same", "r1", true, true, "as stored"},
        {"missing locally: the queued change as the pull left it", "r9", false, true, "co r9 after the pull"},
        {"refused again", "r1", false, false, "as stored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        runNow(queue->clearQueue());
        remote.pushes.clear();
        remote.pulls.clear();
        stored.archived.clear();
        if (c.archived)
            stored.archived.insert(QStringLiteral("company:") + c.recordId);
        // An earlier row may have marked r1 as synced, which would spoil the check that a twice
        // refused change is not synced.
        runNow(state->clearSynced("company", c.recordId));
        add("update", "company", c.recordId);
        // The pull puts the queued change together with the server's version.
        remote.applying = [&]() -> QCoro::Task<> {
            queue->rebasePending("company", c.recordId,
                                 companyData(QStringLiteral("co %1 after the pull").arg(c.recordId), c.recordId), {});
            co_return;
        };
        // Read before the drain, since an acknowledged change is gone afterwards. The second push
        // must carry the same id, as it is still the same change.
        const QString changeId = items().front().changeId;
        const QString conflict = QStringLiteral("Conflict: server has newer version (row_version: 4)");
        remote.answer = [&](const RecordingRemote::Push &p) {
            // The push is already in the list when its answer is asked for, so a size of 1 means
            // the first push and 2 the one after the pull.
            if (remote.pushes.size() == 1) {
                SyncPushResult r = refuseAll(p, {});
                r.recordErrors[c.recordId] = conflict;
                return r;
            }
            return c.rePushAcknowledged ? RecordingRemote::acknowledgeAll(p) : refuseAll(p, conflict);
        };
        drainNow();
        EXPECT_EQ(remote.pulls, QStringList({"company"}));
        ASSERT_EQ(remote.pushes.size(), 2u);
        EXPECT_EQ(remote.pushes[1].changeIds, std::vector<QString>({changeId}));
        EXPECT_EQ(std::static_pointer_cast<Company>(remote.pushes[1].records[0])->name, c.rePushedName);
        // Comparing the shared pointers checks that it is the same object, not a copy with equal
        // fields. r9 has no stored record to compare with.
        if (c.recordId == QLatin1String("r1"))
            EXPECT_EQ(remote.pushes[1].records[0], storedCompany) << "the live record, so the server's version lands";
        EXPECT_EQ(items().empty(), c.rePushAcknowledged);
        EXPECT_EQ(state->isSynced("company", c.recordId), c.rePushAcknowledged);
        if (!c.rePushAcknowledged) {
            EXPECT_EQ(items().front().lastError, conflict);
            // The conflict and the refused second push together cost one try, not two.
            EXPECT_EQ(items().front().retryCount, 1);
        }
    }
    remote.applying = nullptr;
}

// A conflict whose recovery's pull queues the record again with other data (as a pull that keeps the
// local copy does) is charged like any failed push: the change backs off instead of going at every drain,
// and the drain says the record could not be settled.
TEST_F(DrainTest, AConflictQueuedAgainByItsRecoveryStillBacksOff)
{
    // Numbers each pull, so that the data queued by the recovery differs every time and never
    // looks like the change already there.
    int pulled = 0;
    remote.answer = [](const RecordingRemote::Push &p) {
        SyncPushResult r = refuseAll(p, {});
        for (const QString &id : p.recordIds)
            r.recordErrors[id] = QStringLiteral("Conflict: server has newer version (row_version: 9)");
        return r;
    };
    remote.applying = [&]() -> QCoro::Task<> {
        kovra::Value::Map data;
        data.insert("name", QStringLiteral("as the pull left it %1").arg(++pulled));
        data.insert("recordId", QStringLiteral("a1"));
        // The last argument is false so that queuing from inside a pull starts no drain of its
        // own.
        co_await queue->addToQueue(QStringLiteral("update"), data, QStringLiteral("a1"), QStringLiteral("account"),
                                   false);
    };
    add("update", "account", "a1");
    // A minute of follow-up drains.
    for (int i = 0; i < 15; ++i) {
        // Each round drains by hand and then lets the follow-up time pass, which gives both ways
        // of starting a drain the chance to push too often.
        drainNow();
        clock().advance(SyncQueueService::kFollowUpMs);
    }
    // A try can take two pushes, the first and the one after the pull, so fifteen rounds without
    // back-off could make thirty.
    EXPECT_LE(remote.pushes.size(), 10u) << "pushes in a minute";
    ASSERT_EQ(items().size(), 1u);
    // The count has to survive the re-queuing. If each pull started the change again at zero, it
    // would never reach three tries and never wait longer.
    EXPECT_GE(items().front().retryCount, 3);
    EXPECT_EQ(queue->lastSyncError(), SyncQueueService::kUnsettledText.arg(1));
}

// What reaches a queued change while its push is on its way (another change's conflict recovery putting it
// together with the server's version, a newer save) stays queued whatever the answer: the drain never writes
// back, or takes out, the copy it read before the push.
TEST_F(DrainTest, WhatReachesAChangeWhileItsPushIsOnItsWayStays)
{
    const QString conflict = QStringLiteral("Conflict: server has newer version (row_version: 4)");
    struct Case {
        const char *what;
        const char *action;
        std::map<QString, QString> firstAnswer;         // by record: "conflict", "ack" or "fail"; later pushes fail
        bool saveWhilePushing = false;                  // a newer save of c1 while the first push waits
        std::map<std::string, std::string> queuedAfter; // record -> name of the one change left queued
    };
    // In the first two rows the pull for c1 also rebases c2, whose own answer is settled from the
    // same push. If the drain wrote back the c2 it had read earlier, "merged c2" would be lost. In
    // the other rows a newer save must outlive both an acknowledgement and a failure.
    const Case cases[] = {
        {"two conflicts, recoveries unanswered",
         "update",
         {{"c1", "conflict"}, {"c2", "conflict"}},
         false,
         {{"c1", "merged c1"}, {"c2", "merged c2"}}},
        {"a conflict and a failure in one batch",
         "update",
         {{"c1", "conflict"}, {"c2", "fail"}},
         false,
         {{"c1", "merged c1"}, {"c2", "merged c2"}}},
        {"a save while a create goes, acknowledged", "create", {{"c1", "ack"}}, true, {{"c1", "newer c1"}}},
        {"a save while a create goes, failed", "create", {{"c1", "fail"}}, true, {{"c1", "newer c1"}}},
        {"a save while an update goes, failed", "update", {{"c1", "fail"}}, true, {{"c1", "newer c1"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        runNow(queue->clearQueue());
        remote.pushes.clear();
        for (const auto &[id, answer] : c.firstAnswer)
            add(c.action, "company", id);
        remote.answer = [&](const RecordingRemote::Push &p) {
            SyncPushResult r = RecordingRemote::acknowledgeAll(p);
            for (const QString &id : p.recordIds) {
                // Only the first push follows the table. A push made after a conflict's pull
                // fails, so the change stays queued and its data can be looked at.
                const QString answer = remote.pushes.size() == 1 ? c.firstAnswer.at(id) : QStringLiteral("fail");
                if (answer != QLatin1String("ack")) {
                    r.acknowledged[id] = false;
                    r.recordErrors[id] = answer == QLatin1String("conflict") ? conflict : QStringLiteral("HTTP 504");
                }
            }
            return r;
        };
        remote.meanwhile = [&]() -> QCoro::Task<> {
            // Saves during the first push only; a save during a later push could hide what the
            // drain did with the first one.
            if (c.saveWhilePushing && remote.pushes.size() == 1)
                co_await queue->addToQueue("update", companyData("newer c1", "c1"), "c1", "company", false);
        };
        // The recovery's pull puts every queued change together with the server's version.
        remote.applying = [&]() -> QCoro::Task<> {
            for (const auto &[id, answer] : c.firstAnswer)
                queue->rebasePending("company", id, companyData("merged " + id, id), companyData("server " + id, id));
            co_return;
        };
        drainNow();
        std::map<std::string, std::string> queued;
        for (const SyncQueueItem &item : items()) {
            // A record may end up with one change only, so a save made during a push must not
            // leave a second entry beside the old one.
            EXPECT_FALSE(queued.count(item.recordId.toStdString())) << "two changes of " << item.recordId.toStdString();
            queued[item.recordId.toStdString()] = item.data.value("name").toString().toStdString();
        }
        EXPECT_EQ(queued, c.queuedAfter);
    }
    remote.meanwhile = nullptr;
    remote.applying = nullptr;
}

TEST_F(DrainTest, NothingHappensOfflineSignedOutOrWithSyncOff)
{
    struct Case {
        const char *what;
        std::function<void()> set;
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"offline", [&] { connectivity->online = false; }, [&] { connectivity->online = true; }},
        {"signed out", [&] { signOut(); }, [&] { signIn(); }},
        {"sync off", [&] { syncSettings->setSyncEnabled(false); }, [&] { syncSettings->setSyncEnabled(true); }},
    };
    // One failed drain first, so that there is an error text and a planned follow-up for the
    // guards to act on.
    remote.answer = [](const auto &p) { return refuseAll(p, QStringLiteral("HTTP 500: down")); };
    add("create", "company", "r1");
    drainNow();
    const auto error = queue->lastSyncError();
    ASSERT_TRUE(error);
    ASSERT_TRUE(queue->hasFollowUp());
    remote.answer = nullptr;
    add("create", "company", "r2"); // due at once
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        remote.pushes.clear();
        c.set();
        clock().advance(SyncQueueService::kFollowUpMs); // a pending follow-up meets the guard too
        drainNow();
        // flushQueue has to respect the same guards as an ordinary drain.
        runNow(queue->flushQueue());
        EXPECT_TRUE(remote.pushes.empty());
        EXPECT_EQ(queue->lastSyncError(), error);
        // A guarded drain keeps the old error but plans no further follow-up, so the queue does
        // not keep waking up while it cannot push.
        EXPECT_FALSE(queue->hasFollowUp());
        c.undo();
    }
    // The three rounds have also used up the five-second wait of r1, so with the guards lifted
    // both changes can go.
    drainNow();
    EXPECT_TRUE(items().empty()) << "only the guards held the changes back";
}

// The first drain leaves a conflict and a busy answer behind; the second gets neither. What it
// does must follow from its own answers alone.
TEST_F(DrainTest, SettlementReadsOnlyItsOwnPush)
{
    // Earlier pushes: a conflict for the company (refused again after the pull), a busy answer for tasks.
    add("update", "company", "r1");
    add("create", "task", "t1");
    const QString conflict = QStringLiteral("Conflict: server has newer version (row_version: 2)");
    remote.answer = [&](const RecordingRemote::Push &p) {
        if (p.type == QLatin1String("task"))
            return busy(p);
        SyncPushResult r = refuseAll(p, {});
        r.recordErrors["r1"] = conflict;
        return r;
    };
    drainNow();
    // Both old effects must really have happened, otherwise their absence later would prove
    // nothing.
    ASSERT_EQ(remote.pulls, QStringList({"company"}));
    ASSERT_TRUE(queue->pauseEnd());

    // Now the company push answers nothing for r1 and the tasks go through.
    remote.pushes.clear();
    remote.pulls.clear();
    // An empty result neither acknowledges r1 nor gives an error for it. That counts as a failed
    // try, so r1 stays queued with one try and without the old conflict text.
    remote.answer = [](const RecordingRemote::Push &p) {
        return p.type == QLatin1String("task") ? RecordingRemote::acknowledgeAll(p) : SyncPushResult{};
    };
    const Started s = start(queue->retrySync());
    clock().advance(3000);
    ASSERT_TRUE(*s.done);
    EXPECT_EQ(remote.pushes.size(), 2u);
    // A pause end that lies in the past does no harm, so only one still ahead of the clock counts
    // as a pause.
    EXPECT_FALSE(queue->pauseEnd() && clock().now() < *queue->pauseEnd()) << "no pause from an old busy answer";
    EXPECT_TRUE(remote.pulls.isEmpty()) << "no conflict recovery from an old conflict";
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items().front().recordId, "r1");
    EXPECT_EQ(items().front().retryCount, 1);
    EXPECT_FALSE(items().front().lastError.value_or("").contains("Conflict"));
    EXPECT_TRUE(state->isSynced("task", "t1"));
}

// A change takes the workspace owner that is set when it is added, and a drain pushes only changes
// whose owner matches the open workspace. An empty owner stands for the user's own workspace.
TEST_F(DrainTest, ChangesOfASharedWorkspaceArePushedOnlyWhileItIsOpen)
{
    workspace.owner = "owner-2";
    add("create", "company", "theirs");
    workspace.owner.clear();
    add("create", "company", "mine");
    drainNow();
    ASSERT_EQ(remote.pushes.size(), 1u);
    EXPECT_EQ(remote.pushes[0].owner, "");
    EXPECT_EQ(remote.pushedRecordIds(), QStringList({"mine"}));
    EXPECT_EQ(items().size(), 1u);

    // A third workspace: neither its own changes nor a match for "theirs", so the count of pushes
    // stays at one.
    workspace.owner = "owner-3";
    drainNow();
    EXPECT_EQ(remote.pushes.size(), 1u);

    workspace.owner = "owner-2";
    drainNow();
    ASSERT_EQ(remote.pushes.size(), 2u);
    EXPECT_EQ(remote.pushes[1].owner, "owner-2");
    EXPECT_EQ(remote.pushes[1].recordIds, std::vector<QString>({"theirs"}));
    EXPECT_TRUE(items().empty());
}

TEST_F(DrainTest, DuplicateUpdatesLeaveOnlyTheLatest)
{
    // Seeded directly, because saving the same record twice through the queue would leave one
    // change and there would be no duplicate to remove.
    SyncQueueItem older = failedItem("r1", 0, 0, {});
    SyncQueueItem newer = older;
    newer.id = "company_r1_second";
    newer.changeId = "second";
    newer.createdAt = older.createdAt.addSecs(5);
    newer.data = companyData("newest", "r1");
    seed(older);
    seed(newer);
    drainNow();
    ASSERT_EQ(remote.pushes.size(), 1u);
    EXPECT_EQ(remote.pushes[0].changeIds, std::vector<QString>({"second"}));
}

// Entries an earlier version (or two writers) left for one record: only updates of the same record in
// the same workspace are duplicates, the latest in queue order (time queued, then id) stays.
TEST_F(DrainTest, DuplicatesAreUpdatesOfOneRecordInOneWorkspace)
{
    // The id serves as the change id and as the end of the queue id, so it also decides the order
    // of entries queued at the same time.
    struct Entry {
        const char *id;
        const char *action;
        const char *owner;
        int secondsAfter;
    };
    struct Case {
        const char *name;
        std::vector<Entry> entries;
        std::vector<QString> pushed; // change ids, in push order
    };
    // In the first row b, queued 9 s after the base time, beats c at 5 s although c was seeded
    // last: the time decides, not the order of seeding.
    const std::vector<Case> cases = {
        {"three updates", {{"a", "update", "", 0}, {"b", "update", "", 9}, {"c", "update", "", 5}}, {"b"}},
        {"same time: the later id", {{"b", "update", "", 0}, {"a", "update", "", 0}}, {"b"}},
        {"a create is no duplicate", {{"a", "create", "", 0}, {"b", "update", "", 5}}, {"a", "b"}},
        // Last: its other workspace's change stays queued.
        {"another workspace's change stays", {{"a", "update", "", 0}, {"b", "update", "owner-2", 5}}, {"a"}},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        remote.pushes.clear();
        // A new record for each row, so that a change left by one row can never be a duplicate in
        // the next.
        const QString record = QStringLiteral("r%1").arg(++n);
        const QDateTime base = clock().now().addSecs(-3600);
        for (const Entry &e : c.entries) {
            SyncQueueItem item = failedItem(record, 0, 0, {});
            item.id = QStringLiteral("company_") + record + u'_' + QString::fromLatin1(e.id);
            item.changeId = QString::fromLatin1(e.id);
            item.action = QString::fromLatin1(e.action);
            item.workspaceOwnerId = QString::fromLatin1(e.owner);
            item.createdAt = base.addSecs(e.secondsAfter);
            seed(item);
        }
        drainNow();
        // Joins the change ids of all pushes, so the check does not depend on whether a create and
        // an update share a batch.
        std::vector<QString> pushed;
        for (const auto &push : remote.pushes)
            pushed.insert(pushed.end(), push.changeIds.begin(), push.changeIds.end());
        EXPECT_EQ(pushed, c.pushed);
    }
}

// A save made while a drain waits between its batches is what the next batch pushes: the batch is read
// when it goes, not when the drain began.
TEST_F(DrainTest, ASaveBetweenBatchesIsPushedAsSaved)
{
    // One more than a batch, so the newest company is alone in the second batch and the drain has
    // to pause before it.
    addCompanies(SyncQueueService::kBatchSize + 1);
    const QString last = QStringLiteral("c%1").arg(SyncQueueService::kBatchSize);
    const Started draining = start(queue->processQueue(false));
    ASSERT_EQ(remote.pushes.size(), 1u);
    add("update", "company", last, companyData(QStringLiteral("saved during the pause"), last));
    // The limit of ten rounds turns a drain that never ends into a failed check instead of a test
    // that hangs.
    for (int i = 0; i < 10 && !*draining.done; ++i)
        clock().advance(SyncQueueService::kBatchPauseMs);
    ASSERT_TRUE(*draining.done);
    ASSERT_EQ(remote.pushes.size(), 2u);
    ASSERT_EQ(remote.pushes[1].records.size(), 1u);
    EXPECT_EQ(std::static_pointer_cast<Company>(remote.pushes[1].records[0])->name, "saved during the pause");
    EXPECT_TRUE(items().empty());
}

TEST_F(DrainTest, MaintenanceOperations)
{
    remote.answer = [](const auto &p) { return refuseAll(p, QStringLiteral("HTTP 500: down")); };
    // Already at 15 tries, so the drain below makes it a dead letter while r1 fails its first
    // push.
    seed(failedItem("dead", 15, 0, "x"));
    add("create", "company", "r1");
    drainNow();
    ASSERT_EQ(queue->deadLetterCount(), 1);
    ASSERT_EQ(items().front().retryCount, 1);
    EXPECT_TRUE(queue->hasPendingFor("r1"));
    EXPECT_FALSE(queue->hasPendingFor("dead"));
    EXPECT_FALSE(queue->hasPendingFor("  "));

    // Makes the waiting changes look as if they had never been tried, and takes back the error
    // shown for the queue as well.
    runNow(queue->resetPendingBackoff());
    EXPECT_EQ(items().front().retryCount, 0);
    EXPECT_FALSE(items().front().lastRetryAt);
    EXPECT_FALSE(items().front().lastError);
    EXPECT_FALSE(queue->lastSyncError());

    runNow(queue->clearQueue());
    EXPECT_EQ(queue->pendingItemsCount(), 0);
    EXPECT_EQ(queue->deadLetterCount(), 1) << "dead letters stay";

    remote.answer = nullptr;
    remote.pushes.clear();
    // Puts the dead letter back into the queue and pushes it, so this one call ends with neither
    // dead letters nor pending changes.
    const Started s = start(queue->retryDeadLetter());
    for (int i = 0; i < 3 && !*s.done; ++i)
        clock().advance(1500);
    EXPECT_TRUE(*s.done);
    EXPECT_EQ(queue->deadLetterCount(), 0);
    EXPECT_EQ(remote.pushedRecordIds(), QStringList({"dead"}));
    EXPECT_EQ(queue->pendingItemsCount(), 0);
}

TEST_F(DrainTest, TimersAndConnectivityStartDrains)
{
    runNow(queue->initialize());
    remote.answer = [](const auto &p) { return refuseAll(p, QStringLiteral("HTTP 500: down")); };
    add("create", "company", "r1");

    // The retry timer every 60 s while someone is signed in.
    signOut();
    clock().advance(60000);
    EXPECT_TRUE(remote.pushes.empty());
    signIn();
    clock().advance(60000);
    EXPECT_EQ(remote.pushes.size(), 1u);
    clock().advance(1500);

    // Back online: one drain per change of report.
    remote.answer = nullptr;
    // r1 failed once and is due again after five seconds, so a follow-up drain sends it within
    // these ten, well before the next 60 s tick.
    clock().advance(10000);
    ASSERT_TRUE(items().empty());
    // Counted from here, since the number of pushes made so far does not matter to the checks
    // below.
    const auto seen = remote.pushes.size();
    add("create", "company", "r2");
    connectivity->report(true);
    EXPECT_EQ(remote.pushes.size(), seen + 1);
    clock().advance(1500);
    add("create", "company", "r3");
    // r3 stays queued after this repeated report; it goes when the connection is reported lost and
    // then back.
    connectivity->report(true);
    EXPECT_EQ(remote.pushes.size(), seen + 1) << "equal reports are one";
    connectivity->report(false);
    connectivity->report(true);
    EXPECT_EQ(remote.pushes.size(), seen + 2);
    clock().advance(1500);
}

TEST_F(DrainTest, AddingWhileSignedInStartsADrain)
{
    runNow(queue->addToQueue("create", companyData("x", "r1"), "r1", "company", true).then([] {}));
    EXPECT_EQ(remote.pushes.size(), 1u);
    clock().advance(1500);
    EXPECT_TRUE(items().empty());
    signOut();
    // Signed out, the change is queued but no drain follows, so the count stays at the one push
    // made before.
    runNow(queue->addToQueue("create", companyData("y", "r2"), "r2", "company", true));
    EXPECT_EQ(remote.pushes.size(), 1u);
}

TEST_F(DrainTest, TheQueueFollowsTheSignedInUser)
{
    signOut();
    add("create", "company", "g1");
    EXPECT_EQ(queue->pendingItemsCount(), 1);
    // Each user has a queue of their own, and so has the guest: the count shows u1 and u2 but not
    // g1.
    signIn("User.One@x");
    add("create", "company", "u1");
    add("create", "company", "u2");
    EXPECT_EQ(queue->pendingItemsCount(), 2);
    signOut();
    runNow(queue->resetPendingBackoff());
    EXPECT_EQ(queue->pendingItemsCount(), 1) << "guest's own change is still there";
}

// The user changes while a push is on its way: its answer settles nothing in the new user's queue, and
// the first user's change waits in that user's own queue, as it was, for a later drain.
TEST_F(DrainTest, AUserSwitchDuringAPushLeavesEachChangeInItsOwnUsersQueue)
{
    // Run with a refusal and with an acknowledgement, since either answer could wrongly be settled
    // in the queue that is current by then.
    for (const bool acknowledged : {false, true}) {
        SCOPED_TRACE(acknowledged);
        signIn("u1");
        runNow(queue->clearQueue());
        add("update", "company", "mine");
        // Runs while the push of "mine" waits for its answer, so the drain comes back to a queue
        // that belongs to someone else.
        remote.meanwhile = [this]() -> QCoro::Task<> {
            signIn("u2");
            co_await queue->addToQueue("update", companyData("co theirs", "theirs"), "theirs", "company", false);
        };
        if (!acknowledged)
            remote.answer = [](const auto &p) { return refuseAll(p, QStringLiteral("HTTP 500: down")); };
        drainNow();
        remote.meanwhile = nullptr;
        remote.answer = nullptr;

        const auto theirs = items();
        ASSERT_EQ(theirs.size(), 1u);
        EXPECT_EQ(theirs[0].recordId, "theirs");
        EXPECT_EQ(theirs[0].retryCount, 0);
        // Even an acknowledged change is not marked as synced after the switch. It stays in u1's
        // queue and will be pushed again.
        EXPECT_FALSE(state->isSynced("company", "mine"));

        signIn("u1");
        runNow(queue->resetPendingBackoff());
        const auto mine = items();
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].recordId, "mine");
        EXPECT_EQ(mine[0].retryCount, 0);
        // The round ends by emptying the second user's queue, so the next one finds exactly one
        // change there again.
        signIn("u2");
        runNow(queue->clearQueue());
    }
}

} // namespace

namespace {

// True only for a task that ended by throwing OwnerGone. One still suspended, one that finished
// normally and one that failed with something else all give false. An exception_ptr can only be
// looked into by rethrowing it.
bool endedWithItsOwner(const Started &s)
{
    if (!*s.done || !*s.error)
        return false;
    try {
        std::rethrow_exception(*s.error);
    } catch (const OwnerGone &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// The queue goes (the application closing, a home torn down) while a drain waits: the drain ends then or as
// soon as what it waits for answers, without touching the queue, instead of staying suspended for ever.
TEST_F(DrainTest, ADrainWaitingWhenItsQueueGoesEndsWithIt)
{
    struct Case {
        const char *what;
        bool holdThePush; // the push is still on its way when the queue goes
    };
    for (const Case &c : {Case{"in the pause between batches", false}, Case{"on a push under way", true}}) {
        SCOPED_TRACE(c.what);
        // The round before destroyed the queue, so each round needs a new one.
        rebuild();
        runNow(queue->clearQueue());
        // 13 changes are a batch of 12 and one more, so the drain still has work left when it
        // pauses and cannot simply finish.
        addCompanies(13);
        Latch answered;
        if (c.holdThePush)
            remote.meanwhile = [&answered]() -> QCoro::Task<> { co_await answered; };
        // The list of pushes is not cleared between the rounds, so the checks count from here.
        const std::size_t pushesBefore = remote.pushes.size();
        const Started s = start(queue->processQueue(true));
        ASSERT_EQ(remote.pushes.size(), pushesBefore + 1);
        // The drain must still be waiting at this point, otherwise destroying the queue would test
        // nothing.
        ASSERT_FALSE(*s.done);

        queue.reset();
        EXPECT_EQ(*s.done, !c.holdThePush) << "a pause ends with the queue; a push ends when it is answered";
        // Lets the held push be answered. In the pause row nobody waits on the latch and this
        // changes nothing.
        answered.set();
        EXPECT_TRUE(endedWithItsOwner(s));
        // The callback refers to this round's latch, which goes out of scope at the end of the
        // loop body.
        remote.meanwhile = nullptr;
        // Passes the time at which the second batch would have gone if the drain were still alive.
        clock().advance(SyncQueueService::kBatchPauseMs);
        EXPECT_EQ(remote.pushes.size(), pushesBefore + 1) << "nothing more is pushed for a queue that has gone";
    }
}
