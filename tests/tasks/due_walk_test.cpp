// The walk behind the count of open items and the expiry check runs on a pool thread over copies of
// the records: it must find what the walk on the window thread finds, follow changes made while it
// runs, and send nothing for a page that has gone.
#include "services/notifications/expiry_alert_marks.h"
#include "services/notifications/notification_service.h"
#include "state/due_dates.h"
#include "state/notification_helper.h"
#include "state/open_due_count.h"
#include "support/task_result.h"
#include "tasks_fixture.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>

#include <initializer_list>
#include <limits>

using namespace orlumo;
using kovra::Value;
using orlumo::test::TasksTest;

namespace {

class SilentSound final : public AlertSoundPlayer {
public:
    bool isPlaying() const override { return false; }
    void stop() override {}
    QString play() override { return {}; }
};

class Surface final : public AlertSurface {
public:
    QStringList texts;
    bool isShown() const override { return true; }
    void showExpiryAlert(const ExpiryAlert &alert, std::function<void(bool)> settled) override
    {
        texts << alert.text;
        settled(true);
    }
    void whenShown(std::function<void()>) override {}
};

QString describe(const ExpiryCandidate &c)
{
    return QString::number(c.days) + u'|' + c.itemKey + u'|' + c.itemName + u'|' + c.label;
}

QStringList described(const std::vector<ExpiryCandidate> &candidates)
{
    QStringList out;
    for (const ExpiryCandidate &c : candidates)
        out << describe(c);
    return out;
}

} // namespace

class DueWalkTest : public TasksTest {
protected:
    void SetUp() override
    {
        TasksTest::SetUp();
        service = std::make_unique<NotificationService>(ctx(), std::make_unique<SilentSound>());
        service->loadSettings();
    }
    void TearDown() override
    {
        service.reset();
        TasksTest::TearDown();
    }

    // Every kind of item with and without names, dates as text and as values, unreadable dates, what is
    // not a list or not a map, an archived company and accounts with and without a balance.
    void addVariedOffice()
    {
        for (int i = 0; i < 6; ++i) {
            const Value docs = Value::List{Value(workerDoc("Passport", "P", isoIn((i * 7) % 31 * day + hour))),
                                           Value(workerDoc(QString(), "X", isoIn(i * day + hour))), Value("not a map"),
                                           Value(workerDoc("Visa", "V", QStringLiteral("soon")))};
            MapList licences = {licence("CR", "1", isoIn(i * day + hour)),
                                licence(QString(), "2", isoIn((90 - i) * day + hour)),
                                licence("Old", "3", isoIn(-(i + 2) * day)), licence("Odd", "4", Value(qint64(7)))};
            Value::Map numbered = licence(
                "x", "5", Value(kovra::DateTime((now().millisecondsSinceEpoch() + 14 * day + hour) * 1000, false)));
            numbered.insert(QStringLiteral("name"), Value(qint64(42)));
            licences.push_back(numbered);
            Value::Map plain = worker(QStringLiteral("W%1").arg(i), "9", isoIn(i % 4 * day + 2 * hour));
            plain.insert(QStringLiteral("documents"), Value("no list"));
            addCompany(QStringLiteral("C%1").arg(i), licences,
                       {worker(QStringLiteral("Salem %1").arg(i), "2", isoIn((30 - i % 2) * day + hour), docs),
                        worker(QString(), "3", isoIn(3 * day + hour)), plain});
        }
        auto archived = addCompany("Archived", {licence("CR", "1", isoIn(hour))});
        db->updateCompany(archived, [](Company &c) { c.isArchived = true; });
        addAccount("Due today", 500, 100, hour);
        addAccount("Daily", 300, 100, 7 * day + hour, true);
        addAccount("Settled", 100, 100, hour);
        addAccountDocument(addAccount("Rent", 0, 0, 500 * day), "Lease", 3 * day + hour);
    }

    // The expiry check's items as the walk on the window thread finds them.
    QStringList windowWalk(const kovra::DateTime &at)
    {
        ExpiryWalk walk(db->getAllCompanies(), db->getAllAccounts(), at);
        walk.advance(std::numeric_limits<std::size_t>::max());
        return described(walk.candidates());
    }

    // Runs a task to its end: slices wait on the clock, the pool thread reports through the event loop.
    void drive(const std::shared_ptr<test::TaskResult> &task)
    {
        ASSERT_TRUE(waitUntil([&] {
            clock().advance(0);
            return task->done;
        }));
        ASSERT_TRUE(task->error.isEmpty()) << task->error.toStdString();
    }

    std::shared_ptr<test::TaskResult> startCheck(QObject *owner, Surface &surface, OpenDueCount &walks,
                                                 bool automatic = false)
    {
        return test::trackTask(
            NotificationHelper::checkInSlices(owner, &surface, automatic, service.get(), db.get(), &walks));
    }

