// A user's changes: the write right, sync stamping, box writes and what goes to the queues.
#include "database_fixture.h"

#include "kovra/errors.h"
#include "utils/record_dates.h"

#include <QUuid>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

class WritesTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open("u1");
    }
};

TEST_F(WritesTest, ViewerIsRefusedByEveryWriterAndNothingChanges)
{
    auto storedCompany = company("stored");
    auto storedAccount = account("stored");
    auto storedTask = task("stored");
    db->addCompany(storedCompany);
    db->addAccount(storedAccount);
    db->addTransaction(storedTask);
    const auto before = db->exportToJson();
    queue.calls.clear();
    uploads.companies.clear();
    writeRight.allowed = false;

    auto freshCompany = company("new");
    auto freshAccount = account("new");
    auto freshTask = task("new");
    const std::pair<const char *, std::function<void()>> writers[] = {
        {"addCompany", [&] { db->addCompany(freshCompany); }},
        {"updateCompany", [&] { db->updateCompany(storedCompany); }},
        {"archiveCompany", [&] { db->archiveCompany(storedCompany); }},
        {"deleteCompany", [&] { db->deleteCompany(storedCompany); }},
        {"addAccount", [&] { db->addAccount(freshAccount); }},
        {"updateAccount", [&] { db->updateAccount(storedAccount); }},
        {"deleteAccount", [&] { db->deleteAccount(storedAccount); }},
        {"addTransaction", [&] { db->addTransaction(freshTask); }},
        {"updateTransaction", [&] { db->updateTransaction(storedTask); }},
        {"deleteTransaction", [&] { db->deleteTransaction(storedTask); }},
    };
    const QString refusal = QStringLiteral("صلاحية عرض فقط — لا يمكن إضافة أو تعديل بيانات هذه المساحة");
    for (const auto &[name, write] : writers) {
        try {
            write();
            ADD_FAILURE() << name << " was not refused";
        } catch (const ReadOnlyWorkspaceError &e) {
            EXPECT_EQ(e.message(), refusal) << name;
        }
    }
    EXPECT_EQ(Value(db->exportToJson()), Value(before));
    EXPECT_EQ(freshCompany->recordId, "");
    EXPECT_FALSE(freshCompany->updatedAt);
    EXPECT_FALSE(storedCompany->isArchived);
    EXPECT_TRUE(queue.calls.empty());
    EXPECT_TRUE(uploads.companies.empty());
}

TEST_F(WritesTest, AddStampsStoresAndQueuesCreateThenUploads)
{
    auto c = company("Acme");
    c->rowVersion = 0;
    db->addCompany(c);
    EXPECT_EQ(c->recordId.size(), 36);
    EXPECT_EQ(QUuid::fromString(c->recordId).version(), QUuid::Random);
    EXPECT_EQ(c->rowVersion, 1);
    EXPECT_EQ(c->updatedAt, nowDateTime());
    EXPECT_EQ(db->getAllCompanies().at(0), c);
    ASSERT_EQ(queue.calls.size(), 1u);
    const auto &call = queue.calls[0];
    EXPECT_EQ(call.action, "create");
    EXPECT_EQ(call.type, "company");
    EXPECT_EQ(call.recordId, c->recordId);
    EXPECT_EQ(Value(call.data), Value(c->toMap()));
    EXPECT_TRUE(call.triggerProcessing);
    ASSERT_EQ(uploads.companies.size(), 1u);
    EXPECT_EQ(uploads.companies[0], c);

    const struct {
        const char *entity;
        std::function<std::shared_ptr<SyncRecord>()> add;
    } others[] = {
        {"account",
         [&] {
             auto a = account("a");
             db->addAccount(a);
             return a;
         }},
        {"task",
         [&] {
             auto t = task("t");
             db->addTransaction(t);
             return t;
         }},
    };
    for (const auto &o : others) {
        queue.calls.clear();
        const auto record = o.add();
        ASSERT_EQ(queue.calls.size(), 1u) << o.entity;
        EXPECT_EQ(queue.calls[0].action, "create");
        EXPECT_EQ(queue.calls[0].type, o.entity);
        EXPECT_EQ(queue.calls[0].recordId, record->recordId);
    }
    EXPECT_EQ(uploads.companies.size(), 1u); // only companies have attachments
}

