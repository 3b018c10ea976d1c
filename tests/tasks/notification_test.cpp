#include "services/notifications/expiry_alert_marks.h"
#include "services/notifications/local_notification_service.h"
#include "services/notifications/notification_service.h"
#include "state/due_items.h"
#include "state/notification_helper.h"
#include "state/open_due_count.h"
#include "support/file_size_limit.h"
#include "support/task_result.h"
#include "tasks_fixture.h"

#include "utils/whole_days.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <limits>
#include <utility>

using namespace orlumo;
using kovra::Value;
using orlumo::test::TasksTest;

namespace {

struct SoundLog {
    int plays = 0;
    int stops = 0;
};

class RecordingSound final : public AlertSoundPlayer {
public:
    explicit RecordingSound(SoundLog &log) : _log(log) {}
    bool isPlaying() const override { return _playing; }
    void stop() override
    {
        ++_log.stops;
        _playing = false;
    }
    QString play() override
    {
        ++_log.plays;
        _playing = true;
        return {};
    }

private:
    SoundLog &_log;
    bool _playing = false;
};

// A screen whose alerts are seen as they are put up, unless seenLater holds them back.
class RecordingSurface final : public AlertSurface {
public:
    bool shown = true;
    bool seenLater = false;
    std::vector<ExpiryAlert> alerts;
    std::vector<std::function<void(bool)>> unsettled;
    std::vector<std::function<void()>> waitingForShow;
    bool isShown() const override { return shown; }
    void showExpiryAlert(const ExpiryAlert &alert, std::function<void(bool)> settled) override
    {
        alerts.push_back(alert);
        if (seenLater)
            unsettled.push_back(std::move(settled));
        else
            settled(true);
    }
    void whenShown(std::function<void()> then) override { waitingForShow.push_back(std::move(then)); }
    void show()
    {
        shown = true;
        for (const auto &then : std::exchange(waitingForShow, {}))
            then();
    }
    void settleAll(bool seen)
    {
        for (const auto &settled : std::exchange(unsettled, {}))
            settled(seen);
    }
    QStringList texts() const
    {
        QStringList out;
        for (const ExpiryAlert &a : alerts)
            out << a.text;
        return out;
    }
};

} // namespace

class NotificationTest : public TasksTest {
protected:
    void SetUp() override
    {
        TasksTest::SetUp();
        restartService();
    }
    void TearDown() override
    {
        service.reset();
        TasksTest::TearDown();
    }
    // A fresh service over the settings file as it is on disk, as after a restart.
    void restartService()
    {
        service.reset();
        settings().reload();
        service = std::make_unique<NotificationService>(ctx(), std::make_unique<RecordingSound>(sound), nullptr,
                                                        engine.get());
        service->loadSettings();
    }
    void check() { NotificationHelper::checkAllDocumentsAndNotify(&surface, *service, *db); }
    // Items with marks; the settings never hold one.
    int marks()
    {
        for (const QString &k : settings().keys())
            EXPECT_FALSE(k.startsWith(NotificationService::markPrefix)) << k.toStdString();
        return int(service->markedItems().value_or(-1));
    }
    // Whether the alert at threshold was shown for the date daysAway from the clock's today.
    bool shown(const QString &label, const QString &itemKey, qint64 threshold, qint64 daysAway)
    {
        return service->wasShown(label, itemKey, threshold, officeDayOf(now()) + daysAway).value_or(false);
    }

    SoundLog sound;
    RecordingSurface surface;
    std::unique_ptr<NotificationService> service;
};

