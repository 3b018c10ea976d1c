// The scheduled check against the stand-in's feed: the switch, the 24-hour throttle, the offer and
// the pending record, and an offer that cannot be verified.

#include "update_fixture.h"

#include "services/server/api_service.h"
#include "support/task_result.h"

#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>

using namespace orlumo;
using namespace orlumo::test;

namespace {

// Runs the update service against a feed served locally and reads the outcome from what it leaves
// behind: status events, stored settings, the pending record and the processes started. Most tests
// publish a feed and use run to take a check to its end. The two with a silent server track the
// task instead, because they must move the test clock while the request is still open. The table
// tests share one service and one set of settings between their cases, so each loop first restores
// the state that an earlier case may have changed.
const QString kChecking = QStringLiteral("جاري فحص التحديثات...");
const QString kNone = QStringLiteral("لا يوجد تحديث جديد");

} // namespace

// All stamps are set relative to one reading of the test clock, so the limit is exact: 23 h 59 min
// is 86,340 s and is skipped, while 24 h is 86,400 s and reads the feed. A stamp in the future is
// also skipped, and force overrides the throttle.
TEST_F(UpdateTest, ThrottleFollowsTheClock)
{
    publishFeed(feedFor(QStringLiteral("https://example.org/o.zip"), QStringLiteral("ab")));
    const QDateTime now = clock().now();
    struct Case {
        const char *name;
        std::optional<QString> lastCheck;
        bool force;
        bool reads;
    };
    const Case cases[] = {
        {"never checked", std::nullopt, false, true},
        {"23 h 59 min ago", now.addSecs(-(23 * 3600 + 59 * 60)).toString(Qt::ISODateWithMs), false, false},
        {"24 h ago", now.addSecs(-24 * 3600).toString(Qt::ISODateWithMs), false, true},
        {"later than now", now.addSecs(3600).toString(Qt::ISODateWithMs), false, false},
        {"forced 1 min after", now.addSecs(-60).toString(Qt::ISODateWithMs), true, true},
        {"unreadable stamp counts as never", QStringLiteral("yesterday"), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        status.events.clear();
        // A record left by an earlier case that read the feed would look like a read in a case
        // that must be skipped.
        settings().remove(QStringLiteral("pending_update_info"));
        if (c.lastCheck)
            settings().setString(QStringLiteral("last_update_check"), *c.lastCheck);
        else
            settings().remove(QStringLiteral("last_update_check"));
        run(service->scheduleUpdateCheck(QStringLiteral("auto"), c.force));
        ASSERT_FALSE(status.events.empty());
        EXPECT_EQ(status.events.front().message, kChecking) << "written before the throttle";
        EXPECT_EQ(status.events.front().source, "auto");
        // The published feed holds an offer, so a pending record appears exactly when the throttle
        // let the check through.
        EXPECT_EQ(pendingRecord().has_value(), c.reads);
        if (c.reads) {
            EXPECT_EQ(status.messages(), QStringList({kChecking, QStringLiteral("تم اكتشاف تحديث جديد v1.1.0")}));
            EXPECT_EQ(settings().getString(QStringLiteral("last_update_check")), now.toString(Qt::ISODateWithMs));
        } else {
            EXPECT_EQ(status.messages(), QStringList({kChecking}));
            // A skipped check must leave the stamp as it was. If it wrote the current time,
            // frequent skipped checks would keep pushing the next real one away.
            EXPECT_EQ(settings().getString(QStringLiteral("last_update_check")), c.lastCheck);
        }
    }
}

// The check is forced and an offer is waiting, so the switch alone explains why nothing happens.
// It ranks above force and is tested before the first status event is written.
TEST_F(UpdateTest, SwitchedOffChecksLeaveNoTrace)
{
    publishFeed(feedFor(QStringLiteral("https://example.org/o.zip"), QStringLiteral("ab")));
    service->setAutoUpdateEnabled(false);
    run(service->scheduleUpdateCheck(QStringLiteral("settings_manual"), true));
    EXPECT_TRUE(status.events.empty());
    EXPECT_FALSE(settings().contains(QStringLiteral("last_update_check")));
    EXPECT_FALSE(pendingRecord());
}

// The installed build is 10 here, so 11 is offered and 10 is not. A feed that is absent or
// malformed gives an empty result and lets no error out to the caller.
TEST_F(UpdateTest, OfferStandsOnlyForANewerBuildServedWell)
{
    struct Case {
        const char *name;
        std::function<void()> serve;
        bool offered;
    };
    const QString url = QStringLiteral("https://example.org/o.zip");
    const Case cases[] = {
        {"newer build", [&] { publishFeed(feedFor(url, "ab", 11)); }, true},
        {"same build", [&] { publishFeed(feedFor(url, "ab", 10)); }, false},
        {"no feed (404)", [] { removeFeed(); }, false},
        {"not JSON", [] { publishFeed(QByteArray("<html>oops</html>")); }, false},
        {"build as text",
         [&] {
             // The number 11 would be an offer; the same value as text must not be converted into
             // one.
             auto f = feedFor(url, "ab");
             f["current_version_code"] = "11";
             publishFeed(f);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.serve();
        const std::optional<UpdateInfo> info = run(service->checkForUpdates());
        EXPECT_EQ(info.has_value(), c.offered);
    }
    // Comes after the table because it replaces the server address that the cases depend on.
    settings().setString(ApiService::serverBaseUrlKey, QStringLiteral("http://example.org"));
    publishFeed(feedFor(url, "ab", 11));
    EXPECT_FALSE(run(service->checkForUpdates())) << "a feed over plain http off this machine is not read";
}

TEST_F(UpdateTest, SameVersionKeepsItsDownloadedFileANewerOneDropsIt)
{
    const QString file = home() + QStringLiteral("/orlumo_update_v1.1.0.zip");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("zip");
    f.close();
    // The old record asks for a manual install, which tells a rebuilt record from an untouched
    // one: after the check the file path is still there but the flag is back to false.
    settings().setString(QStringLiteral("pending_update_info"),
                         QStringLiteral(R"({"version":"1.1.0","version_code":11,"filePath":"%1",)"
                                        R"("manual_install_required":true})")
                             .arg(file));
    publishFeed(feedFor(QStringLiteral("https://example.org/o.zip"), QStringLiteral("ab"), 11));
    run(service->scheduleUpdateCheck(QStringLiteral("auto"), true));
    auto record = pendingRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("filePath").toString(), file);
    EXPECT_FALSE(record->value("manual_install_required").toBool()) << "a fresh record";

    // Both the build and the version change here. The file on disk holds 1.1.0, so carrying its
    // path into the 1.2.0 record would pair the new offer with the old package.
    auto newer = feedFor(QStringLiteral("https://example.org/o.zip"), QStringLiteral("ab"), 12);
    newer["latest_version"] = "1.2.0";
    publishFeed(newer);
    run(service->scheduleUpdateCheck(QStringLiteral("auto"), true));
    record = pendingRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("version").toString(), "1.2.0");
    EXPECT_TRUE(record->value("filePath").isNull());
}

TEST_F(UpdateTest, OfferWithoutHashIsNeverDownloadedAndTurnsManual)
{
    // The package really is published, so a download would succeed and show in the server log. Its
    // absence there comes from the missing hash and not from a broken address.
    const QByteArray package = zipOf({{QStringLiteral("orlumo"), QByteArray("#!/bin/sh\n")}});
    const QString url = publishPackage(QStringLiteral("nohash.zip"), package);
    publishFeed(feedFor(url, QString(), 11, true));
    // The feed itself is requested under another path, so reading it does not change this count.
    const int before = server().log().count(QStringLiteral("/orlumo-api/updates/"));
    run(service->scheduleUpdateCheck(QStringLiteral("auto"), true));
    EXPECT_EQ(server().log().count(QStringLiteral("/orlumo-api/updates/")), before) << "no package request";
    const auto record = pendingRecord();
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->value("manual_install_required").toBool());
    EXPECT_EQ(record->value("manual_install_reason").toString(), QStringLiteral("فشل تنزيل التحديث"));
    EXPECT_TRUE(record->value("filePath").isNull());
    ASSERT_FALSE(status.events.empty());
    EXPECT_EQ(status.events.back().message, QStringLiteral("فشل تنزيل التحديث"));
    EXPECT_EQ(status.events.back().level, "error");
    EXPECT_EQ(settings().getString(QStringLiteral("last_update_failure")), QStringLiteral("فشل تنزيل التحديث"));
    // A failed attempt must not leave the marker behind, or the update would still look as if it
    // were running.
    EXPECT_FALSE(settings().contains(QStringLiteral("update_in_progress")));
    EXPECT_TRUE(process.started.empty());
}

