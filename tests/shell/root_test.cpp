/*
 * Drives the application root with a clock the tests advance by hand, from a tapped notification
 * to the page it opens, and from launch to either a root window or an error window. The route
 * tests supply the navigator and set AppContentReady themselves, while the launcher tests leave
 * both to the launched application. Theme, settings, neighbours and database are reached through
 * process-wide instances or the fixture, so loops that launch several times reset or rebuild what
 * their next case depends on. Exit is a callback that only records the code, which lets a test
 * watch a launch fail and carry on.
 */
#include "shell_fixture.h"

#include "kovra/kovra.h"
#include "screens/shell/app_launcher.h"
#include "screens/shell/app_shell.h"
#include "screens/shell/dashboard_page.h"
#include "screens/shell/login_screen.h"
#include "screens/shell/my_app.h"
#include "screens/shell/notification_route.h"
#include "screens/shell/section_factory.h"
#include "services/app/app_startup.h"
#include "services/app/language_service.h"
#include "services/app/neighbours.h"
#include "services/app/theme_provider.h"
#include "services/assistant/analytics_service_interface.h"
#include "services/records/database_service.h"
#include "support/shots.h"
#include "utils/app_theme.h"
#include "utils/private_files.h"
#include "utils/settings_store.h"
#include "utils/text.h"
#include "widgets/root_navigator.h"
#include "widgets/snack_message.h"
#include "widgets/window_manager.h"

#include <QScopeGuard>

#include <cerrno>
#include <iostream>

#include <sys/mount.h>

#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <limits>

using namespace orlumo;
using orlumo::test::saveShot;
using orlumo::test::ShellTest;

// Exercises the tap handling without a launcher. The route waits for two things, an attached
// navigator and AppContentReady, and here the test controls both, so either can be withheld while
// the other is present.
class NotificationRouteTest : public ShellTest {
protected:
    // A root navigator whose first page stands for the shell.
    RootNavigator *makeNavigator()
    {
        auto *first = new QWidget;
        first->setObjectName("firstPage");
        auto *nav = new RootNavigator(first, window());
        window()->layout()->addWidget(nav);
        // The route finds its navigator through this global key. Until something is attached to
        // it, a tap can only go on retrying.
        navigatorKey().attach(nav);
        return nav;
    }
};

TEST_F(NotificationRouteTest, ExpiryWaitsForTheSignedInDashboardThenOpensTheDueDateCentre)
{
    RootNavigator *nav = makeNavigator();
    handleNotificationTap(QStringLiteral("expiry"));
    // Ten retry periods pass with AppContentReady still false, and the depth must stay at 1: a
    // navigator alone is not enough to open the page.
    clock().advance(10 * notificationRouteRetryMs);
    EXPECT_EQ(nav->depth(), 1);
    AppContentReady::instance().setValue(true);
    // The route tries on a timer, so the clock moves one more period to make sure that a try falls
    // after the flag was set.
    clock().advance(notificationRouteRetryMs);
    ASSERT_EQ(nav->depth(), 2);
    QWidget *page = nav->top();
    EXPECT_EQ(page->property("sectionKey").toString(), QStringLiteral("notifications"));
    auto *back = page->findChild<QPushButton *>("pageBack");
    ASSERT_NE(back, nullptr) << "pushed as a page it has its back button";
    back->click();
    flushDeletes();
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NotificationRouteTest, GivesUpAfterFiftyTries)
{
    RootNavigator *nav = makeNavigator();
    handleNotificationTap(QStringLiteral("expiry"));
    // 50 tries: the first at once, then 49 waits of 400 ms.
    clock().advance(49 * notificationRouteRetryMs - 1);
    // 49 x 400 is 19600 ms, so the clock now stands at 19599, with 49 tries spent and the last one
    // 1 ms away. Setting the flag only here proves that the final try looks at readiness afresh.
    AppContentReady::instance().setValue(true);
    clock().advance(1);
    EXPECT_EQ(nav->depth(), 2) << "the 50th try still counts";

    // Brings back the state the first tap started from, one page and not ready, so that the second
    // tap differs only in when the flag is set.
    nav->popUntilFirst();
    AppContentReady::instance().setValue(false);
    handleNotificationTap(QStringLiteral("expiry"));
    // This time the full 19600 ms pass before the flag is set. The 50th try has then already
    // failed, and the tap is dropped for good.
    clock().advance(49 * notificationRouteRetryMs);
    AppContentReady::instance().setValue(true);
    clock().advance(60 * 1000);
    EXPECT_EQ(nav->depth(), 1) << "signing in later does not open it";
    // Giving up must also leave no timer behind; one still pending could push the page long after
    // the tap.
    EXPECT_EQ(clock().pendingCount(), 0);
}