TEST_F(NotificationTest, ThresholdsAndTheDaysTheCheckAlertsOn)
{
    const struct {
        qint64 days;
        std::optional<qint64> threshold;
        bool checked;
    } cases[] = {
        {91, {}, false}, {90, 90, true},  {89, 90, false}, {88, {}, false}, {31, {}, false}, {30, 30, true},
        {29, 30, false}, {15, {}, false}, {14, 14, true},  {13, 14, false}, {10, {}, false}, {8, {}, false},
        {7, 7, true},    {6, 7, false},   {5, 5, false},   {4, 4, false},   {3, 3, true},    {2, 2, false},
        {1, 1, true},    {0, 0, true},    {-1, {}, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(NotificationService::thresholdFor(c.days), c.threshold) << c.days;
        EXPECT_EQ(NotificationHelper::shouldNotify(c.days), c.checked) << c.days;
    }
}

TEST_F(NotificationTest, AlertTextColourAndMarkByDays)
{
    const struct {
        qint64 days;
        const char *text;
        QColor colour;
        bool critical;
    } cases[] = {
        {0, "تنتهي إقامة عامل (Salem - Nour) اليوم!", QColor(0xF4, 0x43, 0x36), true},
        {1, "تنتهي إقامة عامل (Salem - Nour) غداً!", QColor(0xF4, 0x43, 0x36), true},
        {7, "يتبقى 7 أيام على انتهاء إقامة عامل (Salem - Nour)", QColor(0xF4, 0x43, 0x36), true},
        {14, "يتبقى 14 يوماً على انتهاء إقامة عامل (Salem - Nour)", QColor(0xFF, 0x98, 0x00), false},
        {30, "يتبقى 30 يوماً على انتهاء إقامة عامل (Salem - Nour)", QColor(0xFF, 0xA0, 0x00), false},
        {90, "يتبقى 90 يوماً على انتهاء إقامة عامل (Salem - Nour)", QColor(0x1E, 0x88, 0xE5), false},
    };
    for (const auto &c : cases) {
        const ExpiryAlert a = NotificationService::alertFor(c.days, "إقامة عامل", "Salem - Nour");
        EXPECT_EQ(a.text, QString::fromUtf8(c.text));
        EXPECT_EQ(a.color, c.colour) << c.days;
        EXPECT_EQ(a.critical, c.critical) << c.days;
    }
}

TEST_F(NotificationTest, AlertKeysKeepTheirFormAndNeverMeet)
{
    EXPECT_EQ(
        NotificationService::createNotificationKey("إقامة عامل", NotificationHelper::iqamaItemKey("12", "Salem"), 30),
        "إقامة عامل_12_Salem_iqama_30");
    // Parts that join to the same text without the encoding.
    const QStringList keys = {
        NotificationService::createNotificationKey("A_B", "C", 7),
        NotificationService::createNotificationKey("A", "B_C", 7),
        NotificationService::createNotificationKey("A\\", "_B", 7),
        NotificationService::createNotificationKey("A\\_", "B", 7),
        NotificationService::createNotificationKey("L", NotificationHelper::workerDocumentItemKey("1", "A_B", "C"), 7),
        NotificationService::createNotificationKey("L", NotificationHelper::workerDocumentItemKey("1", "A", "B_C"), 7),
        NotificationService::createNotificationKey(
            "L", NotificationHelper::workerDocumentItemKey("1", "A", std::nullopt), 7),
        NotificationService::createNotificationKey("L", NotificationHelper::iqamaItemKey("1", "A_B"), 7),
        NotificationService::createNotificationKey("L", NotificationHelper::licenceItemKey("1", QString("A_B_iqama")),
                                                   7),
        NotificationService::createNotificationKey("L", NotificationHelper::accountDocumentItemKey("a_b", "c"), 7),
        NotificationService::createNotificationKey("L", NotificationHelper::accountDocumentItemKey("a", "b_c"), 7),
        // an account named "due" with a document "x" is told apart from account "x" by its label
        NotificationService::createNotificationKey("موعد استحقاق حساب", NotificationHelper::accountDueItemKey("x"), 7),
        NotificationService::createNotificationKey("وثيقة حساب", NotificationHelper::accountDocumentItemKey("due", "x"),
                                                   7),
    };
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), keys.size()) << keys.join(" | ").toStdString();
}

TEST_F(NotificationTest, CheckAlertsOnItsDayCountsOnlyAndOncePerKeyAcrossRestarts)
{
    MapList entries;
    for (int d : {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 29, 30, 31, 89, 90, 91})
        entries.push_back(licence(QStringLiteral("d%1").arg(d), "n", isoIn(d * day + hour)));
    entries.push_back(licence("unreadable", "n", QStringLiteral("next week")));
    auto nour = addCompany("Nour", entries);
    check();
    EXPECT_EQ(surface.alerts.size(), 7u);
    EXPECT_EQ(sound.plays, 1) << "one check tries the sound once, however many alerts it shows";
    const QString key = nour->key()->toText();
    for (const int d : {0, 1, 3, 7, 14, 30, 90})
        EXPECT_TRUE(
            shown("وثيقة الشركة - Nour", NotificationHelper::licenceItemKey(key, QStringLiteral("d%1").arg(d)), d, d))
            << d;
    EXPECT_EQ(marks(), 7);

    check();
    EXPECT_EQ(surface.alerts.size(), 7u);
    restartService();
    check();
    EXPECT_EQ(surface.alerts.size(), 7u);
    EXPECT_EQ(sound.plays, 1);

    // A day later d1, d2, d4, d8, d15, d31 and d91 reach a checked day: new thresholds for them.
    clock().advance(day);
    check();
    ASSERT_EQ(surface.alerts.size(), 14u);
    EXPECT_EQ(surface.alerts[7].text, "تنتهي وثيقة الشركة - Nour (d1) اليوم!");
    EXPECT_EQ(surface.alerts[10].text, "يتبقى 7 أيام على انتهاء وثيقة الشركة - Nour (d8)");
    EXPECT_EQ(sound.plays, 2);
}

TEST_F(NotificationTest, TheSameItemTwiceInOneCheckAlertsOnce)
{
    addCompany("Nour", {licence("CR", "1", isoIn(hour)), licence("CR", "1", isoIn(2 * hour))});
    check();
    EXPECT_EQ(surface.alerts.size(), 1u);
    EXPECT_EQ(marks(), 1);
}

