/*
 * Runs the application shell through start-up, sign-in, sign-out and changes of window state on a
 * test clock, and judges it by the calls it makes, the events it reports and the page it shows.
 * The recorded neighbours log their calls by name and can be told to delay or fail one. A typical
 * test makes a shell, finishes loading, clears the log, then changes one thing and reads the log.
 * Delays and failures have to be set before the call they are meant for. Two tests run a real sync
 * service against a local server, and the last one damages real box files.
 */
#include "shell_fixture.h"
#include "support/task_result.h"

#include "kovra/kovra.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/login_screen.h"
#include "services/app/app_startup.h"
#include "services/app/language_service.h"
#include "services/auth/auth_service.h"
#include "services/status/box_recovery_service.h"
#include "support/finish_task.h"
#include "support/misbehaving_server.h"
#include "support/shots.h"
#include "support/sync_world.h"
#include "widgets/dialog_overlay.h"
#include "widgets/gradient_circular_progress.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

using namespace orlumo;
using orlumo::test::RecordingNeighbours;
using orlumo::test::saveShot;
using orlumo::test::ShellTest;
using orlumo::test::trackTask;

namespace {

// The transition itself; what the server lacks is queued after it, with the session's sync.
const QStringList kSignIn = {
    "db.switchUser:u1",
    "autoBackup.initialize:u1",
    "db.ensureSyncMetadataForAllData",
    "attachmentQueue.enqueueAllPending",
    "workspace.initialize",
    "roles.refreshUserPermissions",
};
// Here the workspace call comes before the database switch, while signing in begins with the
// switch. A failing db.switchUser therefore leaves two entries in the log on the way out but one
// on the way in.
const QStringList kSignOut = {"workspace.switchToMine", "db.switchUser:none", "autoBackup.initialize:guest"};

} // namespace

class AppShellTest : public ShellTest {
protected:
    // Picks the transition's calls out of the log, keeping order and repeats, so a transition run
    // twice shows twice. The two prefixes also let through switches for users outside the lists,
    // such as db.switchUser:u7, so an unexpected one spoils the comparison instead of going
    // unseen.
    QStringList transitionCalls() const
    {
        QStringList out;
        for (const QString &c : fakes->log.calls)
            if (kSignIn.contains(c) || kSignOut.contains(c) || c.startsWith(QLatin1String("db.switchUser")) ||
                c.startsWith(QLatin1String("autoBackup.")))
                out.append(c);
        return out;
    }
    // Marks errors in the text itself, so one comparison of strings checks both the wording and
    // the level of each event.
    QStringList eventMessages(const QString &category) const
    {
        QStringList out;
        for (const auto &e : fakes->events)
            if (e.category == category)
                out.append(e.message + (e.level == QLatin1String("error") ? QStringLiteral(" [error]") : QString()));
        return out;
    }
};

