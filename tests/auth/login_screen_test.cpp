// The login screen on the offscreen platform against the stand-in Google endpoints and office
// server: its taps, its error, the steps after a sign-in, and the whole way from the login screen
// of the application shell to the dashboard and back after a restart.
#include "auth_fixture.h"
#include "kovra/kovra.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/login_screen.h"
#include "screens/shell/section_factory.h"
#include "services/app/file_opener.h"
#include "services/app/language_service.h"
#include "services/app/neighbours.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/app/theme_provider.h"
#include "services/records/database_service.h"
#include "services/server/api_service.h"
#include "services/sync/auto_sync_service.h"
#include "services/sync/sync_clients.h"
#include "services/sync/sync_settings_service.h"
#include "support/looks.h"
#include "support/misbehaving_server.h"
#include "support/neighbour_fakes.h"
#include "support/shots.h"
#include "support/sync_world.h"
#include "utils/http_client.h"
#include "utils/text.h"
#include "widgets/root_navigator.h"
#include "widgets/snack_message.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace orlumo::test {
namespace {

// Takes what the screen copies; opens nothing.
class ClipboardOpener : public FileOpener {
public:
    bool openUrl(const QUrl &) override { return false; }
    void copyText(const QString &text) override { copied << text; }
    // Keeps the copies in order, so a test can check both how often something was copied and what.
    QStringList copied;
};

// The expected wording is spelled out here and not read from the screen, so a changed text on the
// screen fails a test. _tr picks the Arabic or the English one by the current language.
const QString kWaitingText = QStringLiteral("يستمر تسجيل الدخول في المتصفح. إن لم تظهر صفحة Google فانسخ العنوان "
                                            "وافتحه في متصفحك.");
const QString kWaitingTextEn = QStringLiteral(
    "Sign-in continues in your browser. If the Google page did not appear, copy the address and open it in your "
    "browser.");
const QString kNoBrowserText =
    QStringLiteral("لا يمكن فتح المتصفح. انسخ العنوان وافتحه في متصفحك لإكمال تسجيل الدخول.");
const QString kNoBrowserTextEn = QStringLiteral(
    "The browser could not be opened. Copy the address and open it in your browser to finish signing in.");

// Adds to AuthTest the application-wide services that the login screen and the dashboard reach
// through their instances, and a window to show them in. The sign-in is real, while the steps
// after it go to recorders; a test that needs a real sync calls syncAgainst before it signs in.
class LoginScreenTest : public AuthTest {
protected:
    void SetUp() override
    {
        AuthTest::SetUp();
        fakes = std::make_unique<RecordingNeighbours>();
        Neighbours::createRoleManagementService();
        // Drops whatever the setup logged, so a test counts only its own calls.
        fakes->log.calls.clear();
        language = std::make_unique<LanguageService>(ctx());
        LanguageService::setInstance(language.get());
        theme = std::make_unique<ThemeProvider>(ctx());
        ThemeProvider::setInstance(theme.get());
        sections = std::make_unique<SectionsVisibilityNotifier>(ctx());
        // Loaded before it is published, so no widget can meet it with unread settings.
        sections->loadSettings();
        SectionsVisibilityNotifier::setInstance(sections.get());
        window = std::make_unique<QWidget>();
        window->resize(800, 700);
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
        window->show();
        // Qt handles focus and shortcuts in the active window only, so the window is made active
        // explicitly.
        QApplication::setActiveWindow(window.get());
        FileOpener::setInstance(&clipboard);
    }
    void TearDown() override
    {
        // The clipboard is a member of this fixture and dies with it, so the shared pointer must
        // let go first.
        FileOpener::setInstance(nullptr);
        // Widgets go before the services they use.
        window.reset();
        // Runs pending deleteLater calls now, while the services are still alive; otherwise such a
        // widget could be destroyed after them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The sync world was given a reference to the sign-in service, which AuthTest::TearDown
        // destroys, so it has to go earlier.
        world.reset();
        SectionFactory::reset();
        navigatorKey().attach(nullptr);
        SectionsVisibilityNotifier::setInstance(nullptr);
        ThemeProvider::setInstance(nullptr);
        LanguageService::setInstance(nullptr);
        sections.reset();
        theme.reset();
        language.reset();
        fakes.reset();
        AuthTest::TearDown();
    }

