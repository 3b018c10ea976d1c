// As a person at the office: an owner administrator signs in with Google against the stand-in office
// server and sees the settings screen's admin group; after signing out, a colleague signing in on the
// same machine does not.
#include "community_fixture.h"
#include "screens/community/roles_wiring.h"
#include "screens/settings/settings_screen.h"
#include "services/app/neighbours.h"
#include "services/auth/google_endpoints.h"
#include "services/backup/auto_backup_service.h"
#include "services/backup/backup_manager.h"
#include "services/records/database_service.h"
#include "services/status/system_status_service.h"
#include "stand_in_browser.h"
#include "support/finish_task.h"
#include "support/quiet_neighbours.h"
#include "support/shown_window.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace orlumo;
using namespace orlumo::test;

namespace {

class AdminGroupTest : public ShownWindowTest<CommunityTest> {
protected:
    void SetUp() override
    {
        // The base comes first: the server, the settings, the window and the service context used
        // below are its work.
        ShownWindowTest<CommunityTest>::SetUp();
        const QString google = server.googleUrl().toString();
        settings().setString(QString::fromLatin1(GoogleEndpoints::authorizeUrlKey),
                             google + QStringLiteral("/o/oauth2/v2/auth"));
        settings().setString(QString::fromLatin1(GoogleEndpoints::tokenUrlKey), google + QStringLiteral("/token"));
        settings().setString(QString::fromLatin1(GoogleEndpoints::userInfoUrlKey),
                             google + QStringLiteral("/oauth2/v2/userinfo"));
        // The client's id and secret are written to the file before auth->initialize() runs below.
        QFile config(paths().applicationSupport() + QStringLiteral("/google_client_secret.json"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        config.write(R"({"web":{"client_id":"office-desktop.apps","client_secret":"desk-secret"}})");
        config.close();

        // The screen's own neighbours: the record store, local copies and the status log.
        recordEngine = std::make_unique<kovra::KovraImpl>();
        // Each object takes references or pointers to those made before it: the database to the
        // engine, the store to the database, the manager to the store. None may go before its
        // user.
        db = std::make_unique<DatabaseService>(ctx(), *recordEngine);
        finishTask(db->initialize(std::nullopt));
        store = std::make_unique<DatabaseBackupStore>(*db);
        manager = std::make_unique<BackupManager>(ctx(), *store);
        status = std::make_unique<SystemStatusService>(ctx());
        AutoBackupNeighbours n;
        n.backups = manager.get();
        n.status = status.get();
        backups = std::make_unique<AutoBackupService>(ctx(), n);
        // These are plain process-wide pointers to objects the fixture owns, hence the matching
        // nullptr calls in TearDown().
        DatabaseService::setInstance(db.get());
        AutoBackupService::setInstance(backups.get());

        ApiService::setInstance(api.get());
        AuthService::setInstance(auth.get());
        browser = std::make_unique<StandInBrowser>(clock());
        auth->setRedirectPort(0);
        auth->setBrowserOpener(browser->opener());
        finishTask(auth->initialize());

        // Start-up's roles service, as the application makes it.
        Neighbours::setRoleManagementServiceFactory([this] {
            return std::make_unique<RoleManagementService>(
                RoleManagementService::Env{&ctx(), engine.get(), api.get(), auth.get()});
        });
        // The service is complete before installRoles() connects it to the rest.
        finishTask(Neighbours::createRoleManagementService().initialize(), 20000);
        installRoles();
    }
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([&] { return browser->inFlight == 0; }));
        // Direct children only: deleting one deletes its own descendants, so a recursive list
        // would hold pointers to widgets that are already gone. The list is a copy and may be
        // walked while the window loses its children.
        for (QWidget *child : window()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            delete child;
        flush();
        uninstallRoles();
        if (RoleManagementService *roles = RoleManagementService::instance())
            roles->dispose();
        Neighbours::reset();
        // The shared pointers are cleared while their objects still live, so nothing can fetch a
        // dead one in between.
        AuthService::setInstance(nullptr);
        ApiService::setInstance(nullptr);
        AutoBackupService::setInstance(nullptr);
        DatabaseService::setInstance(nullptr);
        // Users go before what they use: the backup service, then status and manager, then the
        // store, the database and last its engine.
        backups.reset();
        status.reset();
        manager.reset();
        store.reset();
        db.reset();
        recordEngine.reset();
        browser.reset();
        ShownWindowTest<CommunityTest>::TearDown();
    }

    // Signs in through the browser as the person at it says, to the end of the sign-in.
    std::optional<User> signInWithGoogle(const QString &email, const QString &name)
    {
        // The browser's step is queued before the sign-in starts, because the opener answers from
        // this list as soon as it is asked.
        BrowserStep step;
        step.email = email;
        step.name = name;
        browser->steps.push_back(step);
        struct Outcome {
            std::optional<User> user;
            QString error;
            bool done = false;
        };
        // Shared with the coroutine, so that a sign-in that outlasts the wait below does not write
        // into a stack frame that has ended.
        auto outcome = std::make_shared<Outcome>();
        // The service and the outcome are passed as arguments, not captured: a coroutine copies
        // its parameters into its frame, while captures would die with this temporary lambda at
        // the end of the statement. The returned task is dropped and the sign-in runs on by
        // itself.
        [](AuthService *a, std::shared_ptr<Outcome> out) -> QCoro::Task<> {
            try {
                out->user = co_await a->signInWithGoogle();
            } catch (const SignInError &e) {
                out->error = e.text();
            }
            // Set last, after the user or the error. An exception of another type skips it and
            // shows up as a sign-in that did not end.
            out->done = true;
        }(auth.get(), outcome);
        EXPECT_TRUE(waitUntil([&] { return outcome->done; }, 20000)) << "the sign-in did not end";
        EXPECT_TRUE(outcome->error.isEmpty()) << outcome->error.toStdString();
        flush();
        return outcome->user;
    }

    // The window owns the screen. A test may delete it earlier; otherwise TearDown() does.
    SettingsScreen *openSettings()
    {
        auto *screen = new SettingsScreen(window());
        screen->setGeometry(0, 0, 1000, 760);
        screen->show();
        flush();
        return screen;
    }

    // Declared in the order of dependence, so destroying the members in reverse would be right as
    // well.
    std::unique_ptr<kovra::KovraImpl> recordEngine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<DatabaseBackupStore> store;
    std::unique_ptr<BackupManager> manager;
    std::unique_ptr<SystemStatusService> status;
    std::unique_ptr<AutoBackupService> backups;
    std::unique_ptr<StandInBrowser> browser;
    QuietNeighbours quiet;
};

} // namespace

TEST_F(AdminGroupTest, TheOwnerSeesTheAdminGroupAndTheNextUserDoesNot)
{
    setOwnerAdmins({QStringLiteral("sara@office.sa")});
    // Opened while nobody is signed in and kept open through both sign-ins, so the groups have to
    // follow the role live.
    SettingsScreen *screen = openSettings();
    EXPECT_FALSE(screen->groupKeys().contains(QStringLiteral("admin")));

    const std::optional<User> owner = signInWithGoogle(QStringLiteral("sara@office.sa"), QStringLiteral("سارة"));
    ASSERT_TRUE(owner);
    // Checked without waiting: an owner's role comes from the installation's own list, unlike the
    // server's role in the next test.
    ASSERT_TRUE(RoleManagementService::instance()->isAdmin());
    // The group stands first. value(0) gives an empty string on an empty list, so a missing group
    // fails the check without a crash.
    EXPECT_EQ(screen->groupKeys().value(0), QStringLiteral("admin"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("settingsGroup_admin")));

    finishTask(auth->signOut());
    flush();
    EXPECT_FALSE(screen->groupKeys().contains(QStringLiteral("admin")));

    const std::optional<User> clerk = signInWithGoogle(QStringLiteral("omar@office.sa"), QStringLiteral("عمر"));
    ASSERT_TRUE(clerk);
    // Makes sure that the second sign-in really led to another account; otherwise the checks after
    // it would say nothing about a colleague.
    EXPECT_NE(clerk->id, owner->id);
    EXPECT_FALSE(screen->groupKeys().contains(QStringLiteral("admin")));
    EXPECT_FALSE(find<QWidget>(QStringLiteral("settingsGroup_admin")));
    ASSERT_TRUE(RoleManagementService::instance()->currentUserPermissions());
    EXPECT_EQ(RoleManagementService::instance()->currentUserPermissions()->userId, clerk->id);

    // A screen opened afresh for the colleague shows no admin group either.
    delete screen;
    flush();
    EXPECT_FALSE(openSettings()->groupKeys().contains(QStringLiteral("admin")));
}

// No owner list is set here, so the role can come from the server alone.
TEST_F(AdminGroupTest, AnAdministratorByTheServersOwnRecordSeesItToo)
{
    SettingsScreen *screen = openSettings();
    const std::optional<User> first = signInWithGoogle(QStringLiteral("lina@office.sa"), QStringLiteral("لينا"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(screen->groupKeys().contains(QStringLiteral("admin")));
    // The office makes her an administrator on its server; her next sign-in brings the role.
    setServerRole(first->id, QStringLiteral("admin"));
    // A full sign-out and sign-in of the same account, since the role she already holds here dates
    // from before the change on the server.
    finishTask(auth->signOut());
    ASSERT_TRUE(signInWithGoogle(QStringLiteral("lina@office.sa"), QStringLiteral("لينا")));
    // The sign-in does not wait for the server's lists; the group comes when they answer.
    EXPECT_TRUE(waitUntil([&] { return screen->groupKeys().contains(QStringLiteral("admin")); }, 20000));
}
