// The system's writes: sync upserts, the sign-in and restore passes, and the backup data map.
#include "database_fixture.h"

#include "kovra/errors.h"
#include "utils/record_dates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace orlumo;
using namespace orlumo::test;
using kovra::DateTime;
using kovra::Value;

namespace {

// Starts every test with the boxes of a signed-in user open, because the full sync pass does
// nothing for the guest.
class SyncPassesTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        open("u1");
    }

    static std::vector<QString> names(const std::vector<std::shared_ptr<Company>> &list)
    {
        std::vector<QString> out;
        for (const auto &c : list)
            out.push_back(c->name);
        return out;
    }
};

TEST_F(SyncPassesTest, UpsertsReplaceDeleteOrAddWithoutQueueing)
{
    // Sync is switched on so that an upsert which queued anything would show up in queue.calls.
    settings().setBool("sync_enabled", true);
    auto stored = company("old", "r-1");
    db->addCompany(stored);
    db->addCompany(company("other", "r-2"));
    queue.calls.clear();
    writeRight.allowed = false; // not consulted

    struct Case {
        const char *what;
        QString recordId;
        bool deleted;
        std::vector<QString> expected;
    };
    // The cases run in order on the same store, so each expected list builds on the one before. It
    // starts as old (r-1), other (r-2); two upserts add a record, and the last removes "other" and
    // leaves three.
    const Case cases[] = {
        {"match replaces in place", "r-1", false, {"pulled", "other"}},
        {"unknown deletion changes nothing", "r-9", true, {"pulled", "other"}},
        {"empty id always adds", "", false, {"pulled", "other", "pulled"}},
        {"unknown id adds", "r-3", false, {"pulled", "other", "pulled", "pulled"}},
        {"match with deletion deletes", "r-2", true, {"pulled", "pulled", "pulled"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        auto pulled = company("pulled", k.recordId);
        pulled->rowVersion = 5;
        pulled->workers = {Value::Map{{"name", "w"}}};
        // A set deletedAt is what turns a pulled record into a deletion.
        if (k.deleted)
            pulled->deletedAt = nowDateTime();
        db->upsertCompanyFromSync(pulled);
        EXPECT_EQ(names(db->getAllCompanies()), k.expected);
    }
    EXPECT_EQ(stored->name, "pulled"); // the same object took the fields over
    EXPECT_EQ(stored->rowVersion, 5);
    // Key 0 is the one the first company received, so the replacement kept its place in the box.
    EXPECT_EQ(stored->key()->toInt(), 0);
    EXPECT_TRUE(queue.calls.empty());

    auto pulledTask = task("from server", "t-1");
    db->upsertTransactionFromSync(pulledTask);
    // A separate object with the same record id, as a later pull would bring. The list must still
    // hold one task, now with the new state.
    auto again = task("changed on server", "t-1");
    again->isDone = true;
    db->upsertTransactionFromSync(again);
    ASSERT_EQ(db->getAllTransactions().size(), 1u);
    EXPECT_TRUE(db->getAllTransactions()[0]->isDone);
    auto pulledAccount = account("acc", "a-1");
    // A deletion for an account that was never stored must not add it.
    pulledAccount->deletedAt = nowDateTime();
    db->upsertAccountFromSync(pulledAccount);
    EXPECT_TRUE(db->getAllAccounts().empty());

    restart();
    EXPECT_EQ(names(db->getAllCompanies()), (std::vector<QString>{"pulled", "pulled", "pulled"}));
}

TEST_F(SyncPassesTest, EnsureSyncMetadataStampsEveryRecordAndQueuesCreatesForNewIds)
{
    for (bool syncOn : {true, false}) {
        SCOPED_TRACE(syncOn);
        db->clearAllData();
        // Off while the records are arranged, whatever the previous round left behind.
        settings().setBool("sync_enabled", false);
        // One hour back, in microseconds, so a date stamped by the pass cannot be mistaken for
        // this one.
        const auto earlier = DateTime(nowDateTime().microsecondsSinceEpoch() - 3'600'000'000LL, false);
        auto withId = company("has id", "r-1");
        auto withoutId = company("no id");
        auto noDate = company("no date", "r-3");
        for (const auto &c : {withId, withoutId, noDate})
            db->upsertCompanyFromSync(c); // stored as they are, unstamped
        // The upsert stored these very objects, so they can now be changed and saved in place to
        // look like incomplete older records.
        withId->updatedAt = earlier;
        withId->rowVersion = 0;
        withId->save();
        withoutId->updatedAt = earlier;
        withoutId->save();
        settings().setBool("sync_enabled", syncOn);
        queue.calls.clear();
        // Moves time on, so that "now" during the pass differs from the time of the arrangement.
        clock().advance(1000);

        auto pass = finish(db->ensureSyncMetadataForAllData());
        ASSERT_TRUE(pass->done);
        ASSERT_FALSE(pass->error) << pass->errorText().toStdString();
        EXPECT_EQ(withoutId->recordId.size(), 36);
        // The pass fills in only what is missing: a date that exists stays, a row version of 0
        // becomes 1, and a record without a date gets the current time.
        EXPECT_EQ(withId->updatedAt, earlier);
        EXPECT_EQ(withId->rowVersion, 1);
        EXPECT_EQ(noDate->updatedAt, nowDateTime());
        if (syncOn) {
            // All three records went through the pass, but only the one that had no id is queued,
            // as a create. The one that merely lacked a date is not.
            ASSERT_EQ(queue.calls.size(), 1u);
            EXPECT_EQ(queue.calls[0].action, "create");
            EXPECT_EQ(queue.calls[0].type, "company");
            EXPECT_EQ(queue.calls[0].recordId, withoutId->recordId);
        } else {
            // Without sync the records are still completed locally, as the checks above apply to
            // both rounds; only the queueing falls away.
            EXPECT_TRUE(queue.calls.empty());
        }
        const QString id = withoutId->recordId;
        restart(); // rewritten on disk
        const auto stored = db->getAllCompanies();
        // The list keeps the order of adding, so index 1 is the record that came without an id and
        // index 0 the one whose row version was 0.
        EXPECT_EQ(stored.at(1)->recordId, id);
        EXPECT_EQ(stored.at(0)->rowVersion, 1);
    }
}

TEST_F(SyncPassesTest, LegacyFullSyncQueuesWhatTheServerHasNotAcknowledged)
{
    for (int i = 0; i < 3; ++i)
        db->addCompany(company(QStringLiteral("c%1").arg(i), QStringLiteral("c-%1").arg(i)));
    db->addTransaction(task("t", "t-0"));
    db->addAccount(account("a", "a-0"));
    // Acknowledgements are keyed as type and record id, and a task's type is "task" although the
    // store calls the list transactions.
    acks.synced = {"company:c-1", "task:t-0"};
    queue.calls.clear();

    auto pass = finish(db->enqueueLegacyFullSyncOnce());
    ASSERT_TRUE(pass->done && !pass->error);
    EXPECT_EQ(acks.initializations, 1);
    std::vector<QString> queued;
    for (const auto &c : queue.calls) {
        EXPECT_EQ(c.action, "update");
        // Single entries must not start processing; the one reset and one flush checked below take
        // care of that for the whole pass.
        EXPECT_FALSE(c.triggerProcessing);
        queued.push_back(c.type + u':' + c.recordId);
    }
    // Companies come before accounts, each in key order. Of the five records, c-1 and t-0 are left
    // out because they are already acknowledged.
    EXPECT_EQ(queued, (std::vector<QString>{"company:c-0", "company:c-2", "account:a-0"}));
    EXPECT_EQ(queue.resets, 1);
    EXPECT_EQ(queue.flushes, 1);

    // Everything acknowledged: a drain only when something is still queued.
    acks.synced = {"company:c-0", "company:c-1", "company:c-2", "task:t-0", "account:a-0"};
    queue.calls.clear();
    ASSERT_TRUE(finish(db->enqueueLegacyFullSyncOnce())->done);
    EXPECT_TRUE(queue.calls.empty());
    // Both counters still stand at 1 from the first pass: nothing was queued and nothing was
    // pending.
    EXPECT_EQ(queue.resets, 1);
    EXPECT_EQ(queue.flushes, 1);
    // Entries left from earlier are reason enough to drain, even if this pass adds none, so both
    // counters go from 1 to 2.
    queue.pending = 2;
    ASSERT_TRUE(finish(db->enqueueLegacyFullSyncOnce())->done);
    EXPECT_EQ(queue.resets, 2);
    EXPECT_EQ(queue.flushes, 2);
}

TEST_F(SyncPassesTest, LegacyFullSyncDoesNothingForGuestsOrWithSyncOff)
{
    db->addCompany(company("c"));
    queue.calls.clear();
    // Pending entries alone would make an active pass reset and flush. With them in place, the
    // zero counts at the end show that the pass stopped before looking at the queue.
    queue.pending = 3;
    settings().setBool("sync_enabled", false);
    ASSERT_TRUE(finish(db->enqueueLegacyFullSyncOnce())->done);
    settings().setBool("sync_enabled", true);
    open(); // guest
    db->addCompany(company("c"));
    queue.calls.clear();
    ASSERT_TRUE(finish(db->enqueueLegacyFullSyncOnce())->done);
    // Spaces around the word make no difference: this owner counts as the guest as well.
    open(" guest ");
    ASSERT_TRUE(finish(db->enqueueLegacyFullSyncOnce())->done);
    EXPECT_EQ(acks.initializations, 0);
    EXPECT_TRUE(queue.calls.empty());
    EXPECT_EQ(queue.resets + queue.flushes, 0);
}

TEST_F(SyncPassesTest, FullSnapshotForgetsAcknowledgementsAndQueuesEverything)
{
    db->addCompany(company("c", "c-0"));
    db->addTransaction(task("t"));
    db->addAccount(account("a", "a-0"));
    // The legacy pass would skip these two records; the snapshot has to queue them all the same.
    acks.synced = {"company:c-0", "account:a-0"};
    queue.calls.clear();
    ASSERT_TRUE(finish(db->enqueueFullSyncSnapshot())->done);
    EXPECT_EQ(queue.calls.size(), 3u);
    // Acknowledgements are cleared for all three records, including the task that had none.
    EXPECT_EQ(acks.cleared.size(), 3u);
    EXPECT_TRUE(acks.synced.empty());
    EXPECT_EQ(queue.flushes, 1);

    settings().setBool("sync_enabled", false);
    queue.calls.clear();
    ASSERT_TRUE(finish(db->enqueueFullSyncSnapshot())->done);
    EXPECT_TRUE(queue.calls.empty());
}

TEST_F(SyncPassesTest, PassStopsAtAQueueThatCannotOpen)
{
    db->addCompany(company("c0"));
    db->addCompany(company("c1"));
    // Set only after the adds, which use the same queue and should go through.
    queue.failing = true;
    auto pass = finish(db->enqueueFullSyncSnapshot());
    ASSERT_TRUE(pass->done);
    // The error reaches the caller, and no flush follows a pass that broke off.
    EXPECT_TRUE(pass->error);
    EXPECT_EQ(queue.flushes, 0);
}

TEST_F(SyncPassesTest, StandInForUnreadableBytesIsNeitherRewrittenNorQueued)
{
    // The bytes are put in place before the opening, so the very first read of the box meets a
    // record it cannot decode.
    storeUnreadableCompany("companies_u3");
    open("u3");
    ASSERT_EQ(db->getAllCompanies().size(), 1u);
    ASSERT_TRUE(db->getAllCompanies()[0]->isReadFallback());
    EXPECT_EQ(db->getAllCompanies()[0]->name, QStringLiteral("خطأ في القراءة"));

    ASSERT_TRUE(finish(db->ensureSyncMetadataForAllData())->done);
    ASSERT_TRUE(finish(db->enqueueLegacyFullSyncOnce())->done);
    ASSERT_TRUE(finish(db->enqueueFullSyncSnapshot())->done);
    EXPECT_TRUE(queue.calls.empty());

    // The real bytes are still there: another reader that understands them still finds them.
    restart();
    EXPECT_TRUE(db->getAllCompanies().at(0)->isReadFallback());
    EXPECT_EQ(db->getAllCompanies().at(0)->recordId, "");
}

TEST_F(SyncPassesTest, ExportClearImportGivesTheSameRecordsInOrder)
{
    // Dates travel through the backup as text, so the round trip is repeated under each time zone.
    for (const char *zone : kZones) {
        ScopedTimeZone tz(zone);
        SCOPED_TRACE(zone);
        db->clearAllData();
        for (int i = 0; i < 3; ++i) {
            auto c = company(QStringLiteral("c%1").arg(i));
            c->ownerExtra = {Value::Map{{"provider", "p"}, {"name", "n"}, {"password", "pw"}}};
            // The dates differ by 0, 7 and 14 microseconds, so a format that kept only
            // milliseconds would fail the comparison below.
            c->updatedAt = DateTime(nowDateTime().microsecondsSinceEpoch() + i * 7, false);
            db->addCompany(c);
            db->archiveCompany(db->getAllCompanies(true).back()); // archived ones are exported too
        }
        auto a = account("a");
        a->documents = {Document()};
        db->addAccount(a);
        db->addTransaction(task("t0"));
        db->addTransaction(task("t1"));
        const Value::Map exported = db->exportToJson();
        // Through JSON text, as a backup file carries it.
        const Value::Map restored = Value::fromJsonText(Value(exported).toJsonText()).toMap();

        db->clearAllData();
        EXPECT_TRUE(db->getAllCompanies(true).empty());
        db->importFromJson(restored);
        // Comparing the complete text covers every exported field as well as the order of the
        // records.
        EXPECT_EQ(Value(db->exportToJson()).toJsonText(), Value(exported).toJsonText());
        const auto companies = db->getAllCompanies(true);
        ASSERT_EQ(companies.size(), 3u);
        for (std::size_t i = 0; i < companies.size(); ++i)
            EXPECT_EQ(companies[i]->key()->toInt(), qint64(i)); // keys counted afresh
    }
}

TEST_F(SyncPassesTest, ExportLeavesStandInsOutAndCountsThem)
{
    storeUnreadableCompany("companies_u3");
    storeUnreadableTask("transactions_u3");
    storeUnreadableAccount("accounts_u3");
    open("u3");
    db->addCompany(company("real"));
    db->addTransaction(task("real"));
    db->addAccount(account("real"));

    // Starts at a value no count can have, so a result that was never written would be noticed.
    int leftOut = -1;
    const Value::Map exported = db->exportToJson(&leftOut);
    EXPECT_EQ(leftOut, 3);
    const struct {
        const char *list;
        const char *field;
    } lists[] = {{"companies", "name"}, {"transactions", "content"}, {"accounts", "name"}};
    for (const auto &l : lists) {
        SCOPED_TRACE(l.list);
        const Value::List records = exported.value(l.list).toList();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].toMap().value(l.field), Value("real"));
    }
}

// The backup's text built in slices: the text of the map made at once, edits made between slices in it, and a
// failure rather than half of one owner's records with half of another's.
TEST_F(SyncPassesTest, ExportInSlicesGivesTheWholeStoreOrFails)
{
    open("u1");
    // Starts an export, calls betweenSlices while it is under way, then drives it to its end. The
    // text stays unset if the export fails, so callers have to look at the outcome first.
    auto run = [&](std::function<void()> betweenSlices, bool paused = true) {
        auto result = std::make_shared<std::optional<std::string>>();
        // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
        // into the coroutine's frame, whereas captures would die with the temporary lambda while
        // the coroutine is still suspended.
        auto outcome = track([](DatabaseService *d, std::shared_ptr<std::optional<std::string>> r) -> QCoro::Task<> {
            auto exporting = d->exportInSlices();
            ExportText text = co_await std::move(exporting);
            *r = text.rest();
        }(db.get(), result));
        if (paused)
            EXPECT_FALSE(outcome->done) << "records are taken in slices";
        betweenSlices();
        // Each turn fires what is due without moving the clock and gives the event loop up to 5
        // ms. The limit of 200 turns lets a stuck export fail the test and not hang it.
        for (int turn = 0; turn < 200 && !outcome->done; ++turn) {
            clock().advance(0);
            waitUntil([&] { return outcome->done; }, 5);
        }
        EXPECT_TRUE(outcome->done);
        return std::make_pair(outcome, result);
    };

    // An empty store may finish without a pause, so that check is switched off here.
    auto [empty, emptyText] = run([] {}, false);
    ASSERT_FALSE(empty->error) << empty->errorText().toStdString();
    EXPECT_EQ(**emptyText, Value(db->exportToJson()).toJsonText());

    for (int i = 0; i < 6; ++i)
        db->addCompany(company(QStringLiteral("مؤسسة %1").arg(i), QStringLiteral("c-%1").arg(i)));
    db->addTransaction(task("t0"));
    db->addAccount(account("a0"));
    db->setPassSlices(1, 0); // a pause after every record
    auto [plain, plainText] = run([] {});
    ASSERT_FALSE(plain->error) << plain->errorText().toStdString();
    EXPECT_EQ(**plainText, Value(db->exportToJson()).toJsonText());

    // The last company is edited while the export is paused. The expected text is taken
    // afterwards, so the finished export has to contain the new name.
    auto [edited, editedText] =
        run([&] { db->updateCompany(db->getAllCompanies().back(), [](Company &c) { c.name = "تعديل أثناء النسخ"; }); });
    ASSERT_FALSE(edited->error) << edited->errorText().toStdString();
    EXPECT_EQ(**editedText, Value(db->exportToJson()).toJsonText());

    // Changing the owner halfway cannot give a consistent backup: the export must end in a
    // DatabaseError and deliver no text, not even the part already built.
    auto [switched, none] = run([&] { track(db->switchUser(QStringLiteral("u2"))); });
    ASSERT_TRUE(switched->error);
    EXPECT_THROW(std::rethrow_exception(switched->error), DatabaseError);
    EXPECT_FALSE(none->has_value());
}

TEST_F(SyncPassesTest, RestoreKeepsTheFramesOfUnreadableRecordsBesideTheBox)
{
    const QByteArray frame = storeUnreadableCompany("companies_u3");
    storeUnreadableAccount("accounts_u3");
    open("u3");
    db->addCompany(company("readable"));
    // The name carries the clock's time in milliseconds. The test clock stands still unless
    // advanced, so the name can be worked out before the import creates the file.
    const QString sideFile =
        QStringLiteral("%1/companies_u3.kovra.unreadable-%2").arg(dataFolder()).arg(clock().nowMs());

    // Accounts are not in the backup, so their box and its stand-in stay as they are.
    db->importFromJson({{"companies", Value::List{Value(company("restored")->toMap())}}});
    EXPECT_EQ(names(db->getAllCompanies()), (std::vector<QString>{"restored"}));
    QFile side(sideFile);
    ASSERT_TRUE(side.open(QIODevice::ReadOnly)) << sideFile.toStdString();
    // The side file holds the stored frame byte for byte and nothing else; the readable company
    // that was replaced is not in it.
    EXPECT_EQ(side.readAll(), frame);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sideFile).constData(), &st), 0);
    // Readable and writable by the owner alone, since the frame may contain the user's data.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Exactly one side file: the accounts box has an unreadable record too, but it was not
    // replaced and needs no copy.
    EXPECT_EQ(QDir(dataFolder()).entryList({QStringLiteral("*.unreadable-*")}),
              QStringList{QFileInfo(sideFile).fileName()});

    restart();
    ASSERT_EQ(db->getAllAccounts().size(), 1u);
    EXPECT_TRUE(db->getAllAccounts()[0]->isReadFallback());
}

