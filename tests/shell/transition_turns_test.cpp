// A sign-in's walks over the records take turns of their own, so the window draws between them: the
// steps still come one after another in their order, the queueing of what the server lacks waits for
// the dashboard, and the session's sync starts only once the whole transition has been applied.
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