TEST_F(NotificationRouteTest, ChatReturnsToTheFirstPageAndOtherPayloadsDoNothing)
{
    RootNavigator *nav = makeNavigator();
    AppContentReady::instance().setValue(true);
    nav->push(new QWidget);
    nav->push(new QWidget);
    // Payloads match exactly, case included: "Expiry" and "EXPIRY" are not "expiry", and
    // "chat-room" does not pass for "chat". The depth of 3 is the first page plus the two pushed
    // above, so a stray push or pop would show.
    for (const char *payload : {"Expiry", "", "chat-room", "EXPIRY"}) {
        handleNotificationTap(QString::fromLatin1(payload));
        EXPECT_EQ(nav->depth(), 3) << payload;
    }
    handleNotificationTap(QStringLiteral("chat"));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->top()->objectName(), QStringLiteral("firstPage"));
    // With only the first page left, a second chat tap must leave that page in place.
    handleNotificationTap(QStringLiteral("chat"));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(NotificationRouteTest, WithoutANavigatorTheRouteKeepsTrying)
{
    // Ready from the start, so the missing navigator is the only thing that holds the route back.
    AppContentReady::instance().setValue(true);
    handleNotificationTap(QStringLiteral("expiry"));
    clock().advance(notificationRouteRetryMs);
    RootNavigator *nav = makeNavigator();
    // The tries at 0 and 400 ms found no navigator. The one at 800 ms must find the navigator
    // attached in between, which works only because the key is read again at each try.
    clock().advance(notificationRouteRetryMs);
    EXPECT_EQ(nav->depth(), 2);
}

class RootTest : public ShellTest {};

TEST_F(RootTest, TheRootFollowsLanguageAndLookAndKeepsItsPages)
{
    // Cleared first so that the root has to make the provider itself; the end of the test checks
    // that this instance goes away with the root.
    ThemeProvider::setInstance(nullptr);
    auto app = std::make_unique<MyApp>();
    app->resize(900, 640);
    app->show();
    ASSERT_NE(ThemeProvider::instance(), nullptr) << "the root makes the look's state when nobody did";
    EXPECT_EQ(navigatorKey().currentState(), app->navigator());
    EXPECT_EQ(app->navigator()->firstPage(), app->shell());
    EXPECT_EQ(app->windowTitle(), QStringLiteral("أورلومو كيسترين"));
    // The toolkit's own controls speak Arabic too.
    const auto toolkitCancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    // The lambda translates at each call, so it can be asked again after the language switch. Here
    // it is enough that the word is no longer English, which keeps the test free of the toolkit's
    // exact Arabic wording.
    EXPECT_NE(toolkitCancel(), QStringLiteral("Cancel"));
    EXPECT_FALSE(app->themeFade()->isVisible());
    ThemeProvider::instance()->setDarkMode();
    EXPECT_TRUE(AppTheme::forPalette(app->palette()).dark);
    // The old look fades out over 200 ms.
    EXPECT_TRUE(app->themeFade()->isVisible());
    // This lands at 180 ms, still inside the fade. The next step brings the total to 216 ms,
    // leaving room for one 16 ms frame after the 200 ms mark.
    clock().advance(MyApp::themeAnimationMs - 20);
    EXPECT_TRUE(app->themeFade()->isVisible());
    clock().advance(20 + 16); // the first frame at or after 200 ms
    EXPECT_FALSE(app->themeFade()->isVisible());
    EXPECT_EQ(WindowManager::appSwitcherDescription().label, QStringLiteral("أورلومو كيسترين"));
    EXPECT_EQ(WindowManager::appSwitcherDescription().primaryColor, QColor(0x21, 0x21, 0x21));
    ThemeProvider::instance()->setLightMode();
    EXPECT_EQ(WindowManager::appSwitcherDescription().primaryColor, QColor(Qt::white));

    // The pushed page is the witness that a language switch changes texts in place: if the root
    // rebuilt its navigator, the depth would fall back from 2 to 1.
    app->navigator()->push(new QLabel("pushed"));
    language->changeLanguage(AppLocale::englishUs());
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Orlumo Kestrin"));
    EXPECT_EQ(toolkitCancel(), QStringLiteral("Cancel"));
    EXPECT_EQ(app->navigator()->depth(), 2);
    EXPECT_EQ(app->layoutDirection(), Qt::LeftToRight);
    // Destroying the root has to clear both globals, or later code would reach a dead navigator or
    // provider through them.
    app.reset();
    EXPECT_EQ(navigatorKey().currentState(), nullptr);
    EXPECT_EQ(ThemeProvider::instance(), nullptr);
}