// Being ready and being kept are separate answers. A record without a file yet is not ready but
// stays, since the download may still come; one whose file has vanished, or whose build 10 is no
// longer above the installed 10, is removed. Unlike the feed, a record may hold its build as text.
TEST_F(UpdateTest, ReadyRecordNeedsANewerBuildAndItsFile)
{
    const QString file = home() + QStringLiteral("/ready.zip");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file stays empty: readiness depends on its being there, not on its content.
    f.close();
    struct Case {
        const char *name;
        QString record;
        bool ready;
        bool kept;
    };
    const Case cases[] = {
        {"newer with its file", QStringLiteral(R"({"version_code":11,"filePath":"%1"})").arg(file), true, true},
        {"build as text", QStringLiteral(R"({"version_code":"11","filePath":"%1"})").arg(file), true, true},
        {"installed build caught up", QStringLiteral(R"({"version_code":10,"filePath":"%1"})").arg(file), false, false},
        {"no file yet", QStringLiteral(R"({"version_code":11,"filePath":null})"), false, true},
        {"file gone", QStringLiteral(R"({"version_code":11,"filePath":"/nowhere/x.zip"})"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the call under test may have removed the previous
        // record.
        settings().setString(QStringLiteral("pending_update_info"), c.record);
        EXPECT_EQ(run(service->getReadyUpdateInfo()).has_value(), c.ready);
        EXPECT_EQ(settings().contains(QStringLiteral("pending_update_info")), c.kept);
    }
}

TEST_F(UpdateTest, FeedIsAskedWithoutTheApplicationsOwnHeaders)
{
    // A key has to be stored first; without one, the missing header below would prove nothing.
    settings().setString(ApiService::applicationKeyKey, QStringLiteral("secret-key"));
    publishFeed(feedFor(QStringLiteral("https://example.org/o.zip"), QStringLiteral("ab")));
    ASSERT_TRUE(run(service->checkForUpdates()));
    const QStringList lines = server().log().split(u'\n');
    QString feedLine;
    // The log keeps a request's headers on the same line as its path, so the matching line is
    // enough to check them. If several match, the last one counts.
    for (const QString &line : lines)
        if (line.contains(QLatin1String("/orlumo-api/update_info.json")))
            feedLine = line;
    EXPECT_TRUE(feedLine.contains(QLatin1String("Cache-Control")) && feedLine.contains(QLatin1String("Pragma")))
        << feedLine.toStdString();
    EXPECT_FALSE(feedLine.contains(QLatin1String("X-API-Key"), Qt::CaseInsensitive)) << feedLine.toStdString();
}

TEST_F(UpdateTest, FeedNotAnsweredWithinTenSecondsOffersNothing)
{
    QTcpServer silent; // takes the connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    settings().setString(ApiService::serverBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // The outer optional tells whether the check has returned, the inner one whether it offered
    // anything. Shared ownership keeps the result alive for both the coroutine and the test.
    auto offered = std::make_shared<std::optional<std::optional<UpdateInfo>>>();
    // The lambda captures nothing and takes its inputs as parameters. Parameters are copied into
    // the coroutine frame, whereas captures would be gone with the temporary lambda once the
    // coroutine suspends.
    const auto check = trackTask([](UpdateService *s, decltype(offered) out) -> QCoro::Task<> {
        *out = co_await s->checkForUpdates();
    }(service.get(), offered));
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    QTcpSocket *peer = silent.nextPendingConnection();
    // The clock must not move before the request is on its way, so that the limit is measured
    // against a request that is really waiting.
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() > 0; })) << "the request was sent";
    // 9,999 ms leaves the check open and one more makes 10,000, which pins the limit to the
    // millisecond.
    clock().advance(9999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(check->done);
    clock().advance(1);
    ASSERT_TRUE(waitUntil([&] { return check->done; }));
    ASSERT_TRUE(offered->has_value());
    EXPECT_FALSE(offered->value().has_value());
}

