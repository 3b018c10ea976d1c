/*
 * Keeps the installation's status data in the settings store: an event log, launch timing, daily
 * reports, health scores and the results of failure scenarios. Lists are stored as JSON text and
 * share one path: storedObjects() parses the text, a reader skips entries it cannot use, the
 * change is made in memory and arrayText() writes the whole list back. Events, reports and scores
 * go in at the front and are cut at a fixed length, so the oldest fall off. A write the store
 * refuses becomes a StatusWriteError for whoever awaits the task. The daily report draws on the
 * other parts, then logs an event of its own.
 */
#include "services/status/system_status_service.h"

#include "utils/app_context.h"
#include "utils/logging.h"
#include "utils/record_dates.h"
#include "utils/secret_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orlumo {

using nlohmann::ordered_json;

namespace {

const QString kEventsKey = QStringLiteral("system_status_events");
const QString kLaunchKey = QStringLiteral("app_launch_started_at_ms");
const QString kStartupKey = QStringLiteral("last_app_startup_duration_ms");
const QString kReadyKey = QStringLiteral("last_app_ready_at");
const QString kReportDateKey = QStringLiteral("system_daily_report_last_date");
const QString kReportLatestKey = QStringLiteral("system_daily_report_latest");
const QString kReportHistoryKey = QStringLiteral("system_daily_report_history");
const QString kHealthKey = QStringLiteral("system_last_health_score");
const QString kHealthAtKey = QStringLiteral("system_last_health_score_at");
const QString kHealthHistoryKey = QStringLiteral("system_health_score_history");
const QString kScenariosKey = QStringLiteral("system_failure_scenarios");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString iso(const kovra::DateTime &time)
{
    return time.toLocal().toIso8601();
}

// Time comes from the context's clock, not straight from the system, so stamps made here agree
// with the rest of the program.
kovra::DateTime localNow(AppContext &ctx)
{
    return kovra::DateTime::fromQDateTime(ctx.clock().now().toLocalTime());
}

// The objects of a stored JSON array; anything damaged reads as none.
std::vector<ordered_json> storedObjects(const SettingsStore &settings, const QString &key)
{
    std::vector<ordered_json> out;
    const QString text = settings.getString(key).value_or(QString());
    if (text.isEmpty())
        return out;
    // The last argument turns parse exceptions off; broken text gives a discarded value instead,
    // which the next line treats like a value that is no array.
    ordered_json parsed = ordered_json::parse(utf8(text), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return out;
    for (auto &element : parsed) {
        // Elements that are not objects are left out here. As the callers that save write back the
        // list they read, such elements also leave the store with the next save.
        if (element.is_object())
            out.push_back(std::move(element));
    }
    return out;
}

// A stored value in its text form; nothing when missing or null.
std::optional<QString> textOf(const ordered_json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // A string is taken out as it is, because dump() would put quotes around it. Other values use
    // their JSON form: the number 87 becomes "87" and true becomes "true".
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// A missing key, a null and a text that is no ISO time all give nothing, so callers need a single
// test.
std::optional<kovra::DateTime> timeOf(const ordered_json &object, const char *key)
{
    const std::optional<QString> text = textOf(object, key);
    if (!text)
        return std::nullopt;
    const std::optional<kovra::DateTime> parsed = parseIsoDateTime(*text);
    if (!parsed)
        return std::nullopt;
    return parsed->toLocal();
}

// An absent text is stored as an explicit null, so the key is still present; textOf() reads that
// null back as absent.
ordered_json textOrNull(const std::optional<QString> &text)
{
    return text ? ordered_json(utf8(*text)) : ordered_json(nullptr);
}

QString arrayText(const std::vector<ordered_json> &elements)
{
    ordered_json array = ordered_json::array();
    for (const auto &e : elements)
        array.push_back(e);
    return QString::fromStdString(array.dump());
}

// readEvents() looks the fields up by these same names, so a renamed key would make stored events
// lose that field. ordered_json keeps the keys in the order they are set here.
ordered_json eventMap(const SystemStatusEvent &e)
{
    ordered_json m = ordered_json::object();
    m["timestamp"] = utf8(iso(e.timestamp));
    m["category"] = utf8(e.category);
    m["level"] = utf8(e.level);
    m["source"] = utf8(e.source);
    m["message"] = utf8(e.message);
    return m;
}

// An entry without an id or a title is skipped by readScenarios(), while the last run time and the
// notes may be null.
ordered_json scenarioMap(const FailureScenarioResult &s)
{
    ordered_json m = ordered_json::object();
    m["id"] = utf8(s.id);
    m["title"] = utf8(s.title);
    m["status"] = utf8(s.status);
    m["last_run_at"] = s.lastRunAt ? ordered_json(utf8(iso(*s.lastRunAt))) : ordered_json(nullptr);
    m["notes"] = textOrNull(s.notes);
    return m;
}

// A switch that was never stored counts as on. A pending update record that is damaged, or has no
// version, leaves the version empty and does not disturb the other fields.
SystemStatusSnapshot readSnapshot(const SettingsStore &settings)
{
    SystemStatusSnapshot s;
    s.startupMs = settings.getInt(kStartupKey);
    const QString pending = settings.getString(QStringLiteral("pending_update_info")).value_or(QString());
    if (!pending.isEmpty()) {
        const ordered_json record = ordered_json::parse(utf8(pending), nullptr, false);
        if (!record.is_discarded() && record.is_object())
            s.pendingUpdateVersion = textOf(record, "version");
    }
    s.syncEnabled = settings.getBool(QStringLiteral("sync_enabled")).value_or(true);
    s.localAutoBackupEnabled = settings.getBool(QStringLiteral("local_auto_backup_enabled")).value_or(true);
    s.cloudAutoBackupEnabled = settings.getBool(QStringLiteral("gdrive_auto_backup_enabled")).value_or(true);
    return s;
}

} // namespace

// The message names the key but not the value, so the value does not end up in logs that print the
// error.
StatusWriteError::StatusWriteError(const QString &key)
    : std::runtime_error(("the status value " + key + " could not be stored").toStdString())
{
}

SystemStatusService &SystemStatusService::instance()
{
    static SystemStatusService followsCurrentContext;
    return followsCurrentContext;
}

AppContext &SystemStatusService::ctx() const
{
    // Without a context of its own, the service asks for the current one on each call, so the
    // shared instance follows a change of context. Keep no settings reference beyond a call for
    // the same reason.
    return _ctx ? *_ctx : AppContext::current();
}

void SystemStatusService::write(const QString &key, const QString &value) const
{
    if (!ctx().settings().setString(key, value))
        throw StatusWriteError(key);
}

// ---------------------------------------------------------------- event log

std::vector<SystemStatusEvent> SystemStatusService::readEvents() const
{
    std::vector<SystemStatusEvent> events;
    for (const ordered_json &m : storedObjects(ctx().settings(), kEventsKey)) {
        const std::optional<kovra::DateTime> time = timeOf(m, "timestamp");
        // An event without a readable time is dropped, as it has no place in a log ordered by
        // time. The other fields have fallbacks, so an event that lacks some of them is still
        // shown.
        if (!time)
            continue;
        events.push_back({*time, textOf(m, "category").value_or(QStringLiteral("system")),
                          textOf(m, "level").value_or(QStringLiteral("info")),
                          textOf(m, "source").value_or(QStringLiteral("system")),
                          textOf(m, "message").value_or(QString())});
    }
    return events;
}

QCoro::Task<> SystemStatusService::addEvent(QString category, QString message, QString source, QString level)
{
    // Read, change and write without a suspension in between: additions that are not awaited by
    // their callers still run one after another, so none is lost.
    const QString kept = withoutSecrets(message);
    qCDebug(lcApp).noquote() << "status event" << category << level << source << kept;
    std::vector<SystemStatusEvent> events = readEvents();
    // The newest event stands first, so cutting the end of the list removes the oldest.
    // loadRecentEvents() relies on this order when it takes the first few.
    events.insert(events.begin(), {localNow(ctx()), category, level, source, kept});
    if (events.size() > size_t(kMaxEvents))
        events.resize(kMaxEvents);
    std::vector<ordered_json> maps;
    maps.reserve(events.size());
    for (const auto &e : events)
        maps.push_back(eventMap(e));
    write(kEventsKey, arrayText(maps));
    co_return;
}

QCoro::Task<std::vector<SystemStatusEvent>> SystemStatusService::loadRecentEvents(int limit)
{
    std::vector<SystemStatusEvent> events = readEvents();
    // A negative limit is raised to 0 and gives an empty list. Cast directly, -1 would become a
    // huge unsigned number and the whole log would come back.
    if (events.size() > size_t(std::max(limit, 0)))
        events.resize(size_t(std::max(limit, 0)));
    co_return events;
}

QCoro::Task<SystemStatusSnapshot> SystemStatusService::loadSnapshot(std::optional<QString> userId)
{
    Q_UNUSED(userId); // every field is the installation's, whoever is signed in
    co_return readSnapshot(ctx().settings());
}

QCoro::Task<> SystemStatusService::markAppLaunchStarted()
{
    // Stored in the settings and not in a member; markAppReady() reads it back from there to work
    // out the startup time.
    if (!ctx().settings().setInt(kLaunchKey, ctx().clock().nowMs()))
        throw StatusWriteError(kLaunchKey);
    co_return;
}

QCoro::Task<> SystemStatusService::markAppReady()
{
    SettingsStore &settings = ctx().settings();
    const kovra::DateTime now = localNow(ctx());
    if (const std::optional<qint64> launched = settings.getInt(kLaunchKey)) {
        const qint64 took = now.millisecondsSinceEpoch() - *launched;
        // With a launch at 1000 and ready at 3500, 2500 ms is stored. A negative result, as when
        // the clock was set back, or one above kMaxStartupMs is not believed, and the duration
        // stored earlier stays.
        if (took >= 0 && took <= kMaxStartupMs && !settings.setInt(kStartupKey, took))
            throw StatusWriteError(kStartupKey);
    }
    // The time of being ready is stored even when no launch time was found or the duration was
    // left out.
    write(kReadyKey, iso(now));
    co_return;
}

// ---------------------------------------------------------------- daily report

double SystemStatusService::successRate(const std::vector<SystemStatusEvent> &events,
                                        const std::optional<QString> &category)
{
    // Only the level "error" counts as a failure; a warning counts as a success. With 8 events, of
    // which 2 are "sync" and one of those an error, the overall rate is 87.5 and the sync rate 50.
    // No matching events give 100, not a division by zero.
    int counted = 0;
    int failed = 0;
    for (const auto &e : events) {
        if (category && e.category != *category)
            continue;
        ++counted;
        if (e.level == QLatin1String("error"))
            ++failed;
    }
    return counted == 0 ? 100.0 : double(counted - failed) / counted * 100.0;
}

// An empty log gives 0 here and 100 in successRate(), so the two overall rates add up to 100 in
// that case too.
double SystemStatusService::errorRate(const std::vector<SystemStatusEvent> &events)
{
    if (events.empty())
        return 0.0;
    const auto failed = std::count_if(events.begin(), events.end(),
                                      [](const SystemStatusEvent &e) { return e.level == QLatin1String("error"); });
    return double(failed) / double(events.size()) * 100.0;
}

// Month and day are padded to two digits, as in 2024-03-07. The daily report compares this text
// for equality to tell whether the day is done, so its form must not vary.
QString SystemStatusService::dateKey(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QCoro::Task<> SystemStatusService::generateDailyReportIfNeeded(std::optional<QString> userId)
{
    Q_UNUSED(userId);
    SettingsStore &settings = ctx().settings();
    // The local date decides, so a new report becomes due at local midnight.
    const QString today = dateKey(ctx().clock().now().toLocalTime().date());
    if (settings.getString(kReportDateKey).value_or(QString()) == today)
        co_return;

    const SystemStatusSnapshot snapshot = readSnapshot(settings);
    std::vector<SystemStatusEvent> events = readEvents();
    if (events.size() > size_t(kMaxEvents))
        events.resize(kMaxEvents);
    const std::vector<FailureScenarioResult> scenarios = readScenarios();
    int passed = 0, failed = 0, notRun = 0;
    for (const auto &s : scenarios) {
        // Each comparison adds 0 or 1. A stored status that is none of the three adds to no
        // counter, so the counters can sum to less than the total.
        passed += s.status == QLatin1String("pass");
        failed += s.status == QLatin1String("fail");
        notRun += s.status == QLatin1String("not_run");
    }
    const auto errors = std::count_if(events.begin(), events.end(),
                                      [](const SystemStatusEvent &e) { return e.level == QLatin1String("error"); });

    ordered_json metrics = ordered_json::object();
    metrics["startup_ms"] = snapshot.startupMs ? ordered_json(*snapshot.startupMs) : ordered_json(nullptr);
    metrics["overall_success_rate"] = successRate(events);
    // Gives keys such as "sync_success_rate". A category without events shows 100, so the figure
    // alone does not tell that anything ran.
    for (const char *category : {"sync", "update", "backup", "restore"})
        metrics[std::string(category) + "_success_rate"] = successRate(events, QString::fromLatin1(category));
    metrics["critical_error_rate"] = errorRate(events);

    ordered_json status = ordered_json::object();
    status["sync_enabled"] = snapshot.syncEnabled;
    status["local_auto_backup_enabled"] = snapshot.localAutoBackupEnabled;
    status["cloud_auto_backup_enabled"] = snapshot.cloudAutoBackupEnabled;
    status["pending_update_version"] = textOrNull(snapshot.pendingUpdateVersion);

    ordered_json matrix = ordered_json::object();
    matrix["passed"] = passed;
    matrix["failed"] = failed;
    matrix["not_run"] = notRun;
    matrix["total"] = scenarios.size();

    ordered_json report = ordered_json::object();
    report["date"] = utf8(today);
    report["generated_at"] = utf8(iso(localNow(ctx())));
    report["metrics"] = std::move(metrics);
    report["status"] = std::move(status);
    report["events_count"] = events.size();
    report["errors_count"] = errors;
    report["failure_matrix"] = std::move(matrix);

    write(kReportLatestKey, QString::fromStdString(report.dump()));
    std::vector<ordered_json> history = storedObjects(settings, kReportHistoryKey);
    // The report is copied into the history in full, so the latest report is held twice: under its
    // own key and as the first history entry.
    history.insert(history.begin(), report);
    if (history.size() > size_t(kMaxReports))
        history.resize(kMaxReports);
    write(kReportHistoryKey, arrayText(history));
    // The date is written last. If one of the writes above throws, the day stays unmarked and the
    // next call builds the report again.
    write(kReportDateKey, today);

    // Added after the figures were taken, so this event is not in the report it announces but in
    // the counts of a later one. By now the day is marked, so a failure here does not cause a
    // second report.
    co_await addEvent(QStringLiteral("system"), QStringLiteral("تم إنشاء التقرير اليومي لحالة النظام"),
                      QStringLiteral("auto"), QStringLiteral("info"));
}

// ---------------------------------------------------------------- health history

std::vector<HealthScorePoint> SystemStatusService::readHealthHistory() const
{
    std::vector<HealthScorePoint> points;
    for (const ordered_json &m : storedObjects(ctx().settings(), kHealthHistoryKey)) {
        bool whole = false;
        // The score is read through its text form, so 87 and "87" are both accepted, while 87.5 is
        // no whole number and the point is skipped.
        const int score = textOf(m, "score").value_or(QString()).toInt(&whole);
        const std::optional<kovra::DateTime> time = timeOf(m, "timestamp");
        if (!whole || !time)
            continue;
        points.push_back({std::clamp(score, 0, 100), *time});
    }
    return points;
}

QCoro::Task<> SystemStatusService::saveHealthScore(int score)
{
    // One reading of the clock serves both the separate time stamp and the new history point, so
    // the two agree. The writes below are separate: if a later one throws, the earlier ones stay.
    const kovra::DateTime now = localNow(ctx());
    if (!ctx().settings().setInt(kHealthKey, score))
        throw StatusWriteError(kHealthKey);
    write(kHealthAtKey, iso(now));
    // The history is read, extended and written with no suspension in between, as in addEvent(),
    // so two calls cannot overwrite each other's point.
    std::vector<HealthScorePoint> points = readHealthHistory();
    points.insert(points.begin(), {std::clamp(score, 0, 100), now});
    if (points.size() > size_t(kMaxHealthPoints))
        points.resize(kMaxHealthPoints);
    std::vector<ordered_json> maps;
    for (const auto &p : points) {
        ordered_json m = ordered_json::object();
        m["score"] = p.score;
        m["timestamp"] = utf8(iso(p.timestamp));
        maps.push_back(std::move(m));
    }
    write(kHealthHistoryKey, arrayText(maps));
    co_return;
}

QCoro::Task<std::vector<HealthScorePoint>> SystemStatusService::loadHealthHistory()
{
    std::vector<HealthScorePoint> points = readHealthHistory();
    // Cut on reading as well, because the stored list may be longer than the present limit.
    if (points.size() > size_t(kMaxHealthPoints))
        points.resize(kMaxHealthPoints);
    co_return points;
}

// ---------------------------------------------------------------- failure scenarios

std::vector<FailureScenarioResult> SystemStatusService::defaultScenarios()
{
    auto scenario = [](const char *id, const char *title) {
        FailureScenarioResult s;
        s.id = QString::fromLatin1(id);
        s.title = QString::fromLatin1(title);
        return s;
    };
    // This list decides which scenarios exist, in which order and under which titles. The ids tie
    // stored results to them: changing one would leave its stored result without a match.
    return {scenario("corrupted_file", "Corrupted backup file"),
            scenario("missing_data_json", "Missing data.json in backup"),
            scenario("version_mismatch", "Unsupported backup version"),
            scenario("insufficient_storage", "Low storage during restore"),
            scenario("interrupted_restore", "Interrupted restore operation")};
}

std::vector<FailureScenarioResult> SystemStatusService::readScenarios() const
{
    std::vector<FailureScenarioResult> stored;
    for (const ordered_json &m : storedObjects(ctx().settings(), kScenariosKey)) {
        FailureScenarioResult s;
        s.id = textOf(m, "id").value_or(QString());
        s.title = textOf(m, "title").value_or(QString());
        if (s.id.isEmpty() || s.title.isEmpty())
            continue;
        s.status = textOf(m, "status").value_or(QStringLiteral("not_run"));
        s.lastRunAt = timeOf(m, "last_run_at");
        s.notes = textOf(m, "notes");
        stored.push_back(std::move(s));
    }
    std::vector<FailureScenarioResult> scenarios = defaultScenarios();
    // The stored results are laid over the defaults by id. A scenario with no stored entry keeps
    // its default state, a stored id that is not in the list is ignored, and of two entries with
    // the same id the first one counts. The stored title is not taken over.
    for (auto &scenario : scenarios) {
        const auto found = std::find_if(stored.begin(), stored.end(),
                                        [&](const FailureScenarioResult &s) { return s.id == scenario.id; });
        if (found == stored.end())
            continue;
        scenario.status = found->status;
        scenario.lastRunAt = found->lastRunAt;
        scenario.notes = found->notes;
    }
    return scenarios;
}

QCoro::Task<std::vector<FailureScenarioResult>> SystemStatusService::loadFailureScenarioResults()
{
    co_return readScenarios();
}

QCoro::Task<> SystemStatusService::saveFailureScenarioResult(QString id, std::optional<QString> notes, QString status)
{
    // Any status other than "pass" or "fail" is stored as "not_run", which keeps the report's
    // counters to known values.
    const QString kept =
        status == QLatin1String("pass") || status == QLatin1String("fail") ? status : QStringLiteral("not_run");
    std::vector<FailureScenarioResult> scenarios = readScenarios();
    std::vector<ordered_json> maps;
    for (auto &s : scenarios) {
        // An id that matches no scenario changes nothing, though the list is still written back.
        // That write holds the whole list, including scenarios that were never run.
        if (s.id == id) {
            s.status = kept;
            s.lastRunAt = localNow(ctx());
            // Without new notes, those from the earlier run stay in place.
            if (notes)
                s.notes = withoutSecrets(*notes);
        }
        maps.push_back(scenarioMap(s));
    }
    write(kScenariosKey, arrayText(maps));
    co_return;
}

} // namespace orlumo
