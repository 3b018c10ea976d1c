#include "state/settings_actions.h"

#include "support/fixture.h"
#include "support/run_task.h"
#include "utils/async_steps.h"
#include "utils/clock.h"
#include "utils/private_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Holds just the level and the message; the category and the source are checked where the event
// arrives.
struct Event {
    QString level, message;
    // Lets whole lists of events be compared in one expectation.
    bool operator==(const Event &) const = default;
};

// A full sync the test ends by hand, or one that ends at once.
struct SyncStandIn {
    // RecordsError ends normally but leaves an error text behind, Throws ends with an exception,
    // and Hangs waits for the latch before it ends well.
    enum class Mode { Ok, RecordsError, Throws, Hangs } mode = Mode::Ok;
    std::optional<QString> lastError;
    Latch release;
    int runs = 0;
};

class ManualSyncTest : public OrlumoTest {
protected:
    // Builds the functions runManualSync works through. They capture the fixture, so copies of the
    // ports share its state, and a change to sync or blocker made after this call is still seen.
    ManualSyncPorts ports()
    {
        ManualSyncPorts p;
        p.blocker = [this] { return blocker; };
        p.syncNow = [this]() -> QCoro::Task<> {
            // Counted before any waiting, so a sync that hangs counts as a run as well.
            ++sync.runs;
            if (sync.mode == SyncStandIn::Mode::Hangs)
                co_await sync.release;
            if (sync.mode == SyncStandIn::Mode::RecordsError)
                sync.lastError = QStringLiteral("server busy");
            if (sync.mode == SyncStandIn::Mode::Throws)
                throw std::runtime_error("socket closed");
        };
        p.lastSyncError = [this] { return sync.lastError; };
        p.addEvent = [this](QString category, QString message, QString source, QString level) -> QCoro::Task<> {
            EXPECT_EQ(category, "sync");
            EXPECT_EQ(source, "settings_manual");
            events.push_back({level, message});
            // Without a co_return the body would be an ordinary function that returns no task.
            co_return;
        };
        p.clock = &clock;
        // Measured on the clock above, so the limit passes only when a test advances it.
        p.limitMs = 50;
        return p;
    }

    ManualClock clock;
    SyncStandIn sync;
    std::optional<QString> blocker;
    std::vector<Event> events;
};

} // namespace

// An error the sync recorded is shown as it stands, while a thrown one gets "Exception: " in
// front. Both give the kind Failed, and in each case the started event comes first.
TEST_F(ManualSyncTest, OutcomesEventsAndTexts)
{
    using Kind = ManualSyncOutcome::Kind;
    using Mode = SyncStandIn::Mode;
    const Event started{"info", "Started manual sync from settings"};
    struct Case {
        const char *name;
        Mode mode;
        Kind kind;
        QString text;
        QColor colour;
        std::vector<Event> events;
    };
    const QColor green(0x4C, 0xAF, 0x50), red(0xF4, 0x43, 0x36);
    const std::vector<Case> cases = {
        {"success",
         Mode::Ok,
         Kind::Synced,
         "Sync Success",
         green,
         {started, {"info", "Manual sync completed successfully"}}},
        {"recorded error",
         Mode::RecordsError,
         Kind::Failed,
         "Sync failed: server busy",
         red,
         {started, {"error", "Manual sync failed: server busy"}}},
        {"thrown",
         Mode::Throws,
         Kind::Failed,
         "Sync failed: Exception: socket closed",
         red,
         {started, {"error", "Manual sync failed: Exception: socket closed"}}},
    };
    for (const auto &c : cases) {
        events.clear();
        // Clears the recorded error and the run count of the previous case; a leftover error would
        // turn a later success into a failure.
        sync = {};
        sync.mode = c.mode;
        const auto outcome = runTask(runManualSync(ports(), true));
        // runTask gives an optional, so a task that did not finish stops the test here instead of
        // being read below.
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->kind, c.kind) << c.name;
        EXPECT_EQ(outcome->text, c.text) << c.name;
        EXPECT_EQ(manualSyncColor(outcome->kind), c.colour) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
    }
}

