/*
 * Checks the daily report, the health score history and the failure scenario results through the
 * status service and the settings it writes. Service calls are run to their end with finish before
 * the stored JSON is read back. Time comes from the fixture's clock, which stands at 2026-03-15
 * 10:00 when a test starts, so dates and limits can be compared exactly. The parts meet in the
 * report: logged events feed its rates, and scenario results feed its failure matrix.
 */
#include "status_fixture.h"

using namespace orlumo;
using namespace orlumo::test;
using nlohmann::ordered_json;

namespace {

// The tests both seed and read these settings directly, so the keys have to match the ones the
// service uses.
const QString kLatest = QStringLiteral("system_daily_report_latest");
const QString kHistory = QStringLiteral("system_daily_report_history");
const QString kHealthHistory = QStringLiteral("system_health_score_history");
const QString kScenarios = QStringLiteral("system_failure_scenarios");

// ordered_json iterates in insertion order, so the result shows the order in which the keys were
// written; the default json type would sort them and hide a change.
std::vector<std::string> keysOf(const ordered_json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

class DailyReportTest : public StatusTest {
protected:
    // The result is read from the settings, not taken from the call, so on a date that already has
    // its report this returns whatever was stored before.
    ordered_json report()
    {
        finish(status->generateDailyReportIfNeeded(std::nullopt));
        return storedJson(kLatest);
    }
    // Adding a calendar day keeps the time of day, so the next report is again made at the same
    // hour.
    void nextDay() { clock().setNow(clock().now().addDays(1)); }
    // Only category and level vary, as the rates are computed from these; message and source are
    // fixed fillers.
    void event(const char *category, const char *level)
    {
        finish(status->addEvent(QString::fromLatin1(category), QStringLiteral("x"), QStringLiteral("auto"),
                                QString::fromLatin1(level)));
    }
};

// ---------------------------------------------------------------- the report

TEST_F(DailyReportTest, RatesAreComputedFromTheLog)
{
    // A rate is the share of events that are not errors, so a warning counts as a success. In the
    // second case one error among four events gives 75 overall and 25 critical. In the third,
    // restore has one error and one warning, hence 50, and the single update is an error, hence 0.
    // A category without events counts as 100, and an empty log gives 100 with a critical rate of
    // 0.
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> events; // category, level; oldest first
        double overall, sync, update, backup, restore, critical;
        int errors;
    };
    const Case cases[] = {
        {"empty log", {}, 100, 100, 100, 100, 100, 0, 0},
        {"one sync error and one warning of four",
         {{"sync", "info"}, {"sync", "error"}, {"sync", "warning"}, {"sync", "info"}},
         75,
         75,
         100,
         100,
         100,
         25,
         1},
        {"per category",
         {{"update", "error"}, {"backup", "info"}, {"restore", "error"}, {"restore", "warning"}},
         50,
         100,
         0,
         100,
         50,
         50,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing drops the events of the case before and also the stored date of the last
        // report. Without that the clock, still on the same date, would allow no second report.
        settings().clear();
        for (const auto &[category, level] : c.events)
            event(category, level);
        const ordered_json r = report();
        const ordered_json &m = r["metrics"];
        EXPECT_DOUBLE_EQ(m["overall_success_rate"].get<double>(), c.overall);
        EXPECT_DOUBLE_EQ(m["sync_success_rate"].get<double>(), c.sync);
        EXPECT_DOUBLE_EQ(m["update_success_rate"].get<double>(), c.update);
        EXPECT_DOUBLE_EQ(m["backup_success_rate"].get<double>(), c.backup);
        EXPECT_DOUBLE_EQ(m["restore_success_rate"].get<double>(), c.restore);
        EXPECT_DOUBLE_EQ(m["critical_error_rate"].get<double>(), c.critical);
        // get<double>() also accepts a stored integer, so a rate such as 100 needs this separate
        // look at its type.
        EXPECT_TRUE(m["sync_success_rate"].is_number_float()) << "rates are real numbers";
        // The report logs an event of its own, but only after counting: the empty log still
        // reports 0 events.
        EXPECT_EQ(r["events_count"], c.events.size());
        EXPECT_EQ(r["errors_count"], c.errors);
    }
}

TEST_F(DailyReportTest, TheReportKeepsItsKeyOrderAndTheSnapshot)
{
    // Only the local backup switch is stored, so the status part shows a stored false next to
    // sync_enabled, which is true with nothing stored.
    settings().setBool(QStringLiteral("local_auto_backup_enabled"), false);
    settings().setString(QStringLiteral("pending_update_info"), QStringLiteral(R"({"version":"2.4.0"})"));
    settings().setInt(QStringLiteral("last_app_startup_duration_ms"), 950);
    const ordered_json r = report();

    EXPECT_EQ(keysOf(r), (std::vector<std::string>{"date", "generated_at", "metrics", "status", "events_count",
                                                   "errors_count", "failure_matrix"}));
    EXPECT_EQ(keysOf(r["metrics"]), (std::vector<std::string>{"startup_ms", "overall_success_rate", "sync_success_rate",
                                                              "update_success_rate", "backup_success_rate",
                                                              "restore_success_rate", "critical_error_rate"}));
    EXPECT_EQ(keysOf(r["status"]), (std::vector<std::string>{"sync_enabled", "local_auto_backup_enabled",
                                                             "cloud_auto_backup_enabled", "pending_update_version"}));
    EXPECT_EQ(keysOf(r["failure_matrix"]), (std::vector<std::string>{"passed", "failed", "not_run", "total"}));

    EXPECT_EQ(r["date"], "2026-03-15");
    EXPECT_EQ(r["generated_at"], "2026-03-15T10:00:00.000");
    EXPECT_EQ(r["metrics"]["startup_ms"], 950);
    EXPECT_EQ(r["status"]["sync_enabled"], true);
    EXPECT_EQ(r["status"]["local_auto_backup_enabled"], false);
    EXPECT_EQ(r["status"]["pending_update_version"], "2.4.0");
    // The history element equals the latest report including key order, since ordered_json keeps
    // its members in a sequence and compares them as one.
    EXPECT_EQ(storedJson(kHistory), ordered_json::array({r}));
}

TEST_F(DailyReportTest, OneReportADateWithItsEvent)
{
    report();
    ASSERT_EQ(finish(status->loadRecentEvents(20)).size(), 1u);
    const SystemStatusEvent written = finish(status->loadRecentEvents(1)).front();
    EXPECT_EQ(written.category, QStringLiteral("system"));
    EXPECT_EQ(written.message, QStringLiteral("تم إنشاء التقرير اليومي لحالة النظام"));
    EXPECT_EQ(written.source, QStringLiteral("auto"));
    EXPECT_EQ(written.level, QStringLiteral("info"));

    clock().setNow(clock().now().addSecs(13 * 3600)); // 23:00, the same date
    // The second call on the same date must leave both the history and the event log as they were.
    report();
    EXPECT_EQ(storedJson(kHistory).size(), 1u);
    EXPECT_EQ(finish(status->loadRecentEvents(20)).size(), 1u);

    nextDay();
    const ordered_json second = report();
    EXPECT_EQ(second["date"], "2026-03-16");
    EXPECT_EQ(second["events_count"], 1) << "the first report's event is counted";
    EXPECT_EQ(storedJson(kHistory).size(), 2u);
    EXPECT_EQ(settings().getString(QStringLiteral("system_daily_report_last_date")), QStringLiteral("2026-03-16"));
}

TEST_F(DailyReportTest, TheFifteenthReportPushesTheOldestOut)
{
    // The reports are dated 2026-03-15 to 2026-03-29. The history holds 14, newest first, so the
    // one of the 15th is dropped and the 16th becomes the last.
    for (int day = 0; day < 15; ++day) {
        report();
        nextDay();
    }
    const ordered_json history = storedJson(kHistory);
    ASSERT_EQ(history.size(), 14u);
    EXPECT_EQ(history.front()["date"], "2026-03-29");
    EXPECT_EQ(history.back()["date"], "2026-03-16");
}

TEST_F(DailyReportTest, ADamagedHistoryIsStartedAgainOrCleaned)
{
    // The expected size includes the report made in the case itself. A value that is not a JSON
    // array counts as an empty history, giving 1. In the array, the number, the text and the inner
    // list are dropped and the one object stays, giving 2.
    struct Case {
        const char *name;
        QString stored;
        size_t after;
    };
    const Case cases[] = {
        {"not JSON", QStringLiteral("[{"), 1},
        {"an object", QStringLiteral(R"({"date":"2026-03-01"})"), 1},
        {"non-objects among reports", QStringLiteral(R"([3,"x",{"date":"2026-03-01"},[]])"), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings().clear();
        settings().setString(kHistory, c.stored);
        report();
        const ordered_json history = storedJson(kHistory);
        EXPECT_EQ(history.size(), c.after);
        EXPECT_EQ(history.front()["date"], "2026-03-15");
    }
}

// ---------------------------------------------------------------- health history

TEST_F(StatusTest, HealthScoresAreStoredAsGivenAndKeptClampedInTheHistory)
{
    // The last score is stored exactly as given, while the history point is limited to 0 to 100:
    // for 130 the setting reads 130 and the point 100.
    struct Case {
        int given;
        int point;
    };
    for (const Case c : {Case{130, 100}, Case{-4, 0}, Case{73, 73}}) {
        SCOPED_TRACE(c.given);
        finish(status->saveHealthScore(c.given));
        EXPECT_EQ(settings().getInt(QStringLiteral("system_last_health_score")), c.given);
        EXPECT_EQ(settings().getString(QStringLiteral("system_last_health_score_at")),
                  QStringLiteral("2026-03-15T10:00:00.000"));
        // The clock stands still here, so the points share one time, and the last saved must still
        // come first among them.
        EXPECT_EQ(finish(status->loadHealthHistory()).front().score, c.point);
    }
}

TEST_F(StatusTest, TheEighthScoreKeepsTheSevenNewest)
{
    // The scores run from 10 to 80. The eighth pushes out the 10, leaving 80 in front and 20 at
    // the end.
    for (int score = 1; score <= 8; ++score) {
        finish(status->saveHealthScore(score * 10));
        // A minute between scores gives every point its own time, which the strict comparison
        // below needs.
        clock().advance(60000);
    }
    const auto points = finish(status->loadHealthHistory());
    ASSERT_EQ(points.size(), 7u);
    EXPECT_EQ(points.front().score, 80);
    EXPECT_EQ(points.back().score, 20);
    EXPECT_GT(points.front().timestamp, points.back().timestamp);
    EXPECT_EQ(storedJson(kHealthHistory).size(), 7u);
}

TEST_F(StatusTest, UnreadableHealthPointsAreSkipped)
{
    // Of these six elements two survive. The fractional 85.5 is skipped, the text "90" is read as
    // a number, and 140 is limited to 100. A bad time, a missing score and a bare number each rule
    // their element out.
    settings().setString(kHealthHistory, QStringLiteral(R"([{"score":85.5,"timestamp":"2026-03-14T10:00:00"},)"
                                                        R"({"score":"90","timestamp":"2026-03-13T10:00:00"},)"
                                                        R"({"score":70,"timestamp":"not a time"},)"
                                                        R"({"timestamp":"2026-03-12T10:00:00"},)"
                                                        R"(7,{"score":140,"timestamp":"2026-03-11T10:00:00"}])"));
    const auto points = finish(status->loadHealthHistory());
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].score, 90);
    EXPECT_EQ(points[1].score, 100);

    // Saving rewrites the list from the readable points: two kept and one new make three.
    finish(status->saveHealthScore(60));
    EXPECT_EQ(storedJson(kHealthHistory).size(), 3u) << "the unreadable points are gone once written back";
}

// ---------------------------------------------------------------- failure scenarios

TEST_F(StatusTest, ScenariosStartNotRunInTheirFixedOrder)
{
    // With nothing stored, the list comes from the service's own fixed set. Its order matters
    // beyond this test, as the tests below pick scenarios by index, with corrupted_file at 0 and
    // version_mismatch at 2.
    const auto scenarios = finish(status->loadFailureScenarioResults());
    std::vector<QString> ids;
    for (const auto &s : scenarios) {
        ids.push_back(s.id);
        EXPECT_EQ(s.status, QStringLiteral("not_run"));
        EXPECT_FALSE(s.lastRunAt);
        EXPECT_FALSE(s.notes);
    }
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("corrupted_file"), QStringLiteral("missing_data_json"),
                                         QStringLiteral("version_mismatch"), QStringLiteral("insufficient_storage"),
                                         QStringLiteral("interrupted_restore")}));
}

