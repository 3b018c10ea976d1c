// Opening the record boxes: user keys, the chain of openings, lock retries through the clock, reads.
#include "database_fixture.h"

#include "kovra/errors.h"
#include "support/held_work_pool.h"

#include <QDir>
#include <QFile>

using namespace orlumo;
using namespace orlumo::test;

namespace {

using OpeningTest = DatabaseTest;

// A record type of another subsystem, standing in for tutorials and community roles.
template <int Id> struct Probe : kovra::Object {
};
// Only the type id matters here: a read hands back an empty Probe without consuming a byte and a
// write emits nothing, so registration is the one effect a test can observe.
template <int Id> class ProbeAdapter : public kovra::ObjectAdapter<Probe<Id>> {
public:
    int typeId() const override { return Id; }
    std::shared_ptr<Probe<Id>> readObject(kovra::BinaryReader &) override { return std::make_shared<Probe<Id>>(); }
    void writeObject(kovra::BinaryWriter &, const Probe<Id> &) override {}
};
// The callback logs its id before registering, so the log shows which callbacks ran and in what
// order. The log is captured by reference and has to outlive each opening that may run the
// callback.
template <int Id> RecordAdapterRegistration probe(std::vector<int> &log)
{
    return {Id, [&log](kovra::KovraImpl &engine) {
                log.push_back(Id);
                engine.registerAdapter(std::make_shared<ProbeAdapter<Id>>());
            }};
}

TEST_F(OpeningTest, GuestBoxesOpenInTheDataFolderWithEveryAdapterRegistered)
{
    std::vector<int> registered;
    DatabaseNeighbours n;
    // Handed over as 18, 10, 0, yet the log ends up as 10, 18: the service does not follow the
    // order given, and it never calls the probe whose id it uses itself.
    n.adapters = {probe<18>(registered), probe<10>(registered), probe<0>(registered)}; // 0 is the companies'
    db->setNeighbours(n);
    open();
    EXPECT_TRUE(db->isInitialized());
    EXPECT_EQ(db->currentUserId(), std::nullopt);
    EXPECT_EQ(db->companiesBoxName(), "companies_guest");
    for (const char *name : {"companies_guest", "transactions_guest", "accounts_guest"})
        EXPECT_TRUE(QFile::exists(dataFolder() + u'/' + QLatin1String(name) + ".kovra")) << name;
    // None of these comes from a probe. Id 0 had one, but it is missing from the log checked
    // below, so the adapter found here is the service's own.
    for (int id : {0, 1, 2, 4})
        EXPECT_TRUE(engine->isAdapterRegistered(id)) << id;
    EXPECT_EQ(registered, (std::vector<int>{10, 18}));
    // A second opening registers nothing twice.
    open("u1");
    EXPECT_EQ(registered, (std::vector<int>{10, 18}));
}

// A user id becomes part of a file name, so whatever could act as a path has to be gone from the
// key, while currentUserId() goes on reporting the id as it was given.
TEST_F(OpeningTest, UserKeysCannotLeaveTheDataFolder)
{
    // ASCII letters, digits, hyphen and underscore pass through; every other character in these
    // cases turns into one underscore, so the length stays the same. "../../" is six characters
    // and gives six underscores, and the six Arabic letters do likewise. Having no id gives
    // "guest".
    const std::pair<std::optional<QString>, QString> cases[] = {
        {std::nullopt, "guest"},
        {"1098765432109876", "1098765432109876"},
        {"abc-DEF_9", "abc-DEF_9"},
        {"user@example.com", "user_example_com"},
        {"../../outside", "______outside"},
        {"a/b\\c d", "a_b_c_d"},
        {QStringLiteral("مستخدم"), "______"},
    };
    for (const auto &[id, key] : cases)
        EXPECT_EQ(DatabaseService::userKey(id), key) << id.value_or("<none>").toStdString();

    open("../../outside");
    EXPECT_TRUE(db->isInitialized());
    EXPECT_EQ(db->currentUserId(), std::optional<QString>("../../outside"));
    // Seven underscores in a row: one from the "companies_" prefix and six from the cleaned
    // "../../".
    EXPECT_TRUE(QFile::exists(dataFolder() + "/companies_______outside.kovra"));
    // Looks for the file name that the raw id would have ended in, outside the data folder.
    EXPECT_FALSE(QDir(home()).exists("outside.kovra"));
}

TEST_F(OpeningTest, SwitchUserReopensOnlyWhenTheOwnerChanges)
{
    auto first = track(db->switchUser("u1"));
    ASSERT_TRUE(first->done && !first->error);
    // The address of the open box serves as its identity: if the second switch to u1 had closed
    // and reopened it, the comparison below would see another object. Holding on to it also lets
    // the last line ask the old box whether it was closed.
    const auto boxBefore = engine->box<Company>("companies_u1").impl();
    ASSERT_TRUE(track(db->switchUser("u1"))->done);
    EXPECT_EQ(engine->box<Company>("companies_u1").impl(), boxBefore); // not closed and reopened
    ASSERT_TRUE(track(db->switchUser(std::nullopt))->done);
    EXPECT_TRUE(engine->isBoxOpen("companies_guest"));
    EXPECT_FALSE(engine->isBoxOpen("companies_u1"));
    EXPECT_FALSE(boxBefore->isOpen());
}

// Start-up opens a remembered user's boxes ahead; the loading screen's sign-in then joins that opening
// (its records are read once) or, for somebody else, opens theirs after it.
TEST_F(OpeningTest, ASignInJoinsTheOpeningStartedAheadForItsUser)
{
    QSignalSpy changed(db.get(), &DatabaseService::recordsChanged);
    ASSERT_TRUE(track(db->switchUser("u1"))->done);
    // The number of recordsChanged signals that one undisturbed opening for u1 gives, used below
    // as the measure for a joined opening.
    const qsizetype oneOpening = changed.size();
    // Back to the guest, so that u1's boxes are closed and opening them ahead has real work to do.
    ASSERT_TRUE(track(db->switchUser(std::nullopt))->done);

    const struct {
        const char *name;
        std::optional<QString> signIn;
        const char *openBox;
    } cases[] = {{"the same user", QStringLiteral("u1"), "companies_u1"},
                 {"another user", QStringLiteral("u2"), "companies_u2"},
                 {"nobody: the session lapsed", std::nullopt, "companies_guest"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        holdLock("companies_u1"); // keeps the opening ahead under way
        // Cleared before the opening ahead starts, so the count covers that opening and the
        // sign-in together.
        changed.clear();
        db->openAhead("u1");
        db->openAhead("u1"); // asked again meanwhile: still one opening
        auto signingIn = track(db->switchUser(c.signIn));
        // The sign-in is unfinished in all three cases, also for u2 and the guest, whose own boxes
        // are not locked: their opening has to wait for the one already under way.
        EXPECT_FALSE(signingIn->done);
        releaseLock();
        // The first attempt failed on the lock and the next comes after 200 ms. As the lock is
        // free by then, this single step completes the opening ahead and whatever follows it.
        clock().advance(200);
        ASSERT_TRUE(signingIn->done);
        EXPECT_FALSE(signingIn->error) << signingIn->errorText().toStdString();
        EXPECT_EQ(db->currentUserId(), c.signIn);
        EXPECT_TRUE(db->isInitialized());
        EXPECT_TRUE(engine->isBoxOpen(QLatin1String(c.openBox)));
        // For u1, a second reading would give more signals than the single opening measured above.
        // For the others, u1's boxes must not stay open beside those of the new owner.
        if (c.signIn == QStringLiteral("u1"))
            EXPECT_EQ(changed.size(), oneOpening);
        else
            EXPECT_FALSE(engine->isBoxOpen(QStringLiteral("companies_u1")));
        // Each case has to start with u1's boxes closed, as the first one did.
        ASSERT_TRUE(track(db->switchUser(std::nullopt))->done);
    }
}

TEST_F(OpeningTest, LockedBoxIsRetriedAfter200And400Milliseconds)
{
    // Timeline: attempt 1 fails at 0 ms, attempt 2 at 200 ms, and attempt 3 succeeds at 600 ms.
    holdLock("companies_guest");
    auto opening = track(db->initialize());
    EXPECT_FALSE(opening->done);
    EXPECT_FALSE(db->isInitialized());
    clock().advance(200); // attempt 2 fails as well; the next wait is 400 ms
    releaseLock();
    // Freeing the lock wakes nobody; the opening still sits out its wait. This stops at 599 ms,
    // one short of the third attempt.
    clock().advance(399);
    EXPECT_FALSE(opening->done);
    clock().advance(1);
    ASSERT_TRUE(opening->done);
    EXPECT_FALSE(opening->error) << opening->errorText().toStdString();
    EXPECT_TRUE(db->isInitialized());
}

TEST_F(OpeningTest, FailedOpeningIsRetriedThenRaisedAndTheNextOpeningStillRuns)
{
    holdLock("companies_u1");
    auto failing = track(db->initialize("u1"));
    // Asked for while u1's opening is still failing, so it queues behind it. It must neither
    // overtake that opening nor inherit its error.
    auto next = track(db->initialize("u2"));
    // Five attempts wait 200+400+600+800 ms; then three more rounds of that, 250 ms apart.
    const qint64 total = 2000 + 3 * 2000 + 2 * 250;
    // The total is 8500 ms: four rounds of 2000 and two pauses of 250, the first new round
    // following without a pause. At 8499 ms both openings are still pending.
    clock().advance(total - 1);
    EXPECT_FALSE(failing->done);
    EXPECT_FALSE(next->done);
    // Reading during an opening gives an empty list and does not throw.
    EXPECT_FALSE(db->getAllCompanies().size());
    clock().advance(1);
    ASSERT_TRUE(failing->done);
    EXPECT_TRUE(failing->errorText().contains("lock failed")) << failing->errorText().toStdString();
    ASSERT_TRUE(next->done);
    EXPECT_FALSE(next->error);
    EXPECT_EQ(db->currentUserId(), std::optional<QString>("u2"));
    EXPECT_TRUE(db->isInitialized());
    // No retry timer may be left behind once both openings have ended.
    EXPECT_EQ(clock().pendingCount(), 0);
}

TEST_F(OpeningTest, OtherOpeningFailuresAreNotWaitedOn)
{
    // A folder in the place of the box file cannot be opened, and no lock is involved.
    QDir().mkpath(dataFolder() + "/companies_guest.kovra");
    auto opening = track(db->initialize());
    EXPECT_FALSE(opening->done); // only the three re-attempts wait, 250 ms apart
    // Three re-attempts need only two pauses of 250 ms, because the first follows the failure at
    // once. The 2000 ms of lock waits per round does not occur here.
    clock().advance(500);
    ASSERT_TRUE(opening->done);
    EXPECT_TRUE(opening->error);
    EXPECT_FALSE(db->isInitialized());
}

TEST_F(OpeningTest, ReadsBeforeOpeningAreEmptyAndFindsRefuse)
{
    EXPECT_TRUE(db->getAllCompanies().empty());
    EXPECT_TRUE(db->getAllTransactions().empty());
    EXPECT_TRUE(db->getAllAccounts().empty());
    // Unlike the lists above, a find throws before an opening. An empty answer would look the same
    // as "no such record", and the caller could go on to add a duplicate.
    for (const auto &find : std::vector<std::function<void()>>{
             [&] { db->findCompanyByRecordId("x"); },
             [&] { db->findDuplicateCompany("x"); },
             [&] { db->findDuplicateAccount("x"); },
         }) {
        try {
            find();
            // Reached only when the find returned normally, which is the failure this loop looks
            // for.
            ADD_FAILURE() << "no refusal";
        } catch (const DatabaseError &e) {
            EXPECT_EQ(e.message(), DatabaseService::kNotInitialized);
            EXPECT_EQ(e.message(), QStringLiteral("قاعدة البيانات غير مهيأة. يجب استدعاء initialize() أولاً"));
        }
    }
    // With no opening under way there is nothing to wait for, so the task completes at once
    // although the service is still not initialized.
    auto waited = track(db->waitUntilInitialized());
    EXPECT_TRUE(waited->done);
}

TEST_F(OpeningTest, FindsCompareAsDocumented)
{
    open();
    db->addCompany(company("  blank id  ", "   "));
    db->addCompany(company("acme", "r-1"));
    auto archived = company("Archived Co", "r-2");
    db->addCompany(archived);
    db->archiveCompany(archived);
    db->addCompany(company("", "r-3"));
    db->addAccount(account(QStringLiteral("  حساب  ")));

    // A blank id matches nothing, even though a company was added with these same three spaces.
    // Ids are compared exactly, so the leading space in " r-1" misses too.
    EXPECT_EQ(db->findCompanyByRecordId("   "), nullptr);
    EXPECT_EQ(db->findCompanyByRecordId(" r-1"), nullptr);
    EXPECT_EQ(db->findCompanyByRecordId("r-1")->name, "acme");
    EXPECT_EQ(db->findCompanyByRecordId("r-2")->name, "Archived Co"); // archived ones too
    // Names are compared trimmed and without regard to case, and archived companies are passed
    // over. Unlike a blank id, an empty name does match a company whose name is empty.
    EXPECT_EQ(db->findDuplicateCompany("  ACME ")->recordId, "r-1");
    EXPECT_EQ(db->findDuplicateCompany("archived co"), nullptr);
    EXPECT_EQ(db->findDuplicateCompany("")->recordId, "r-3");
    EXPECT_NE(db->findDuplicateAccount(QStringLiteral("حساب")), nullptr);
    EXPECT_EQ(db->findDuplicateAccount(QStringLiteral("حساب آخر")), nullptr);
}

TEST_F(OpeningTest, ListsKeepKeyOrderAndArchivingHidesWithoutMoving)
{
    open("u1");
    for (const char *name : {"first", "second", "third"})
        db->addCompany(company(name));
    auto second = db->getAllCompanies()[1];
    db->archiveCompany(second);
    auto names = [](const auto &list) {
        std::vector<QString> out;
        for (const auto &c : list)
            out.push_back(c->name);
        return out;
    };
    EXPECT_EQ(names(db->getAllCompanies()), (std::vector<QString>{"first", "third"}));
    EXPECT_EQ(names(db->getAllCompanies(true)), (std::vector<QString>{"first", "second", "third"}));
    db->addTransaction(task("t1"));
    db->addAccount(account("a1"));

    restart(); // everything comes back from the files
    EXPECT_EQ(names(db->getAllCompanies(true)), (std::vector<QString>{"first", "second", "third"}));
    // The archived flag came back from the file, and the record still holds the middle place.
    EXPECT_TRUE(db->getAllCompanies(true)[1]->isArchived);
    EXPECT_EQ(db->getAllTransactions().at(0)->content, "t1");
    EXPECT_EQ(db->getAllAccounts().at(0)->name, "a1");
}

} // namespace

TEST_F(OpeningTest, OpeningAgainOnTheSameServiceKeepsTheRecords)
{
    ASSERT_TRUE(track(db->initialize())->done);
    Company c;
    c.name = QStringLiteral("مؤسسة الأمل");
    db->addCompany(std::make_shared<Company>(c));
    // Opens the current owner again, then another one, then the first again; each way, the guest's
    // record must be neither lost nor doubled.
    for (const std::optional<QString> &owner :
         {std::optional<QString>(), std::optional<QString>("u1"), std::optional<QString>()}) {
        auto again = track(db->initialize(owner));
        ASSERT_TRUE(again->done);
        EXPECT_FALSE(again->error) << again->errorText().toStdString();
    }
    ASSERT_EQ(db->getAllCompanies().size(), 1u);
    EXPECT_EQ(db->getAllCompanies().front()->name, QStringLiteral("مؤسسة الأمل"));
}

// Large boxes are read on the pool: the opening ends once the reading has, with every record, and a
// service that goes while reading leaves the boxes free for the next one.
TEST_F(OpeningTest, LargeBoxesAreReadOffTheWindowThread)
{
    open("u1");
    for (int i = 0; i < 300; ++i)
        db->addCompany(company(QStringLiteral("مؤسسة رقم %1").arg(i), QStringLiteral("rec-%1").arg(i)));
    // The service was given a reference to the engine, so it has to go before the engine is
    // replaced.
    db.reset();
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine, neighbours());
    // A threshold of 1 makes this box count as large, so its reading goes to the pool.
    db->setReadAsideFrom(1);