TEST_F(RootTest, LaunchOpensTheRootAfterStartUp)
{
    AuthService &signIn = *auth;
    // Empty until the launcher calls the exit callback, so "not asked to exit" stays distinct from
    // an exit with code 0.
    std::optional<int> exitCode;
    AppLauncher launcher(ctx(), signIn, [&exitCode](int code) { exitCode = code; });
    auto launching = launcher.launch();
    // The root already exists when launch() hands back control, before loading has finished.
    // finishLoading() then lets the shell settle on its content, which is the login screen here
    // because nobody is signed in.
    ASSERT_NE(launcher.root(), nullptr);
    EXPECT_EQ(launcher.errorWindow(), nullptr);
    finishLoading();
    EXPECT_TRUE(qobject_cast<LoginScreen *>(launcher.root()->shell()->content()));
    EXPECT_FALSE(exitCode.has_value());
}

// The settings file that could not be read at the start, and a setting the disk refused later (the theme
// switch on a full disk): each is said in the window, in red, in the window's language.
TEST_F(RootTest, ASettingsFileThatCannotBeReadOrWrittenIsSaidInTheWindow)
{
    {
        // The inner braces destroy the QFile, and so flush and close it, before the reload reads
        // it. The JSON breaks off right after a key, so it cannot be parsed.
        QFile damaged(settings().filePath());
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{ \"selected_language\": ");
    }
    settings().reload();
    // Setting writes are held back for 500 ms on the test clock. The refused write below therefore
    // happens when the clock is advanced, not inside setDarkMode().
    settings().setWriteBehind(clock(), 500);
    AppLauncher launcher(ctx(), *auth, [](int) {});
    auto launching = launcher.launch();
    ASSERT_NE(launcher.root(), nullptr);
    finishLoading();
    SnackHost *messages = SnackHost::of(launcher.root());
    ASSERT_TRUE(waitUntil([&] {
        return messages->currentText().contains(QStringLiteral("تعذرت قراءة ملف الإعدادات"));
    })) << messages->currentText().toStdString();
    EXPECT_TRUE(messages->currentText().contains(QStringLiteral("settings.json")));
    // Removes the read error, so the text awaited next can only come from the failed write.
    messages->clearAll();

    failFileWritesForTesting(ENOSPC);
    // The simulated disk error is a global switch. The guard turns it off even when a failed
    // ASSERT leaves the test early, so later tests can write again.
    const auto roomAgain = qScopeGuard([] { failFileWritesForTesting(0); });
    ThemeProvider::instance()->setDarkMode();
    clock().advance(500);
    ASSERT_TRUE(waitUntil([&] {
        return messages->currentText().startsWith(
            QStringLiteral("تعذر حفظ الإعدادات: القرص ممتلئ — أفرغ بعض المساحة؛ لم يتغير شيء"));
    })) << messages->currentText().toStdString();
}