TEST_F(StatusTest, RecordingAScenarioResult)
{
    // The steps build on one another, so their order matters. Only the exact words "pass" and
    // "fail" are kept: "failed" and "PASS" both end as not_run. Missing notes leave the earlier
    // ones in place, as in the third step, and new notes have their token masked before storing.
    // An id outside the fixed set changes nothing, so the last step expects what the fourth left.
    struct Step {
        const char *id;
        std::optional<QString> notes;
        const char *status;
        // expected of corrupted_file afterwards
        const char *kept;
        std::optional<QString> notesAfter;
    };
    const QString broken = QStringLiteral("الملف تالف");
    const Step steps[] = {
        {"corrupted_file", std::nullopt, "failed", "not_run", std::nullopt},
        {"corrupted_file", broken, "fail", "fail", broken},
        {"corrupted_file", std::nullopt, "pass", "pass", broken},
        {"corrupted_file", QStringLiteral("token=abc"), "PASS", "not_run", QStringLiteral("token=***")},
        {"no_such_scenario", QStringLiteral("x"), "fail", "not_run", QStringLiteral("token=***")},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(std::string(s.id) + " " + s.status);
        // One second a step makes the run times tell the steps apart: the fourth runs at 10:00:04
        // and the fifth, with the unknown id, at 10:00:05.
        clock().advance(1000);
        finish(status->saveFailureScenarioResult(QString::fromLatin1(s.id), s.notes, QString::fromLatin1(s.status)));
        const auto scenarios = finish(status->loadFailureScenarioResults());
        ASSERT_EQ(scenarios.size(), 5u);
        EXPECT_EQ(scenarios[0].status, QString::fromLatin1(s.kept));
        EXPECT_EQ(scenarios[0].notes, s.notesAfter);
        // The run time is set from the first step on, even though that step's status was not
        // accepted.
        ASSERT_TRUE(scenarios[0].lastRunAt);
        EXPECT_EQ(scenarios[1].status, QStringLiteral("not_run"));
        // Recording one result writes all five scenarios, not just the one that ran.
        EXPECT_EQ(storedJson(kScenarios).size(), 5u);
    }
    const ordered_json stored = storedJson(kScenarios);
    EXPECT_EQ(keysOf(stored[0]), (std::vector<std::string>{"id", "title", "status", "last_run_at", "notes"}));
    EXPECT_EQ(stored[0]["last_run_at"], "2026-03-15T10:00:04.000") << "an unknown id changes no run time";
    // A scenario that has not run keeps its key with a null value instead of leaving it out.
    EXPECT_TRUE(stored[1]["last_run_at"].is_null());
}

