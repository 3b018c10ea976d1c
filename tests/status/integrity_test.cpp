/*
 * Checks how missing and repeated record ids are found and repaired, using a real engine and a
 * queue that only writes down what it is handed. Each test seeds records straight into the boxes,
 * runs check() or fix(), then compares the lists read back and the recorded queue calls. The
 * engine, the database service and the integrity service are built on one another, so they are
 * made in that order and dropped in reverse. Calling start() again in the middle of a test shows
 * what was really stored rather than what is only held in memory.
 */
#include "kovra/kovra.h"
#include "services/records/database_service.h"
#include "services/status/data_integrity_service.h"
#include "status_fixture.h"

#include <QRegularExpression>

#include <stdexcept>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Records what would go to the server; the call numbered failAt (from 1) fails.
class RecordingQueue : public ChangeQueue {
public:
    struct Call {
        QString action;
        kovra::Value::Map data;
        QString recordId;
        QString type;
    };
    std::vector<Call> calls;
    int failAt = 0;
    int tries = 0;

    QCoro::Task<> addToQueue(QString action, kovra::Value::Map data, QString recordId, QString type, bool) override
    {
        // Failed tries count too: failAt = 2 accepts the first call and throws on the second,
        // while 0 matches no call because tries is already 1 at the first. The throw comes before
        // the push, so calls holds accepted changes only. Inside a coroutine the error is kept in
        // the task and surfaces where it is awaited.
        if (++tries == failAt)
            throw std::runtime_error("queue box cannot be opened");
        calls.push_back({action, std::move(data), recordId, type});
        co_return;
    }
    QCoro::Task<> flushQueue() override { co_return; }
    QCoro::Task<> resetPendingBackoff() override { co_return; }
    int pendingItemsCount() const override { return int(calls.size()); }
};

class IntegrityTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        start();
    }
    void TearDown() override
    {
        // Users go before what they use, since each was given a reference or pointer to the next.
        // Left to the destructors, they would outlive the base's TearDown.
        integrity.reset();
        db.reset();
        engine.reset();
        OrlumoTest::TearDown();
    }

    // A fresh engine and service over the same folder, as after a restart.
    void start()
    {
        // Assigning a new engine directly would build it while the old one still lives, so all
        // three are dropped first. On the first call the pointers are null and this does nothing.
        integrity.reset();
        db.reset();
        engine.reset();
        engine = std::make_unique<kovra::KovraImpl>();
        DatabaseNeighbours n;
        // The queue belongs to the fixture, not to the service, so its calls and its count of
        // tries survive a restart and can be compared with the reloaded records.
        n.changeQueue = &queue;
        db = std::make_unique<DatabaseService>(ctx(), *engine, n);
        finish(db->initialize(QStringLiteral("u1")));
        integrity = std::make_unique<DataIntegrityService>(ctx(), *db);
    }

    // Straight into the box, as records stored by older versions or other writers may be.
    template <typename T> std::shared_ptr<T> store(const QString &boxName, std::shared_ptr<T> record, const QString &id)
    {
        // The version and time are fixed marks: a repair must leave them as they are, and a test
        // compares them afterwards. Tests also index the lists by the order in which records are
        // stored here.
        record->recordId = id;
        record->rowVersion = 3;
        record->updatedAt = kovra::DateTime::fromQDateTime(QDateTime(QDate(2025, 6, 1), QTime(8, 30)));
        engine->box<T>(boxName).add(record);
        return record;
    }
    std::shared_ptr<Company> company(const QString &name, const QString &id = {}, bool archived = false)
    {
        auto c = std::make_shared<Company>();
        c->name = name;
        c->isArchived = archived;
        return store(db->companiesBoxName(), c, id);
    }
    std::shared_ptr<AccountModel> account(const QString &name, const QString &id = {})
    {
        auto a = std::make_shared<AccountModel>();
        a->name = name;
        return store(db->accountsBoxName(), a, id);
    }
    std::shared_ptr<TransactionModel> task(const QString &content, const QString &id = {})
    {
        auto t = std::make_shared<TransactionModel>();
        t->content = content;
        return store(db->transactionsBoxName(), t, id);
    }

    DataIntegrityReport check() { return finish(integrity->checkIntegrity()); }
    bool fix() { return finish(integrity->fixIssues()); }

    RecordingQueue queue;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<DataIntegrityService> integrity;
};

// ---------------------------------------------------------------- the check

TEST_F(IntegrityTest, DuplicatesAreTheLaterHoldersOfAnId)
{
    // Three companies hold r-1: the first, a, keeps it, so only b and c are reported, in stored
    // order. r-2 has a single holder.
    company("a", "r-1");
    company("b", "r-1");
    company("c", "r-1");
    company("d", "r-2");
    account("x", "");
    account("y", "");
    task("t", "r-1"); // ids are compared within one kind
    const auto later = DataIntegrityService::findDuplicateRecords(db->getAllCompanies());
    // An assertion that stops the test, because the next lines index the list.
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0]->name, QStringLiteral("b"));
    EXPECT_EQ(later[1]->name, QStringLiteral("c"));
    EXPECT_TRUE(DataIntegrityService::findDuplicateRecords(db->getAllAccounts()).empty())
        << "empty ids are missing, not duplicates";

    // The 2 companies in the first message are b and c; the 2 accounts in the second are x and y,
    // counted as lacking an id. The task adds no message although its id is also r-1.
    const DataIntegrityReport report = check();
    EXPECT_FALSE(report.isHealthy);
    EXPECT_EQ(report.issues,
              (QStringList{QStringLiteral("يوجد 2 شركة مكررة محلياً"), QStringLiteral("يوجد 2 حساب بدون record_id")}));
}