TEST_F(WritesTest, UpdatesMoveOnlyUpdatedAtAndKeepTheRecordId)
{
    auto c = company("Acme", " kept id ");
    c->rowVersion = 7;
    db->addCompany(c);
    const auto added = c->updatedAt;
    for (int i = 0; i < 3; ++i) {
        clock().advance(60'000);
        c->ownerPhone = QString::number(i);
        db->updateCompany(c);
    }
    EXPECT_EQ(c->recordId, " kept id ");
    EXPECT_EQ(c->rowVersion, 7);
    EXPECT_EQ(c->updatedAt->microsecondsSinceEpoch() - added->microsecondsSinceEpoch(), 180'000'000);
    EXPECT_EQ(queue.calls.back().action, "update");
    EXPECT_EQ(queue.calls.back().recordId, " kept id ");
    EXPECT_EQ(uploads.companies.size(), 4u);
    restart();
    EXPECT_EQ(db->getAllCompanies().at(0)->ownerPhone, "2");
    EXPECT_EQ(db->getAllCompanies().at(0)->rowVersion, 7);
}

TEST_F(WritesTest, SyncOffStoresEverythingAndQueuesNothing)
{
    settings().setBool("sync_enabled", false);
    auto c = company("Acme");
    db->addCompany(c);
    db->updateCompany(c);
    db->archiveCompany(c);
    db->deleteCompany(c);
    auto t = task("t");
    db->addTransaction(t);
    db->updateTransaction(t);
    EXPECT_FALSE(c->recordId.isEmpty());
    EXPECT_EQ(db->getAllTransactions().size(), 1u);
    EXPECT_TRUE(queue.calls.empty());
    EXPECT_TRUE(uploads.companies.empty());
}

TEST_F(WritesTest, ArchiveQueuesTheArchivedMapAndDeleteTheMapBeforeDeletion)
{
    auto c = company("Acme");
    c->workers = {Value::Map{{"name", "Ali"}}};
    db->addCompany(c);
    queue.calls.clear();
    uploads.companies.clear();

    db->archiveCompany(c);
    ASSERT_EQ(queue.calls.size(), 1u);
    EXPECT_EQ(queue.calls[0].action, "update");
    EXPECT_EQ(queue.calls[0].data.value("isArchived"), Value(true));
    EXPECT_TRUE(uploads.companies.empty());

    const Value::Map before = c->toMap();
    db->deleteCompany(c);
    ASSERT_EQ(queue.calls.size(), 2u);
    EXPECT_EQ(queue.calls[1].action, "delete");
    EXPECT_EQ(Value(queue.calls[1].data), Value(before));
    EXPECT_EQ(queue.calls[1].recordId, c->recordId);
    EXPECT_TRUE(db->getAllCompanies(true).empty());
    EXPECT_FALSE(c->isInBox());
}

TEST_F(WritesTest, RecordsOutsideABoxAndClosedBoxesFailWithoutQueueing)
{
    auto detached = company("never stored");
    for (const auto &write :
         std::vector<std::function<void()>>{[&] { db->updateCompany(detached); }, [&] { db->archiveCompany(detached); },
                                            [&] { db->deleteCompany(detached); }}) {
        try {
            write();
            ADD_FAILURE();
        } catch (const kovra::KovraError &e) {
            EXPECT_EQ(e.message(), "This object is currently not in a box.");
        }
    }
    EXPECT_TRUE(detached->isArchived); // the archive flag was set before the save failed
    EXPECT_TRUE(queue.calls.empty());

    // While another owner's boxes are opening, guarded writes are refused with the not-initialised text.
    auto a = account("a");
    db->addAccount(a);
    holdLock("companies_u2");
    auto switching = track(db->switchUser("u2"));
    ASSERT_FALSE(switching->done);
    EXPECT_THROW(db->deleteAccount(a), DatabaseError);
    EXPECT_THROW(db->addTransaction(task("t")), DatabaseError);
    releaseLock();
    clock().advance(200);
    EXPECT_TRUE(switching->done);
}

TEST_F(WritesTest, QueueFailuresDoNotReachTheWriter)
{
    queue.failing = true;
    auto c = company("Acme");
    EXPECT_NO_THROW(db->addCompany(c));
    EXPECT_EQ(db->getAllCompanies().size(), 1u);
}

TEST_F(WritesTest, UsersOwnEditSavesAStandInRecord)
{
    auto c = company("x");
    db->addCompany(c);
    c->setReadFallback(true);
    c->name = "repaired by hand";
    db->updateCompany(c);
    EXPECT_FALSE(c->isReadFallback());
    EXPECT_EQ(queue.calls.back().data.value("name"), Value("repaired by hand"));
}

} // namespace
