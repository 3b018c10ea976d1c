// A year of an office's expiry alerts, then the start to the dashboard. An office of 2,500 companies
// (tools/office_home) sees about 650 alerts a morning: each day on the application's manual clock, the
// residence permits whose dates fall on a checked day (90, 30, 14, 7, 3, 1 and 0 days away) are alerted,
// shown and marked, about 93 new permits a day, each alerting at its seven thresholds: 237,000 alerts in
// 365 days. The year's marks are written by the alert service itself into a copy of the home. Then the
// real application is started (twice on each home, the second start measured, as bench_app_startup
// does) on the fresh home, on the home after the year, and on a home holding the same year of marks as
// an earlier build left them (a settings flag per alert, which the first start moves out).
// Reported: dashboard_ms and the longest stall of the window until the start settled (settled_stall_ms)
// of each home, the same for the first start (the move of an earlier build's marks), settings_KB and
// marks_box_KB after the year, the marks left.
// Environment: ORLUMO_BENCH_COMPANIES (2500), ORLUMO_BENCH_RUNS (3), ORLUMO_BENCH_APP.
#include "bench_homes.h"
#include "office_home/office_shape.h"

#include "kovra/kovra.h"
#include "models/company.h"
#include "services/notifications/expiry_alert_marks.h"
#include "services/notifications/notification_service.h"
#include "state/notification_helper.h"
#include "utils/app_context.h"
#include "utils/clock.h"
#include "utils/paths.h"
#include "utils/whole_days.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <utility>

using namespace orlumo;