    // A login screen as the first page of a navigator, as after a logout from settings.
    LoginScreen *openLoginPage()
    {
        auto *screen = new LoginScreen();
        // The window is the parent, but tests delete the navigator themselves between rounds. The
        // QPointer then turns null, and dashboardShown is false again for the next round.
        navigator = new RootNavigator(screen, window.get());
        window->layout()->addWidget(navigator);
        return screen;
    }
    static QPushButton *button(QWidget *screen)
    {
        return screen->findChild<QPushButton *>(QStringLiteral("signInButton"));
    }
    // Looks at the first page, not the top one: after a sign-in the dashboard has to replace the
    // login page, not lie over it.
    bool dashboardShown() const { return navigator && qobject_cast<DashboardPage *>(navigator->firstPage()); }
    static QWidget *waitPanel(QWidget *screen) { return screen->findChild<QWidget *>(QStringLiteral("signInWait")); }
    static QString waitText(QWidget *screen)
    {
        // Reads the text as a Qt property, so the helper does not depend on the label's class.
        return screen->findChild<QWidget *>(QStringLiteral("signInWaitText"))->property("text").toString();
    }
    static QPushButton *waitButton(QWidget *screen, const char *name)
    {
        return screen->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // The full sync against server in place of the recording one; finish(db->initialize) needs real I/O only.
    void syncAgainst(const QUrl &server)
    {
        // Call this before the sign-in, so that the sync started by the sign-in already goes to
        // the given server.
        world = std::make_unique<SyncWorld>(ctx(), server, *auth);
        finish(world->db->initialize(QStringLiteral("office")));
    }
    // Signs in as email on a new login page and returns it once the page waits for the first sync.
    LoginScreen *signInUntilTheFirstSync(const QString &email)
    {
        BrowserStep step;
        step.email = email;
        step.name = email.section(QLatin1Char('@'), 0, 0);
        browser->steps = {step};
        LoginScreen *screen = openLoginPage();
        QTest::mouseClick(button(screen), Qt::LeftButton);
        // Also ends when the dashboard is already open, so a page that skipped the wait shows up
        // at once in the caller's check and not after 20 seconds.
        EXPECT_TRUE(waitUntil([&] { return screen->waitsForFirstSync() || dashboardShown(); }, 20000))
            << browser->problems.join('\n').toStdString();
        return screen;
    }
    // Moves the clock a second at a time until done holds; the sync's time limits end what never comes.
    bool passTimeUntil(const std::function<bool()> &done)
    {
        // At most 900 steps of one second, which is 15 minutes on the test clock but about 4.5
        // seconds of real waiting. The final call to done also catches a condition met by the last
        // step.
        for (int i = 0; i < 900 && !done(); ++i) {
            waitUntil(done, 5);
            clock().advance(1000);
        }
        return done();
    }
    // Runs events and the sync's turns of the clock (a few milliseconds each, far below any limit) until done holds.
    bool turnsUntil(const std::function<bool()> &done)
    {
        // At most 1000 turns of 10 ms, ten seconds on the test clock in total. Use it where a
        // request must not run out of time, and passTimeUntil where it must.
        for (int i = 0; i < 1000 && !done(); ++i) {
            waitUntil(done, 5);
            clock().advance(10);
        }
        return done();
    }
    int afterSyncBackups() const { return fakes->log.count(QStringLiteral("syncBackup.maybeBackupAfterSync")); }
    static QString syncProgress(QWidget *screen)
    {
        return screen->findChild<QWidget *>(QStringLiteral("firstSyncProgress"))->property("text").toString();
    }
    static bool firstSyncShown(QWidget *screen)
    {
        // isVisibleTo asks whether the panel would show if the screen did, so the result does not
        // depend on the window itself being visible.
        return screen->findChild<QWidget *>(QStringLiteral("firstSyncPanel"))->isVisibleTo(screen);
    }

    std::unique_ptr<RecordingNeighbours> fakes;
    std::unique_ptr<SyncWorld> world;
    std::unique_ptr<LanguageService> language;
    std::unique_ptr<ThemeProvider> theme;
    std::unique_ptr<SectionsVisibilityNotifier> sections;
    std::unique_ptr<QWidget> window;
    QPointer<RootNavigator> navigator;
    ClipboardOpener clipboard;
};

TEST_F(LoginScreenTest, ASecondTapWhileSigningInDoesNothing)
{
    LoginScreen *screen = openLoginPage();
    EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("versionLabel"))->property("text").toString(),
              QStringLiteral("ORLUMO v" ORLUMO_PROJECT_VERSION "-PRO")); // the version the build set
    BrowserStep held;
    // The held step keeps the browser from finishing until release, so the sign-in is certainly
    // still running when the second tap comes.
    held.hold = true;
    browser->steps = {held};
    QTest::mouseClick(button(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 1; }));
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("signInProgress"))->isVisibleTo(screen));
    EXPECT_FALSE(screen->findChild<QWidget *>(QStringLiteral("signInText"))->isVisibleTo(screen));
    saveShot(window.get(), QStringLiteral("login_signing_in"));

    QTest::mouseClick(button(screen), Qt::LeftButton);
    // Calls the method directly as well, so the guard is tested even if the button itself already
    // swallows the click.
    screen->signIn();
    // Lets queued work run before the count; a second opening that was merely posted would
    // otherwise go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(browser->opened.size(), 1);

    browser->release();
    ASSERT_TRUE(waitUntil([&] { return dashboardShown(); }, 20000)) << browser->problems.join('\n').toStdString();
    // Counted again at the end, since a second tap that had been queued would open its page only
    // after the first sign-in.
    EXPECT_EQ(browser->opened.size(), 1);
}