TEST_F(NotificationTest, AFailedMarkWriteStillShowsTheAlertsAndTriesAgainNextCheck)
{
    addCompany("Nour", {licence("CR", "1", isoIn(hour)), licence("Visa", "2", isoIn(3 * day + hour))});
    ASSERT_EQ(marks(), 0);
    {
        // The marks' box may not grow: its writes fail as on a full disk.
        const QFileInfo box(ctx().paths().applicationSupport() + "/" + ExpiryAlertMarks::boxName + ".kovra");
        ASSERT_TRUE(box.exists());
        test::FileSizeLimit full(box.size());
        check();
    }
    EXPECT_EQ(surface.alerts.size(), 2u);
    EXPECT_EQ(sound.plays, 1);
    EXPECT_EQ(marks(), 0);
    check();
    EXPECT_EQ(surface.alerts.size(), 4u);
    EXPECT_EQ(marks(), 2);
    restartService();
    check();
    EXPECT_EQ(surface.alerts.size(), 4u);
}

// The walk that runs in slices must find exactly what one whole walk finds, in the same order, and
// leave out what was deleted while it waited.
TEST_F(NotificationTest, AWalkInStepsFindsWhatTheWholeWalkFinds)
{
    for (int i = 0; i < 9; ++i) {
        const Value docs = Value::List{Value(workerDoc("Passport", "P", isoIn((i % 4) * day + hour)))};
        addCompany(QStringLiteral("C%1").arg(i), {licence("CR", "1", isoIn(i * day + hour))},
                   {worker(QStringLiteral("W%1").arg(i), "2", isoIn(7 * day + hour), docs)});
    }
    addAccount("Due", 500, 100, 3 * day + hour);
    const auto key = [](const ExpiryCandidate &c) {
        return QString::number(c.days) + u'|' + c.itemKey + u'|' + c.itemName + u'|' + c.label;
    };
    const auto walkIn = [&](std::size_t step) {
        ExpiryWalk walk(db->getAllCompanies(), db->getAllAccounts(), now());
        while (!walk.advance(step)) {
        }
        QStringList out;
        for (const ExpiryCandidate &c : walk.candidates())
            out << key(c);
        return out;
    };
    const QStringList whole = walkIn(std::numeric_limits<std::size_t>::max());
    // Licences 0, 1, 3 and 7 days away, every permit, documents 0, 1 and 3 days away, the account.
    EXPECT_EQ(whole.size(), 4 + 9 + 7 + 1) << whole.join(u'\n').toStdString();
    for (std::size_t step : {1u, 2u, 7u})
        EXPECT_EQ(walkIn(step), whole) << step;

    ExpiryWalk walk(db->getAllCompanies(), db->getAllAccounts(), now());
    walk.advance(1);
    const auto deleted = db->getAllCompanies().at(1); // C1: licence 1 day away, permit, document 1 day away
    db->deleteCompany(deleted);
    walk.advance(std::numeric_limits<std::size_t>::max());
    QStringList rest;
    for (const ExpiryCandidate &c : walk.candidates())
        rest << key(c);
    QStringList expected = whole;
    expected.removeIf([](const QString &k) { return k.contains(QStringLiteral("C1")); });
    EXPECT_EQ(expected.size(), whole.size() - 3);
    EXPECT_EQ(rest, expected);
}

TEST_F(NotificationTest, TheCheckInSlicesRunsByItselfOnceADayAndOnlyForAPageStillThere)
{
    addCompany("Nour", {licence("CR", "1", isoIn(hour))});
    auto owner = std::make_unique<QObject>();
    const auto run = [&](QObject *page, bool automatic) {
        auto task =
            test::trackTask(NotificationHelper::checkInSlices(page, &surface, automatic, service.get(), db.get()));
        // The walk runs on a pool thread and reports back through the event loop.
        ASSERT_TRUE(waitUntil([&] {
            clock().advance(0);
            return task->done;
        }));
        ASSERT_TRUE(task->error.isEmpty()) << task->error.toStdString();
    };

    // A page gone before the end: nothing shown or stored, and the day's check is still due.
    run(nullptr, true);
    EXPECT_TRUE(surface.alerts.empty());
    EXPECT_EQ(marks(), 0);

    run(owner.get(), true);
    EXPECT_EQ(surface.texts(), QStringList({"تنتهي وثيقة الشركة - Nour (CR) اليوم!"}));
    EXPECT_EQ(sound.plays, 1);

    // Something new the same day: the page made again does not check by itself, a refresh does.
    addCompany("Sara", {licence("CR", "1", isoIn(day + hour))});
    run(owner.get(), true);
    EXPECT_EQ(surface.alerts.size(), 1u);
    run(owner.get(), false);
    EXPECT_EQ(surface.alerts.size(), 2u);

    // The next day the page checks by itself again: Sara's licence is due today.
    clock().advance(day);
    run(owner.get(), true);
    ASSERT_EQ(surface.alerts.size(), 3u);
    EXPECT_EQ(surface.alerts[2].text, "تنتهي وثيقة الشركة - Sara (CR) اليوم!");
}

