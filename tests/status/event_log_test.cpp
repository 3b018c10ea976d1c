/*
 * Checks the status service's event log, its start-up timing and its settings snapshot, either by
 * calling the service and comparing what lands in the settings, or by seeding the settings and
 * reading them through the service. The log is a JSON array, newest event first, limited to 20;
 * adding an event also drops stored entries that cannot be read and masks secrets in the new
 * message. Calls are run to their end with finish, and the fixture's clock supplies the times.
 */
#include "services/app/neighbours.h"
#include "services/status/system_status_service_interface.h"
#include "status_fixture.h"

using namespace orlumo;
using namespace orlumo::test;
using nlohmann::ordered_json;

namespace {

const QString kEvents = QStringLiteral("system_status_events");

// ---------------------------------------------------------------- adding and reading events

TEST_F(StatusTest, TheTwentyFirstEventPushesTheOldestOut)
{
    // The messages are numbered from m0, so the 21st is m20 and the one pushed out is m0.
    addEvents(21);
    const auto messages = storedMessages();
    ASSERT_EQ(messages.size(), 20u);
    EXPECT_EQ(messages.front(), QStringLiteral("m20"));
    EXPECT_EQ(messages.back(), QStringLiteral("m1"));

    // Eight events back from m20 end at m13.
    const auto newest = finish(status->loadRecentEvents(8));
    ASSERT_EQ(newest.size(), 8u);
    EXPECT_EQ(newest.front().message, QStringLiteral("m20"));
    EXPECT_EQ(newest.back().message, QStringLiteral("m13"));
}

TEST_F(StatusTest, AShortLogIsReadWholeNewestFirst)
{
    // Asking for more events than the log holds returns the five there are, without filling up.
    addEvents(5);
    const auto events = finish(status->loadRecentEvents(8));
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.front().message, QStringLiteral("m4"));
    EXPECT_EQ(events.back().message, QStringLiteral("m0"));
}

TEST_F(StatusTest, AnEventIsStoredWithItsTimeAndInfoByDefaultInItsKeyOrder)
{
    // The level argument is left out, so the stored "info" is the default.
    finish(status->addEvent(QStringLiteral("backup"), QStringLiteral("نجاح"), QStringLiteral("system")));
    const ordered_json stored = storedJson(kEvents);
    ASSERT_EQ(stored.size(), 1u);
    std::vector<std::string> keys;
    for (auto it = stored[0].begin(); it != stored[0].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"timestamp", "category", "level", "source", "message"}));
    EXPECT_EQ(stored[0]["timestamp"], "2026-03-15T10:00:00.000");
    EXPECT_EQ(stored[0]["level"], "info");
    EXPECT_EQ(stored[0]["source"], "system");
    EXPECT_EQ(stored[0]["message"], "نجاح");
}

TEST_F(StatusTest, DamagedStoredEventsAreDroppedOrFilledAtTheNextAddition)
{
    const QString valid = QStringLiteral(R"({"timestamp":"2026-03-14T08:00:00.000","message":"kept"})");
    // Anything that is not a JSON array counts as an empty log. Inside an array an entry needs a
    // readable timestamp to survive: of the six in the last case only the valid one does, although
    // it has no category, level or source.
    struct Case {
        const char *name;
        QString stored;
        std::vector<QString> messagesAfter; // newest first
    };
    const Case cases[] = {
        {"not JSON", QStringLiteral("{oops"), {QStringLiteral("new")}},
        {"an object", QStringLiteral(R"({"timestamp":"2026-03-14T08:00:00"})"), {QStringLiteral("new")}},
        {"empty", QString(), {QStringLiteral("new")}},
        {"bad time and non-objects",
         QStringLiteral(R"([1,"x",null,{"timestamp":"yesterday","message":"bad"},{"message":"no time"},)") + valid +
             u']',
         {QStringLiteral("new"), QStringLiteral("kept")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the whole list, so the event added by the case before does not
        // carry over.
        settings().setString(kEvents, c.stored);
        finish(status->addEvent(QStringLiteral("sync"), QStringLiteral("new"), QStringLiteral("auto")));
        EXPECT_EQ(storedMessages(), c.messagesAfter);
    }
}

TEST_F(StatusTest, MissingFieldsReadAsTheirDefaultsAndValuesInTheirTextForm)
{
    // A null category and a missing one both read as the default "system", while the number 7 as a
    // level is kept as the text "7".
    settings().setString(kEvents, QStringLiteral(R"([{"timestamp":"2026-03-14T08:00:00Z","level":7},)"
                                                 R"({"timestamp":"2026-03-14T07:00:00","category":null}])"));
    const auto events = finish(status->loadRecentEvents(20));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].category, QStringLiteral("system"));
    EXPECT_EQ(events[0].level, QStringLiteral("7"));
    EXPECT_EQ(events[0].source, QStringLiteral("system"));
    EXPECT_EQ(events[0].message, QString());
    EXPECT_FALSE(events[0].timestamp.isUtc()); // a UTC time is read as local
    EXPECT_EQ(events[1].category, QStringLiteral("system"));
    EXPECT_EQ(events[1].level, QStringLiteral("info"));
}