TEST_F(LoginScreenTest, AFailureShowsTheVioletMessageAndTheButtonWorksAgain)
{
    struct Case {
        const char *name;
        QString language;
        std::function<void()> arrange;
        QString message;
    };
    // One failure lies in the sign-in itself, the other in the steps after it, where the recorder
    // is told to fail on switchUser. Both must end in the same kind of message, led by the text of
    // the current language.
    const Case cases[] = {
        {"no configuration, Arabic", QStringLiteral("ar"), [&] { writeClientConfig(""); },
         QStringLiteral("خطأ في تسجيل الدخول: Google client secret file is empty")},
        {"the record store fails, English", QStringLiteral("en"),
         [&] { fakes->log.failing = {QStringLiteral("db.switchUser")}; }, QStringLiteral("Login Error: db.switchUser")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setCurrentLanguageCode(c.language);
        c.arrange();
        LoginScreen *screen = openLoginPage();
        QTest::mouseClick(button(screen), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }, 20000));
        SnackHost *snack = SnackHost::of(screen);
        // Compares the beginning only, so details may follow the error.
        EXPECT_TRUE(snack->currentText().startsWith(c.message)) << snack->currentText().toStdString();
        // Looks for the message's colour in the rendered window, sampling every second pixel in
        // both directions. At 800 by 700 that is at most 140,000 samples, and the loops stop at
        // the first exact match.
        QImage shot = window->grab().toImage();
        bool violet = false;
        for (int y = 0; y < shot.height() && !violet; y += 2)
            for (int x = 0; x < shot.width() && !violet; x += 2)
                violet = shot.pixelColor(x, y) == QColor(0xD5, 0x00, 0xF9);
        EXPECT_TRUE(violet);
        saveShot(window.get(), QStringLiteral("login_error_") + c.language);
        EXPECT_FALSE(dashboardShown());
        EXPECT_TRUE(button(screen)->isEnabled());
        EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("signInText"))->isVisibleTo(screen));
        snack->dismissCurrent();
        delete navigator;
        // Undoes both arrangements, whichever one the case used, so the next case meets only its
        // own failure.
        writeClientConfig(R"({"web":{"client_id":"office-desktop.apps","client_secret":"desk-secret"}})");
        fakes->log.failing.clear();
    }
}

TEST_F(LoginScreenTest, AfterSignInTheUsersServicesStartAndASyncErrorSkipsOnlyThePostSyncBackup)
{
    struct Case {
        const char *name;
        std::optional<QString> syncError;
        bool backupAfterSync;
    };
    const Case cases[] = {
        {"a clean sync", std::nullopt, true},
        {"a sync error", QStringLiteral("server busy"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes->log.calls.clear();
        // Tells the recording sync which error to report; without one the sync counts as clean.
        fakes->lastSyncError = c.syncError;
        LoginScreen *screen = openLoginPage();
        QTest::mouseClick(button(screen), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return dashboardShown(); }, 20000)) << browser->problems.join('\n').toStdString();
        const QString id = auth->currentUser()->id;
        // These calls must come in this order, but others may lie between them. The user's records
        // are opened before the services that follow, and the sync comes last.
        const QStringList expected = {
            QStringLiteral("db.switchUser:") + id,          QStringLiteral("workspace.initialize"),
            QStringLiteral("roles.refreshUserPermissions"), QStringLiteral("autoBackup.initialize:") + id,
            QStringLiteral("cloudBackup.maybeAutoBackup"),  QStringLiteral("autoSync.syncNow")};
        int last = -1;
        for (const QString &call : expected) {
            // Searches only behind the previous hit, so a call made too early counts as missing.
            // For example, with last at 4 a missing call gives -1 and fails.
            const int at = fakes->log.calls.indexOf(call, last + 1);
            EXPECT_GT(at, last) << call.toStdString() << " in " << fakes->log.calls.join(", ").toStdString();
            // Keeps the last good position after a miss, so one absent call does not let the
            // following ones match from the start of the log.
            last = std::max(last, at);
        }
        // The cloud backup expected above runs in both cases; only the backup that follows a sync
        // depends on the sync's success.
        EXPECT_EQ(fakes->log.count(QStringLiteral("syncBackup.maybeBackupAfterSync")), c.backupAfterSync ? 1 : 0);
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Signs out so that the next case goes through a full sign-in again.
        finish(auth->signOut());
    }
}