TEST_F(SyncPassesTest, MalformedImportLeavesEveryBoxUntouched)
{
    db->addCompany(company("kept"));
    db->addTransaction(task("kept"));
    db->addAccount(account("kept"));
    const std::string before = Value(db->exportToJson()).toJsonText();
    const Value goodCompanies = Value::List{Value(company("new")->toMap())};
    // Several entries pair a valid companies list with a fault in another list. An import that
    // wrote each list as soon as it was checked would already have replaced the companies, so
    // everything must be validated before the first write. The faults range from a wrong container
    // to an unparsable date, a field of the wrong type and a key that is not text.
    const Value::Map bad[] = {
        {{"companies", "not a list"}},
        {{"companies", goodCompanies}, {"accounts", Value::Map{{"name", "x"}}}},
        {{"companies", goodCompanies}, {"tasks", 5}},
        {{"companies", goodCompanies}, {"accounts", Value::List{Value::Map{{"dueDate", "someday"}}}}},
        {{"companies", Value::List{Value::Map{{"name", 5}}}}},
        {{"transactions", Value::List{Value::Map{{7, "numeric key"}}}}},
    };
    for (const Value::Map &data : bad) {
        SCOPED_TRACE(Value(data).toJsonText());
        // The validation can also be called on its own, without a service, and must refuse the
        // same data as the import.
        EXPECT_ANY_THROW(DatabaseService::validateImportData(data));
        EXPECT_ANY_THROW(db->importFromJson(data));
        EXPECT_EQ(Value(db->exportToJson()).toJsonText(), before);
    }
}