TEST_F(NotificationTest, EveryKindOfItemWithItsKeyNameAndLabel)
{
    Value docs = Value::List{Value(workerDoc("Passport", "P", isoIn(14 * day + hour))),
                             Value(workerDoc(QString(), "X", isoIn(90 * day + hour)))};
    auto nour = addCompany("Nour", {licence("Commercial Register", "1", isoIn(30 * day + hour))},
                           {worker("Salem", "2", isoIn(hour), docs), worker(QString(), "3", isoIn(day + hour))});
    addAccount("Daily 2026-03-15", 500, 100, hour, true); // the day's income: nobody owes it
    addAccount("Al-Faisal", 500, 100, hour);
    addAccount("Settled", 100, 100, 0);
    auto withDoc = addAccount("Rent", 0, 0, 500 * day);
    addAccountDocument(withDoc, "Lease", 3 * day + hour);

    check();
    EXPECT_EQ(surface.texts(), QStringList({
                                   "يتبقى 30 يوماً على انتهاء وثيقة الشركة - Nour (Commercial Register)",
                                   "تنتهي إقامة عامل (Salem - Nour) اليوم!",
                                   "يتبقى 14 يوماً على انتهاء وثيقة عامل في Nour (Passport - Salem)",
                                   "يتبقى 90 يوماً على انتهاء وثيقة عامل في Nour (null - Salem)",
                                   "تنتهي إقامة عامل (عامل - Nour) غداً!",
                                   "ينتهي موعد استحقاق حساب (Al-Faisal) اليوم!",
                                   "يتبقى 3 أيام على انتهاء وثيقة حساب (Lease - Rent)",
                               }));
    EXPECT_EQ(surface.alerts[0].color, QColor(0xFF, 0xA0, 0x00));
    EXPECT_TRUE(surface.alerts[1].critical);
    const QString k = nour->key()->toText();
    EXPECT_TRUE(shown("وثيقة الشركة - Nour", k + "_Commercial Register_company", 30, 30));
    EXPECT_TRUE(shown("وثيقة عامل في Nour", k + "_Salem_null", 90, 90));
    EXPECT_TRUE(shown("موعد استحقاق حساب", "account_due_Al-Faisal", 0, 0));
    EXPECT_FALSE(shown("موعد استحقاق حساب", "account_due_Daily 2026-03-15", 0, 0));
    EXPECT_TRUE(shown("وثيقة حساب", "account_Rent_Lease", 3, 3));
    EXPECT_EQ(marks(), 7);
}

TEST_F(NotificationTest, SwitchesGovernAlertsAndSound)
{
    addCompany("Nour", {licence("CR", "1", isoIn(hour))});

    service->setNotificationsEnabled(false);
    check();
    service->sendExpiryNotification(&surface, 0, "k", "n", "l");
    service->showNewMessageNotification("room", "sender");
    service->playNotificationSound();
    EXPECT_TRUE(surface.alerts.empty());
    EXPECT_EQ(sound.plays, 0);
    EXPECT_EQ(marks(), 0);

    service->setNotificationsEnabled(true);
    service->setSoundEnabled(false);
    check();
    EXPECT_EQ(surface.alerts.size(), 1u);
    EXPECT_EQ(sound.plays, 0);
    service->showNewMessageNotification("room", "sender");
    EXPECT_EQ(sound.plays, 0);

    // Both switches survive a restart.
    restartService();
    EXPECT_TRUE(service->notificationsEnabled());
    EXPECT_FALSE(service->soundEnabled());
    service->setSoundEnabled(true);
    service->showNewMessageNotification("room", "sender");
    service->playNotificationSound();
    EXPECT_EQ(sound.plays, 2);
    EXPECT_EQ(sound.stops, 1); // a sound still playing starts again from its beginning
}

// An alert is remembered as shown only once a person could see it: a page made behind the loading
// screen gets its alerts when it comes up, and an alert that left unseen comes again.
TEST_F(NotificationTest, AnAlertIsMarkedOnlyOnceSeenAndOneNeverSeenComesAgain)
{
    addCompany("Nour", {licence("CR", "1", isoIn(hour)), licence("Visa", "2", isoIn(3 * day + hour))});

    // No screen at all: nobody could see anything.
    NotificationHelper::checkAllDocumentsAndNotify(nullptr, *service, *db);
    EXPECT_EQ(sound.plays, 0);
    EXPECT_EQ(marks(), 0);

    // Behind the loading screen: nothing is put up or marked until the page is shown.
    surface.shown = false;
    check();
    EXPECT_TRUE(surface.alerts.empty());
    EXPECT_EQ(sound.plays, 0);
    EXPECT_EQ(marks(), 0);
    surface.seenLater = true;
    surface.show();
    EXPECT_EQ(surface.alerts.size(), 2u);
    EXPECT_EQ(sound.plays, 1);
    EXPECT_EQ(marks(), 0) << "put up is not yet seen";
    EXPECT_EQ(service->alertsAwaitingSight(), 2);

    // A second check meanwhile does not put them up twice.
    check();
    EXPECT_EQ(surface.alerts.size(), 2u);

    // The first is seen; the second leaves unseen (the window closed) and comes with the next check.
    surface.unsettled[0](true);
    surface.unsettled[1](false);
    surface.unsettled.clear();
    QCoreApplication::processEvents();
    ASSERT_EQ(marks(), 1);
    const QString key = db->getAllCompanies().front()->key()->toText();
    EXPECT_TRUE(shown("وثيقة الشركة - Nour", NotificationHelper::licenceItemKey(key, QString("CR")), 0, 0));
    restartService();
    surface.seenLater = false;
    check();
    ASSERT_EQ(surface.alerts.size(), 3u);
    EXPECT_EQ(surface.alerts[2].text, "يتبقى 3 أيام على انتهاء وثيقة الشركة - Nour (Visa)");
    EXPECT_EQ(marks(), 2);
}

