// A user's changes: the write right, sync stamping, box writes and what goes to the queues.
#include "database_fixture.h"
#include "utils/text.h"

#include "kovra/durability.h"
#include "kovra/errors.h"
#include "services/records/home_gone.h"
#include "support/file_size_limit.h"
#include "support/log_capture.h"
#include "utils/record_dates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <limits>
#include <optional>

using namespace orlumo;
using namespace orlumo::test;
using kovra::Value;

namespace {

// Starts each test with the boxes of owner u1 open. The base SetUp has to run first, since open
// works on the database it prepares.
class WritesTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open("u1");
    }
};

// What a write must not change in a record when it fails: contents, sync fields, stand-in mark, box key.
struct RecordState {
    // The whole toMap form, so a field that a failed write has altered shows up without being
    // named here.
    Value map;
    bool readFallback = false;
    // Empty for a record that lies in no box. A failed add that still attached the record would
    // turn this from empty into a key.
    std::optional<kovra::Key> key;

    // Works for companies, accounts and transactions alike, as it needs just toMap, isReadFallback
    // and key.
    template <typename T> static RecordState of(const T &record)
    {
        return {Value(record.toMap()), record.isReadFallback(), record.key()};
    }
    friend bool operator==(const RecordState &a, const RecordState &b)
    {
        return a.map == b.map && a.readFallback == b.readFallback && a.key == b.key;
    }
    // GoogleTest finds this by argument-dependent lookup and uses it when a comparison of two
    // states fails, so the message shows the map followed by the box key or "detached".
    friend void PrintTo(const RecordState &s, std::ostream *os)
    {
        *os << testing::PrintToString(s.map) << (s.readFallback ? " stand-in" : "")
            << (s.key ? " key " + s.key->toText().toStdString() : " detached");
    }
};