TEST_F(StatusTest, StoredScenariosAreReadTolerantly)
{
    // The element with the empty title is passed over, so the one titled "Old" is the first that
    // counts for version_mismatch. Its status is taken as it stands, its title gives way to the
    // built-in one, and its unreadable time becomes none. The unknown id and the bare text add
    // nothing, so the list stays at five.
    settings().setString(
        kScenarios, QStringLiteral(R"([{"id":"version_mismatch","title":""},)"
                                   R"({"id":"version_mismatch","title":"Old","status":"weird","last_run_at":"no"},)"
                                   R"({"id":"version_mismatch","title":"T","status":"pass"},)"
                                   R"({"id":"insufficient_storage","title":"T","notes":"n"},)"
                                   R"({"id":"other","title":"T","status":"fail"},"x"])"));
    const auto scenarios = finish(status->loadFailureScenarioResults());
    ASSERT_EQ(scenarios.size(), 5u);
    EXPECT_EQ(scenarios[2].status, QStringLiteral("weird")) << "the first stored element with the id counts";
    EXPECT_EQ(scenarios[2].title, QStringLiteral("Unsupported backup version"));
    EXPECT_FALSE(scenarios[2].lastRunAt);
    // A missing status reads as not_run without costing the element its notes.
    EXPECT_EQ(scenarios[3].status, QStringLiteral("not_run"));
    EXPECT_EQ(scenarios[3].notes, QStringLiteral("n"));
}

TEST_F(DailyReportTest, TheFailureMatrixCountsScenarioStatuses)
{
    // Parsing into ordered_json makes this comparison cover the key order as well as the counts.
    EXPECT_EQ(report()["failure_matrix"], ordered_json::parse(R"({"passed":0,"failed":0,"not_run":5,"total":5})"));

    // A second report needs a new date; on the same one the matrix would still be the one stored
    // above.
    nextDay();
    finish(
        status->saveFailureScenarioResult(QStringLiteral("interrupted_restore"), std::nullopt, QStringLiteral("pass")));
    finish(status->saveFailureScenarioResult(QStringLiteral("missing_data_json"), QStringLiteral("no data.json"),
                                             QStringLiteral("fail")));
    // Five scenarios less one passed and one failed leave three not run.
    EXPECT_EQ(report()["failure_matrix"], ordered_json::parse(R"({"passed":1,"failed":1,"not_run":3,"total":5})"));
}

} // namespace