// Each case is a whole start-up. They share one fixture, so everything a case can leave behind is
// reset by hand at the top of the loop.
TEST_F(AppShellTest, LoadingScenarios)
{
    struct Case {
        const char *name;
        std::optional<qint64> sessionAgeMs; // a remembered session of user u1, this old
        // The name without the part after the colon: failing db.switchUser fails db.switchUser:u1
        // and db.switchUser:none alike.
        const char *failingCall;
        // The content flag as it stood before this shell was made; the last case shows that a
        // failed loading leaves it alone.
        bool readyBefore;
        // Also decides the expected page: the dashboard when true, the login screen when false.
        bool dashboard;
        bool ready;
        const char *dailyReport; // nullptr: no report asked for
        QStringList transitions;
    };
    const qint64 hour = 3600 * 1000;
    // The ages stand on either side of the seven-day limit: 6 * 24 hours still signs in, 8 * 24
    // hours does not. A lapsed session is signed out, yet the daily report is still asked for u1.
    const Case cases[] = {
        {"no session", std::nullopt, nullptr, false, false, false, "status.dailyReport:none", kSignOut},
        // Restoring tells the sign-in listener, which queues the transition; the loading step waits
        // for that one instead of switching and restamping every record a second time.
        {"remembered", hour, nullptr, false, true, true, "status.dailyReport:u1", kSignIn},
        {"remembered a day short of lapsing", 6 * 24 * hour, nullptr, false, true, true, "status.dailyReport:u1",
         kSignIn},
        {"lapsed", 8 * 24 * hour, nullptr, false, false, false, "status.dailyReport:u1", kSignOut},
        // The listener's transition failed: the loading step tries once more.
        {"a failing step",
         hour,
         "db.switchUser",
         false,
         false,
         false,
         nullptr,
         {"db.switchUser:u1", "db.switchUser:u1"}},
        {"a failing step keeps the content flag",
         std::nullopt,
         "db.switchUser",
         true,
         false,
         true,
         nullptr,
         {"workspace.switchToMine", "db.switchUser:none"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().clear();
        // Done before the log is cleared, so that whatever this sign-out records does not count
        // for the case.
        auth->setAuthState(std::nullopt);
        fakes->log.calls.clear();
        fakes->log.failing.clear();
        fakes->events.clear();
        if (c.failingCall)
            fakes->log.failing.insert(QString::fromLatin1(c.failingCall));
        // The flag is one instance shared by the whole process, so it would carry over from the
        // case before.
        AppContentReady::instance().setValue(c.readyBefore);
        if (c.sessionAgeMs)
            rememberSession(user(QStringLiteral("u1"), *c.sessionAgeMs));

        // Loading starts as the shell is made, so the session, the failures and the flag all have
        // to be in place by now.
        AppShell *shell = makeShell();
        // A failing step ends loading at once, before anyone could listen.
        EXPECT_EQ(shell->isLoading(), c.failingCall == nullptr);
        QSignalSpy finished(shell, &AppShell::loadingFinished);
        finishLoading();

        EXPECT_FALSE(shell->isLoading());
        // Holds for the failing cases too: a failed step still ends with a full ring and a page,
        // not with the user held at the loading screen.
        EXPECT_EQ(shell->loadingProgress(), 1.0);
        EXPECT_EQ(shell->loadingLabel(), QStringLiteral("تم التحميل"));
        // With a failing step loading was over before the spy was attached, so it counts nothing;
        // otherwise the signal comes exactly once.
        EXPECT_EQ(finished.count(), c.failingCall ? 0 : 1);
        EXPECT_EQ(shell->isLoggedIn(), c.dashboard);
        EXPECT_EQ(qobject_cast<DashboardPage *>(shell->content()) != nullptr, c.dashboard);
        EXPECT_EQ(qobject_cast<LoginScreen *>(shell->content()) != nullptr, !c.dashboard);
        EXPECT_EQ(appContentReady(), c.ready);
        EXPECT_EQ(transitionCalls(), c.transitions);
        // Reported once whether loading succeeded or failed, unlike the daily report and the
        // update check.
        EXPECT_EQ(fakes->log.count("status.markAppReady"), 1);
        EXPECT_EQ(fakes->log.matching("status.dailyReport"),
                  c.dailyReport ? QStringList{QString::fromLatin1(c.dailyReport)} : QStringList{});
        // The update check follows a successful loading only.
        EXPECT_EQ(fakes->log.count("update.schedule:auto:force"), c.dailyReport ? 1 : 0);
        // The one signing-in transition starts the session's sync once.
        EXPECT_EQ(fakes->log.count("autoSync.syncNow"), c.dashboard ? 1 : 0);
        if (c.sessionAgeMs && *c.sessionAgeMs > 7 * 24 * hour) {
            EXPECT_FALSE(auth->currentUser().has_value()) << "a lapsed session stays out of memory";
        }
        // Deleted before the next case, so that this shell cannot react to the resets at the top
        // of the loop.
        delete shell;
    }
}

TEST_F(AppShellTest, TheRingCreepsWhileAStepRunsAndStandsAtTheStepsEndAfterIt)
{
    // With no remembered session loading runs the sign-out transition, whose first call is this
    // one. Holding it for 2000 ms keeps the data step open long enough for the ring to creep.
    fakes->log.delays[QStringLiteral("workspace.switchToMine")] = 2000;
    AppShell *shell = makeShell();
    // Restoring ended at once; the data step is running.
    EXPECT_EQ(shell->loadingLabel(), QStringLiteral("جاري تجهيز البيانات..."));
    EXPECT_DOUBLE_EQ(shell->loadingProgress(), 0.36);
    QCoreApplication::processEvents(); // the queued show of the new child

    QList<double> shown;
    QObject::connect(shell, &AppShell::loadingProgressShown, shell,
                     [&shown](double v, const QString &) { shown.append(v); });
    // Just short of the first creep, so nothing may have been shown yet.
    clock().advance(119);
    EXPECT_TRUE(shown.isEmpty());
    for (int i = 0; i < 8; ++i)
        clock().advance(AppShell::creepIntervalMs);
    ASSERT_GE(shown.size(), 8);
    saveShot(window(), "loading_ring");
    // Each creep adds between 0.004 and 0.02 and stops 0.005 short of the step's end at 0.82, that
    // is at 0.815. Eight creeps from 0.36 reach 0.52 at most. The 1e-9 allows for rounding in the
    // sums.
    double previous = 0.36;
    for (double v : shown) {
        EXPECT_GE(v - previous, 0.004 - 1e-9);
        EXPECT_LE(v - previous, 0.02 + 1e-9);
        EXPECT_LE(v, 0.82 - 0.005 + 1e-9);
        previous = v;
    }
    // Takes the clock past the held call and the finishing pause, so the remaining values up to
    // 1.0 all arrive in this one advance.
    clock().advance(2000);
    EXPECT_TRUE(shown.contains(0.82)) << "the step's end value is shown once its task has ended";
    EXPECT_TRUE(shown.contains(0.83));
    EXPECT_EQ(shown.last(), 1.0);
    EXPECT_FALSE(shell->isLoading());
}

TEST_F(AppShellTest, TheFinishingPauseTakes180Milliseconds)
{
    // Nothing is delayed and no session is remembered, so the earlier steps end while the shell is
    // made and the finishing pause is already running here.
    AppShell *shell = makeShell();
    EXPECT_EQ(shell->loadingLabel(), QStringLiteral("جاري إنهاء التهيئة..."));
    EXPECT_DOUBLE_EQ(shell->loadingProgress(), 0.83);
    clock().advance(AppShell::creepIntervalMs);
    // One creep of 0.02 on top of 0.83.
    EXPECT_NEAR(shell->loadingProgress(), 0.85, 1e-9);
    // Brings the total to one millisecond before the end of the pause, 179 of 180, so the next
    // single millisecond decides.
    clock().advance(AppShell::finishingPauseMs - AppShell::creepIntervalMs - 1);
    EXPECT_TRUE(shell->isLoading());
    clock().advance(1);
    EXPECT_FALSE(shell->isLoading());
    // The ring reaches the shown value over 450 ms, on the clock.
    EXPECT_LT(shell->ring()->shownValue(), 1.0);
    clock().advance(450);
    EXPECT_EQ(shell->ring()->percentText(), QStringLiteral("100%"));
}

// The page is built hidden while the loading screen still stands, and the same object is put up
// afterwards. The cases vary what can go wrong in between: the user leaves, or the count takes
// longer than the pause.
TEST_F(AppShellTest, TheDashboardIsMadeDuringTheFinishingPauseAndPutUpAtItsEnd)
{
    struct Case {
        const char *name;
        bool signOutDuringThePause; // the sign-in service signing out on its own
        qint64 countWalkMs;         // the open-items walk, made while the dashboard is
    };
    // The third case walks for 180 + 120 = 300 ms. Loading must still be on at 180 and be over
    // once the other 120 have passed.
    for (const Case c : {Case{"stays signed in", false, 0}, Case{"signed out during the pause", true, 0},
                         Case{"the count walked past the pause", false, AppShell::finishingPauseMs + 120}}) {
        SCOPED_TRACE(c.name);
        fakes->countWalkMs = c.countWalkMs;
        auth->setAuthState(std::nullopt);
        settings().clear();
        rememberSession(user(QStringLiteral("u1")));
        AppShell *shell = makeShell();
        // Moves no time but lets the work already queued run, which brings the remembered sign-in
        // as far as the finishing pause.
        clock().advance(0);
        ASSERT_EQ(shell->loadingLabel(), QStringLiteral("جاري إنهاء التهيئة..."));
        // A QPointer turns null when its object is deleted, which is how the end of this case
        // tells whether the page was dropped.
        QPointer<DashboardPage> premade = shell->findChild<DashboardPage *>();
        ASSERT_TRUE(premade) << "made while the pause runs and the count is walked";
        EXPECT_FALSE(premade->isVisible()) << "behind the loading screen";
        // Nothing has been put up yet; the premade page exists only as a child of the shell.
        EXPECT_EQ(shell->content(), nullptr);
        EXPECT_TRUE(shell->isLoading());

        if (c.signOutDuringThePause)
            auth->setAuthState(std::nullopt);
        if (c.countWalkMs > AppShell::finishingPauseMs) {
            clock().advance(AppShell::finishingPauseMs);
            EXPECT_TRUE(shell->isLoading()) << "the first frame waits for the count";
            clock().advance(c.countWalkMs - AppShell::finishingPauseMs);
            EXPECT_FALSE(shell->isLoading());
        }
        finishLoading();
        // Objects given to deleteLater() go only when their deferred-delete event is delivered. It
        // is forced here so that the pointer below tells the truth.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.signOutDuringThePause) {
            EXPECT_FALSE(shell->isLoggedIn());
            EXPECT_TRUE(qobject_cast<LoginScreen *>(shell->content()));
            EXPECT_FALSE(premade) << "a dashboard made for nobody is not kept";
        } else {
            EXPECT_TRUE(shell->isLoggedIn());
            // The same object as before, so the page was put up and not built a second time.
            EXPECT_EQ(shell->content(), premade.data());
            EXPECT_EQ(shell->findChildren<DashboardPage *>().size(), 1) << "no second dashboard";
        }
        delete shell;
    }
}

TEST_F(AppShellTest, TransitionsRunOneAfterAnother)
{
    AppShell *shell = makeShell();
    finishLoading();
    fakes->log.calls.clear();
    // Set after loading, so that it holds up the transitions below and not the start-up.
    fakes->log.delays[QStringLiteral("db.switchUser")] = 500;

    // Both requests are made before any time passes, yet the log shows a single switch: the second
    // transition has not begun, not even with its undelayed first call.
    auto first = trackTask(shell->queueAuthSessionTransition(user("u1"), true));
    auto second = trackTask(shell->queueAuthSessionTransition(std::nullopt, false));
    EXPECT_EQ(transitionCalls(), QStringList{"db.switchUser:u1"});
    clock().advance(500);
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(second->done);
    // The applied user changes with each finished transition, so u1 is seen here while the
    // sign-out is still under way.
    EXPECT_EQ(shell->appliedUserId(), std::optional<QString>("u1"));
    clock().advance(500);
    EXPECT_TRUE(second->done);
    // The two lists stand one after the other without mixing, which proves the second waited for
    // all of the first.
    EXPECT_EQ(transitionCalls(), kSignIn + kSignOut);
    EXPECT_EQ(shell->appliedUserId(), std::nullopt);
    EXPECT_FALSE(shell->isLoggedIn());
    EXPECT_TRUE(qobject_cast<LoginScreen *>(shell->content()));
}

// Four requests lead to three runs. The second has the same target as the one before it and shares
// its result; the fourth also asks for u1, but a sign-out stands between, so it runs for itself.
TEST_F(AppShellTest, ARequestForTheTargetStillPendingJoinsItInsteadOfRunningAgain)
{
    AppShell *shell = makeShell();
    finishLoading();
    fakes->log.calls.clear();
    fakes->log.delays[QStringLiteral("db.switchUser")] = 500;

    auto first = trackTask(shell->queueAuthSessionTransition(user("u1"), true));
    auto joined = trackTask(shell->queueAuthSessionTransition(user("u1"), true));
    auto out = trackTask(shell->queueAuthSessionTransition(std::nullopt, false));
    // Behind a different target the same one runs again: it is another change.
    auto again = trackTask(shell->queueAuthSessionTransition(user("u1"), true));
    // One delay of 500 ms ends both the first and the joined request; had the second run on its
    // own, it would need another 500.
    clock().advance(500);
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(joined->done);
    EXPECT_FALSE(out->done);
    // Enough for the two transitions left, each held for 500 ms by its switch.
    clock().advance(2000);
    ASSERT_TRUE(again->done);
    EXPECT_EQ(transitionCalls(), kSignIn + kSignOut + kSignIn);

    // A joined failure reaches the joiner too; once ended, the same target runs anew.
    fakes->log.calls.clear();
    fakes->log.delays.clear();
    // Keeps the first request pending until the second arrives. Without the delay it would fail at
    // once, and the second would be a new run instead of a joined one.
    fakes->log.delays[QStringLiteral("workspace.switchToMine")] = 100;
    fakes->log.failing.insert(QStringLiteral("db.switchUser"));
    auto failing = trackTask(shell->queueAuthSessionTransition(std::nullopt, false));
    auto failingJoined = trackTask(shell->queueAuthSessionTransition(std::nullopt, false));
    clock().advance(100);
    ASSERT_TRUE(failing->done && failingJoined->done);
    EXPECT_EQ(failing->error, QStringLiteral("db.switchUser:none failed"));
    EXPECT_EQ(failingJoined->error, QStringLiteral("db.switchUser:none failed"));
    fakes->log.failing.clear();
    auto anew = trackTask(shell->queueAuthSessionTransition(std::nullopt, false));
    clock().advance(100);
    ASSERT_TRUE(anew->done);
    // One switch for the failed pair together and one for the request made after it; without
    // joining there would be three.
    EXPECT_EQ(fakes->log.count("db.switchUser:none"), 2);
}

TEST_F(AppShellTest, AFailingTransitionReachesOnlyItsCallerAndTheNextOneRuns)
{
    AppShell *shell = makeShell();
    finishLoading();
    fakes->log.calls.clear();
    // The third call of signing in fails, so there are finished steps before it and steps after it
    // that must be left out.
    fakes->log.failing.insert(QStringLiteral("db.ensureSyncMetadataForAllData"));

    auto first = trackTask(shell->queueAuthSessionTransition(user("u1"), true));
    auto second = trackTask(shell->queueAuthSessionTransition(std::nullopt, false));
    clock().advance(0); // the walks over the records take turns of their own
    ASSERT_TRUE(first->done);
    ASSERT_TRUE(second->done);
    EXPECT_EQ(first->error, QStringLiteral("db.ensureSyncMetadataForAllData failed"));
    EXPECT_TRUE(second->error.isEmpty());
    // The failed transition stops at its failing call, and the sign-out behind it still runs in
    // full.
    EXPECT_EQ(
        transitionCalls(),
        (QStringList{"db.switchUser:u1", "autoBackup.initialize:u1", "db.ensureSyncMetadataForAllData"} + kSignOut));
    // A sign-in that did not complete must not start the session's sync.
    EXPECT_EQ(fakes->log.count("autoSync.syncNow"), 0);
}

TEST_F(AppShellTest, SignInAndSignOutReachTheShellThroughTheSignInService)
{
    AppShell *shell = makeShell();
    finishLoading();
    ASSERT_TRUE(qobject_cast<LoginScreen *>(shell->content()));
    fakes->log.calls.clear();

    // Nothing is asked of the shell itself: the sign-in service tells its listener, and the
    // advance by zero lets the queued transition run.
    auth->setAuthState(user("u7"));
    clock().advance(0);
    EXPECT_TRUE(shell->isLoggedIn());
    EXPECT_TRUE(qobject_cast<DashboardPage *>(shell->content()));
    EXPECT_EQ(fakes->log.count("db.switchUser:u7"), 1);
    EXPECT_EQ(fakes->log.count("autoSync.syncNow"), 1);
    // appContentReady is the loading's decision only.
    EXPECT_FALSE(appContentReady());

    auth->setAuthState(std::nullopt);
    clock().advance(0);
    EXPECT_FALSE(shell->isLoggedIn());
    EXPECT_TRUE(qobject_cast<LoginScreen *>(shell->content()));
    EXPECT_EQ(fakes->log.count("db.switchUser:none"), 1);

    // A session that lapsed while signed in counts as signed out.
    fakes->log.calls.clear();
    // The second argument is the age of the session in milliseconds, here eight days against the
    // limit of seven.
    auth->setAuthState(user("u8", 8LL * 24 * 3600 * 1000));
    clock().advance(0);
    EXPECT_EQ(fakes->log.count("db.switchUser:u8"), 0);
    EXPECT_FALSE(shell->isLoggedIn());
}

// Each case brings the signed-in shell back to the foreground, which repeats the session's side
// effects without a new transition. One shell serves all cases, so the log, the failures and the
// events are cleared each time.
TEST_F(AppShellTest, SessionSideEffectsReportThroughStatusEvents)
{
    struct Case {
        const char *name;
        // What the sync leaves as its last error. In the error case the call itself does not fail;
        // the shell learns of the trouble from this value and then makes no copy.
        std::optional<QString> syncError;
        const char *failingCall;
        QStringList calls;
        QStringList events;
    };
    const Case cases[] = {
        {"clean sync",
         std::nullopt,
         nullptr,
         {"cloudBackup.maybeAutoBackup", "autoSync.syncNow", "syncBackup.maybeBackupAfterSync"},
         {"بدء مزامنة الجلسة", "اكتملت مزامنة الجلسة بنجاح"}},
        {"sync error",
         QStringLiteral("انتهت المهلة"),
         nullptr,
         {"cloudBackup.maybeAutoBackup", "autoSync.syncNow"},
         {"بدء مزامنة الجلسة", "فشل جزئي في مزامنة الجلسة: انتهت المهلة [error]"}},
        // The Drive check runs beside the sync: its failure is said and the sync still runs.
        {"Drive check throws",
         std::nullopt,
         "cloudBackup.maybeAutoBackup",
         {"cloudBackup.maybeAutoBackup", "autoSync.syncNow", "syncBackup.maybeBackupAfterSync"},
         {"بدء مزامنة الجلسة", "تعذر تنفيذ المزامنة: cloudBackup.maybeAutoBackup failed [error]",
          "اكتملت مزامنة الجلسة بنجاح"}},
    };
    AppShell *shell = makeShell();
    finishLoading();
    auth->setAuthState(user("u1"));
    clock().advance(0);
    ASSERT_TRUE(shell->isLoggedIn());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes->log.calls.clear();
        fakes->log.failing.clear();
        fakes->events.clear();
        fakes->lastSyncError = c.syncError;
        if (c.failingCall)
            fakes->log.failing.insert(QString::fromLatin1(c.failingCall));
        // The clock is not moved after this, so with no delays set the side effects have to run to
        // their end within the call.
        shell->didChangeAppLifecycleState(AppLifecycleState::Resumed);
        // Gathered by service, so the comparison checks which calls were made and the order within
        // each service, but not the order between them.
        QStringList calls =
            fakes->log.matching("cloudBackup") + fakes->log.matching("autoSync") + fakes->log.matching("syncBackup");
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(eventMessages("sync"), c.events);
        // Covers the events of the update check as well, since coming back to the foreground
        // starts that too.
        for (const auto &e : fakes->events)
            EXPECT_EQ(e.source, QStringLiteral("auto"));
    }

    // Signed out, nothing syncs.
    auth->setAuthState(std::nullopt);
    fakes->events.clear();
    fakes->log.calls.clear();
    shell->didChangeAppLifecycleState(AppLifecycleState::Resumed);
    EXPECT_TRUE(eventMessages("sync").isEmpty());
    EXPECT_EQ(fakes->log.count("autoSync.syncNow"), 0);
}