TEST_F(WritesTest, RefusedAndFailedWritesChangeNeitherTheStoreNorTheCallersRecord)
{
    auto storedCompany = company("stored");
    auto storedAccount = account("stored");
    storedAccount->isDailyAccount = false; // a box gives "false" back for none
    auto storedTask = task("stored");
    db->addCompany(storedCompany);
    db->addAccount(storedAccount);
    db->addTransaction(storedTask);
    // A stamp would now move updatedAt.
    clock().advance(60'000);
    auto freshCompany = company("new");
    auto freshAccount = account("new");
    auto freshTask = task("new");
    // An add raises a row version of 0 to 1, so starting from 0 makes a stamp left behind by a
    // failed add visible.
    for (const auto &fresh : std::vector<std::shared_ptr<SyncRecord>>{freshCompany, freshAccount, freshTask})
        fresh->rowVersion = 0;
    // Taken after the three adds and compared after every kind of failure. The queue and the
    // uploads are emptied next, because those adds have filled them and the end of the test
    // expects both empty.
    const Value storedBefore(db->exportToJson());
    queue.calls.clear();
    uploads.companies.clear();

    // One write and a way to look at the record it is given. The state is read before and after
    // the write, so both functions of a row have to be about the same record.
    struct Writer {
        const char *name;
        std::function<RecordState()> state;
        std::function<void()> write;
    };
    // Holds the shared pointer and takes the snapshot when called, not when the table is built. A
    // second call therefore sees whatever the write did to the record.
    const auto stateOf = [](const auto &record) { return [record] { return RecordState::of(*record); }; };
    const Writer writers[] = {
        {"addCompany", stateOf(freshCompany), [&] { db->addCompany(freshCompany); }},
        {"updateCompany", stateOf(storedCompany),
         [&] { db->updateCompany(storedCompany, [](Company &c) { c.name = "changed"; }); }},
        {"archiveCompany", stateOf(storedCompany), [&] { db->archiveCompany(storedCompany); }},
        {"deleteCompany", stateOf(storedCompany), [&] { db->deleteCompany(storedCompany); }},
        {"addAccount", stateOf(freshAccount), [&] { db->addAccount(freshAccount); }},
        {"updateAccount", stateOf(storedAccount),
         [&] { db->updateAccount(storedAccount, [](AccountModel &a) { a.name = "changed"; }); }},
        {"deleteAccount", stateOf(storedAccount), [&] { db->deleteAccount(storedAccount); }},
        {"addTransaction", stateOf(freshTask), [&] { db->addTransaction(freshTask); }},
        {"updateTransaction", stateOf(storedTask),
         [&] { db->updateTransaction(storedTask, [](TransactionModel &t) { t.isDone = true; }); }},
        {"deleteTransaction", stateOf(storedTask), [&] { db->deleteTransaction(storedTask); }},
    };

    // The limit for the full disk case has to stop growth in whichever box a writer uses. With
    // files of 300, 200 and 250 bytes it would be 200: the smallest has no room left and the
    // others are already past it.
    qint64 smallestBox = std::numeric_limits<qint64>::max();
    for (const QString &box : {db->companiesBoxName(), db->accountsBoxName(), db->transactionsBoxName()})
        smallestBox = std::min(smallestBox, QFileInfo(dataFolder() + u'/' + box + QStringLiteral(".kovra")).size());
    const QString refusal = QStringLiteral("صلاحية عرض فقط — لا يمكن إضافة أو تعديل بيانات هذه المساحة");
    const struct {
        const char *name;
        // The returned pointer keeps the failure in force, and its deleter ends it. Type erasure
        // lets rows with different guards, or none, share one signature.
        std::function<std::shared_ptr<void>()> failWrites;    // what makes writes fail, until it is dropped
        std::function<bool(const std::exception &)> expected; // the error and the text the screens show
    } failures[] = {
        {"viewer",
         [&] {
             // A plain flag with no guard object behind it, hence the null pointer. The loop below
             // sets the flag back after the write.
             writeRight.allowed = false;
             return nullptr;
         },
         [&](const std::exception &e) {
             // A cast of the address gives null for another error type instead of throwing, so a
             // wrong type and a wrong text both end as a failed expectation.
             return dynamic_cast<const ReadOnlyWorkspaceError *>(&e) && storeErrorText(e) == refusal;
         }},
        {"full disk", [&] { return std::make_shared<FileSizeLimit>(smallestBox); },
         [](const std::exception &e) {
             // What happened in the window's language first, the engine's words below it.
             const QString shown = storeErrorText(e);
             // Three things are checked: the error type, the translated sentence with its line
             // break at the very start, and the system's own text for a file over its size limit
             // somewhere after it.
             return dynamic_cast<const kovra::FileSystemError *>(&e) &&
                    shown.startsWith(
                        isArabic() ? QStringLiteral("القرص ممتلئ — أفرغ بعض المساحة؛ لم يتغير شيء\n")
                                   : QStringLiteral("the disk is full — free some space; nothing was changed\n")) &&
                    shown.contains("File too large");
         }},
        // A cleaning tool or a removed disk takes the home away under the open window (moved here, so that
        // the end of the test finds what was saved before).
        {"home folder gone",
         [&]() -> std::shared_ptr<void> {
             // Moves the folder back when the last pointer to it goes, which is at the end of the
             // block around the write. Without that, the following writer would meet a missing
             // home for the wrong reason.
             struct Away {
                 QString home, away;
                 ~Away()
                 {
                     if (!QDir().rename(away, home))
                         ADD_FAILURE() << "the home could not be put back";
                 }
             };
             auto moved = std::make_shared<Away>();
             moved->home = dataFolder();
             moved->away = dataFolder() + QStringLiteral("-away");
             if (!QDir().rename(moved->home, moved->away))
                 ADD_FAILURE() << "the home could not be moved away";
             return moved;
         },
         [](const std::exception &e) {
             return dynamic_cast<const kovra::BoxFileGoneError *>(&e) && storeErrorText(e) == homeGoneText();
         }},
    };

    // Three failures times ten writers give 30 runs over the same six records. A run that altered
    // a record or the store would spoil the ground for the next, so the record is checked after
    // each one.
    for (const auto &failure : failures) {
        for (const Writer &writer : writers) {
            const RecordState before = writer.state();
            bool threw = false;
            {
                // Declared outside the try but inside the block: the failure still holds while the
                // catch looks at the error, and is over before the record and the store are read
                // again.
                const auto limit = failure.failWrites();
                try {
                    writer.write();
                } catch (const std::exception &e) {
                    threw = true;
                    EXPECT_TRUE(failure.expected(e))
                        << failure.name << " " << writer.name << ": " << storeErrorText(e).toStdString();
                }
            }
            // Ends the viewer case. For the other two failures the right was never taken away and
            // this changes nothing.
            writeRight.allowed = true;
            EXPECT_TRUE(threw) << failure.name << " " << writer.name << " did not fail";
            EXPECT_EQ(writer.state(), before) << failure.name << " " << writer.name;
        }
        EXPECT_EQ(Value(db->exportToJson()), storedBefore) << failure.name;
    }
    // The new company was not attached by its failed add, and the stored one was not detached by
    // its failed delete.
    EXPECT_FALSE(freshCompany->isInBox());
    EXPECT_TRUE(storedCompany->isInBox());
    EXPECT_TRUE(queue.calls.empty());
    EXPECT_TRUE(uploads.companies.empty());
    // The comparisons so far read the open boxes. Reopening reads the files again and would reveal
    // a partly written or wrongly kept entry that memory does not show.
    restart();
    EXPECT_EQ(Value(db->exportToJson()), storedBefore);
}

TEST_F(WritesTest, AddStampsStoresAndQueuesCreateThenUploads)
{
    auto c = company("Acme");
    c->rowVersion = 0;
    db->addCompany(c);
    // The text form of a UUID without braces: 32 hex digits and 4 hyphens. The version check below
    // asks for a random one.
    EXPECT_EQ(c->recordId.size(), 36);
    EXPECT_EQ(QUuid::fromString(c->recordId).version(), QUuid::Random);
    EXPECT_EQ(c->rowVersion, 1);
    // Equality is possible because the test clock stands still until a test advances it.
    EXPECT_EQ(c->updatedAt, nowDateTime());
    // Compares pointers: the list hands out the object that was added, not a copy of it.
    EXPECT_EQ(db->getAllCompanies().at(0), c);
    ASSERT_EQ(queue.calls.size(), 1u);
    const auto &call = queue.calls[0];
    EXPECT_EQ(call.action, "create");
    EXPECT_EQ(call.type, "company");
    EXPECT_EQ(call.recordId, c->recordId);
    // The map is taken from the record after the add, so the queued one must already carry the
    // stamped id, row version and time. Queueing before stamping would fail here.
    EXPECT_EQ(Value(call.data), Value(c->toMap()));
    EXPECT_TRUE(call.triggerProcessing);
    ASSERT_EQ(uploads.companies.size(), 1u);
    EXPECT_EQ(uploads.companies[0], c);

    // Repeats the queue checks for the other two kinds. Transactions are queued under the type
    // "task".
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
        // An assertion rather than an expectation, because the lines below index the first call
        // and would read past the end of an empty list.
        ASSERT_EQ(queue.calls.size(), 1u) << o.entity;
        EXPECT_EQ(queue.calls[0].action, "create");
        EXPECT_EQ(queue.calls[0].type, o.entity);
        EXPECT_EQ(queue.calls[0].recordId, record->recordId);
    }
    EXPECT_EQ(uploads.companies.size(), 1u); // only companies have attachments
}