// A silent server would hold the dashboard for a pull's limit: the first sync shows that it runs,
// and the button or Escape opens the dashboard at once while the sync runs on to its error.
TEST_F(LoginScreenTest, TheFirstSyncAgainstASilentServerCanBeLeftAndEndsInItsErrorWithoutABackup)
{
    struct Case {
        const char *name;
        QString language;
        bool dark;
        std::function<void(LoginScreen *)> leave;
    };
    // The two ways out are spread over both languages and both themes, so two rounds cover each of
    // them once.
    const Case cases[] = {
        {"the button, Arabic, light", QStringLiteral("ar"), false,
         [](LoginScreen *screen) {
             QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("continueToDashboard")), Qt::LeftButton);
         }},
        {"Escape, English, dark", QStringLiteral("en"), true,
         [](LoginScreen *screen) { QTest::keyClick(screen, Qt::Key_Escape); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setCurrentLanguageCode(c.language);
        // The reading direction belongs to the application and is set here next to the language,
        // so the layout check sees the Arabic page mirrored.
        QGuiApplication::setLayoutDirection(c.language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        if (c.dark)
            theme->setDarkMode();
        else
            theme->setLightMode();
        MisbehavingServer silent(MisbehavingServer::Mode::Silent);
        syncAgainst(silent.url());
        // Cleared after the sync world is set up, so the counts below cover this sign-in only.
        fakes->log.calls.clear();
        LoginScreen *screen = signInUntilTheFirstSync(QStringLiteral("sara@office.sa"));
        ASSERT_TRUE(screen->waitsForFirstSync());
        // The request has reached the server, so the sync is truly waiting for an answer and not
        // just about to start.
        ASSERT_TRUE(waitUntil([&] { return silent.seen().size() == 1; }));
        EXPECT_TRUE(world->autoSync->isSyncing());
        EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("signInProgress"))->isVisibleTo(screen));
        EXPECT_TRUE(firstSyncShown(screen));
        EXPECT_EQ(syncProgress(screen), _tr("جاري المزامنة...", "Syncing..."));
        EXPECT_EQ(layoutFaults(screen->findChild<QWidget *>(QStringLiteral("loginCard"))), QStringList());
        EXPECT_FALSE(dashboardShown());
        // The cloud backup comes before the sync and so has already run, although the sync has not
        // ended.
        EXPECT_EQ(fakes->log.count(QStringLiteral("cloudBackup.maybeAutoBackup")), 1);
        saveShot(window.get(), QStringLiteral("login_first_sync_") + c.language);

        c.leave(screen);
        // The clock is not advanced here, so the sync cannot have reached its limit: the dashboard
        // can only have opened because the user left the page.
        ASSERT_TRUE(waitUntil([&] { return dashboardShown(); })) << "the way out waits for the server";
        EXPECT_TRUE(world->autoSync->isSyncing()) << "the sync goes on behind the dashboard";

        // Only now does time pass, in steps of a second, until the request's limit ends the sync.
        ASSERT_TRUE(passTimeUntil([&] { return !world->autoSync->isSyncing(); }));
        // Said with the wait the sync had (its limit, and the turns before its first request).
        const QString error = world->autoSync->lastSyncError().value_or(QString());
        bool said = false;
        // The text names the seconds waited, which can be a little more than the limit, so each
        // whole second from the limit up to 60 is accepted. With a limit of 30000 ms, for
        // instance, this would try 30, 31 and so on to 60.
        for (qint64 seconds = SyncClient::kRequestLimitMs / 1000; seconds <= 60; ++seconds)
            said = said || error == serverNoAnswerWaitedText(seconds * 1000);
        EXPECT_TRUE(said) << error.toStdString();
        EXPECT_EQ(silent.seen().size(), 1) << "companies given up at its limit; tasks and accounts do not wait again";
        EXPECT_EQ(afterSyncBackups(), 0);
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        finish(auth->signOut());
        // Ends the sync world before the server, a local of this round, goes out of scope.
        world.reset();
    }
}