    // The pool's walk, read at each later moment, gives what the window's walk gives then (at least
    // atLeast items at the first), and the same count.
    void expectTheWindowWalksFindings(std::initializer_list<qint64> laters, int atLeast)
    {
        const kovra::DateTime start = now();
        OpenDueCount walks;
        auto prepared = test::trackTask(walks.prepare(*db, ctx()));
        drive(prepared);
        const std::shared_ptr<const DueDates> dates = walks.currentDates(*db, ctx());
        ASSERT_TRUE(dates);
        for (const qint64 later : laters) {
            const kovra::DateTime at = kovra::DateTime((start.millisecondsSinceEpoch() + later) * 1000, false);
            const QStringList expected = windowWalk(at);
            EXPECT_EQ(described(NotificationHelper::candidatesAt(*dates, at)), expected) << later;
            if (later == *laters.begin()) {
                EXPECT_GT(expected.size(), atLeast) << expected.join(u'\n').toStdString();
            }
        }
        EXPECT_EQ(walks.countIfReady(*db, ctx()), NotificationHelper::getActiveNotificationsCount(*db, ctx()));
    }

    std::unique_ptr<NotificationService> service;
};

TEST_F(DueWalkTest, TheWalkOffTheWindowThreadFindsWhatTheWindowWalkFinds)
{
    addVariedOffice();
    // The kept walk serves later moments too, down to the days each item reaches a checked day.
    expectTheWindowWalksFindings({0LL, hour, day, 2 * day + 5 * hour, 7 * day, 16 * day, 60 * day, 89 * day}, 20);
}

// An office large enough to be walked in pieces side by side: joined, the pieces must give the items
// in the same order and the same count as one walk on the window thread.
TEST_F(DueWalkTest, ALargeOfficeWalkedInPiecesFindsWhatTheWindowWalkFinds)
{
    for (int i = 0; i < 1500; ++i)
        addCompany(QStringLiteral("Large %1").arg(i), {licence("CR", "1", isoIn((i * 13) % 95 * day + hour))},
                   {worker(QStringLiteral("Worker %1").arg(i), "2", isoIn((i * 7) % 92 * day + hour)),
                    worker(QStringLiteral("Other %1").arg(i), "3", isoIn(i % 3 * day + 2 * hour))});
    addAccount("Due today", 500, 100, hour);
    expectTheWindowWalksFindings({0LL, 3 * day, 30 * day}, 100);
}

// A change made while the walk runs is never lost: the count and the check see it, and a company
// deleted meanwhile alerts no more.
TEST_F(DueWalkTest, ChangesWhileTheWalkRunsAreSeen)
{
    auto gone = addCompany("Gone", {licence("CR", "1", isoIn(hour))});
    auto stays = addCompany("Stays", {licence("CR", "1", isoIn(30 * day + hour))});
    const struct {
        const char *what;
        std::function<void()> change;
        QStringList alerts;
    } cases[] = {
        {"a company added",
         [&] { addCompany("New", {licence("Visa", "2", isoIn(day + hour))}); },
         {"تنتهي وثيقة الشركة - Gone (CR) اليوم!", "يتبقى 30 يوماً على انتهاء وثيقة الشركة - Stays (CR)",
          "تنتهي وثيقة الشركة - New (Visa) غداً!"}},
        {"a company deleted",
         [&] { db->deleteCompany(gone); },
         {"يتبقى 30 يوماً على انتهاء وثيقة الشركة - Stays (CR)", "تنتهي وثيقة الشركة - New (Visa) غداً!"}},
        {"a licence moved to today",
         [&] {
             db->updateCompany(stays, [&](Company &c) {
                 c.companyData.edit()[0].insert(QStringLiteral("expiry"), Value(isoIn(2 * hour)));
             });
         },
         {"تنتهي وثيقة الشركة - Stays (CR) اليوم!", "تنتهي وثيقة الشركة - New (Visa) غداً!"}},
    };
    auto owner = std::make_unique<QObject>();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The pool's one thread is held until the change is made: the walk runs after the copy, before
        // the change is seen by the check.
        QThreadPool pool;
        pool.setMaxThreadCount(1);
        QSemaphore hold;
        pool.start([&hold] { hold.acquire(); });
        OpenDueCount walks;
        walks.setPool(&pool);
        Surface surface;
        auto check = startCheck(owner.get(), surface, walks);
        c.change();
        hold.release();
        drive(check);
        EXPECT_EQ(surface.texts, c.alerts);
        EXPECT_EQ(walks.countIfReady(*db, ctx()), NotificationHelper::getActiveNotificationsCount(*db, ctx()));
        // Shown once for their dates: the next case starts without these marks.
        service.reset();
        for (const QFileInfo &f : QDir(ctx().paths().applicationSupport())
                                      .entryInfoList({ExpiryAlertMarks::boxName + QStringLiteral("*")}, QDir::Files))
            QFile::remove(f.filePath());
        service = std::make_unique<NotificationService>(ctx(), std::make_unique<SilentSound>());
        service->loadSettings();
    }
}