// The session's sync still running says nothing and makes no copy; only its end decides. A silent Drive
// check holds none of it back.
TEST_F(AppShellTest, TheSessionSyncIsReportedOnlyWhenItHasEnded)
{
    struct Case {
        const char *name;
        std::optional<QString> syncError;
        QStringList events;
        // Expected calls of syncBackup.maybeBackupAfterSync: one after a good end, none after a
        // failure.
        int copies;
    };
    const Case cases[] = {
        {"ends well", std::nullopt, {"بدء مزامنة الجلسة", "اكتملت مزامنة الجلسة بنجاح"}, 1},
        {"fails",
         QStringLiteral("تعذر الوصول إلى الخادم"),
         {"بدء مزامنة الجلسة", "فشل جزئي في مزامنة الجلسة: تعذر الوصول إلى الخادم [error]"},
         0},
    };
    AppShell *shell = makeShell();
    finishLoading();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes->lastSyncError.reset();
        fakes->log.calls.clear();
        fakes->events.clear();
        fakes->log.delays[QStringLiteral("cloudBackup.maybeAutoBackup")] = 3'600'000; // never answers here
        // A minute, against an hour for the Drive check above: the sync can end in this case while
        // the check stays open throughout.
        fakes->log.delays[QStringLiteral("autoSync.syncNow")] = 60'000;
        auth->setAuthState(user("u1"));
        // Two turns without any time passing, so that both the transition and the work queued
        // behind it have run.
        clock().advance(0);
        clock().advance(0);
        ASSERT_TRUE(shell->isLoggedIn());
        EXPECT_EQ(fakes->log.count("autoSync.syncNow"), 1) << "the sync waits for the Drive check";
        clock().advance(59'000);
        EXPECT_EQ(eventMessages("sync"), QStringList{"بدء مزامنة الجلسة"}) << "said before the sync ended";
        EXPECT_EQ(fakes->log.count("syncBackup.maybeBackupAfterSync"), 0);
        // Put in place one second before the end, at 59 of 60 seconds. A shell that read the error
        // when the sync began would find none and report success in the failing case.
        fakes->lastSyncError = c.syncError;
        clock().advance(1000);
        EXPECT_EQ(eventMessages("sync"), c.events);
        EXPECT_EQ(fakes->log.count("syncBackup.maybeBackupAfterSync"), c.copies);
        // Signing out lets the next case sign in afresh, and that sign-in is what starts a new
        // session sync.
        auth->setAuthState(std::nullopt);
        clock().advance(0);
    }
}