TEST_F(StatusTest, TwoAdditionsStartedTogetherAreBothStored)
{
    // Both additions start before either is waited for, and they are finished in reverse. Each
    // reads and rewrites the same list, so the second must not overwrite the first; the stored
    // order follows the calls, not the waiting.
    auto first = status->addEvent(QStringLiteral("sync"), QStringLiteral("a"), QStringLiteral("auto"));
    auto second = status->addEvent(QStringLiteral("update"), QStringLiteral("b"), QStringLiteral("auto"));
    finish(std::move(second));
    finish(std::move(first));
    EXPECT_EQ(storedMessages(), (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a")}));
}

TEST_F(StatusTest, MessagesKeepNoTokenOrAddressQuery)
{
    // An address loses its user part, query and fragment but keeps host and path. A secret's value
    // becomes *** while its name stays, be it written with an equals sign, a colon, as a JSON
    // member or after Bearer. The text around it survives, such as expires_in, and a message
    // without secrets is stored unchanged.
    struct Case {
        QString message;
        QString stored;
    };
    const Case cases[] = {
        {QStringLiteral("فشل: https://api.example.com/v1/sync.php?token=abc123&user=5#frag"),
         QStringLiteral("فشل: https://api.example.com/v1/sync.php")},
        {QStringLiteral("GET https://me:pw@host.example/a?x=1 failed"),
         QStringLiteral("GET https://host.example/a failed")},
        {QStringLiteral("Authorization: Bearer ya29.secret-value rejected"),
         QStringLiteral("Authorization: Bearer *** rejected")},
        {QStringLiteral(R"(reply {"access_token":"ya29.x","expires_in":3600})"),
         QStringLiteral(R"(reply {"access_token":"***","expires_in":3600})")},
        {QStringLiteral("refresh_token=1//0abc; password: hunter2"),
         QStringLiteral("refresh_token=***; password: ***")},
        {QStringLiteral("تعذر تنفيذ المزامنة: انتهت المهلة"), QStringLiteral("تعذر تنفيذ المزامنة: انتهت المهلة")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        finish(status->addEvent(QStringLiteral("sync"), c.message, QStringLiteral("auto"), QStringLiteral("error")));
        // The log grows over the cases, so only the newest entry belongs to this one.
        EXPECT_EQ(storedMessages().front(), c.stored);
    }
}

TEST_F(StatusTest, TheShellAndStartUpWriteThroughTheRealLog)
{
    Neighbours::reset();
    finish(Neighbours::systemStatus().addEvent(QStringLiteral("sync"), QStringLiteral("اكتملت مزامنة الجلسة بنجاح"),
                                               QStringLiteral("auto"), QStringLiteral("info")));
    // Marking the launch writes a time into the settings and no event, so the log below holds one
    // message.
    finish(Neighbours::systemStatus().markAppLaunchStarted());
    EXPECT_EQ(storedMessages(), std::vector<QString>{QStringLiteral("اكتملت مزامنة الجلسة بنجاح")});
    EXPECT_EQ(settings().getInt(QStringLiteral("app_launch_started_at_ms")), clock().nowMs());
}

// ---------------------------------------------------------------- start-up timing

TEST_F(StatusTest, ReadyTimeKeepsOnlyPlausibleStartUpDurations)
{
    // Durations from 0 to 600000 ms are stored, both ends included. Eleven minutes (660000 ms) and
    // a launch mark one second ahead (-1000 ms) fall outside, and like a missing mark they leave
    // the earlier 1234 in place.
    struct Case {
        const char *name;
        std::optional<qint64> launchedMsAgo; // none: never marked
        std::optional<qint64> expected;      // the stored duration afterwards
    };
    const qint64 previous = 1234;
    const Case cases[] = {
        {"a second and a half", 1500, 1500},
        {"at once", 0, 0},
        {"ten minutes exactly", 600000, 600000},
        {"eleven minutes", 11 * 60000, previous},
        {"launch mark in the future", -1000, previous},
        {"no launch mark", std::nullopt, previous},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().clear();
        settings().setInt(QStringLiteral("last_app_startup_duration_ms"), previous);
        if (c.launchedMsAgo) {
            const QDateTime ready = clock().now();
            // The clock is wound back for the launch mark and then returned, so every case becomes
            // ready at 10:00:00.
            clock().setNow(ready.addMSecs(-*c.launchedMsAgo));
            finish(status->markAppLaunchStarted());
            clock().setNow(ready);
        }
        finish(status->markAppReady());
        EXPECT_EQ(settings().getInt(QStringLiteral("last_app_startup_duration_ms")), c.expected);
        // The ready time is written in every case, even when the duration is rejected.
        EXPECT_EQ(settings().getString(QStringLiteral("last_app_ready_at")), QStringLiteral("2026-03-15T10:00:00.000"));
        EXPECT_EQ(settings().getInt(QStringLiteral("app_launch_started_at_ms")).has_value(),
                  c.launchedMsAgo.has_value())
            << "the launch mark is kept";
    }
}

// ---------------------------------------------------------------- snapshot

TEST_F(StatusTest, SnapshotReadsThePendingUpdateVersionTolerantly)
{
    // The version must be a member of a JSON object; a number there is turned into text, so 3
    // reads as "3". Every other form gives no version instead of an error.
    struct Case {
        const char *name;
        std::optional<QString> stored;
        std::optional<QString> version;
    };
    const Case cases[] = {
        {"missing", std::nullopt, std::nullopt},
        {"empty", QString(), std::nullopt},
        {"not JSON", QStringLiteral("2.0.0"), std::nullopt},
        {"a list", QStringLiteral(R"(["2.0.0"])"), std::nullopt},
        {"no version", QStringLiteral(R"({"version_code":5})"), std::nullopt},
        {"text", QStringLiteral(R"({"version":"2.1.0","version_code":21})"), QStringLiteral("2.1.0")},
        {"number", QStringLiteral(R"({"version":3})"), QStringLiteral("3")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The setting is removed, not emptied, because a missing value and an empty one are
        // separate cases.
        settings().remove(QStringLiteral("pending_update_info"));
        if (c.stored)
            settings().setString(QStringLiteral("pending_update_info"), *c.stored);
        EXPECT_EQ(finish(status->loadSnapshot(std::nullopt)).pendingUpdateVersion, c.version);
    }
}

TEST_F(StatusTest, SnapshotSwitchesAreOnUntilTurnedOff)
{
    // With nothing stored all three switches read as on, while the start-up time has no default
    // and stays unset.
    SystemStatusSnapshot s = finish(status->loadSnapshot(QStringLiteral("u1")));
    EXPECT_TRUE(s.syncEnabled && s.localAutoBackupEnabled && s.cloudAutoBackupEnabled);
    EXPECT_FALSE(s.startupMs);

    settings().setBool(QStringLiteral("sync_enabled"), false);
    // This key feeds cloudAutoBackupEnabled. The local backup switch is left unset, which shows
    // that each is read on its own.
    settings().setBool(QStringLiteral("gdrive_auto_backup_enabled"), false);
    settings().setInt(QStringLiteral("last_app_startup_duration_ms"), 870);
    s = finish(status->loadSnapshot(std::nullopt));
    EXPECT_FALSE(s.syncEnabled);
    EXPECT_TRUE(s.localAutoBackupEnabled);
    EXPECT_FALSE(s.cloudAutoBackupEnabled);
    EXPECT_EQ(s.startupMs, 870);
}

} // namespace