// A server that answers in its own time: the dashboard waits for the sync and opens by itself after
// it, with the after-sync backup; a screen closed meanwhile leaves the sync and its backup to finish.
TEST_F(LoginScreenTest, AFirstSyncThatEndsOpensTheDashboardByItselfAndAClosedScreenLeavesItToFinish)
{
    for (const bool closeTheScreen : {false, true}) {
        SCOPED_TRACE(closeTheScreen ? "closed" : "waited for");
        MisbehavingServer slow(MisbehavingServer::Mode::Slow);
        // Each request gets the same successful answer, with a server time and no records, so a
        // pull has nothing to store and the sync can end without error.
        slow.answer = [](const SeenRequest &) {
            return ScriptedAnswer{
                200, "application/json", R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00"}})", {}};
        };
        syncAgainst(slow.url());
        fakes->log.calls.clear();
        LoginScreen *screen = signInUntilTheFirstSync(QStringLiteral("sara@office.sa"));
        // One request has arrived and stays unanswered until release.
        ASSERT_TRUE(waitUntil([&] { return slow.held() == 1; }));
        EXPECT_TRUE(firstSyncShown(screen));
        // Deletes the login page while its sync is still waiting. The sync belongs to the world
        // and not to the page, so it has to carry on.
        if (closeTheScreen) {
            delete navigator;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        // A sync makes three pulls, one after the other: companies, tasks and accounts. Each is
        // caught while held, so the checks inside run at a moment when the sync cannot have ended;
        // the third release lets it finish.
        for (int answered = 0; answered < 3; ++answered) {
            ASSERT_TRUE(turnsUntil([&] { return slow.held() == 1; }));
            EXPECT_FALSE(dashboardShown()) << "opened before the sync ended";
            EXPECT_EQ(afterSyncBackups(), 0);
            slow.release();
        }
        ASSERT_TRUE(turnsUntil([&] { return !world->autoSync->isSyncing(); }));
        EXPECT_EQ(world->autoSync->lastSyncError(), std::nullopt);
        // Expected in both rounds: the backup must not depend on the page that started the sync,
        // nor run twice.
        EXPECT_EQ(afterSyncBackups(), 1);
        if (!closeTheScreen) {
            // Waited for separately, because the page may need further turns to react after the
            // sync has ended.
            ASSERT_TRUE(turnsUntil([&] { return dashboardShown(); }));
            delete navigator;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        finish(auth->signOut());
        world.reset();
    }
}

// One person leaves the first sync for the dashboard and signs out; another signs in while that sync
// still waits on the server. The second page waits for it and then syncs its own user; the first
// user's sync, ended under another user, makes no after-sync backup.
TEST_F(LoginScreenTest, ASwitchOfUserDuringTheFirstSyncLeavesNothingHalfDone)
{
    MisbehavingServer slow(MisbehavingServer::Mode::Slow);
    slow.answer = [](const SeenRequest &) {
        return ScriptedAnswer{
            200, "application/json", R"({"success":true,"data":{"server_time":"2026-01-01 09:00:00"}})", {}};
    };
    syncAgainst(slow.url());
    LoginScreen *first = signInUntilTheFirstSync(QStringLiteral("sara@office.sa"));
    ASSERT_TRUE(waitUntil([&] { return slow.held() == 1; }));
    first->continueToDashboard();
    ASSERT_TRUE(waitUntil([&] { return dashboardShown(); }));
    // Kept to prove below that the second sign-in brought a different user.
    const QString sara = auth->currentUser()->id;
    // The logout from settings: signed out, every page replaced by a login page.
    finish(auth->signOut());
    // Removes the pages only; the first user's sync stays in the world with its first pull still
    // held.
    delete navigator;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    LoginScreen *second = signInUntilTheFirstSync(QStringLiteral("omar@office.sa"));
    ASSERT_NE(auth->currentUser()->id, sara);
    // A sync is already running at this point. The page must not be content with it, since it
    // pulls for the other user.
    ASSERT_TRUE(second->waitsForFirstSync()) << "the first user's sync was taken for this one's";
    EXPECT_TRUE(firstSyncShown(second));
    // The first user's pulls end (under another user), then the second user's own three.
    for (int answered = 0; answered < 6; ++answered) {
        ASSERT_TRUE(turnsUntil([&] { return slow.held() == 1; })) << answered;
        EXPECT_FALSE(dashboardShown()) << answered;
        EXPECT_EQ(afterSyncBackups(), 0) << answered;
        slow.release();
    }
    ASSERT_TRUE(turnsUntil([&] { return dashboardShown(); }));
    EXPECT_EQ(world->autoSync->lastSyncError(), std::nullopt);
    // The single backup is the second user's; the first user's sync added none.
    EXPECT_EQ(afterSyncBackups(), 1);
    // Six requests in total, so neither sync repeated or skipped a pull.
    EXPECT_EQ(slow.seen().size(), 6);
}

TEST_F(LoginScreenTest, TheLookInBothLanguagesAndBothThemes)
{
    // Two themes by two languages give four looks, and each is also shown in two waiting states,
    // with the browser opened and with it refused.
    for (const bool dark : {false, true}) {
        for (const QString &code : {QStringLiteral("ar"), QStringLiteral("en")}) {
            setCurrentLanguageCode(code);
            QGuiApplication::setLayoutDirection(code == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
            if (dark)
                theme->setDarkMode();
            else
                theme->setLightMode();
            LoginScreen *screen = openLoginPage();
            QCoreApplication::processEvents();
            const QString themeText =
                screen->findChild<QWidget *>(QStringLiteral("themeRowText"))->property("text").toString();
            // The row's text and the switch must agree with the theme, also on a page built after
            // the theme was set.
            EXPECT_EQ(themeText, dark ? _tr("الوضع الداكن مفعل", "Dark Mode Enabled")
                                      : _tr("الوضع الفاتح مفعل", "Light Mode Enabled"));
            EXPECT_EQ(qobject_cast<QAbstractButton *>(screen->findChild<QWidget *>(QStringLiteral("themeSwitch")))
                          ->isChecked(),
                      dark);
            EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("signInText"))->property("text").toString(),
                      _tr("الدخول باستخدام جوجل", "Sign In with Google"));
            EXPECT_EQ(screen->findChild<QWidget *>(QStringLiteral("loginCard"))->width() <= LoginScreen::cardMaxWidth,
                      true);
            // The page claims nothing the application does not have (no biometric anything).
            for (QWidget *w : screen->findChildren<QWidget *>())
                EXPECT_FALSE(w->property("text").toString().contains(QLatin1String("BIOMETRIC"), Qt::CaseInsensitive))
                    << w->objectName().toStdString();
            saveShot(window.get(), QStringLiteral("login_%1_%2").arg(code, dark ? "dark" : "light"));

            // Waiting for the browser, and when the browser could not be opened.
            for (const bool opens : {true, false}) {
                // Held, so the waiting panel stays up long enough to be checked and pictured.
                BrowserStep neverFinished;
                neverFinished.hold = true;
                browser->steps = {neverFinished};
                browser->refuseToOpen = !opens;
                QTest::mouseClick(button(screen), Qt::LeftButton);
                QCoreApplication::processEvents();
                // Checked after a single pass of events, without waitUntil: the panel has to
                // appear straight after the tap.
                ASSERT_TRUE(waitPanel(screen)->isVisibleTo(screen));
                EXPECT_EQ(waitText(screen),
                          opens ? _tr(kWaitingText, kWaitingTextEn) : _tr(kNoBrowserText, kNoBrowserTextEn));
                EXPECT_EQ(layoutFaults(screen->findChild<QWidget *>(QStringLiteral("loginCard"))), QStringList());
                saveShot(window.get(), QStringLiteral("login_%1_%2_%3")
                                           .arg(opens ? "waiting" : "no_browser", code, dark ? "dark" : "light"));
                QTest::mouseClick(waitButton(screen, "cancelSignIn"), Qt::LeftButton);
                // The next tap would be ignored while a sign-in is running, so the cancelled one
                // must have ended first.
                EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
            }
            // The inner loop ends with the browser refusing; the next look starts with one that
            // opens.
            browser->refuseToOpen = false;
            delete navigator;
        }
    }
    // The switch flips the look.
    theme->setLightMode();
    LoginScreen *screen = openLoginPage();
    // Starts from the light theme set above, so one tap must end in the dark one.
    QTest::mouseClick(screen->findChild<QAbstractButton *>(QStringLiteral("themeSwitch")), Qt::LeftButton);
    EXPECT_TRUE(theme->isDarkMode());
}

// Listening sockets on 127.0.0.1:port, and any on another address with that port, read from the
// kernel's own tables (no tool of a full install needed).
QStringList listenersOn(quint16 port)
{
    QStringList found;
    // Both tables are read because IPv4 and IPv6 sockets are listed apart. A table that cannot be
    // opened is skipped, as on a system without IPv6.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Starts at 1 to pass over the heading line. The empty piece after the last line break has
        // too few columns and is dropped below.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // "sl local_address rem_address st ...": the address in hex, its words in host order.
            const QList<QByteArray> cols = lines[i].simplified().split(' ');
            if (cols.size() < 4 || cols[3] != "0A") // 0A: listening
                continue;
            const QList<QByteArray> local = cols[1].split(':');
            // The port is in hexadecimal too: 1F90 stands for 8080.
            if (local.size() != 2 || local[1].toUInt(nullptr, 16) != port)
                continue;
            // Eight hex digits are an IPv4 address with its first byte lowest on a little-endian
            // machine. 0100007F thus gives 0x7F, 0, 0 and 1, which is 127.0.0.1.
            if (local[0].size() == 8) {
                const quint32 raw = local[0].toUInt(nullptr, 16);
                found << QStringLiteral("%1.%2.%3.%4:%5")
                             .arg(raw & 0xff)
                             .arg((raw >> 8) & 0xff)
                             .arg((raw >> 16) & 0xff)
                             .arg(raw >> 24)
                             .arg(port);
            } else {
                // An IPv6 address stays in the kernel's hex form; callers only need it to differ
                // from the expected IPv4 entry.
                found << QStringLiteral("[%1]:%2").arg(QString::fromLatin1(local[0])).arg(port);
            }
        }
    }
    return found;
}