TEST_F(SyncPassesTest, ImportReplacesOnlyThePresentLists)
{
    db->addCompany(company("kept"));
    db->addTransaction(task("old task"));
    db->addAccount(account("old account"));
    // Entries that are not maps are skipped and do not fail the import, so one account remains of
    // the three entries.
    db->importFromJson({{"accounts", Value::List{Value(account("new account")->toMap()), "text", 5}}});
    EXPECT_EQ(db->getAllAccounts().size(), 1u);
    EXPECT_EQ(db->getAllAccounts()[0]->name, "new account");
    EXPECT_EQ(db->getAllTransactions().at(0)->content, "old task");
    EXPECT_EQ(db->getAllCompanies().at(0)->name, "kept");

    // A null "transactions" counts as absent, and the list under "tasks" is used in its place.
    db->importFromJson({{"transactions", Value()}, {"tasks", Value::List{Value(task("via tasks")->toMap())}}});
    EXPECT_EQ(db->getAllTransactions().at(0)->content, "via tasks");
    // A list that is present but empty does replace the box, leaving it empty, whereas a missing
    // key leaves the box alone.
    db->importFromJson({{"companies", Value::List{}}});
    EXPECT_TRUE(db->getAllCompanies(true).empty());
    const auto imported = db->getAllAccounts()[0];
    EXPECT_EQ(imported->recordId, "");     // nothing stamped
    EXPECT_TRUE(queue.calls.size() == 3u); // only the three adds above were queued
}

TEST_F(SyncPassesTest, SystemOperationsNeedOpenBoxes)
{
    // A new service that has not been opened, in place of the one SetUp opened for u1.
    db = std::make_unique<DatabaseService>(ctx(), *engine, neighbours());
    EXPECT_THROW(db->exportToJson(), DatabaseError);
    EXPECT_THROW(db->clearAllData(), DatabaseError);
    EXPECT_THROW(db->importFromJson({}), DatabaseError);
    EXPECT_THROW(db->upsertCompanyFromSync(company("x")), DatabaseError);
    // The direct calls above throw at once; the pass is a task, so its refusal arrives as the
    // error of the finished task.
    auto pass = finish(db->ensureSyncMetadataForAllData());
    ASSERT_TRUE(pass->done);
    EXPECT_EQ(pass->errorText(), DatabaseService::kNotInitialized);
}

} // namespace