TEST_F(ManualSyncTest, TimeLimitLetsTheSyncGoOnInTheBackground)
{
    sync.mode = SyncStandIn::Mode::Hangs;
    std::optional<ManualSyncOutcome> outcome;
    // The lambda captures nothing on purpose. It is a temporary that is gone after this statement
    // while its coroutine is still suspended, so everything needed later is passed as a parameter
    // and lives in the coroutine's frame.
    [](ManualSyncTest *t, ManualSyncPorts p, std::optional<ManualSyncOutcome> *out) -> QCoro::Task<> {
        auto running = runManualSync(std::move(p), false);
        *out = co_await std::move(running);
        (void)t;
    }(this, ports(), &outcome);
    // The hanging sync holds the task, so the call returns here with no outcome yet.
    EXPECT_FALSE(outcome);
    // One millisecond short of the limit nothing may be reported; 49 + 1 reaches exactly 50.
    clock.advance(49);
    EXPECT_FALSE(outcome);
    clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->kind, ManualSyncOutcome::Kind::Continuing);
    EXPECT_EQ(outcome->text, "المزامنة مستمرة في الخلفية — يمكنك متابعة الاستخدام");
    EXPECT_EQ(manualSyncColor(outcome->kind), QColor(0x60, 0x7D, 0x8B));
    // The started event and the one about going on in the background. Letting the sync end
    // afterwards adds no third.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], (Event{"info", "المزامنة اليدوية مستمرة في الخلفية"}));
    // The sync was not cut off: it ends later on its own.
    sync.release.set();
    EXPECT_EQ(sync.runs, 1);
    EXPECT_EQ(events.size(), 2u);
}

// With a blocker the action ends before it starts: no event is written, syncNow is not called, and
// the reason becomes part of the text.
TEST_F(ManualSyncTest, NothingToSyncIsNeverReportedAsSuccess)
{
    blocker = QStringLiteral("Sign in first");
    const auto outcome = runTask(runManualSync(ports(), true));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, ManualSyncOutcome::Kind::NotSynced);
    EXPECT_EQ(outcome->text, "Not synced: Sign in first");
    EXPECT_EQ(manualSyncColor(outcome->kind), QColor(0xFF, 0x98, 0x00));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(sync.runs, 0);
}