    // While this object lives, work given to the pool does not start, which makes the unfinished
    // state below certain and not a matter of timing.
    auto held = std::make_unique<HeldWorkPool>();
    auto opening = track(db->initialize("u1"));
    EXPECT_FALSE(opening->done); // the reading has been handed to the pool
    held.reset();
    // The reading runs on a real pool thread, so this waits in real time, up to ten seconds, and
    // does not advance the test clock.
    ASSERT_TRUE(waitUntil([&] { return opening->done; }, 10000));
    ASSERT_FALSE(opening->error) << opening->errorText().toStdString();
    ASSERT_EQ(db->getAllCompanies().size(), 300u);
    EXPECT_EQ(db->findCompanyByRecordId("rec-299")->name, QStringLiteral("مؤسسة رقم 299"));

    db.reset();
    engine = std::make_unique<kovra::KovraImpl>();
    db = std::make_unique<DatabaseService>(ctx(), *engine, neighbours());
    db->setReadAsideFrom(1);
    held = std::make_unique<HeldWorkPool>();
    auto abandoned = track(db->initialize("u1"));
    // The pool has to be released before the service is destroyed: the destructor waits for the
    // reading, and with the pool still held that wait could not end.
    held.reset();
    db.reset(); // waits for the reading and gives the box back
    EXPECT_FALSE(abandoned->done);
    EXPECT_FALSE(engine->isBoxOpen("companies_u1"));
    // The engine is kept this time, so a box that the abandoned opening had left open would get in
    // the way of this one.
    db = std::make_unique<DatabaseService>(ctx(), *engine, neighbours());
    open("u1");
    EXPECT_EQ(db->getAllCompanies().size(), 300u);
}