// A check that cannot read the feed is a failed check: the log gets an error, which the health
// score counts, and never "nothing new", which reads as all well.
TEST_F(UpdateTest, AFeedThatCannotBeReadIsLoggedAsAFailedCheck)
{
    using Failure = UpdateCheck::Failure;
    const QString url = QStringLiteral("https://example.org/o.zip");
    // The first two cases remove or replace the server address, so the loop puts this one back
    // before each case.
    const QString served = settings().getString(ApiService::serverBaseUrlKey).value_or(QString());
    quint16 closedPort = 0;
    {
        // Listening briefly makes the system pick a free port. The probe closes at the end of the
        // block, which leaves a port number where a connection is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    struct Case {
        const char *name;
        std::function<void()> serve;
        Failure failure;
        QString logged; // after the "checking" event
        QString level;
    };
    const Case cases[] = {
        {"no server address", [this] { settings().remove(ApiService::serverBaseUrlKey); }, Failure::NoServer,
         QStringLiteral("فشل فحص التحديثات: لم يُضبط خادم التحديثات"), "error"},
        {"nothing listens",
         [this, closedPort] {
             settings().setString(ApiService::serverBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
         },
         Failure::Unreachable, QStringLiteral("فشل فحص التحديثات: تعذر الوصول إلى خادم التحديثات: "), "error"},
        {"no feed (404)", [] { removeFeed(); }, Failure::BadStatus,
         QStringLiteral("فشل فحص التحديثات: ردّ خادم التحديثات بالرمز 404"), "error"},
        {"not JSON", [] { publishFeed(QByteArray("<html>oops</html>")); }, Failure::BadFeed,
         QStringLiteral("فشل فحص التحديثات: تعذرت قراءة ملف التحديثات"), "error"},
        {"an error answer instead of a feed",
         [] { publishFeed(QByteArray(R"({"success":false,"message":"Database connection failed"})")); },
         Failure::Refused, QStringLiteral("فشل فحص التحديثات: ردّ خادم التحديثات بخطأ بدل ملف التحديثات"), "error"},
        {"nested 100,000 deep",
         [&] {
             // 100,000 opening and as many closing brackets are well-formed JSON, 200,000 bytes
             // long. The case expects BadFeed and not TooLarge, so it must stay below the size
             // limit to test depth and not length.
             const QByteArray deep = QByteArray(100'000, '[') + QByteArray(100'000, ']');
             QByteArray text = QByteArray::fromStdString(feedFor(url, "ab", 11).dump());
             text.replace("2048", deep);
             publishFeed(text);
         },
         Failure::BadFeed, QStringLiteral("فشل فحص التحديثات: تعذرت قراءة ملف التحديثات"), "error"},
        {"larger than a feed may be",
         [&] {
             auto feed = feedFor(url, "ab", 11);
             // This one line is already as long as the limit, so the JSON around it takes the
             // whole feed over.
             feed["changelog"]["ar"].push_back(std::string(UpdateService::kMaxFeedBytes, 'x'));
             publishFeed(feed);
         },
         Failure::TooLarge, QStringLiteral("فشل فحص التحديثات: ملف التحديثات أكبر مما يُقبل"), "error"},
        {"same build", [&] { publishFeed(feedFor(url, "ab", 10)); }, Failure::None, kNone, "info"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().setString(ApiService::serverBaseUrlKey, served);
        c.serve();
        // The feed is read directly first, to see the exact kind of failure, and then again
        // through the scheduled check, to see what reaches the log.
        const UpdateCheck check = run(service->readFeed());
        EXPECT_EQ(check.failure, c.failure);
        EXPECT_FALSE(check.offer);
        EXPECT_EQ(check.reason(true).isEmpty(), c.failure == Failure::None);
        EXPECT_FALSE(check.reason(true).contains(QLatin1String("JSON"))) << "said in the person's words";

        status.events.clear();
        // Forced, so that a stamp left by an earlier case cannot throttle this one.
        run(service->scheduleUpdateCheck(QStringLiteral("settings_manual"), true));
        ASSERT_EQ(status.events.size(), 2u);
        EXPECT_EQ(status.events[0].message, kChecking);
        // Compared as a prefix because the message for an unreachable server goes on with details
        // that vary.
        EXPECT_TRUE(status.events[1].message.startsWith(c.logged)) << status.events[1].message.toStdString();
        EXPECT_EQ(status.events[1].level, c.level);
        EXPECT_EQ(status.events[1].source, "settings_manual");
        EXPECT_FALSE(pendingRecord());
    }
}

// Follows the time limit through to the log, where the caller of the scheduled check gets no
// result to inspect. The message begins like the one for a port where nothing listens, so a
// timeout counts as an unreachable server.
TEST_F(UpdateTest, AServerThatNeverAnswersIsAFailedCheckAfterTenSeconds)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    settings().setString(ApiService::serverBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // Started without waiting for its end; run would block here, as the check cannot finish until
    // the clock is moved below.
    const auto check = trackTask(service->scheduleUpdateCheck(QStringLiteral("auto"), true));
    ASSERT_TRUE(waitUntil([&] { return silent.hasPendingConnections(); }));
    QTcpSocket *peer = silent.nextPendingConnection();
    ASSERT_TRUE(waitUntil([&] { return peer->bytesAvailable() > 0; }));
    clock().advance(UpdateService::kFeedLimitMs);
    ASSERT_TRUE(waitUntil([&] { return check->done; }));
    // Two events, the start and the failure: the check must neither end in silence nor report
    // twice.
    ASSERT_EQ(status.events.size(), 2u);
    EXPECT_EQ(status.events[1].level, "error");
    EXPECT_TRUE(status.events[1].message.startsWith(QStringLiteral("فشل فحص التحديثات: تعذر الوصول")))
        << status.events[1].message.toStdString();
}