// A sync already running, held by a slow server, when the shell's session sync is asked for: nothing is
// said and no copy made while it runs; the shell's own sync follows it, and only a good end is a
// success. The Drive check, silent all along, holds none of it back.
TEST_F(AppShellTest, ASyncRunningWhenTheSessionAsksForOneIsWaitedForAndDecidesNothing)
{
    using orlumo::test::MisbehavingServer;
    using orlumo::test::ScriptedAnswer;
    using orlumo::test::SeenRequest;
    struct Case {
        const char *name;
        ScriptedAnswer answer;
        // Left empty for the failing server, because the message carries the sync service's own
        // error text, which is read from the service further down.
        QStringList events;
        int copies;
    };
    const Case cases[] = {
        {"the server answers",
         {200, "application/json", R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00"}})", {}},
         {"بدء مزامنة الجلسة", "اكتملت مزامنة الجلسة بنجاح"},
         1},
        {"the server fails", {500, "application/json", R"({"success":false,"message":"down"})", {}}, {}, 0},
    };
    AppShell *shell = makeShell();
    finishLoading();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Holds each request until release() is called, so the test decides when a sync moves on.
        // It is declared before the world that uses its address and so outlives it.
        MisbehavingServer slow(MisbehavingServer::Mode::Slow);
        slow.answer = [a = c.answer](const SeenRequest &) { return a; };
        orlumo::test::SyncWorld world(ctx(), slow.url(), *auth);
        orlumo::test::finishTask(world.db->initialize(QStringLiteral("office")));
        fakes->log.calls.clear();
        fakes->events.clear();
        fakes->log.delays[QStringLiteral("cloudBackup.maybeAutoBackup")] = 24LL * 3600 * 1000; // Google silent
        auth->setAuthState(user("u1"));
        // The periodic sync starts before the session's side effects ask for theirs.
        auto running = orlumo::test::startTask(world.autoSync->_performSync());
        // The first request has reached the server and is held there, so this sync is certain to
        // be running when the user's session asks for its own.
        ASSERT_TRUE(waitUntil([&] { return slow.held() == 1; }));
        // Lets real time pass for the sockets and test time for the shell in turn, until the
        // condition holds. It gives up after 500 rounds, which is 5000 ms on the test clock, and
        // returns whether the condition was met.
        const auto turns = [&](const std::function<bool()> &done) {
            for (int i = 0; i < 500 && !done(); ++i) {
                waitUntil(done, 5);
                clock().advance(10);
            }
            return done();
        };
        // The Drive check marks the start of the session's side effects, so the requests released
        // below belong to the periodic sync while the session's own is waiting.
        turns([&] { return fakes->log.count("cloudBackup.maybeAutoBackup") == 1; });
        ASSERT_TRUE(shell->isLoggedIn());
        // A sync sends three requests one after another. Before each is let go, only the start may
        // have been reported and no copy made.
        for (int answered = 0; answered < 3; ++answered) {
            ASSERT_TRUE(turns([&] { return slow.held() == 1; })) << answered;
            EXPECT_EQ(eventMessages("sync"), QStringList{"بدء مزامنة الجلسة"}) << "said while a sync runs";
            EXPECT_EQ(fakes->log.count("syncBackup.maybeBackupAfterSync"), 0) << answered;
            slow.release();
        }
        ASSERT_TRUE(turns([&] { return running.done(); }));
        // The session's own sync, while the Drive check still has no answer.
        for (int answered = 0; answered < 3; ++answered) {
            // A fourth request can only come from a second sync, so the session's request was
            // neither dropped nor merged into the one already running.
            ASSERT_TRUE(turns([&] { return slow.held() == 1; })) << "the session's own sync, pull " << answered;
            EXPECT_EQ(fakes->log.count("syncBackup.maybeBackupAfterSync"), 0) << answered;
            slow.release();
        }
        // The start and the end: a second event appears once the session's own sync is over.
        ASSERT_TRUE(turns([&] { return eventMessages("sync").size() == 2; }));
        // Two syncs of three requests. The count is the same for the failing server, so an error
        // on one request does not cut the sync short.
        EXPECT_EQ(slow.seen().size(), 6);
        if (c.copies == 0) {
            const QString error = world.autoSync->lastSyncError().value_or(QString());
            ASSERT_FALSE(error.isEmpty());
            EXPECT_EQ(eventMessages("sync"),
                      (QStringList{"بدء مزامنة الجلسة", "فشل جزئي في مزامنة الجلسة: " + error + " [error]"}));
        } else {
            EXPECT_EQ(eventMessages("sync"), c.events);
        }
        EXPECT_EQ(fakes->log.count("syncBackup.maybeBackupAfterSync"), c.copies);
        auth->setAuthState(std::nullopt);
        // Waits until the shell has left the session before the world and the server of this case
        // are destroyed.
        turns([&] { return !shell->isLoggedIn(); });
    }
}