// Marks an older version wrote before anything reached the screen: the alerts due now come once more,
// and are marked again when seen; the revision runs once.
TEST_F(NotificationTest, MarksOfAnOlderVersionComeBackOnceForTheAlertsDueNow)
{
    auto nour = addCompany("Nour", {licence("CR", "1", isoIn(hour)), licence("Visa", "2", isoIn(3 * day + hour))});
    const QString key = nour->key()->toText();
    const QString due = NotificationService::markPrefix + "وثيقة الشركة - Nour_" + key + "_CR_company_0";
    const QString past = NotificationService::markPrefix + "وثيقة الشركة - Nour_" + key + "_CR_company_3";
    settings().setBool(due, true);
    settings().setBool(past, true);
    restartService();
    check();
    EXPECT_EQ(surface.texts(), QStringList({"تنتهي وثيقة الشركة - Nour (CR) اليوم!",
                                            "يتبقى 3 أيام على انتهاء وثيقة الشركة - Nour (Visa)"}));
    EXPECT_EQ(marks(), 2);
    EXPECT_TRUE(shown("وثيقة الشركة - Nour", NotificationHelper::licenceItemKey(key, QString("CR")), 0, 0));
    EXPECT_TRUE(shown("وثيقة الشركة - Nour", NotificationHelper::licenceItemKey(key, QString("Visa")), 3, 3));
    restartService();
    check();
    EXPECT_EQ(surface.alerts.size(), 2u);
}

TEST_F(NotificationTest, DirectAlertsUseTheirThreshold)
{
    service->sendExpiryNotification(&surface, 6, "item", "Name", "Label");
    service->sendExpiryNotification(&surface, 6, "item", "Name", "Label");
    service->sendExpiryNotification(&surface, 5, "item", "Name", "Label");
    service->sendExpiryNotification(&surface, 10, "item", "Name", "Label");
    EXPECT_EQ(surface.texts(),
              QStringList({"يتبقى 6 أيام على انتهاء Label (Name)", "يتبقى 5 أيام على انتهاء Label (Name)"}));
    EXPECT_TRUE(shown("Label", "item", 7, 6));
    EXPECT_TRUE(shown("Label", "item", 5, 5));
    EXPECT_FALSE(shown("Label", "item", 7, 7)) << "shown for the date six days away, not seven";
    EXPECT_EQ(marks(), 1);
    // Seven days away is another date: its threshold 7 has not been shown for it.
    service->sendExpiryNotification(&surface, 7, "item", "Name", "Label");
    EXPECT_EQ(surface.alerts.size(), 3u);
    EXPECT_TRUE(shown("Label", "item", 7, 7));
}

TEST_F(NotificationTest, OpenItemsCountHonoursTheCentresMarks)
{
    auto nour = addCompany(
        "Nour",
        {licence("Licence", "1", isoIn(10 * day)), licence("far", "2", isoIn(91 * day)),
         licence("yesterday", "3", isoIn(-25 * hour)), licence(QString(), "4", isoIn(day))},
        {worker("Licence", "5", isoIn(20 * day), Value::List{Value(workerDoc("Visa", "V", isoIn(5 * day)))})});
    auto later = addAccount("Later", 300, 100, 200 * day);
    addAccount("Settled", 100, 100, day);
    auto rent = addAccount("Rent", 0, 0, day);
    addAccountDocument(rent, "Lease", 3 * day);
    const QString k = nour->key()->toText();

    // Licence, nameless licence, the worker's permit, its visa, Later, Rent's lease.
    EXPECT_EQ(NotificationHelper::getActiveNotificationsCount(*db, ctx()), 6);

    const struct {
        QString list;
        QString id;
        int count;
    } marksInTurn[] = {
        {"dismissed_notifications", k + "_Licence", 4}, // the licence and the worker share this id
        {"dismissed_notifications", k + "_Licence_Visa", 3}, {"dismissed_notifications", k + "_doc", 2},
        {"dismissed_accounts", dueAccountId(*later), 1},     {"dismissed_notifications", "account_Rent_Lease", 0},
    };
    for (const auto &m : marksInTurn) {
        QStringList ids = settings().getStringList(m.list).value_or(QStringList());
        ids << m.id;
        settings().setStringList(m.list, ids);
        EXPECT_EQ(NotificationHelper::getActiveNotificationsCount(*db, ctx()), m.count) << m.id.toStdString();
    }
}