// "Sync now" pressed while the automatic sync runs: the service would return at once without syncing,
// so the press waits for the running sync and reports how that one ended, never a success of its own.
TEST_F(ManualSyncTest, APressDuringARunningSyncReportsThatSyncsResult)
{
    using Kind = ManualSyncOutcome::Kind;
    struct Case {
        const char *name;
        // What the sync already under way leaves as its error; none means it ended well.
        std::optional<QString> runningEndsWith;
        Kind kind;
        QString text;
        Event last;
    };
    const std::vector<Case> cases = {
        {"running sync fails",
         QStringLiteral("server busy"),
         Kind::Failed,
         "Sync failed: server busy",
         {"error", "Manual sync failed: server busy"}},
        {"running sync succeeds",
         std::nullopt,
         Kind::Synced,
         "Sync Success",
         {"info", "Manual sync completed successfully"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        sync = {};
        sync.lastError = std::nullopt; // the running sync cleared it when it started
        bool running = true;
        Latch runningEnded;
        auto p = ports();
        // These functions refer to locals of this loop pass, so both presses must have ended
        // before the pass does. The wait for both outcomes below sees to that.
        p.syncRunning = [&] { return running; };
        p.waitForRunningSync = [&]() -> QCoro::Task<> { co_await runningEnded; };
        // Sized up front: the coroutines keep pointers to the elements, and a growing vector would
        // move them.
        std::vector<std::optional<ManualSyncOutcome>> outcomes(2);
        for (auto &outcome : outcomes) // pressed twice
            [](ManualSyncPorts p, std::optional<ManualSyncOutcome> *out) -> QCoro::Task<> {
                auto pressing = runManualSync(std::move(p), true);
                *out = co_await std::move(pressing);
            }(p, &outcome);
        // Gives both presses a chance to run, so that having no outcome shows they wait and not
        // that they have yet to start.
        QCoreApplication::processEvents();
        EXPECT_FALSE(outcomes[0] || outcomes[1]) << "no outcome before the running sync ends";

        // The result and the flag are set before the latch opens, because the presses may read
        // both as soon as they resume.
        sync.lastError = c.runningEndsWith;
        running = false;
        runningEnded.set();
        ASSERT_TRUE(waitUntil([&] { return outcomes[0] && outcomes[1]; }));
        for (const auto &outcome : outcomes) {
            EXPECT_EQ(outcome->kind, c.kind);
            EXPECT_EQ(outcome->text, c.text);
        }
        // syncNow is the only place that counts runs, so 0 proves that both presses relied on the
        // sync already under way.
        EXPECT_EQ(sync.runs, 0) << "no second sync was asked for";
        EXPECT_EQ(events.back(), c.last);
    }
}

TEST_F(ManualSyncTest, AFailingSuccessEventTurnsIntoTheFailure)
{
    auto p = ports();
    int calls = 0;
    p.addEvent = [&](QString, QString message, QString, QString level) -> QCoro::Task<> {
        // The first call is the started event and the second reports success. The sync itself went
        // well, yet the throw makes the outcome Failed, and the third call records why.
        if (++calls == 2)
            throw std::runtime_error("log full");
        events.push_back({level, message});
        co_return;
    };
    const auto outcome = runTask(runManualSync(p, true));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, ManualSyncOutcome::Kind::Failed);
    EXPECT_EQ(events.back(), (Event{"error", "Manual sync failed: Exception: log full"}));
}

namespace {

// Makes logout steps that note their names as they finish, so the list shows both which steps ran
// and in what order.
struct LogoutRecorder {
    QStringList done;
    QString failing;
    // The step keeps a pointer to this recorder, which must outlive the logout that runs it.
    AsyncStep step(const QString &name)
    {
        return [this, name]() -> QCoro::Task<> {
            // Thrown before the name is noted, so a failing step is missing from the list.
            if (name == failing)
                throw std::runtime_error(name.toStdString() + " broke");
            done << name;
            co_return;
        };
    }
    LogoutSteps steps()
    {
        // The order here is the order of the fields in LogoutSteps, and the names must match it.
        return {step("backup"), step("signOut"), step("forget"), step("workspace"), step("database"), step("init")};
    }
};

} // namespace

// The sign-out divides the logout in two. A failure in the backup or in the sign-out itself stops
// everything and the person stays signed in. After it, a failing step is reported but the later
// ones still run: with "workspace" broken, "database" and "init" are done all the same.
TEST_F(OrlumoTest, LogoutOrderAndFailures)
{
    struct Case {
        QString failing;
        QStringList done;
        bool signedOut;
        QString error;
    };
    const QStringList all{"backup", "signOut", "forget", "workspace", "database", "init"};
    const std::vector<Case> cases = {
        {"", all, true, ""},
        {"backup", {}, false, "backup broke"},
        {"signOut", {"backup"}, false, "signOut broke"},
        {"workspace", {"backup", "signOut", "forget", "database", "init"}, true, "workspace broke"},
        {"init", {"backup", "signOut", "forget", "workspace", "database"}, true, "init broke"},
    };
    for (const auto &c : cases) {
        // A fresh recorder for each case, so no finished step carries over.
        LogoutRecorder recorder;
        recorder.failing = c.failing;
        const auto outcome = runTask(runLogout(recorder.steps()));
        ASSERT_TRUE(outcome) << c.failing.toStdString();
        EXPECT_EQ(recorder.done, c.done) << c.failing.toStdString();
        EXPECT_EQ(outcome->signedOut, c.signedOut) << c.failing.toStdString();
        EXPECT_EQ(outcome->error, c.error) << c.failing.toStdString();
    }
}

// The archive is a temporary file: once made it is discarded exactly once, whether it was saved,
// the person cancelled, or writing the copy failed.
TEST_F(OrlumoTest, LocalBackupSavesAFreshArchiveAndCleansUp)
{
    using Kind = LocalBackupOutcome::Kind;
    struct Case {
        const char *name;
        QString made; // empty: creation throws
        bool saved;
        Kind kind;
        QString text;
        // Defaults to false, so only the last case has to name it.
        bool chosenPlaceFull = false;
    };
    const std::vector<Case> cases = {
        {"saved", "/tmp/fresh.zip", true, Kind::Saved, "Local backup created successfully"},
        {"cancelled", "/tmp/fresh.zip", false, Kind::NotSaved, "Backup was not saved"},
        {"archive fails", "", false, Kind::Failed, "Backup failed: Exception: disk full"},
        {"the chosen place is full", "/tmp/fresh.zip", false, Kind::Failed,
         "Backup failed: the disk is full — free some space; nothing was changed\n/media/usb/copy.zip: No space left",
         true},
    };
    for (const auto &c : cases) {
        QStringList discarded;
        QString suggested;
        int creations = 0;
        LocalBackupPorts ports;
        ports.createArchive = [&]() -> QCoro::Task<QString> {
            ++creations;
            if (c.made.isEmpty())
                throw std::runtime_error("disk full");
            co_return c.made;
        };
        ports.saveToUser = [&](QString, QString name) -> QCoro::Task<bool> {
            suggested = name;
            // This error carries the path, the system code and its text. The outcome says in its
            // own words that the disk is full and puts the path on a second line, without the
            // "Exception: " of other errors.
            if (c.chosenPlaceFull)
                throw FileWriteError({QStringLiteral("/media/usb/copy.zip"), ENOSPC, QStringLiteral("No space left")});
            co_return c.saved;
        };
        ports.discard = [&](const QString &path) { discarded << path; };
        const auto outcome = runTask(runLocalBackup(ports, QDate(2026, 3, 5), true));
        ASSERT_TRUE(outcome) << c.name;
        EXPECT_EQ(outcome->kind, c.kind) << c.name;
        EXPECT_EQ(outcome->text, c.text) << c.name;
        EXPECT_EQ(creations, 1) << c.name;
        // When the creation threw, there was no file to name or to discard.
        if (!c.made.isEmpty()) {
            // Month and day are not padded: 5 March gives 2026-3-5, not 2026-03-05.
            EXPECT_EQ(suggested, "orlumo_backup_2026-3-5.zip") << c.name;
            EXPECT_EQ(discarded, QStringList{c.made}) << c.name;
        }
    }
    EXPECT_EQ(localBackupFileName(QDate(2026, 12, 25)), "orlumo_backup_2026-12-25.zip");
}

// The arguments are the uploads waiting, whether a full sync runs, whether to answer in Arabic,
// the records received and the last error. Waiting uploads come first, then a running sync, then a
// failure; with none of these there is no line at all.
TEST(SyncQueueLine, States)
{
    EXPECT_FALSE(syncQueueLine(0, false, false));
    // A count below zero is treated like an empty queue.
    EXPECT_FALSE(syncQueueLine(-1, false, true));
    const auto syncing = syncQueueLine(0, true, false);
    ASSERT_TRUE(syncing);
    EXPECT_FALSE(syncing->uploading);
    EXPECT_EQ(syncing->text, "Syncing...");
    // A first sync of a large office says how far it has come.
    EXPECT_EQ(syncQueueLine(0, true, false, 3200)->text, "Syncing... 3200 records received");
    EXPECT_EQ(syncQueueLine(0, true, true, 3200)->text, "جاري المزامنة... وصل 3200 سجل");
    EXPECT_FALSE(syncQueueLine(0, false, true, 3200)) << "arrivals of a finished sync are not shown";
    // A waiting upload gives the same line whether or not a full sync runs beside it.
    for (const bool fullSync : {false, true}) {
        const auto one = syncQueueLine(1, fullSync, false);
        ASSERT_TRUE(one);
        EXPECT_TRUE(one->uploading);
        EXPECT_EQ(one->text, "Background upload — 1 item(s) remaining");
        EXPECT_EQ(syncQueueLine(7, fullSync, true)->text, "رفع في الخلفية — 7 عنصر متبقي");
    }
    // A sync that failed is said, with its reason, until the next one runs; never as nothing to tell.
    const QString why = QStringLiteral("The server could not be reached");
    const auto failed = syncQueueLine(0, false, false, 0, why);
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->failed);
    EXPECT_EQ(failed->text, "The last sync failed: The server could not be reached");
    const auto waiting = syncQueueLine(3, false, true, 0, why);
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->uploading);
    // With uploads waiting the count keeps the main text, so the reason of the failure moves to
    // the hint.
    EXPECT_EQ(waiting->hint, QStringLiteral("تعذرت آخر مزامنة: ") + why);
    EXPECT_FALSE(syncQueueLine(0, true, false, 0, why)->failed) << "a sync under way is no failed one";
    EXPECT_FALSE(syncQueueLine(0, false, false, 0, QString())) << "an empty error is none";
}
