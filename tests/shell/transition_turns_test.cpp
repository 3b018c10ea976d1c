// A sign-in's walks over the records take turns of their own, so the window draws between them: the
// steps still come one after another in their order, the walks over every record (stamping, queueing
// what the server lacks) wait for the dashboard, and the session's sync starts only after them.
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
        QStringLiteral("attachmentQueue.enqueueAllPending"),
        QStringLiteral("workspace.initialize"),
        QStringLiteral("roles.refreshUserPermissions"),
        // The walks over every record once the dashboard is up, before the sync.
        QStringLiteral("db.ensureSyncMetadataForAllData"),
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

// A first start: a never-synced office's walks stamp and queue every record. The dashboard comes first, as
// on any later start, and the walks follow it in their order, the sync after them; a failing stamp walk is
// only logged (the queueing walk stamps what it queues), and a sign-out before the walks leaves them out.
TEST_F(TransitionTurnsTest, AFirstStartWalksTheRecordsOnlyOnceTheDashboardIsUp)
{
    struct Case {
        const char *name;
        bool stampFails;
        bool signOutWhileLoading;
    };
    for (const Case c : {Case{"the walks run", false, false}, Case{"the stamp walk fails", true, false},
                         Case{"signed out while loading", false, true}}) {
        SCOPED_TRACE(c.name);
        auth->setAuthState(std::nullopt);
        settings().clear();
        fakes->log.calls.clear();
        fakes->log.failing.clear();
        fakes->log.delays.clear();
        if (c.stampFails)
            fakes->log.failing.insert(QStringLiteral("db.ensureSyncMetadataForAllData"));
        // The walk over a large office outlasts loading by far.
        fakes->log.delays[QStringLiteral("db.ensureSyncMetadataForAllData")] = 5000;
        rememberSession(user(QStringLiteral("u1")));
        orlumo::AppShell *shell = makeShell();
        int walksBeforeTheDashboard = -1;
        QObject::connect(shell, &orlumo::AppShell::loadingFinished, shell, [&] {
            walksBeforeTheDashboard = int(fakes->log.matching(QStringLiteral("db.ensureSync")).size() +
                                          fakes->log.matching(QStringLiteral("db.enqueueLegacy")).size());
        });
        if (c.signOutWhileLoading) {
            clock().advance(0);
            ASSERT_TRUE(shell->isLoading());
            auth->setAuthState(std::nullopt);
        }
        finishLoading();
        ASSERT_FALSE(shell->isLoading());
        EXPECT_EQ(walksBeforeTheDashboard, 0);
        if (c.signOutWhileLoading) {
            clock().advance(6000);
            EXPECT_FALSE(shell->isLoggedIn());
            EXPECT_EQ(fakes->log.count(QStringLiteral("db.ensureSyncMetadataForAllData")), 0);
            EXPECT_EQ(fakes->log.count(QStringLiteral("db.enqueueLegacyFullSyncOnce")), 0);
            EXPECT_EQ(fakes->log.count(QStringLiteral("autoSync.syncNow")), 0);
            delete shell;
            continue;
        }
        EXPECT_TRUE(shell->isLoggedIn());
        EXPECT_EQ(fakes->log.count(QStringLiteral("db.ensureSyncMetadataForAllData")), 1) << "under way";
        EXPECT_EQ(fakes->log.count(QStringLiteral("db.enqueueLegacyFullSyncOnce")), 0);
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