TEST_F(NotificationTest, SystemNotificationLayerShowsNothing)
{
    LocalNotificationService::reset();
    EXPECT_FALSE(LocalNotificationService::isInitialized());
    LocalNotificationService::initialize();
    LocalNotificationService::initialize();
    EXPECT_TRUE(LocalNotificationService::isInitialized());
    EXPECT_TRUE(LocalNotificationService::requestPermission());
    EXPECT_FALSE(LocalNotificationService::consumeLaunchPayload().has_value());
    LocalNotificationService::reset();
}

TEST_F(NotificationTest, BundledSoundIsAShortMonoWave)
{
    const QString url = NotificationService::soundUrl();
    ASSERT_TRUE(url.startsWith("qrc:"));
    QFile file(url.mid(3));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wav = file.readAll();
    ASSERT_GT(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    const auto u16 = [&](int at) { return quint16(quint8(wav[at]) | quint8(wav[at + 1]) << 8); };
    const auto u32 = [&](int at) { return quint32(u16(at) | quint32(u16(at + 2)) << 16); };
    EXPECT_EQ(u16(22), 1);      // mono
    EXPECT_EQ(u32(24), 44100u); // samples a second
    EXPECT_EQ(u16(34), 16);     // bits a sample
    const double seconds = double(wav.size() - 44) / (44100 * 2);
    EXPECT_GT(seconds, 0.1);
    EXPECT_LT(seconds, 1.0);
}

TEST_F(NotificationTest, RealPlayerFailsQuietlyWithoutAnAudioDevice)
{
    NotificationService real(ctx());
    real.playNotificationSound();
    real.playNotificationSound();
    MultimediaAlertSound player(NotificationService::soundUrl());
    const QString error = player.play();
    // Either it plays or it says why; it never throws or blocks.
    SUCCEED() << error.toStdString();
}

// The kept count must follow every change the fresh count sees: records, the centre's marks, time.
TEST_F(NotificationTest, TheKeptCountFollowsRecordsMarksAndTime)
{
    OpenDueCount kept;
    std::shared_ptr<Company> nour;
    const auto mark = [&](const QStringList &ids) { settings().setStringList("dismissed_notifications", ids); };
    const struct {
        const char *what;
        std::function<void()> change;
        int count;
    } steps[] = {
        {"empty", [] {}, 0},
        {"a company with a licence 10 days away",
         [&] { nour = addCompany("Nour", {licence("L", "1", isoIn(10 * day))}); }, 1},
        {"a worker a day away added by an update",
         [&] { db->updateCompany(nour, [&](Company &c) { c.workers.push_back(worker("W", "2", isoIn(day))); }); }, 2},
        {"an account with a balance", [&] { addAccount("A", 300, 100, 200 * day); }, 3},
        {"the licence marked not important", [&] { mark({nour->key()->toText() + "_L"}); }, 2},
        {"two days later", [&] { clock().advance(2 * day); }, 1},
        {"the mark taken back", [&] { mark({}); }, 2},
        {"the company deleted", [&] { db->deleteCompany(nour); }, 1},
        {"the store cleared", [&] { db->clearAllData(); }, 0},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(kept.count(*db, ctx()), step.count);
        EXPECT_EQ(NotificationHelper::getActiveNotificationsCount(*db, ctx()), step.count);
    }
}

// A worker's residence permit followed day by day on the manual clock, the service started afresh each
// morning: each threshold alerts once for each expiry date the permit has, a renewed or corrected date
// alerts again at every threshold of the new date, and the marks go once they can no longer matter.
TEST_F(NotificationTest, RenewedCorrectedAndRemovedPermitsAlertForEachDateTheyHave)
{
    const auto at = [](const QDate &date) { return QDateTime(date, QTime(12, 0)).toString(Qt::ISODateWithMs); };
    const auto daysLeftOf = [](const QString &text) {
        if (text.endsWith(QStringLiteral("اليوم!")))
            return 0;
        if (text.endsWith(QStringLiteral("غداً!")))
            return 1;
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("يتبقى (\\d+)")).match(text);
        return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    enum class Change { Renew, Correct, RemoveWorker, RemoveCompany };
    struct Event {
        int day;
        Change change;
        int newExpiry = 0; // days from the first day
    };
    const QDate jan = QDate(2027, 1, 4);
    const struct {
        const char *what;
        QDate first;
        int expiry; // days from the first day
        std::vector<Event> events;
        int lastDay;
        // (day, days left) of every alert
        std::vector<std::pair<int, int>> alerts;
    } cases[] = {
        {"never renewed", jan, 100, {}, 101, {{10, 90}, {70, 30}, {86, 14}, {93, 7}, {97, 3}, {99, 1}, {100, 0}}},
        {"renewed for a year after its 90-day alert",
         jan,
         100,
         {{40, Change::Renew, 465}},
         466,
         {{10, 90}, {375, 90}, {435, 30}, {451, 14}, {458, 7}, {462, 3}, {464, 1}, {465, 0}}},
        {"renewed for a year between its 30- and 14-day alerts",
         jan,
         100,
         {{80, Change::Renew, 465}},
         466,
         {{10, 90}, {70, 30}, {375, 90}, {435, 30}, {451, 14}, {458, 7}, {462, 3}, {464, 1}, {465, 0}}},
        {"date corrected a day later after its 90-day alert",
         jan,
         100,
         {{11, Change::Correct, 101}},
         102,
         {{10, 90}, {11, 90}, {71, 30}, {87, 14}, {94, 7}, {98, 3}, {100, 1}, {101, 0}}},
        {"worker removed", jan, 100, {{20, Change::RemoveWorker}}, 75, {{10, 90}}},
        {"company removed", jan, 100, {{20, Change::RemoveCompany}}, 75, {{10, 90}}},
        // 2028-02-29: 90 days before is 2027-12-01, 30 days before 2028-01-30.
        {"expiring on the leap day",
         QDate(2027, 11, 20),
         101,
         {},
         102,
         {{11, 90}, {71, 30}, {87, 14}, {94, 7}, {98, 3}, {100, 1}, {101, 0}}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("Case %1").arg(++n);
        const auto permit = [&](int expiry) { return MapList{worker("Salem", "2", at(c.first.addDays(expiry)))}; };
        clock().setNow(QDateTime(c.first, QTime(9, 0)));
        auto company = addCompany(name, {}, permit(c.expiry));
        std::vector<std::pair<int, int>> alerts;
        for (int d = 0; d <= c.lastDay; ++d) {
            clock().setNow(QDateTime(c.first.addDays(d), QTime(9, 0)));
            for (const Event &e : c.events) {
                if (e.day != d)
                    continue;
                if (e.change == Change::RemoveCompany)
                    db->deleteCompany(stored(company));
                else
                    db->updateCompany(stored(company), [&](Company &co) {
                        co.workers = e.change == Change::RemoveWorker ? MapList{} : permit(e.newExpiry);
                    });
            }
            restartService();
            const std::size_t before = surface.alerts.size();
            check();
            for (std::size_t i = before; i < surface.alerts.size(); ++i) {
                EXPECT_TRUE(surface.alerts[i].text.contains(name)) << surface.alerts[i].text.toStdString();
                alerts.emplace_back(d, daysLeftOf(surface.alerts[i].text));
            }
        }
        EXPECT_EQ(alerts, c.alerts);
        // Past its date or gone: nothing of it is kept.
        EXPECT_EQ(marks(), 0);
        if (c.events.empty() || c.events.back().change != Change::RemoveCompany)
            db->deleteCompany(stored(company));
    }
}

// Marks an earlier build kept in the settings move into the marks' box once; they keep their
// alerts from coming twice for the date they could have been shown for, but not for a renewed date.
TEST_F(NotificationTest, MarksOfAnEarlierBuildMoveOutOfTheSettingsOnce)
{
    auto nour = addCompany("Nour", {licence("CR", "1", isoIn(30 * day + hour))},
                           {worker("Salem", "2", isoIn(200 * day + hour))});
    const QString key = nour->key()->toText();
    const QString crMark = NotificationService::markPrefix +
                           NotificationService::createNotificationKey(
                               "وثيقة الشركة - Nour", NotificationHelper::licenceItemKey(key, QString("CR")), 30);
    // Last year's 90-day alert of a permit renewed since.
    const QString permitMark =
        NotificationService::markPrefix +
        NotificationService::createNotificationKey("إقامة عامل", NotificationHelper::iqamaItemKey(key, "Salem"), 90);
    std::vector<std::pair<QString, bool>> old{{crMark, true}, {permitMark, true}};
    for (int i = 0; i < 500; ++i)
        old.emplace_back(NotificationService::markPrefix + QStringLiteral("إقامة عامل_%1_W%1_iqama_7").arg(i), true);
    ASSERT_TRUE(settings().setBools(old));
    ASSERT_TRUE(settings().setBool(NotificationService::marksOnSightKey, true));
    ASSERT_TRUE(settings().setString("language", "en"));
    ASSERT_TRUE(settings().setInt("sync_pull_watermark", 1766000000123));
    ASSERT_TRUE(settings().setDouble("window_scale", 1.25));
    ASSERT_TRUE(settings().setStringList("dismissed_notifications", {"a_b", "c"}));
    const qint64 sizeBefore = QFileInfo(settings().filePath()).size();
    restartService();

    check();
    EXPECT_TRUE(surface.alerts.empty()) << "the licence's 30-day alert was shown by the earlier build";
    settings().reload();
    EXPECT_LT(QFileInfo(settings().filePath()).size(), sizeBefore / 10);
    for (const QString &k : settings().keys())
        EXPECT_FALSE(k.startsWith(NotificationService::markPrefix)) << k.toStdString();
    EXPECT_EQ(settings().getString("language"), "en");
    EXPECT_EQ(settings().getInt("sync_pull_watermark"), 1766000000123);
    EXPECT_EQ(settings().getDouble("window_scale"), 1.25);
    EXPECT_EQ(settings().getStringList("dismissed_notifications"), QStringList({"a_b", "c"}));
    EXPECT_EQ(settings().getBool(NotificationService::marksOnSightKey), true);

    // 110 days on, the permit is 90 days away: its old mark was for an earlier date.
    clock().advance(110 * day);
    restartService();
    check();
    EXPECT_EQ(surface.texts(), QStringList({"يتبقى 90 يوماً على انتهاء إقامة عامل (Salem - Nour)"}));
    // The moved marks that never came to matter are gone by now.
    EXPECT_EQ(marks(), 1);
}

// The marks are read on the pool while a check gets ready: the check finds them, and a service that
// goes while they are read (or while they move out of the settings) leaves them whole for the next one.
TEST_F(NotificationTest, MarksReadAsideServeTheCheckAndAServiceGoneMeanwhileLeavesThemWhole)
{
    addCompany("Nour", {licence("CR", "1", isoIn(hour)), licence("Visa", "2", isoIn(3 * day + hour))});
    check();
    ASSERT_EQ(surface.alerts.size(), 2u);

    restartService();
    service->openMarksAside();
    service.reset(); // the window closed at once
    restartService();
    service->openMarksAside();
    service->openMarksAside(); // asked twice, read once
    service->marksReading().waitForFinished();
    check();
    EXPECT_EQ(surface.alerts.size(), 2u) << "nothing shown twice";
    EXPECT_EQ(marks(), 2);

    // A move of an earlier build's marks begun as the window closes still ends.
    ASSERT_TRUE(settings().setBool(NotificationService::markPrefix + "إقامة عامل_1_W1_iqama_7", true));
    restartService();
    service->openMarksAside();
    service.reset();
    restartService();
    EXPECT_EQ(marks(), 3);
}

// The move out of the settings stopped half way, by a box that cannot grow or by a power cut before
// the shorter settings file reached the disk: no mark is lost and no alert comes twice.
TEST_F(NotificationTest, AMoveOfEarlierMarksStoppedHalfWayLosesNoneAndShowsNothingTwice)
{
    auto nour = addCompany("Nour", {licence("CR", "1", isoIn(30 * day + hour))});
    const QString key = nour->key()->toText();
    std::vector<std::pair<QString, bool>> old{
        {NotificationService::markPrefix +
             NotificationService::createNotificationKey("وثيقة الشركة - Nour",
                                                        NotificationHelper::licenceItemKey(key, QString("CR")), 30),
         true}};
    for (int i = 0; i < 300; ++i)
        old.emplace_back(NotificationService::markPrefix + QStringLiteral("إقامة عامل_%1_W%1_iqama_7").arg(i), true);
    ASSERT_TRUE(settings().setBools(old));
    ASSERT_TRUE(settings().setBool(NotificationService::marksOnSightKey, true));
    const auto settingsBytes = [&] {
        QFile f(settings().filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray withMarks = settingsBytes();
    const auto earlierMarksLeft = [&] {
        settings().reload();
        int n = 0;
        for (const QString &k : settings().keys())
            n += k.startsWith(NotificationService::markPrefix);
        return n;
    };
    const QString folder = ctx().paths().applicationSupport();
    service.reset();
    {
        ExpiryAlertMarks made(*engine, folder); // the box of a build that had it
    }

    {
        SCOPED_TRACE("the box cannot grow");
        restartService();
        const QFileInfo box(folder + "/" + ExpiryAlertMarks::boxName + ".kovra");
        ASSERT_TRUE(box.exists());
        test::FileSizeLimit full(box.size());
        check();
        EXPECT_TRUE(surface.alerts.empty()) << "what could not be moved still counts";
        service.reset();
    }
    EXPECT_EQ(earlierMarksLeft(), 301) << "the settings keep what the box could not take";
    restartService();
    check();
    EXPECT_TRUE(surface.alerts.empty());
    EXPECT_EQ(earlierMarksLeft(), 0);
    const int moved = marks();
    EXPECT_EQ(moved, 301);

    {
        SCOPED_TRACE("a power cut before the settings were written");
        service.reset();
        QFile f(settings().filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(withMarks);
        f.close();
        restartService();
        check();
        EXPECT_TRUE(surface.alerts.empty());
        EXPECT_EQ(earlierMarksLeft(), 0);
        EXPECT_EQ(marks(), moved) << "moved twice, counted once";
    }
}