TEST_F(IntegrityTest, HealthyDataAndArchivedCompaniesNeedNothing)
{
    company("a", "r-1");
    // Either archived company would be an issue if it were active: one has no id and the other
    // repeats r-1.
    company("old", "", true);
    company("old twin", "r-1", true);
    account("x", "r-1");
    task("t", "r-2");
    EXPECT_TRUE(check().isHealthy);
    EXPECT_TRUE(fix());
    // Passing true brings the archived companies into the list, where index 1 is "old", the second
    // one stored.
    EXPECT_EQ(db->getAllCompanies(true)[1]->recordId, QString()) << "an archived company is left alone";
    EXPECT_TRUE(queue.calls.empty());
}

// ---------------------------------------------------------------- the fix

TEST_F(IntegrityTest, RecordsWithoutAnIdGetUniqueIdsAndAreQueuedUnderAFrozenClock)
{
    settings().setBool(QStringLiteral("sync_enabled"), true);
    // Takes an id of the generated form for the present moment: at 1000 ms it would be 1000_0. As
    // the clock stands still, time alone cannot keep the new ids apart from this one or from each
    // other.
    const QString takenNow = QString::number(clock().nowMs()) + QStringLiteral("_0");
    company("taken", takenNow);
    company("first");
    company("second");
    company("archived", "", true);
    account("acc");
    task("todo");

    ASSERT_TRUE(fix());

    const QRegularExpression form(QStringLiteral("^[0-9]+_[0-9]{1,3}$"));
    std::set<QString> ids{takenNow};
    // Six records are stored but four are queued: "taken" already has an id and the archived
    // company is passed over.
    ASSERT_EQ(queue.calls.size(), 4u);
    // The queue is expected to receive companies first, then accounts, then tasks, each kind in
    // stored order.
    const std::vector<std::pair<QString, QString>> expected{{QStringLiteral("company"), QStringLiteral("first")},
                                                            {QStringLiteral("company"), QStringLiteral("second")},
                                                            {QStringLiteral("account"), QStringLiteral("acc")},
                                                            {QStringLiteral("task"), QStringLiteral("todo")}};
    for (size_t i = 0; i < queue.calls.size(); ++i) {
        const auto &call = queue.calls[i];
        SCOPED_TRACE(call.recordId.toStdString());
        EXPECT_EQ(call.action, QStringLiteral("create"));
        EXPECT_EQ(call.type, expected[i].first);
        EXPECT_TRUE(form.match(call.recordId).hasMatch());
        // The set starts with the taken id, so the insert fails on a clash with the existing
        // record as well as on a repeat among the new ones.
        EXPECT_TRUE(ids.insert(call.recordId).second) << "ids are unique";
        EXPECT_EQ(call.data.value("recordId").toString(), call.recordId);
        // Index 3 is the task, whose text is under "content"; the three before it carry a "name".
        EXPECT_EQ(call.data.value(i == 3 ? "content" : "name").toString(), expected[i].second);
    }

    // Stored in place, sync fields untouched, and still there after a restart.
    start();
    // Archived companies are included, so the indexes follow the seeding: 0 is "taken", 1 and 2
    // are the repaired ones, 3 is the archived one.
    const auto companies = db->getAllCompanies(true);
    EXPECT_EQ(companies[1]->recordId, queue.calls[0].recordId);
    EXPECT_EQ(companies[2]->recordId, queue.calls[1].recordId);
    EXPECT_EQ(companies[3]->recordId, QString());
    EXPECT_EQ(db->getAllAccounts()[0]->recordId, queue.calls[2].recordId);
    EXPECT_EQ(db->getAllTransactions()[0]->recordId, queue.calls[3].recordId);
    for (const auto &c : companies) {
        EXPECT_EQ(c->rowVersion, 3);
        EXPECT_EQ(c->updatedAt, kovra::DateTime::fromQDateTime(QDateTime(QDate(2025, 6, 1), QTime(8, 30))));
    }
    // Healthy even though the archived company still has no id.
    EXPECT_TRUE(check().isHealthy);
}

TEST_F(IntegrityTest, WithSyncOffIdsAreGivenAndNothingIsQueued)
{
    settings().setBool(QStringLiteral("sync_enabled"), false);
    company("first");
    task("todo");
    ASSERT_TRUE(fix());
    EXPECT_TRUE(queue.calls.empty());
    EXPECT_FALSE(db->getAllCompanies()[0]->recordId.isEmpty());
    EXPECT_FALSE(db->getAllTransactions()[0]->recordId.isEmpty());
}

TEST_F(IntegrityTest, OnlyDuplicatesChangeNothing)
{
    company("a", "r-1");
    company("b", "r-1");
    // The fix reports success while both companies keep r-1: only missing ids are filled in, and a
    // repeated id is not replaced.
    ASSERT_TRUE(fix());
    EXPECT_EQ(db->getAllCompanies()[1]->recordId, QStringLiteral("r-1"));
    EXPECT_TRUE(queue.calls.empty());
}

TEST_F(IntegrityTest, AnErrorOnTheSecondRecordKeepsTheFirstsFix)
{
    settings().setBool(QStringLiteral("sync_enabled"), true);
    company("first");
    company("second");
    company("third");
    queue.failAt = 2;

    // The queue's error comes back as false. Had it escaped the service, finish() would have
    // rethrown it here.
    EXPECT_FALSE(fix());
    ASSERT_EQ(queue.calls.size(), 1u);
    start();
    const auto companies = db->getAllCompanies();
    EXPECT_EQ(companies[0]->recordId, queue.calls[0].recordId);
    // Index 2 is "third", which was never reached. The state of "second", whose queueing failed,
    // is deliberately not checked.
    EXPECT_EQ(companies[2]->recordId, QString()) << "the work stopped at the error";
}

} // namespace
