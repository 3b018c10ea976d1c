/*
 * Runs AppStartup against fakes that write each call into one shared list, so most tests compare
 * that list with the order they expect. The start helper launches the coroutine without waiting
 * for it; a test then reads Outcome at once or moves the test clock until the run ends.
 * makeStartup puts the fakes in place before the start-up object, and they are taken down in the
 * reverse order. One test swaps the recording database for a real DatabaseService to see a locked
 * store stop the run.
 */
#include "kovra/kovra.h"
#include "models/user.h"
#include "services/app/app_startup.h"
#include "services/app/language_service.h"
#include "services/app/neighbours.h"
#include "services/app/sections_visibility_notifier.h"
#include "services/auth/auth_service.h"
#include "services/notifications/local_notification_service_interface.h"
#include "services/records/database_service.h"
#include "support/fixture.h"
#include "support/neighbour_fakes.h"
#include "utils/text.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace orlumo;
using orlumo::test::OrlumoTest;
using orlumo::test::RecordingNeighbours;

namespace {

// Shared by the test and the running coroutine. done is set after success and after a StartupError
// alike, so startupError tells the two apart; an exception of another type leaves done false.
struct Outcome {
    bool done = false;
    std::optional<QString> startupError;
};

std::shared_ptr<Outcome> start(AppStartup &startup, LocalNotificationServiceInterface::TapHandler onTap)
{
    auto outcome = std::make_shared<Outcome>();
    // The lambda captures nothing on purpose: its closure dies at the end of this statement, while
    // parameters live in the coroutine's frame until it ends. The shared pointer lets a run that
    // outlasts the test's own handle still write its result. QCoro tasks begin at once, so done
    // may already be true on return.
    [](QCoro::Task<> run, std::shared_ptr<Outcome> o) -> QCoro::Task<> {
        try {
            co_await std::move(run);
        } catch (const StartupError &e) {
            o->startupError = e.storeMessage();
        }
        o->done = true;
    }(startup.run(std::move(onTap)), outcome);
    return outcome;
}

} // namespace

class AppStartupTest : public OrlumoTest {
protected:
    void SetUp() override
    {
        OrlumoTest::SetUp();
        auth = std::make_unique<AuthService>(ctx());
    }
    void TearDown() override
    {
        // The start-up object goes before the fakes it works through, and auth, which it was built
        // on, outlives both.
        startup.reset();
        fakes.reset();
        // The language code is set by a free function and not through the fixture, so it is put
        // back here lest one test's language carry over into the next.
        setCurrentLanguageCode(QStringLiteral("ar"));
        OrlumoTest::TearDown();
    }
    // With recordDatabase false the test installs a DatabaseService of its own, and no db calls
    // show up in the list.
    void makeStartup(bool recordDatabase = true)
    {
        fakes = std::make_unique<RecordingNeighbours>(recordDatabase);
        startup = std::make_unique<AppStartup>(ctx(), *auth);
    }

    std::unique_ptr<AuthService> auth;
    std::unique_ptr<RecordingNeighbours> fakes;
    std::unique_ptr<AppStartup> startup;
};

TEST_F(AppStartupTest, BringsServicesUpInTheirFixedOrder)
{
    makeStartup();
    QStringList taps;
    auto outcome = start(*startup, [&taps](const QString &p) { taps.append(p); });
    // No clock time is given here, so this also shows that no step waits on the clock when the
    // fakes have no delay.
    ASSERT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->startupError);

    const QStringList expected = {
        "status.markAppLaunchStarted",
        "db.initialize:none",
        "tutorials.create",
        "roles.create",
        "roles.initialize",
        "images.initialize",
        "autoBackup.initialize:none",
        "syncQueue.initialize",
        "attachmentQueue.initialize",
        "autoSync.initialize",
        "notifications.initialize",
        "notifications.setTapHandler",
        "notifications.consumeLaunchPayload",
        "analytics.initialize",
        "update.schedule:auto:force",
    };
    // The whole list is compared, so an extra, missing or swapped call fails. The tap handler must
    // come before the launch payload is consumed, because the payload is delivered to it.
    EXPECT_EQ(fakes->log.calls, expected);
    EXPECT_TRUE(taps.isEmpty());
    ASSERT_NE(Neighbours::tutorials(), nullptr);
    ASSERT_NE(Neighbours::roles(), nullptr);
    // The section flags and the language are loaded last and offered to every screen.
    ASSERT_NE(startup->sectionsVisibility(), nullptr);
    EXPECT_EQ(SectionsVisibilityNotifier::instance(), startup->sectionsVisibility());
    EXPECT_FALSE(startup->sectionsVisibility()->isLoading());
    ASSERT_NE(startup->language(), nullptr);
    EXPECT_EQ(LanguageService::instance(), startup->language());
}