namespace {

using benchhomes::copyTree;
using benchhomes::readMeasures;
using benchhomes::steadyMs;

constexpr quint64 kSeed = 88;
constexpr int kDays = 365;
constexpr int kNewPermitsADay = 93; // times seven thresholds: about 650 alerts a day
constexpr int kThresholds[] = {90, 30, 14, 7, 3, 1, 0};

int envInt(const char *name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

class Silent final : public AlertSoundPlayer {
public:
    bool isPlaying() const override { return false; }
    void stop() override {}
    QString play() override { return {}; }
};

// A window that is up: every alert is seen as it is put up.
class SeenAtOnce final : public AlertSurface {
public:
    qint64 shown = 0;
    bool isShown() const override { return true; }
    void showExpiryAlert(const ExpiryAlert &, std::function<void(bool)> settled) override
    {
        ++shown;
        settled(true);
    }
    void whenShown(std::function<void()> then) override { then(); }
};

office::Layout layoutFromEnvironment()
{
    office::Layout layout;
    layout.companies = envInt("ORLUMO_BENCH_COMPANIES", 2'500);
    return layout;
}

struct Homes {
    QTemporaryDir root{QDir::currentPath() + QStringLiteral("/orlumo-alert-year-XXXXXX")};
    QString fresh, year, earlierBuild;
    office::Generator gen{layoutFromEnvironment(), kSeed, QDate::currentDate()};
    qint64 alerts = 0;
    qint64 yearMs = 0;
    qint64 marksLeft = 0;
    bool made = false;
};

// The permit of the n-th worker of the home, the one that alerts as the n-th of the year.
struct Permit {
    QString itemKey;
    QString itemName;
};

Permit permitOf(const office::Generator &gen, const QStringList &companyNames, qint64 n)
{
    const int perCompany = gen.layout().workersPerCompany;
    const int company = int(n / perCompany) % int(companyNames.size());
    const QString worker = QStringLiteral("عامل %1").arg(n);
    return {NotificationHelper::iqamaItemKey(QString::number(company), worker),
            worker + QStringLiteral(" - ") + companyNames[company]};
}

Homes &homes()
{
    static Homes made;
    if (!std::exchange(made.made, true)) {
        Homes *homes = &made;
        const office::Layout &layout = homes->gen.layout();
        homes->fresh = homes->root.path() + QStringLiteral("/fresh");
        homes->year = homes->root.path() + QStringLiteral("/year");
        homes->earlierBuild = homes->root.path() + QStringLiteral("/earlier-build");
        std::fprintf(stderr, "writing a home of %d companies\n", layout.companies);
        office::writeHome(homes->fresh, homes->gen, office::Shape::Office);
        copyTree(homes->fresh, homes->year);
        copyTree(homes->fresh, homes->earlierBuild);

        QStringList companyNames;
        for (int c = 0; c < layout.companies; ++c)
            companyNames << homes->gen.company(c)->name;
        // The year, on the alert service's own clock, in the year's home.
        const QDateTime first(QDate::currentDate(), QTime(8, 30));
        auto clock = std::make_unique<ManualClock>(first);
        ManualClock &time = *clock;
        AppContext ctx(Paths(homes->year), std::move(clock));
        kovra::KovraImpl engine;
        std::vector<std::pair<QString, bool>> earlierMarks; // what an earlier build kept for the same alerts
        {
            NotificationService service(ctx, std::make_unique<Silent>(), nullptr, &engine);
            SeenAtOnce surface;
            const qint64 firstDay = officeDayOf(kovra::DateTime::fromQDateTime(first));
            QElapsedTimer year;
            year.start();
            for (int d = 0; d < kDays; ++d) {
                time.setNow(first.addDays(d));
                std::vector<ExpiryCandidate> due;
                // The permits of day s (from 90 days before the first day, so the year starts in step)
                // reach their 90-day alert on day s and expire 90 days later.
                for (const int t : kThresholds) {
                    const qint64 batch = d + t; // s + 90
                    for (qint64 n = batch * kNewPermitsADay; n < (batch + 1) * kNewPermitsADay; ++n) {
                        const Permit p = permitOf(homes->gen, companyNames, n);
                        due.push_back(
                            ExpiryCandidate{t, p.itemKey, p.itemName, QStringLiteral("إقامة عامل"), firstDay + d + t});
                        earlierMarks.emplace_back(
                            NotificationService::markPrefix +
                                NotificationService::createNotificationKey(QStringLiteral("إقامة عامل"), p.itemKey, t),
                            true);
                    }
                }
                service.sendExpiryNotifications(&surface, due, {}, true);
                QCoreApplication::processEvents(); // the day's marks are stored a turn later
            }
            homes->yearMs = year.elapsed();
            homes->alerts = surface.shown;
            homes->marksLeft = service.markedItems().value_or(-1);
        }
        ctx.settings().flush();
        // The earlier build's file: its session, then the marks written as text (the settings store takes
        // a while over so many keys).
        office::rememberSession(homes->earlierBuild, homes->gen.user(QDateTime::currentDateTime()));
        QFile earlier(Paths(homes->earlierBuild).applicationSupport() + QStringLiteral("/settings.json"));
        QByteArray text;
        if (earlier.open(QIODevice::ReadOnly))
            text = earlier.readAll().trimmed();
        earlier.close();
        text.chop(1); // the closing brace
        text += ",\n\t\"" + NotificationService::marksOnSightKey.toUtf8() + "\": true";
        for (const auto &[key, value] : earlierMarks)
            text += ",\n\t\"" + key.toUtf8() + "\": true";
        text += "\n}";
        if (earlier.open(QIODevice::WriteOnly | QIODevice::Truncate))
            earlier.write(text);
    }
    return made;
}

// One start of the application on home: ms from launch to the dashboard drawn with its figures, and
// the longest stall of the window meanwhile; -1 when it never drew it.
std::pair<double, double> startOnce(const QString &home, const QString &measureFile)
{
    QProcess app;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLUMO_HOME"), home);
    env.insert(QStringLiteral("ORLUMO_MEASURE"), measureFile);
    env.insert(QStringLiteral("ORLUMO_MEASURE_EXIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("ORLUMO_MEASURE_SECTIONS"), QStringLiteral("0"));
    env.insert(QStringLiteral("ORLUMO_MEASURE_SETTLE_MS"), QStringLiteral("2000"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(env);
    const double launched = steadyMs();
    app.start(qEnvironmentVariable("ORLUMO_BENCH_APP", QStringLiteral(ORLUMO_APP_PATH)), {});
    if (!app.waitForStarted())
        return {-1, -1};
    if (!app.waitForFinished(600'000)) {
        app.kill();
        app.waitForFinished();
    }
    const std::map<QString, double> m = readMeasures(measureFile);
    if (!m.count(QStringLiteral("dashboard")))
        return {-1, -1};
    const auto stall = m.find(QStringLiteral("dashboard.settled_stall"));
    return {m.at(QStringLiteral("dashboard")) - launched, stall != m.end() ? stall->second : -1};
}

qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

// home: 0 fresh, 1 after the year, 2 after the year of an earlier build.
void BM_DashboardAfterAYearOfAlerts(benchmark::State &state)
{
    Homes &h = homes();
    const QString tpl = state.range(0) == 0 ? h.fresh : state.range(0) == 1 ? h.year : h.earlierBuild;
    double firstSum = 0, firstStallSum = 0, sum = 0, stallSum = 0;
    for (auto _ : state) {
        QTemporaryDir run(QDir::currentPath() + QStringLiteral("/orlumo-run-XXXXXX"));
        copyTree(tpl, run.path());
        if (tpl != h.earlierBuild) // its session is in its settings already
            office::rememberSession(run.path(), h.gen.user(QDateTime::currentDateTime()));
        const auto [firstMs, firstStall] = startOnce(run.path(), run.path() + QStringLiteral("/first.txt"));
        const auto [ms, stall] = startOnce(run.path(), run.path() + QStringLiteral("/measure.txt"));
        if (firstMs < 0 || ms < 0) {
            state.SkipWithError("the dashboard was never drawn with its figures");
            return;
        }
        state.SetIterationTime(ms / 1000);
        firstSum += firstMs;
        firstStallSum += firstStall;
        sum += ms;
        stallSum += stall;
        // As the measured start left them.
        const Paths paths(run.path());
        state.counters["settings_KB"] = double(sizeOf(paths.applicationSupport() + "/settings.json")) / 1024;
        state.counters["marks_box_KB"] =
            double(sizeOf(paths.applicationSupport() + u'/' + ExpiryAlertMarks::boxName + ".kovra")) / 1024;
    }
    const double n = double(state.iterations());
    state.counters["first_dashboard_ms"] = firstSum / n;
    state.counters["first_settled_stall_ms"] = firstStallSum / n; // the earlier build's marks move then
    state.counters["dashboard_ms"] = sum / n;
    state.counters["settled_stall_ms"] = stallSum / n;
    state.counters["year_alerts"] = double(h.alerts);
    state.counters["year_ms"] = double(h.yearMs);
    state.counters["marked_items_left"] = double(h.marksLeft);
    state.SetLabel(state.range(0) == 0   ? "fresh home"
                   : state.range(0) == 1 ? "after a year of alerts"
                                         : "after a year of an earlier build's marks");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*.debug=false"));
    benchmark::RegisterBenchmark("BM_DashboardAfterAYearOfAlerts", BM_DashboardAfterAYearOfAlerts)
        ->ArgNames({"home"})
        ->Args({0})
        ->Args({1})
        ->Args({2})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(envInt("ORLUMO_BENCH_RUNS", 3));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