TEST_F(RootTest, ALaunchNotificationOpensTheDueDateCentreOnlyOverASignedInDashboard)
{
    struct Case {
        const char *name;
        bool remembered;
        int depth; // pages on the root navigator once the route has ended
    };
    const Case cases[] = {{"remembered session", true, 2}, {"nobody signed in", false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Settings, sign-in state and AppContentReady outlive a launcher. Without this reset, the
        // remembered session of the first case would carry over and the second could open the page
        // as well.
        settings().clear();
        auth->setAuthState(std::nullopt);
        AppContentReady::instance().setValue(false);
        if (c.remembered)
            rememberSession(user(QStringLiteral("u1")));
        // Has to be in place before launch(), since it plays the notification that started the
        // application.
        fakes->launchPayload = QStringLiteral("expiry");
        AppLauncher launcher(ctx(), *auth, [](int) {});
        auto launching = launcher.launch();
        ASSERT_NE(launcher.root(), nullptr);
        // The whole route: 50 tries 400 ms apart, and more.
        clock().advance(notificationRouteTries * notificationRouteRetryMs + 5000);
        // 50 x 400 + 5000 is 25000 ms, past the last try at 19600. A depth of 1 is therefore the
        // final answer and not one read too early.
        RootNavigator *nav = launcher.root()->navigator();
        EXPECT_EQ(nav->depth(), c.depth);
        EXPECT_EQ(qobject_cast<DashboardPage *>(launcher.root()->shell()->content()) != nullptr, c.remembered);
        if (c.depth == 2) {
            EXPECT_EQ(nav->top()->property("sectionKey").toString(), QStringLiteral("notifications"));
            EXPECT_NE(nav->top()->findChild<QPushButton *>("pageBack"), nullptr);
        }
    }
}

TEST_F(RootTest, ALockedRecordStoreShowsOneErrorWindowAndEndsWithACode)
{
    // The old recorder is destroyed before the new one is made; a plain assignment would build the
    // new one first and run the old destructor last. Passing false leaves the database out of the
    // recorder, so the launch meets the real DatabaseService set up below.
    fakes.reset();
    fakes = std::make_unique<orlumo::test::RecordingNeighbours>(/*recordDatabase=*/false);
    kovra::KovraImpl engine;
    DatabaseService db(ctx(), engine);
    DatabaseService::setInstance(&db);
    const QString lockPath = paths().applicationSupport() + QStringLiteral("/companies_guest.lock");
    // Plays the other running copy. An flock lock belongs to the open file description, so a
    // second open of the same file conflicts with it even within one process.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    std::optional<int> exitCode;
    AppLauncher launcher(ctx(), *auth, [&exitCode](int code) { exitCode = code; });
    auto launching = launcher.launch();
    // Allows up to 100 x 250 ms, 25 s of test time, for the launcher to give up, and stops once
    // the window is there. The descriptor is closed only after the loop, because closing it
    // releases the lock.
    for (int i = 0; i < 100 && !launcher.errorWindow(); ++i)
        clock().advance(250);
    ::close(fd);

    ASSERT_NE(launcher.errorWindow(), nullptr);
    EXPECT_EQ(launcher.root(), nullptr) << "never runs on without its records";
    EXPECT_TRUE(launcher.errorWindow()->findChild<QLabel *>("startupErrorMessage")->text().contains("lock failed"));
    EXPECT_EQ(QApplication::topLevelWidgets().count(launcher.errorWindow()), 1);
    saveShot(launcher.errorWindow(), "startup_error");
    // The window alone ends nothing: the code is reported only once the person has pressed the
    // close button.
    EXPECT_FALSE(exitCode.has_value());
    launcher.errorWindow()->findChild<QPushButton *>("startupErrorClose")->click();
    EXPECT_EQ(exitCode, std::optional<int>(AppLauncher::storeUnavailableExitCode));
}

// A store that cannot be opened for another reason than a running copy says that reason, in both
// languages, with the engine's words below.
TEST_F(RootTest, AStoreOnAReadOnlyDiskOrWithAnUnreadableFileSaysSoInsteadOfAnotherCopy)
{
    struct Case {
        const char *what;
        std::function<bool(const QString &folder)> prepare; // false: cannot be prepared here
        const char *arabic;
        const char *english;
    };
    // The first case lays an empty read-only tmpfs over the store's folder. The second puts a
    // directory where the box file belongs, which cannot be read as a file whoever runs the test.
    const Case cases[] = {
        {"a read-only disk",
         [](const QString &folder) {
             // Mounting needs root, so the user id is checked first and mount() is not even tried
             // for an ordinary user. That case is then reported as skipped and does not fail.
             return ::geteuid() == 0 &&
                    ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_RDONLY, "size=64k") == 0;
         },
         "للقراءة فقط", "read-only"},
        {"a box file that cannot be read",
         [](const QString &folder) { return QDir().mkpath(folder + QStringLiteral("/companies_guest.kovra")); },
         "تعذرت قراءة ملف", "could not be read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fakes.reset();
        fakes = std::make_unique<orlumo::test::RecordingNeighbours>(/*recordDatabase=*/false);
        kovra::KovraImpl engine;
        DatabaseService db(ctx(), engine);
        DatabaseService::setInstance(&db);
        const QString folder = paths().applicationSupport();
        if (!c.prepare(folder)) {
            std::cout << "skipped: " << c.what << " cannot be made here\n";
            continue;
        }
        // Runs before db and engine are destroyed, when files under the folder may still be open;
        // MNT_DETACH takes the mount out of the tree even then. In the second case nothing was
        // mounted, and the call fails without effect.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
        std::optional<int> exitCode;
        AppLauncher launcher(ctx(), *auth, [&exitCode](int code) { exitCode = code; });
        auto launching = launcher.launch();
        for (int i = 0; i < 100 && !launcher.errorWindow(); ++i)
            clock().advance(250);
        ASSERT_NE(launcher.errorWindow(), nullptr);
        const QString arabic = launcher.errorWindow()->findChild<QLabel *>("startupErrorArabic")->text();
        const QString english = launcher.errorWindow()->findChild<QLabel *>("startupErrorEnglish")->text();
        EXPECT_TRUE(arabic.contains(QString::fromUtf8(c.arabic))) << arabic.toStdString();
        EXPECT_TRUE(english.contains(QLatin1String(c.english))) << english.toStdString();
        // The message for a held lock must not appear here, as it would send the person looking
        // for a second copy that does not exist.
        EXPECT_FALSE(english.contains(QLatin1String("Another copy")));
        EXPECT_TRUE(launcher.errorWindow()->findChild<QLabel *>("startupErrorMessage")->text().contains(folder));
        launcher.errorWindow()->findChild<QPushButton *>("startupErrorClose")->click();
        EXPECT_EQ(exitCode, std::optional<int>(AppLauncher::storeUnavailableExitCode));
        DatabaseService::setInstance(nullptr);
    }
}

// A step that ends start-up by throwing anything else than the store's refusal.
class ThrowingAnalytics : public AnalyticsServiceInterface {
public:
    QCoro::Task<> initialize() override
    {
        // Not derived from std::exception, so a handler for standard errors does not catch it and
        // only a catch-all does. That is how the "unknown error" text is reached.
        struct NotAStandardError {};
        throw NotAStandardError{};
        // Never reached, yet it is what makes the function a coroutine. The throw is thereby kept
        // in the task and comes out where the task is awaited, not from the call itself.
        co_return;
    }
};

TEST_F(RootTest, AnyOtherStartUpFailureShowsTheErrorWindowWithItsMessageAndEndsWithACode)
{
    struct Case {
        const char *name;
        std::function<void()> breakStartUp;
        const char *message;
    };
    // Declared outside the loop so that it outlives the launchers made there; install() is given
    // only its address.
    ThrowingAnalytics throwing;
    const Case cases[] = {
        {"a step throws a standard error",
         [this] { fakes->log.failing.insert(QStringLiteral("syncQueue.initialize")); }, "syncQueue.initialize failed"},
        {"a step throws something else", [&throwing] { Neighbours::install(&throwing); }, "unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakes.reset();
        fakes = std::make_unique<orlumo::test::RecordingNeighbours>();
        // Has to follow the new recorder: the failing step is entered in that recorder's log, and
        // an entry made in the old one would have vanished with it.
        c.breakStartUp();
        std::optional<int> exitCode;
        AppLauncher launcher(ctx(), *auth, [&exitCode](int code) { exitCode = code; });
        auto launching = launcher.launch();
        clock().advance(1000);

        ASSERT_NE(launcher.errorWindow(), nullptr);
        EXPECT_TRUE(launcher.errorWindow()->isVisible());
        EXPECT_EQ(launcher.root(), nullptr);
        // The whole text is compared: a standard error shows its own message, anything else the
        // fixed "unknown error".
        EXPECT_EQ(launcher.errorWindow()->findChild<QLabel *>("startupErrorMessage")->text(),
                  QString::fromUtf8(c.message));
        EXPECT_TRUE(
            launcher.errorWindow()->findChild<QLabel *>("startupErrorTitle")->text().contains("could not start"));
        saveShot(launcher.errorWindow(), "startup_failed");
        EXPECT_FALSE(exitCode.has_value());
        launcher.errorWindow()->findChild<QPushButton *>("startupErrorClose")->click();
        EXPECT_EQ(exitCode, std::optional<int>(AppLauncher::startupFailedExitCode));
    }
}

// At twice the scale a 1024 x 600 screen offers 512 x 300 of room, a 1280 x 720 one 640 x 360: the window
// opens within it and asks for no more, its title bar, its bottom bar or side bar and the alert strip on
// screen, the pages scrolling instead.
TEST_F(RootTest, TheWindowFitsASmallScreenAtTwiceTheScale)
{
    struct Case {
        QSize screen; // in device pixels
        bool bottomBar;
    };
    const Case cases[] = {{QSize(1024, 600), true}, {QSize(1280, 720), false}};
    // Remembered before the launch so that the shell opens on the dashboard, the page that has the
    // bars measured below.
    rememberSession(user(QStringLiteral("u1")));
    AppLauncher launcher(ctx(), *auth, [](int) {});
    auto launching = launcher.launch();
    ASSERT_NE(launcher.root(), nullptr);
    finishLoading();
    MyApp *root = launcher.root();
    auto *dashboard = qobject_cast<DashboardPage *>(root->shell()->content());
    ASSERT_TRUE(dashboard);
    SnackOptions alert;
    alert.group = QStringLiteral("expiry");
    // The longest duration an int can hold keeps the alert up through both screen sizes, however
    // much time the loading and layout take.
    alert.durationMs = std::numeric_limits<int>::max();
    alert.closeButton = true;
    alert.actionLabel = QStringLiteral("عرض");
    alert.onAction = [] {};
    showSnackMessage(root, QStringLiteral("ينتهي إقامة عامل اليوم!"), false, alert);
    for (const Case &c : cases) {
        const QSize room = c.screen / 2;
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(c.screen.width()).arg(c.screen.height()).toStdString());
        // A small room is taken whole: 512 x 300 gives a window of 512 x 300. The usual 1100 x 720
        // applies only where it fits, as the last check shows.
        EXPECT_EQ(MyApp::initialSize(room), room);
        root->resize(MyApp::initialSize(room));
        root->show();
        // Handling one layout request can post another, so events are processed several times.
        // activate() then completes the root's own layout, and the minimum sizes read next are
        // current.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        root->layout()->activate();
        EXPECT_LE(root->minimumSize().height(), room.height());
        EXPECT_LE(root->minimumSize().width(), room.width());
        const QRect inside = root->rect();
        // Bar and strip can have different parents, and geometry() is relative to the parent.
        // Mapping both to the root makes their rectangles comparable with each other and with the
        // window.
        const auto shown = [root](QWidget *w) { return QRect(w->mapTo(root, QPoint(0, 0)), w->size()); };
        QWidget *bar = c.bottomBar ? dashboard->bottomBar() : dashboard->sidebar();
        ASSERT_TRUE(bar->isVisible());
        EXPECT_TRUE(inside.contains(shown(bar))) << "the bar runs off the window";
        auto *strip = root->findChild<QWidget *>(QStringLiteral("snackGroupCard"));
        ASSERT_TRUE(strip && strip->isVisible());
        EXPECT_TRUE(inside.contains(shown(strip)));
        if (c.bottomBar)
            EXPECT_FALSE(shown(strip).intersects(shown(bar))) << "the strip covers the bottom bar";
    }
    // A roomy screen opens the window at its usual size.
    EXPECT_EQ(MyApp::initialSize(QSize(1920, 1040)), QSize(1100, 720));
}