// Only a session the loading screen will restore has its records opened ahead, once the guest's records
// have had their backups set up (a first start copies them).
TEST_F(AppStartupTest, OpensTheRememberedUsersRecordsAheadOnlyWhenTheSessionStands)
{
    const qint64 day = 24 * 60 * 60 * 1000;
    const struct {
        const char *name;
        bool rememberMe;
        // Ages of six and eight days lie on either side of the seven-day session limit; the exact
        // edge is tested with AuthService itself.
        std::optional<qint64> loginAgeMs; // nothing: no stored user
        QString storedText;               // stored instead of a user when set
        bool opensAhead;
    } cases[] = {
        {"remembered an hour ago", true, 60 * 60 * 1000, {}, true},
        {"remembered six days ago", true, 6 * day, {}, true},
        {"remembered eight days ago: lapsed", true, 8 * day, {}, false},
        {"not remembered", false, 60 * 60 * 1000, {}, false},
        {"remembered, nobody stored", true, std::nullopt, {}, false},
        {"remembered, the stored user unreadable", true, std::nullopt, QStringLiteral("{not json"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a row would inherit the one before: "nobody stored" would find the hour-old
        // user that "not remembered" saved and open those records ahead.
        settings().clear();
        settings().setBool(QStringLiteral("remember_me"), c.rememberMe);
        if (c.loginAgeMs) {
            User u;
            u.id = QStringLiteral("u1");
            u.email = QStringLiteral("u1@example.com");
            // The login is counted back from the test clock, so the eight-day row lies 8 *
            // 86400000 = 691200000 ms in the past whatever the real date is.
            u.loginTime = kovra::DateTime::fromQDateTime(clock().now().addMSecs(-*c.loginAgeMs));
            u.rememberMe = c.rememberMe;
            settings().setString(QStringLiteral("current_user"), QString::fromStdString(kovra::Value(u.toMap()).toJsonText()));
        } else if (!c.storedText.isEmpty()) {
            settings().setString(QStringLiteral("current_user"), c.storedText);
        }
        makeStartup();
        auto outcome = start(*startup, {});
        ASSERT_TRUE(outcome->done);
        const QStringList &calls = fakes->log.calls;
        const qsizetype guest = calls.indexOf(QStringLiteral("autoBackup.initialize:none"));
        ASSERT_GE(guest, 0);
        // value() gives an empty string when the backup call is the last one, so the comparison is
        // simply false instead of reading past the end.
        EXPECT_EQ(calls.value(guest + 1) == QStringLiteral("db.openAhead:u1"), c.opensAhead) << calls.join(u' ').toStdString();
        // The line above looks at one position only; this count also catches an early opening
        // anywhere else in the list, or a second one.
        EXPECT_EQ(calls.filter(QStringLiteral("db.openAhead")).size(), c.opensAhead ? 1 : 0);
        // makeStartup replaces the fakes first, so the old start-up object has to be gone before
        // the next row calls it.
        startup.reset();
        fakes.reset();
    }
}

// Start-up's log lines, in the order they come, among the calls the fakes record.
static QStringList *g_sequence = nullptr;
// A Qt message handler is a plain function pointer and cannot capture, so the list it fills and
// the handler it passes on to are kept at file level.
static QtMessageHandler g_previousHandler = nullptr;

static void recordStartupLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The category is a C string that may be null, hence the check before comparing its text.
    // Matching lines go into the list and are not printed.
    if (g_sequence && context.category && qstrcmp(context.category, "orlumo.startup") == 0) {
        g_sequence->append(QStringLiteral("log: ") + message);
        return;
    }
    // The handler is active a moment before the assignment of g_previousHandler completes, so a
    // message arriving in between finds null here.
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

TEST_F(AppStartupTest, TheStartUpLogShowsEachStepAsItRuns)
{
    makeStartup();
    // The log lines go into the fakes' own call list, which is what interleaves each line with the
    // calls that follow it.
    g_sequence = &fakes->log.calls;
    g_previousHandler = qInstallMessageHandler(recordStartupLine);
    auto outcome = start(*startup, {});
    // The handler and the pointer are taken back before the first assertion that can leave the
    // test, so neither still refers to the list when TearDown destroys the fakes.
    qInstallMessageHandler(g_previousHandler);
    g_sequence = nullptr;
    ASSERT_TRUE(outcome->done);

    // Every service call comes right after the line that announces its step, so a person reading
    // the log with QT_LOGGING_RULES="orlumo.startup=true" sees the real order, the sign-in
    // service's place included.
    const QStringList expected = {
        "log: launch marked",
        "status.markAppLaunchStarted",
        "log: sign-in service initialising",
        "log: record store opening for guest",
        "db.initialize:none",
        "log: system interface mode left as it is",
        "log: tutorial service created",
        "tutorials.create",
        "log: roles service created and initialising",
        "roles.create",
        "roles.initialize",
        "log: tutorial image folder",
        "images.initialize",
        "log: automatic backups for guest",
        "autoBackup.initialize:none",
        "log: change queue",
        "syncQueue.initialize",
        "log: attachment queue",
        "attachmentQueue.initialize",
        "log: automatic sync",
        "autoSync.initialize",
        "log: notifications",
        "notifications.initialize",
        "notifications.setTapHandler",
        "notifications.consumeLaunchPayload",
        "log: analytics",
        "analytics.initialize",
        "log: automatic update checks started",
        "update.schedule:auto:force",
        "log: section visibility loading",
        "log: language loading",
        "log: start-up done",
    };
    EXPECT_EQ(fakes->log.calls, expected);
}

TEST_F(AppStartupTest, EachStepWaitsForThePreviousOne)
{
    makeStartup();
    // The fake holds this step for 500 ms of test time: after 499 ms it is still the last call,
    // and the one further millisecond lets all the remaining steps run.
    fakes->log.delays[QStringLiteral("roles.initialize")] = 500;
    auto outcome = start(*startup, {});
    EXPECT_FALSE(outcome->done);
    EXPECT_EQ(fakes->log.calls.last(), QStringLiteral("roles.initialize"));
    clock().advance(499);
    EXPECT_EQ(fakes->log.calls.last(), QStringLiteral("roles.initialize"));
    clock().advance(1);
    EXPECT_TRUE(outcome->done);
    EXPECT_EQ(fakes->log.calls.last(), QStringLiteral("update.schedule:auto:force"));
}

TEST_F(AppStartupTest, ALaunchPayloadGoesToTheTapHandlerThatStartUpSet)
{
    makeStartup();
    // Set before the start, because start-up consumes the payload during its run.
    fakes->launchPayload = QStringLiteral("expiry");
    QStringList taps;
    auto outcome = start(*startup, [&taps](const QString &p) { taps.append(p); });
    ASSERT_TRUE(outcome->done);
    EXPECT_EQ(taps, QStringList{QStringLiteral("expiry")});
    // The same handler stays with the notification service for later taps.
    ASSERT_TRUE(fakes->tapHandler);
    fakes->tapHandler(QStringLiteral("chat"));
    EXPECT_EQ(taps, (QStringList{QStringLiteral("expiry"), QStringLiteral("chat")}));
}

TEST_F(AppStartupTest, UpdateChecksRunForcedAtOnceThenUnforcedEveryDay)
{
    makeStartup();
    auto outcome = start(*startup, {});
    ASSERT_TRUE(outcome->done);
    // Reads the list afresh at each use, so every expectation sees the calls made up to that
    // moment.
    auto checks = [this] { return fakes->log.matching(QStringLiteral("update.schedule")); };
    EXPECT_EQ(checks(), QStringList{"update.schedule:auto:force"});
    // One millisecond short of the interval must add nothing; the next one brings the second
    // check, without force. A further full interval makes three in all.
    clock().advance(AppStartup::updateCheckIntervalMs - 1);
    EXPECT_EQ(checks().size(), 1);
    clock().advance(1);
    EXPECT_EQ(checks(), (QStringList{"update.schedule:auto:force", "update.schedule:auto"}));
    clock().advance(AppStartup::updateCheckIntervalMs);
    EXPECT_EQ(checks().size(), 3);
}

TEST_F(AppStartupTest, AFailingUpdateCheckDoesNotStopStartUp)
{
    makeStartup();
    // The failure is keyed by the bare call name, without the ":auto:force" that the list shows.
    fakes->log.failing.insert(QStringLiteral("update.schedule"));
    auto outcome = start(*startup, {});
    EXPECT_TRUE(outcome->done);
    EXPECT_FALSE(outcome->startupError);
    // The language is loaded after the update check, so having it proves that the run went on past
    // the failure.
    EXPECT_NE(startup->language(), nullptr);
}

TEST_F(AppStartupTest, StopsWithTheStoresMessageWhenAnotherCopyHoldsTheGuestBoxes)
{
    kovra::KovraImpl engine;
    DatabaseService db(ctx(), engine);
    DatabaseService::setInstance(&db);
    makeStartup(/*recordDatabase=*/false);

    // Another running copy: a lock held on the guest company box.
    const QString lockPath = paths().applicationSupport() + QStringLiteral("/companies_guest.lock");
    // flock locks belong to the open file description, so this one blocks the engine even though
    // both live in the same process. LOCK_NB makes a lock already taken fail the test instead of
    // hanging it.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    auto outcome = start(*startup, {});
    // Gives the opening up to 100 * 250 ms = 25 s of test time to give up on the lock, and stops
    // as soon as the run ends.
    for (int i = 0; i < 100 && !outcome->done; ++i)
        clock().advance(250);
    ::close(fd);

    ASSERT_TRUE(outcome->done);
    ASSERT_TRUE(outcome->startupError.has_value());
    EXPECT_TRUE(outcome->startupError->contains(QLatin1String("lock failed"))) << outcome->startupError->toStdString();
    // Nothing after the record store ran.
    EXPECT_EQ(fakes->log.calls, QStringList{"status.markAppLaunchStarted"});
    // The language comes last in the order, so it must still be missing after a stop at the record
    // store.
    EXPECT_EQ(startup->language(), nullptr);
    DatabaseService::setInstance(nullptr);
}