TEST_F(LoginScreenTest, WhileWaitingForTheBrowserItSaysSoAndCancelEndsTheWaitCleanly)
{
    setCurrentLanguageCode(QStringLiteral("ar"));
    LoginScreen *screen = openLoginPage();
    EXPECT_FALSE(waitPanel(screen)->isVisibleTo(screen));
    BrowserStep neverFinished;
    neverFinished.hold = true;
    browser->steps = {neverFinished};
    QTest::mouseClick(button(screen), Qt::LeftButton);
    // Checked with no wait in between: the tap itself must already have led to the opener.
    ASSERT_EQ(browser->opened.size(), 1);
    // The service chooses its own port, so the test learns it from the redirect address in the
    // opened page. That address is itself an encoded parameter, hence the full decoding.
    const quint16 port =
        QUrl(QUrlQuery(browser->opened[0]).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).port();
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(waitPanel(screen)->isVisibleTo(screen));
    EXPECT_EQ(waitText(screen), kWaitingText);
    EXPECT_TRUE(waitButton(screen, "copySignInAddress")->isVisibleTo(screen));

    QTest::mouseClick(waitButton(screen, "cancelSignIn"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
    EXPECT_FALSE(waitPanel(screen)->isVisibleTo(screen));
    // A cancelled sign-in must close its listener; a port left open would go on taking redirects
    // for a sign-in nobody waits for.
    EXPECT_TRUE(listenersOn(port).isEmpty());
    // Cancelling is the user's own choice and not a failure, so no message appears.
    EXPECT_FALSE(SnackHost::of(screen)->isShowing()) << SnackHost::of(screen)->currentText().toStdString();
    EXPECT_TRUE(screen->findChild<QWidget *>(QStringLiteral("signInText"))->isVisibleTo(screen));
    EXPECT_FALSE(auth->isSigningIn());

    // The button works again, and this time the sign-in goes all the way.
    browser->steps = {BrowserStep{}};
    QTest::mouseClick(button(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return dashboardShown(); }, 20000)) << browser->problems.join('\n').toStdString();
    // One opening for the cancelled attempt and one for this, so the second sign-in started
    // afresh.
    EXPECT_EQ(browser->opened.size(), 2);
}

TEST_F(LoginScreenTest, WhenTheBrowserCannotBeOpenedItSaysSoAtOnceAndTheCopiedAddressSignsIn)
{
    for (const QString &code : {QStringLiteral("ar"), QStringLiteral("en")}) {
        SCOPED_TRACE(code.toStdString());
        setCurrentLanguageCode(code);
        browser->refuseToOpen = true;
        clipboard.copied.clear();
        LoginScreen *screen = openLoginPage();
        QTest::mouseClick(button(screen), Qt::LeftButton);
        // Said at once, not after the wait for a browser that never came.
        ASSERT_TRUE(waitPanel(screen)->isVisibleTo(screen));
        EXPECT_EQ(waitText(screen), _tr(kNoBrowserText, kNoBrowserTextEn));
        EXPECT_TRUE(screen->isLoading());

        QTest::mouseClick(waitButton(screen, "copySignInAddress"), Qt::LeftButton);
        ASSERT_EQ(clipboard.copied.size(), 1);
        // The copied text is the encoded address, which is plain ASCII, so Latin-1 loses nothing.
        // It is compared as a URL with the address the refused opener was given.
        EXPECT_EQ(QUrl::fromEncoded(clipboard.copied[0].toLatin1()), browser->opened.back());
        SnackHost *snack = SnackHost::of(screen);
        EXPECT_EQ(snack->currentText(), _tr("تم نسخ العنوان", "Address copied"));
        snack->dismissCurrent();

        // The person pastes the address into a browser.
        browser->visit(QUrl::fromEncoded(clipboard.copied[0].toLatin1()));
        ASSERT_TRUE(waitUntil([&] { return dashboardShown(); }, 20000)) << browser->problems.join('\n').toStdString();
        delete navigator;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        finish(auth->signOut());
        browser->refuseToOpen = false;
    }
}

TEST_F(LoginScreenTest, FromTheShellsLoginScreenToTheDashboardAndBackAfterARestart)
{
    auto *shell = new AppShell(window.get());
    shell->setFollowsApplicationState(false);
    window->layout()->addWidget(shell);
    auto loaded = [&] {
        return waitUntil(
            [&] {
                // The shell's loading needs time on the test clock, so each poll moves it by 200
                // ms; real waiting alone would not get it done.
                clock().advance(200);
                return !shell->isLoading();
            },
            20000);
    };
    ASSERT_TRUE(loaded());
    auto *screen = qobject_cast<LoginScreen *>(shell->content());
    ASSERT_TRUE(screen);

    BrowserStep held;
    // Keeps the sign-in open, so its listener can be inspected before the redirect arrives.
    held.hold = true;
    browser->steps = {held};
    QTest::mouseClick(button(screen), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return browser->opened.size() == 1; }));
    const quint16 port =
        QUrl(QUrlQuery(browser->opened[0]).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded)).port();
    EXPECT_EQ(listenersOn(port), QStringList{QStringLiteral("127.0.0.1:%1").arg(port)});

    browser->release();
    // The sign-in's steps take turns of the clock.
    ASSERT_TRUE(waitUntil(
        [&] {
            // Advances by zero, so steps that are due can run while the time stays the same.
            clock().advance(0);
            return qobject_cast<DashboardPage *>(shell->content()) != nullptr;
        },
        20000))
        << browser->problems.join('\n').toStdString();
    const QString id = auth->currentUser()->id;
    // The listener is needed for one redirect only and must be gone once the user is in.
    EXPECT_TRUE(listenersOn(port).isEmpty());
    EXPECT_EQ(shell->appliedUserId(), id);

    // A restart: a new sign-in service and shell on the same home restore the session.
    ASSERT_TRUE(waitUntil([&] { return !auth->isSigningIn(); }, 20000));
    delete shell;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cleared first, because the assignment below destroys the old service and would leave the
    // shared pointer on a dead object.
    AuthService::setInstance(nullptr);
    auth = makeAuth();
    AuthService::setInstance(auth.get());
    shell = new AppShell(window.get());
    shell->setFollowsApplicationState(false);
    window->layout()->addWidget(shell);
    ASSERT_TRUE(loaded());
    EXPECT_TRUE(qobject_cast<DashboardPage *>(shell->content()));
    ASSERT_TRUE(auth->currentUser().has_value());
    // The new service has only the stored settings to go by, so the same id shows that the session
    // was restored from them.
    EXPECT_EQ(auth->currentUser()->id, id);
    // The new service uses the same browser object, so a second flow would have been counted here.
    EXPECT_EQ(browser->opened.size(), 1) << "no second browser flow";
}

} // namespace
} // namespace orlumo::test