TEST_F(WritesTest, UpdatesMoveOnlyUpdatedAtAndKeepTheRecordId)
{
    // The spaces around the id are deliberate: an id that is already set must be kept as it is,
    // neither trimmed nor replaced by a new one.
    auto c = company("Acme", " kept id ");
    c->rowVersion = 7;
    db->addCompany(c);
    const auto added = c->updatedAt;
    // Changes the record directly and then saves it without an edit function. The last round
    // leaves "2" as the phone, the value expected after the restart.
    for (int i = 0; i < 3; ++i) {
        clock().advance(60'000);
        c->ownerPhone = QString::number(i);
        db->updateCompany(c);
    }
    EXPECT_EQ(c->recordId, " kept id ");
    EXPECT_EQ(c->rowVersion, 7);
    // Three steps of 60,000 ms are 180,000 ms, or 180,000,000 microseconds. The add itself took
    // place before the first step.
    EXPECT_EQ(c->updatedAt->microsecondsSinceEpoch() - added->microsecondsSinceEpoch(), 180'000'000);
    EXPECT_EQ(queue.calls.back().action, "update");
    EXPECT_EQ(queue.calls.back().recordId, " kept id ");
    // One upload request for the add and one for each of the three updates.
    EXPECT_EQ(uploads.companies.size(), 4u);
    restart();
    EXPECT_EQ(db->getAllCompanies().at(0)->ownerPhone, "2");
    EXPECT_EQ(db->getAllCompanies().at(0)->rowVersion, 7);
}

TEST_F(WritesTest, SyncOffStoresEverythingAndQueuesNothing)
{
    // Switched off after the boxes were opened, so the writes have to respect a change made while
    // the database is in use.
    settings().setBool("sync_enabled", false);
    auto c = company("Acme");
    db->addCompany(c);
    db->updateCompany(c);
    db->archiveCompany(c);
    db->deleteCompany(c);
    auto t = task("t");
    db->addTransaction(t);
    db->updateTransaction(t);
    // The id is stamped even though nothing is queued: stamping does not depend on the sync
    // setting.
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
    // Archiving travels as an ordinary "update" whose map already says isArchived, and unlike an
    // add or an update it asks for no upload.
    ASSERT_EQ(queue.calls.size(), 1u);
    EXPECT_EQ(queue.calls[0].action, "update");
    EXPECT_EQ(queue.calls[0].data.value("isArchived"), Value(true));
    EXPECT_TRUE(uploads.companies.empty());

    // Taken after archiving and before the delete, so the map queued for the deletion must contain
    // the archived state too.
    const Value::Map before = c->toMap();
    db->deleteCompany(c);
    ASSERT_EQ(queue.calls.size(), 2u);
    EXPECT_EQ(queue.calls[1].action, "delete");
    EXPECT_EQ(Value(queue.calls[1].data), Value(before));
    // The caller's object keeps its id after the delete, although it no longer belongs to a box.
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
            // Reached just when the write did not throw, which is the failure being looked for.
            ADD_FAILURE();
        } catch (const kovra::KovraError &e) {
            EXPECT_EQ(e.message(), "This object is currently not in a box.");
        }
    }
    EXPECT_FALSE(detached->isArchived); // a failed save leaves the record as it was
    EXPECT_TRUE(queue.calls.empty());

    // While another owner's boxes are opening, guarded writes are refused with the not-initialised text.
    auto a = account("a");
    db->addAccount(a);
    // Keeps the opening of the second owner's boxes waiting, so the writes below fall in the
    // middle of the switch.
    holdLock("companies_u2");
    auto switching = track(db->switchUser("u2"));
    // Without this check the writes could run after a finished switch, and the two refusals would
    // be about something else.
    ASSERT_FALSE(switching->done);
    EXPECT_THROW(db->deleteAccount(a), DatabaseError);
    EXPECT_THROW(db->addTransaction(task("t")), DatabaseError);
    releaseLock();
    // The switch is expected to finish within 200 ms of test time once the lock is free.
    clock().advance(200);
    EXPECT_TRUE(switching->done);
}

