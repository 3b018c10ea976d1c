// A sign-in's walks over the records take turns of their own, so the window draws between them: the
// steps still come one after another in their order, the queueing of what the server lacks waits for
// the dashboard, and the session's sync starts only after it.
#include "shell_fixture.h"

#include "screens/shell/app_shell.h"
#include "support/neighbour_fakes.h"

using orlumo::test::ShellTest;

class TransitionTurnsTest : public ShellTest {};

TEST_F(TransitionTurnsTest, ASignInKeepsItsOrderAndSyncsOnlyAfterTheWholeTransition)
{
    orlumo::AppShell *shell = makeShell();
    finishLoading();
    fakes->log.calls.clear();

    auth->setAuthState(user(QStringLiteral("u1")));
    // Until the event loop turns, only the first steps have run and nothing syncs.
    EXPECT_FALSE(shell->isLoggedIn());
    EXPECT_EQ(fakes->log.count(QStringLiteral("db.enqueueLegacyFullSyncOnce")), 0);
    EXPECT_EQ(fakes->log.count(QStringLiteral("autoSync.syncNow")), 0);

    clock().advance(0);
    ASSERT_TRUE(shell->isLoggedIn());
    const QStringList order = {
        QStringLiteral("db.switchUser:u1"),
        QStringLiteral("autoBackup.initialize:u1"),
        QStringLiteral("db.ensureSyncMetadataForAllData"),
        QStringLiteral("attachmentQueue.enqueueAllPending"),
        QStringLiteral("workspace.initialize"),
        QStringLiteral("roles.refreshUserPermissions"),
        // What the server has not acknowledged is queued once the dashboard is up, before the sync.
        QStringLiteral("db.enqueueLegacyFullSyncOnce"),
        QStringLiteral("cloudBackup.maybeAutoBackup"),
        QStringLiteral("autoSync.syncNow"),
    };
    QStringList seen;
    for (const QString &call : fakes->log.calls)
        if (order.contains(call))
            seen.append(call);
    EXPECT_EQ(seen, order);
}

// A first start: a never-synced office queues every record for the server. The dashboard comes first, as
// on any later start, and the queueing follows it, the sync after it; the sync fields are stamped before
// anything is shown; a failing queueing walk is only logged, and a sign-out before it leaves it out.
TEST_F(TransitionTurnsTest, AFirstStartQueuesTheRecordsOnlyOnceTheDashboardIsUp)
{
    struct Case {
        const char *name;
        bool queueFails;
        bool signOutWhileLoading;
    };
    for (const Case c : {Case{"the walks run", false, false}, Case{"the queueing walk fails", true, false},
                         Case{"signed out while loading", false, true}}) {
        SCOPED_TRACE(c.name);
        auth->setAuthState(std::nullopt);
        settings().clear();
        fakes->log.calls.clear();
        fakes->log.failing.clear();
        fakes->log.delays.clear();
        if (c.queueFails)
            fakes->log.failing.insert(QStringLiteral("db.enqueueLegacyFullSyncOnce"));
        // The walk over a large office outlasts loading by far.
        fakes->log.delays[QStringLiteral("db.enqueueLegacyFullSyncOnce")] = 5000;
        rememberSession(user(QStringLiteral("u1")));
        orlumo::AppShell *shell = makeShell();
        qsizetype stampsBeforeTheDashboard = -1;
        qsizetype queueingBeforeTheDashboard = -1;
        QObject::connect(shell, &orlumo::AppShell::loadingFinished, shell, [&] {
            stampsBeforeTheDashboard = fakes->log.matching(QStringLiteral("db.ensureSync")).size();
            queueingBeforeTheDashboard = fakes->log.matching(QStringLiteral("db.enqueueLegacy")).size();
        });
        if (c.signOutWhileLoading) {
            clock().advance(0);
            ASSERT_TRUE(shell->isLoading());
            auth->setAuthState(std::nullopt);
        }
        finishLoading();
        ASSERT_FALSE(shell->isLoading());
        EXPECT_EQ(queueingBeforeTheDashboard, 0);
        if (c.signOutWhileLoading) {
            clock().advance(6000);
            EXPECT_FALSE(shell->isLoggedIn());
            EXPECT_EQ(fakes->log.count(QStringLiteral("db.enqueueLegacyFullSyncOnce")), 0);
            EXPECT_EQ(fakes->log.count(QStringLiteral("autoSync.syncNow")), 0);
            delete shell;
            continue;
        }
        EXPECT_EQ(stampsBeforeTheDashboard, 1) << "every record has its id before it is shown";
        EXPECT_TRUE(shell->isLoggedIn());
        EXPECT_EQ(fakes->log.count(QStringLiteral("db.enqueueLegacyFullSyncOnce")), 1) << "under way";
        EXPECT_EQ(fakes->log.count(QStringLiteral("autoSync.syncNow")), 0);
        clock().advance(5000);
        const QStringList order = {QStringLiteral("db.ensureSyncMetadataForAllData"),
                                   QStringLiteral("db.enqueueLegacyFullSyncOnce"), QStringLiteral("autoSync.syncNow")};
        QStringList seen;
        for (const QString &call : fakes->log.calls)
            if (order.contains(call))
                seen.append(call);
        EXPECT_EQ(seen, order);
        delete shell;
    }
}