// With sync switched off no sync runs: the session says so, and neither success nor a copy follows.
TEST_F(AppShellTest, ASessionSyncThatCannotRunIsNoSuccess)
{
    orlumo::test::MisbehavingServer refusing(orlumo::test::MisbehavingServer::Mode::Refusing);
    orlumo::test::SyncWorld world(ctx(), refusing.url(), *auth);
    orlumo::test::finishTask(world.db->initialize(QStringLiteral("office")));
    // Switched off before the sign-in, so the session's sync meets the switch from its first
    // attempt.
    world.syncSwitch.setSyncEnabled(false);
    AppShell *shell = makeShell();
    finishLoading();
    fakes->events.clear();
    fakes->log.calls.clear();
    auth->setAuthState(user("u1"));
    // Turns the clock in small steps and stops as soon as both messages are there, after 500 ms at
    // the latest.
    for (int i = 0; i < 50 && eventMessages("sync").size() < 2; ++i)
        clock().advance(10);
    ASSERT_TRUE(shell->isLoggedIn());
    EXPECT_EQ(eventMessages("sync"), (QStringList{"بدء مزامنة الجلسة", "لم تتم مزامنة الجلسة: المزامنة معطّلة"}));
    EXPECT_EQ(fakes->log.count("syncBackup.maybeBackupAfterSync"), 0);
    // Signs out while the sync world is still alive; it is a local and goes when the test returns.
    auth->setAuthState(std::nullopt);
    clock().advance(0);
}