TEST_F(WritesTest, QueueFailuresDoNotReachTheWriter)
{
    // The add must neither throw nor lose the company when the queue fails: storing locally does
    // not wait on the queue's success.
    queue.failing = true;
    auto c = company("Acme");
    EXPECT_NO_THROW(db->addCompany(c));
    EXPECT_EQ(db->getAllCompanies().size(), 1u);
}

TEST_F(WritesTest, UsersWritesOverAStandInAreRefusedAndItsDeleteQueuesNothing)
{
    storeUnreadableCompany("companies_u2");
    storeUnreadableAccount("accounts_u2");
    storeUnreadableTask("transactions_u2");
    open("u2");
    // With sync off the queue would stay empty anyway, and the check after the deletes would prove
    // nothing.
    settings().setBool("sync_enabled", true);
    const auto c = db->getAllCompanies(true).at(0);
    const auto a = db->getAllAccounts().at(0);
    const auto t = db->getAllTransactions().at(0);
    ASSERT_TRUE(c->isReadFallback() && a->isReadFallback() && t->isReadFallback());
    const QStringList boxes = {db->companiesBoxName(), db->accountsBoxName(), db->transactionsBoxName()};
    std::vector<QByteArray> filesBefore;
    for (const QString &box : boxes)
        filesBefore.push_back(boxFileBytes(box));

    const struct {
        const char *name;
        std::function<void()> write;
    } writers[] = {
        {"updateCompany", [&] { db->updateCompany(c, [](Company &edit) { edit.name = "typed over"; }); }},
        {"archiveCompany", [&] { db->archiveCompany(c); }},
        {"updateAccount", [&] { db->updateAccount(a, [](AccountModel &edit) { edit.totalDue = 5; }); }},
        {"updateTransaction", [&] { db->updateTransaction(t); }},
    };
    for (const auto &writer : writers) {
        SCOPED_TRACE(writer.name);
        try {
            writer.write();
            ADD_FAILURE() << "not refused";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.message(), DatabaseService::kUnreadableRecord);
        }
    }
    EXPECT_TRUE(c->isReadFallback() && a->isReadFallback() && t->isReadFallback());
    EXPECT_FALSE(c->isArchived);
    // Comparing inside EXPECT_TRUE keeps the raw box bytes out of the failure message, which names
    // the box instead.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        EXPECT_TRUE(boxFileBytes(boxes[i]) == filesBefore[i]) << boxes[i].toStdString() << " was written";

    // A delete removes it here; the server never had it.
    db->deleteCompany(c);
    db->deleteAccount(a);
    db->deleteTransaction(t);
    EXPECT_TRUE(queue.calls.empty());
    EXPECT_TRUE(uploads.companies.empty());
    restart();
    EXPECT_TRUE(db->getAllCompanies(true).empty());
    EXPECT_TRUE(db->getAllAccounts().empty());
    EXPECT_TRUE(db->getAllTransactions().empty());
}