TEST_F(DueWalkTest, APageGoneBeforeTheEndGetsNothingAndTheDaysCheckStaysDue)
{
    addCompany("Nour", {licence("CR", "1", isoIn(hour))});
    OpenDueCount walks;
    Surface surface;
    auto owner = std::make_unique<QObject>();
    auto check = startCheck(owner.get(), surface, walks, true);
    owner.reset();
    drive(check);
    EXPECT_TRUE(surface.texts.isEmpty());
    EXPECT_EQ(service->markedItems(), 0);

    auto page = std::make_unique<QObject>();
    auto again = startCheck(page.get(), surface, walks, true);
    drive(again);
    EXPECT_EQ(surface.texts, QStringList({"تنتهي وثيقة الشركة - Nour (CR) اليوم!"}));
}

// Callers that come while a walk runs wait for that one; the count is ready only while it is current.
TEST_F(DueWalkTest, OneWalkServesEveryCallerAndAChangeMakesItDueAgain)
{
    auto nour = addCompany("Nour", {licence("CR", "1", isoIn(10 * day))});
    OpenDueCount walks;
    EXPECT_EQ(walks.countIfReady(*db, ctx()), std::nullopt);
    auto first = test::trackTask(walks.prepare(*db, ctx()));
    auto second = test::trackTask(walks.prepare(*db, ctx()));
    drive(first);
    drive(second);
    EXPECT_EQ(walks.countIfReady(*db, ctx()), 1);
    const auto dates = walks.currentDates(*db, ctx());

    db->updateCompany(nour, [&](Company &c) { c.workers.push_back(worker("W", "2", isoIn(day))); });
    EXPECT_EQ(walks.countIfReady(*db, ctx()), std::nullopt);
    // What an earlier walk read stays as it was.
    EXPECT_EQ(dates->countAt(now()), 1);
    auto third = test::trackTask(walks.prepare(*db, ctx()));
    drive(third);
    EXPECT_EQ(walks.countIfReady(*db, ctx()), 2);

    settings().setStringList("dismissed_notifications", {nour->key()->toText() + "_CR"});
    EXPECT_EQ(walks.countIfReady(*db, ctx()), std::nullopt);
    EXPECT_EQ(walks.count(*db, ctx()), 1);
}

// A walk keeps only the dates its kept days can count: within them it answers without walking again,
// past them (the application left open for months) it is walked again and finds what lay beyond.
TEST_F(DueWalkTest, AWalkAnswersForItsKeptDaysThenTheRecordsAreWalkedAgain)
{
    static_assert(DueDates::keptDays == 90);
    addCompany("Nour", {licence("Near", "1", isoIn(97 * day + hour)), licence("Far", "2", isoIn(145 * day + hour)),
                        licence("Beyond", "3", isoIn(200 * day + hour)), licence("Years", "4", isoIn(3 * 365 * day))});
    OpenDueCount walks;
    auto prepared = test::trackTask(walks.prepare(*db, ctx()));
    drive(prepared);
    EXPECT_EQ(walks.countIfReady(*db, ctx()), 0);

    clock().setNow(clock().now().addDays(15));
    EXPECT_EQ(walks.countIfReady(*db, ctx()), 1) << "Near, from the kept walk";
    clock().setNow(clock().now().addDays(75));
    EXPECT_EQ(walks.countIfReady(*db, ctx()), 2) << "the last day the walk answers for";
    const QStringList lastDay = described(NotificationHelper::candidatesAt(*walks.currentDates(*db, ctx()), now()));
    EXPECT_EQ(lastDay.size(), 1) << "Near, 7 days away";
    EXPECT_EQ(lastDay, windowWalk(now()));

    clock().setNow(clock().now().addDays(25)); // Near is past, Far 30 days away, Beyond 85
    EXPECT_EQ(walks.countIfReady(*db, ctx()), std::nullopt);
    EXPECT_EQ(walks.count(*db, ctx()), 2);
    EXPECT_EQ(NotificationHelper::getActiveNotificationsCount(*db, ctx()), 2);
    const QStringList later = described(NotificationHelper::candidatesAt(*walks.currentDates(*db, ctx()), now()));
    EXPECT_EQ(later.size(), 1) << "Far, 30 days away";
    EXPECT_EQ(later, windowWalk(now()));

    clock().setNow(clock().now().addDays(-1)); // set back before that walk: walked again too
    EXPECT_EQ(walks.countIfReady(*db, ctx()), std::nullopt);
    EXPECT_EQ(walks.count(*db, ctx()), 2);
}