// Another user signs in while the first one's session sync runs: that sync, ended under the second user,
// makes no copy (it would be of the second user's boxes); the second user's own sync makes one.
TEST_F(AppShellTest, ASwitchOfUserDuringTheSessionSyncCopiesOnlyForTheUserNowIn)
{
    AppShell *shell = makeShell();
    finishLoading();
    fakes->events.clear();
    fakes->log.calls.clear();
    // Each sync takes 60 s. The first begins at 0 and the second at 1 s, when u2 signs in, so they
    // end at 60 s and 61 s. The clock stands at 2 s before the last two advances, and 58 s more
    // reaches the first end.
    fakes->log.delays[QStringLiteral("autoSync.syncNow")] = 60'000;
    auth->setAuthState(user("u1"));
    clock().advance(0);
    clock().advance(1000);
    ASSERT_EQ(fakes->log.count("autoSync.syncNow"), 1);
    auth->setAuthState(user("u2"));
    clock().advance(0);
    clock().advance(1000);
    ASSERT_EQ(fakes->log.count("autoSync.syncNow"), 2);
    clock().advance(58'000); // the first user's sync ends
    EXPECT_EQ(fakes->log.count("syncBackup.maybeBackupAfterSync"), 0);
    clock().advance(1000); // the second user's
    EXPECT_EQ(fakes->log.count("syncBackup.maybeBackupAfterSync"), 1);
    // One success for two finished syncs: the first one's end is not reported as a success under
    // the second user.
    EXPECT_EQ(eventMessages("sync").count("اكتملت مزامنة الجلسة بنجاح"), 1);
    ASSERT_TRUE(shell->isLoggedIn());
}

// The check is forced on each return, and a failure is reported as an event without leaving the
// shell. The second round uses the same shell, so an earlier good check does not hold back the
// next.
TEST_F(AppShellTest, ReturningToTheWindowChecksForUpdates)
{
    AppShell *shell = makeShell();
    finishLoading();
    for (bool failing : {false, true}) {
        fakes->events.clear();
        fakes->log.failing.clear();
        if (failing)
            fakes->log.failing.insert(QStringLiteral("update.schedule"));
        shell->didChangeAppLifecycleState(AppLifecycleState::Resumed);
        const QStringList expected =
            failing ? QStringList{"بدء فحص التحديثات", "فشل فحص التحديثات: update.schedule:auto:force failed [error]"}
                    : QStringList{"بدء فحص التحديثات", "اكتمل فحص التحديثات"};
        EXPECT_EQ(eventMessages("update"), expected);
    }
    // Hidden and detached windows do nothing.
    fakes->log.calls.clear();
    shell->didChangeAppLifecycleState(AppLifecycleState::Hidden);
    shell->didChangeAppLifecycleState(AppLifecycleState::Detached);
    EXPECT_TRUE(fakes->log.calls.isEmpty());
}

// Feeds the shell the states Qt reports for the application. Going inactive or suspended looks for
// a critical update, going hidden does not, and becoming active counts as a return only after the
// window was left.
TEST_F(AppShellTest, TheWindowsFocusChangesReachTheLifecycleReactions)
{
    using S = Qt::ApplicationState;
    struct Case {
        const char *name;
        std::vector<S> states;
        // Counts departures, so two switches away read the feed twice; no update is on offer here,
        // and so no dialog stops the second look.
        int feedReads; // critical-update offers looked for
        int returns;   // update checks and session side effects after coming back
    };
    const Case cases[] = {
        {"the first activation at launch is no return", {Qt::ApplicationActive}, 0, 0},
        {"focus lost and regained", {Qt::ApplicationActive, Qt::ApplicationInactive, Qt::ApplicationActive}, 1, 1},
        {"suspended and back", {Qt::ApplicationActive, Qt::ApplicationSuspended, Qt::ApplicationActive}, 1, 1},
        {"hidden offers nothing but coming back counts",
         {Qt::ApplicationActive, Qt::ApplicationHidden, Qt::ApplicationActive},
         0,
         1},
        {"two switches away and back",
         {Qt::ApplicationActive, Qt::ApplicationInactive, Qt::ApplicationActive, Qt::ApplicationInactive,
          Qt::ApplicationActive},
         2,
         2},
    };
    // Remembered once for all cases: the shells are deleted without signing out, so each new one
    // finds the session again.
    rememberSession(user("u1"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppShell *shell = makeShell();
        finishLoading();
        ASSERT_TRUE(shell->isLoggedIn());
        // Turned on after loading, so that the states sent below are the ones being counted.
        shell->setFollowsApplicationState(true);
        fakes->log.calls.clear();
        // The signal is emitted by hand, which reaches the shell at once and leaves the
        // application's real state as it is.
        for (S state : c.states)
            emit qGuiApp->applicationStateChanged(state);
        EXPECT_EQ(fakes->log.count("update.check"), c.feedReads);
        EXPECT_EQ(fakes->log.count("update.schedule:auto:force"), c.returns);
        EXPECT_EQ(fakes->log.count("autoSync.syncNow"), c.returns);
        // A shell left alive would also answer the next case's signals and double the counts.
        delete shell;
    }
}

TEST_F(AppShellTest, ACriticalUpdateIsOfferedOnceInADialogThatOnlyItsButtonsClose)
{
    AppShell *shell = makeShell();
    finishLoading();
    // Five lines of changes are offered and the dialog shows the first three, so this has to stay
    // longer than three to prove the cut.
    fakes->offeredUpdate =
        UpdateInfo{QStringLiteral("2.4.0"), {"إصلاح المزامنة", "تسريع الفتح", "خط أوضح", "سطر رابع", "سطر خامس"}, true};
    shell->didChangeAppLifecycleState(AppLifecycleState::Inactive);
    DialogOverlay *dialog = shell->criticalUpdateDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>("criticalUpdateTitle")->text(), QStringLiteral("تحديث هام متاح"));
    EXPECT_EQ(dialog->findChild<QLabel *>("criticalUpdateVersion")->text(), QStringLiteral("يتوفر تحديث هام: 2.4.0"));
    const auto notes = dialog->findChildren<QLabel *>("criticalUpdateNote");
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes[0]->text(), QStringLiteral("• إصلاح المزامنة"));
    saveShot(window(), "critical_update_dialog");

    // Losing the focus again, however often, shows no second dialog.
    for (int i = 0; i < 3; ++i)
        shell->didChangeAppLifecycleState(i % 2 ? AppLifecycleState::Paused : AppLifecycleState::Inactive);
    EXPECT_EQ(window()->findChildren<DialogOverlay *>().size(), 1);
    // Not only is there no second dialog: while one is open the feed is not even read again.
    EXPECT_EQ(fakes->log.count("update.check"), 1);

    // Neither Escape nor a press outside closes it.
    QTest::keyClick(dialog, Qt::Key_Escape);
    // A point near the corner, which lies on the overlay but outside the box in its middle.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
    flushDeletes();
    ASSERT_EQ(shell->criticalUpdateDialog(), dialog);

    QTest::mouseClick(dialog->findChild<QPushButton *>("updateLater"), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(shell->criticalUpdateDialog(), nullptr);
    // Closing with the later button starts no update.
    EXPECT_EQ(fakes->log.matching("update.schedule:manual").size(), 0);

    // Putting it off does not last: the next loss of focus offers the same version again.
    shell->didChangeAppLifecycleState(AppLifecycleState::Paused);
    ASSERT_NE(shell->criticalUpdateDialog(), nullptr);
    QTest::mouseClick(shell->criticalUpdateDialog()->findChild<QPushButton *>("updateNow"), Qt::LeftButton);
    flushDeletes();
    EXPECT_EQ(shell->criticalUpdateDialog(), nullptr);
    EXPECT_EQ(fakes->log.matching("update.schedule:manual"), QStringList{"update.schedule:manual:force"});
}

TEST_F(AppShellTest, OnlyACriticalUpdateIsOfferedAndAnEmptyChangeLogShowsNoNotes)
{
    AppShell *shell = makeShell();
    finishLoading();
    language->changeLanguage(AppLocale::englishUs());
    fakes->offeredUpdate = UpdateInfo{QStringLiteral("2.4.1"), {}, false};
    shell->didChangeAppLifecycleState(AppLifecycleState::Inactive);
    EXPECT_EQ(shell->criticalUpdateDialog(), nullptr);
    // The same offer with only this flag changed, so the flag alone decides whether the dialog
    // appears.
    fakes->offeredUpdate->isCritical = true;
    shell->didChangeAppLifecycleState(AppLifecycleState::Inactive);
    ASSERT_NE(shell->criticalUpdateDialog(), nullptr);
    // Arabic texts only, read right to left with the English texts active too.
    EXPECT_EQ(shell->criticalUpdateDialog()->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(shell->criticalUpdateDialog()->findChild<QLabel *>("criticalUpdateVersion")->text(),
              QStringLiteral("يتوفر تحديث هام: 2.4.1"));
    QCoreApplication::processEvents();
    saveShot(window(), "critical_update_dialog_en");
    EXPECT_TRUE(shell->criticalUpdateDialog()->findChildren<QLabel *>("criticalUpdateNote").isEmpty());
    // A failing feed shows nothing and the next check may offer again.
    QTest::mouseClick(shell->criticalUpdateDialog()->findChild<QPushButton *>("updateLater"), Qt::LeftButton);
    fakes->log.failing.insert(QStringLiteral("update.check"));
    shell->didChangeAppLifecycleState(AppLifecycleState::Inactive);
    EXPECT_EQ(shell->criticalUpdateDialog(), nullptr);
}

// Work on the records that has begun is carried through, while everything that would act for the
// shell has to stop with it.
TEST_F(AppShellTest, AShellClosedWhileLoadingFinishesItsStepsButNotItsClosingWork)
{
    rememberSession(user("u1"));
    // Keeps the transition open when the shell is deleted; without the delay it could have ended
    // inside makeShell().
    fakes->log.delays[QStringLiteral("db.switchUser")] = 100;
    AppShell *shell = makeShell();
    delete shell;
    finishLoading();
    // The loading step joined the listener's transition, still running when it asked.
    EXPECT_EQ(fakes->log.count("db.switchUser:u1"), 1) << "the one transition ran to its end";
    EXPECT_EQ(fakes->log.count("db.ensureSyncMetadataForAllData"), 1);
    EXPECT_EQ(fakes->log.count("roles.refreshUserPermissions"), 0) << "no permissions refresh once the shell is gone";
    EXPECT_EQ(fakes->log.count("status.markAppReady"), 0);
    EXPECT_EQ(fakes->log.matching("status.dailyReport").size(), 0);
    EXPECT_FALSE(appContentReady());
}

TEST_F(AppShellTest, SwitchingTheLanguageKeepsTheDashboardAndItsSection)
{
    rememberSession(user("u1"));
    AppShell *shell = makeShell();
    finishLoading();
    auto *dashboard = qobject_cast<DashboardPage *>(shell->content());
    ASSERT_NE(dashboard, nullptr);
    dashboard->setSelectedIndex(3);
    // Counted before the switch of language, so that a shell starting over would show as a further
    // database switch.
    const int transitions = fakes->log.matching("db.switchUser").size();

    language->toggleLanguage();
    clock().advance(1000);
    EXPECT_EQ(shell->content(), dashboard);
    EXPECT_EQ(dashboard->selectedIndex(), 3);
    EXPECT_TRUE(shell->isLoggedIn());
    EXPECT_FALSE(shell->isLoading());
    EXPECT_EQ(fakes->log.matching("db.switchUser").size(), transitions);
    // The fixture starts in Arabic, so toggling once leads to English and turns the layout left to
    // right. This shows that the switch did take place.
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

// Hiding and showing the shell again must not repeat the question.
TEST_F(AppShellTest, AsksForNotificationPermissionAfterTheFirstShow)
{
    AppShell *shell = makeShell();
    shell->show();
    QCoreApplication::processEvents();
    shell->hide();
    shell->show();
    EXPECT_EQ(fakes->log.count("notifications.requestPermission"), 1);
}

// A box found damaged while start-up opened it is told once the window is up, in a message that stays
// until closed; one found later (another user's records opening) is told when it opens.
TEST_F(AppShellTest, ABoxFoundDamagedIsToldAfterStartUpAndWhenItOpensLater)
{
    const QString folder = home() + QStringLiteral("/damaged_boxes");
    kovra::KovraImpl engine;
    engine.init(folder);
    // Built before the first damaged box is opened, so it is there to take note of it. Being a
    // local after the engine, it is also destroyed before it.
    BoxRecoveryService recoveries(ctx(), engine, &Neighbours::systemStatus());
    BoxRecoveryService::setInstance(&recoveries);
    // Writes 29 records, spoils one and opens the box again, giving the box as it came out of
    // recovery. The callers expect 28 records: the ones after the damaged place are kept too, not
    // just the nine before it.
    const auto damagedBox = [&](const QString &name) {
        const QString path = folder + u'/' + name + QStringLiteral(".kovra");
        std::vector<qint64> starts;
        {
            auto box = engine.openBox(name);
            for (int i = 0; i < 29; ++i) {
                // The file's size before a put is where that record begins. This relies on each
                // put reaching the file before the next size is read.
                starts.push_back(QFileInfo(path).size());
                box.put(i, QStringLiteral("company %1").arg(i));
            }
            // Closed before the file is edited from outside, so that the next opening reads the
            // changed bytes.
            box.close();
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Flips a single bit, eleven bytes into the tenth record, and leaves the length of the
        // file as it was.
        bytes[starts[9] + 10] = char(bytes[starts[9] + 10] ^ 0x04);
        file.seek(0);
        file.write(bytes);
        file.close();
        return engine.openBox(name);
    };
    // Hidden labels are passed over, so a notice that was closed or not yet shown does not count.
    const auto shownNotices = [&] {
        QStringList texts;
        for (const QLabel *label : window()->findChildren<QLabel *>(QStringLiteral("snackMessageText")))
            if (label->isVisible())
                texts.append(label->text());
        return texts;
    };

    // Opened before the shell exists, which stands for damage found during start-up, when there is
    // no window to tell it in.
    EXPECT_EQ(damagedBox(QStringLiteral("companies_guest")).length(), 28);
    AppShell *shell = makeShell();
    EXPECT_TRUE(shownNotices().isEmpty()) << "not over the loading screen";
    finishLoading();
    clock().advance(0);
    QStringList shown = shownNotices();
    ASSERT_EQ(shown.size(), 1);
    // Of the 29 records written 28 are left, so the message has to speak of 28 sound and about 1
    // lost.
    EXPECT_TRUE(
        shown[0].startsWith(QStringLiteral("وُجد تلف في ملف سجلات الشركات. السجلات السليمة: 28، والمفقودة: نحو 1.")))
        << shown[0].toStdString();
    EXPECT_EQ(eventMessages("system").size(), 1);
    saveShot(window(), "box_recovery_notice_ar");
    clock().advance(10000);
    EXPECT_EQ(shownNotices().size(), 1) << "it stays long enough to be read";
    QTest::mouseClick(window()->findChild<QToolButton *>(QStringLiteral("snackClose")), Qt::LeftButton);
    flushDeletes();
    EXPECT_TRUE(shownNotices().isEmpty());

    language->changeLanguage(AppLocale::englishUs());
    clock().advance(0);
    // Another box is opened while the shell is running, so this notice has to come without a new
    // start, and in the language switched to above.
    EXPECT_EQ(damagedBox(QStringLiteral("accounts_u1")).length(), 28);
    clock().advance(0);
    shown = shownNotices();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("A damaged part was found in the accounts records file.")))
        << shown[0].toStdString();
    saveShot(window(), "box_recovery_notice_en");
    Q_UNUSED(shell);
    // The service is a local of this test and the shell outlives it, so the shared pointer is
    // cleared before the service goes.
    BoxRecoveryService::setInstance(nullptr);
}