TEST_F(WritesTest, AnUpdatesChangeReachesTheStoredRecordWithTheWrite)
{
    auto c = company("Acme");
    auto a = account("rent");
    auto t = task("call");
    db->addCompany(c);
    db->addAccount(a);
    db->addTransaction(t);
    const QString recordId = c->recordId;
    // Moves time on from the adds. Otherwise the check of updatedAt would also pass if the update
    // set no new time.
    clock().advance(60'000);

    // The change is handed over as a function instead of being made on the record first. That way
    // a write that fails leaves the caller's record without it.
    db->updateCompany(c, [](Company &edit) { edit.name = "Renamed"; });
    db->updateAccount(a, [](AccountModel &edit) { edit.totalDue = 250; });
    db->updateTransaction(t, [](TransactionModel &edit) { edit.isDone = true; });
    EXPECT_EQ(c->name, "Renamed");
    EXPECT_EQ(c->recordId, recordId);
    EXPECT_EQ(c->updatedAt, nowDateTime());
    EXPECT_EQ(a->totalDue, 250);
    EXPECT_TRUE(t->isDone);
    // The caller's record stays the stored one: the lists hand out the same object and it saves again.
    EXPECT_EQ(db->getAllCompanies().at(0), c);
    EXPECT_EQ(db->getAllAccounts().at(0), a);
    EXPECT_EQ(db->getAllTransactions().at(0), t);
    EXPECT_EQ(queue.calls.back().data.value("isDone"), Value(true));
    // Three adds and three updates make six calls, so size minus 3 is index 3: the company's
    // update, the first of the three.
    EXPECT_EQ(queue.calls.at(queue.calls.size() - 3).data.value("name"), Value("Renamed"));
    // The other way to save, after an update with an edit function: the same object must still be
    // attached to its box for this to work.
    c->ownerPhone = "0500";
    db->updateCompany(c);

    restart();
    EXPECT_EQ(db->getAllCompanies().at(0)->name, "Renamed");
    EXPECT_EQ(db->getAllCompanies().at(0)->ownerPhone, "0500");
    EXPECT_EQ(db->getAllAccounts().at(0)->totalDue, 250);
    EXPECT_TRUE(db->getAllTransactions().at(0)->isDone);
}

// The write that makes the companies box compact is stored and queued whatever becomes of the compaction.
TEST_F(WritesTest, AWriteThatTriggersAFailingCompactionIsStoredAndQueued)
{
    // A Linux device on which writing fails as on a full disk. Where it does not exist the failure
    // cannot be staged, so the test is skipped.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "needs /dev/full";
    settings().setBool("sync_enabled", true);
    auto stored = company("stored");
    db->addCompany(stored);
    // The add and 60 updates leave one current frame and 60 obsolete ones, one short of the number
    // the next update brings about.
    for (int i = 0; i < 60; ++i)
        db->updateCompany(stored, [i](Company &c) { c.ownerPhone = QString::number(i); });
    // The next update leaves 61 obsolete frames; their compaction copy meets a full disk.
    const QString copyPath = dataFolder() + u'/' + db->companiesBoxName().toLower() + QStringLiteral(".kovrac");
    // The link sits where compaction writes its copy, so the copy fails while the box file itself
    // can still grow. The name is lowered because the path has to match the one on disk.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), copyPath));
    queue.calls.clear();

    // Has to exist before the update, since the compaction may report at any time from then on.
    LogCapture log;
    EXPECT_NO_THROW(db->updateCompany(stored, [](Company &c) { c.name = QStringLiteral("renamed"); }));
    EXPECT_EQ(stored->name, QStringLiteral("renamed"));
    ASSERT_EQ(queue.calls.size(), 1u);
    EXPECT_EQ(queue.calls[0].action, QStringLiteral("update"));
    EXPECT_EQ(queue.calls[0].data.value("name"), Value("renamed"));
    // The update can return before the compaction has reported, so the log is polled for up to
    // 60,000 ms, one minute.
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("Compaction of box ")); }, 60000));
    EXPECT_TRUE(log.contains(QStringLiteral("No space left on device")));

    // Reading the file again shows that the failed compaction left the original box in place with
    // the new name in it.
    restart();
    ASSERT_EQ(db->getAllCompanies().size(), 1u);
    EXPECT_EQ(db->getAllCompanies()[0]->name, QStringLiteral("renamed"));
}

} // namespace
