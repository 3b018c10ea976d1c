// The real application started on a generated office home with a remembered session, as a user meets
// it: from launching the program to the loading ring drawn, the end of loading and the dashboard drawn
// with its figures, the longest stall of the window's event loop meanwhile, resident memory against the
// company box's size, then opening the companies section and the largest company (2,000 workers) in its
// details page and editor, saving it and going back to the list, the accounts, tasks and due-date sections,
// the settings page with its backup group opened, and "Sync now" there (with the stand-in server configured); each
// step's "_cpu_stall_ms" is the longest stretch of processor time the window thread used without a turn, which a busy
// machine's waits for a processor do not swell. Each run starts the application twice on its home: the first start
// (first_dashboard_ms, first_rss_MB; first_after_stall_ms, the longest stall in the settling time after its dashboard,
// while a never-synced office's records are walked, and first_walks_done_ms, when those walks ended, -1 when the
// settling time ended first) and the measured one after it, as an office meets it every day. The application reports
// the moments itself (ORLUMO_MEASURE); this program launches it, reads them and reports them per record shape
// (argument "repeated": 0 the office generator's companies, 1 the repeated ones; "server": 0 none configured, 1 the
// stand-in office server configured as scripts/run.sh configures it, over TLS under a test authority added to the
// system's set, a fresh server for each run; "synced": 0 a home whose records the server never acknowledged, so every
// start queues them for sync, 1 one a full sync left acknowledged). Each run starts on a fresh copy of the home, since
// start-up rewrites records. Environment: ORLUMO_BENCH_COMPANIES (10000), ORLUMO_BENCH_RUNS (3), ORLUMO_BENCH_HOMES
// (where the generated homes are kept between runs; ./office-homes), ORLUMO_BENCH_PLATFORM (offscreen; xcb under
// xvfb-run), ORLUMO_BENCH_LOGS (a folder that keeps each start's log), ORLUMO_BENCH_SETTLE_MS (2000),
// ORLUMO_BENCH_FIRST_SETTLE_MS (the first start's; ORLUMO_BENCH_SETTLE_MS), ORLUMO_BENCH_SECTIONS=0 (start-up only),
// ORLUMO_BENCH_TIMEOUT_S (900: a run still going then is ended, and what it had not reached reads -1),
// ORLUMO_BENCH_APP.
#include "bench_homes.h"
#include "office_home/office_shape.h"
#include "stand_in_server.h"

#include "utils/paths.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

using namespace orlumo;

namespace {

using benchhomes::copyTree;
using benchhomes::readMeasures;
using benchhomes::steadyMs;

constexpr quint64 kSeed = 22;

int envInt(const char *name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

office::Layout layout()
{
    office::Layout l;
    l.companies = envInt("ORLUMO_BENCH_COMPANIES", 10'000);
    l.largeCompany = l.companies / 2;
    return l;
}

// The home for the shape, generated once a day (dates spread around today) and kept for later runs.
struct Template {
    QString home;
    qint64 boxBytes = 0;
    office::Generator generator;
};

Template prepare(office::Shape shape, bool synced)
{
    const office::Generator gen(layout(), kSeed, QDate::currentDate());
    const QString root =
        qEnvironmentVariable("ORLUMO_BENCH_HOMES", QDir::currentPath() + QStringLiteral("/office-homes"));
    const QString home = QStringLiteral("%1/%2-%3-%4%5")
                             .arg(root, office::shapeName(shape))
                             .arg(gen.layout().companies)
                             .arg(gen.today().toString(Qt::ISODate), synced ? QStringLiteral("-synced") : QString());
    const QString done = home + QStringLiteral("/complete");
    if (!QFile::exists(done)) {
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        std::fprintf(stderr, "writing the %s home of %d companies in %s\n", qPrintable(office::shapeName(shape)),
                     gen.layout().companies, qPrintable(home));
        const office::HomeReport report = office::writeHome(home, gen, shape);
        if (synced)
            office::markAllSynced(home, gen.user(QDateTime::currentDateTime()).id);
        QFile mark(done);
        mark.open(QIODevice::WriteOnly);
        mark.write(QFileInfo(report.companiesBox).fileName().toUtf8());
    }
    QFile mark(done);
    mark.open(QIODevice::ReadOnly);
    const QString box = Paths(home).applicationSupport() + u'/' + QString::fromUtf8(mark.readAll());
    return {home, QFileInfo(box).size(), gen};
}

// Sets key to value in the settings of home, through the project's own settings tool.
bool setSetting(const QString &home, const QString &key, const QString &value)
{
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLUMO_HOME"), home);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(ORLUMO_SETTINGS_TOOL_PATH), {QStringLiteral("set"), key, QStringLiteral("-")});
    tool.write(value.toUtf8() + '\n');
    tool.closeWriteChannel();
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// Configures home for the server as scripts/run.sh does.
bool configureServer(const QString &home, const QString &dataDir, const QString &caDir, const QString &office)
{
    QFile keyFile(dataDir + QStringLiteral("/application_key"));
    if (!keyFile.open(QIODevice::ReadOnly))
        return false;
    const QString pinned = caDir + QStringLiteral("/pinned");
    return setSetting(home, QStringLiteral("serverBaseUrl"), office) &&
           setSetting(home, QStringLiteral("applicationKey"), QString::fromUtf8(keyFile.readAll().trimmed())) &&
           setSetting(home, QStringLiteral("pinned_certificates_folder"), pinned) &&
           setSetting(home, QStringLiteral("added_system_authorities_folder"), pinned);
}

QString applicationPath()
{
    return qEnvironmentVariable("ORLUMO_BENCH_APP", QStringLiteral(ORLUMO_APP_PATH));
}

// The time since launch on the log's first start-up line that begins with text (QT_MESSAGE_PATTERN gives
// it), in ms; -1 when there is none (the start ended before it).
double loggedSince(const QByteArray &log, const QString &text)
{
    const QRegularExpression line(QStringLiteral("^\\s*([0-9.]+) orlumo\\.startup ") + QRegularExpression::escape(text),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(log));
    return m.hasMatch() ? m.captured(1).toDouble() * 1000 : -1;
}

void BM_AppStartup(benchmark::State &state)
{
    const office::Shape shape = state.range(0) ? office::Shape::Repeated : office::Shape::Office;
    const bool synced = state.range(2) != 0;
    const Template tpl = prepare(shape, synced);
    const bool sections = qEnvironmentVariable("ORLUMO_BENCH_SECTIONS") != QLatin1String("0");
    const bool withServer = state.range(1) != 0;
    QTemporaryDir serverRoot(QDir::currentPath() + QStringLiteral("/orlumo-server-XXXXXX"));
    const QString caDir = serverRoot.path() + QStringLiteral("/ca");
    if (withServer && QProcess::execute(QStringLiteral(ORLUMO_SOURCE_DIR "/scripts/make-test-ca.sh"), {caDir}) != 0) {
        state.SkipWithError("the test authority could not be made");
        return;
    }
    std::map<std::string, double> sums;
    auto add = [&](const std::string &name, double value) { sums[name] += value; };

    for (auto _ : state) {
        QTemporaryDir run(QDir::currentPath() + QStringLiteral("/orlumo-run-XXXXXX"));
        copyTree(tpl.home, run.path());
        office::rememberSession(run.path(), tpl.generator.user(QDateTime::currentDateTime()));
        const QString measures = run.path() + QStringLiteral("/measure.txt");
        // A fresh server each run: what one run pushed would be pulled by the next.
        std::unique_ptr<bench_server::Server> server;
        if (withServer) {
            const QString data = run.path() + QStringLiteral("/stand-in-data");
            server = std::make_unique<bench_server::Server>();
            if (!server->start(data, {QStringLiteral("--tls"), caDir + QStringLiteral("/server.pem"),
                                      caDir + QStringLiteral("/server.key")}) ||
                !configureServer(run.path(), data, caDir, server->office.toString())) {
                state.SkipWithError("the stand-in office server did not start");
                return;
            }
        }

        // One start of the application on the run's home; false when it never drew the dashboard.
        struct Start {
            double launched = 0;
            QByteArray log;
            std::map<QString, double> m;
        };
        auto start = [&](bool withSections, const QString &measureFile, int settleMs, Start &out) {
            QProcess app;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("ORLUMO_HOME"), run.path());
            env.insert(QStringLiteral("ORLUMO_MEASURE"), measureFile);
            env.insert(QStringLiteral("ORLUMO_MEASURE_EXIT"), QStringLiteral("1"));
            env.insert(QStringLiteral("ORLUMO_MEASURE_SECTIONS"),
                       withSections ? QStringLiteral("1") : QStringLiteral("0"));
            env.insert(QStringLiteral("ORLUMO_MEASURE_SETTLE_MS"), QString::number(settleMs));
            env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                       qEnvironmentVariable("ORLUMO_BENCH_PLATFORM", QStringLiteral("offscreen")));
            env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category} %{message}"));
            app.setProcessEnvironment(env);
            app.setProcessChannelMode(QProcess::SeparateChannels);
            out.launched = steadyMs();
            app.start(applicationPath(), {});
            if (!app.waitForStarted())
                return false;
            // What was measured before a step that never ends still counts; the rest reads -1.
            if (!app.waitForFinished(envInt("ORLUMO_BENCH_TIMEOUT_S", 900) * 1000)) {
                app.kill();
                app.waitForFinished();
                add("ended_early", 1);
            }
            out.log = app.readAllStandardError();
            // ORLUMO_BENCH_LOGS names a folder that keeps each start's log.
            if (const QString logs = qEnvironmentVariable("ORLUMO_BENCH_LOGS"); !logs.isEmpty()) {
                QDir().mkpath(logs);
                QFile kept(QStringLiteral("%1/%2-%3.log")
                               .arg(logs, QFileInfo(measureFile).completeBaseName())
                               .arg(qint64(out.launched)));
                if (kept.open(QIODevice::WriteOnly))
                    kept.write(out.log);
            }
            out.m = readMeasures(measureFile);
            if (!out.m.count(QStringLiteral("dashboard"))) {
                std::fwrite(out.log.constData(), 1, std::size_t(out.log.size()), stderr);
                return false;
            }
            return true;
        };
        // The home's first start (a never-synced one queues every record then), and the start measured:
        // the next one, as an office meets it every morning.
        Start first;
        const int settleMs = envInt("ORLUMO_BENCH_SETTLE_MS", 2000);
        if (!start(false, run.path() + QStringLiteral("/first-measure.txt"),
                   envInt("ORLUMO_BENCH_FIRST_SETTLE_MS", settleMs), first)) {
            state.SkipWithError("the first start never drew the dashboard with its figures");
            return;
        }
        add("first_dashboard_ms", first.m.at(QStringLiteral("dashboard")) - first.launched);
        add("first_rss_MB", first.m.count(QStringLiteral("rss_kb")) ? first.m.at(QStringLiteral("rss_kb")) / 1024 : -1);
        // The first start's walks over every record follow its dashboard: the window's longest stall while
        // it is made, and in the settling time after it, while they run.
        auto firstValue = [&](const char *key) {
            return first.m.count(QString::fromLatin1(key)) ? first.m.at(QString::fromLatin1(key)) : -1;
        };
        add("first_stall_ms", firstValue("dashboard.stall"));
        add("first_after_stall_ms", firstValue("dashboard.after_stall"));
        add("first_walks_done_ms", loggedSince(first.log, QStringLiteral("record walks done")));
        Start later;
        if (!start(sections, measures, settleMs, later)) {
            state.SkipWithError("the dashboard was never drawn with its figures");
            return;
        }
        const double launched = later.launched;
        const QByteArray &log = later.log;
        const std::map<QString, double> &m = later.m;
        auto since = [&](const char *key) {
            return m.count(QString::fromLatin1(key)) ? m.at(QString::fromLatin1(key)) - launched : -1;
        };
        auto value = [&](const QString &key) { return m.count(key) ? m.at(key) : -1; };
        state.SetIterationTime(since("dashboard") / 1000);
        add("ring_ms", since("ring"));
        add("loading_ms", since("loading"));
        add("dashboard_ms", since("dashboard"));
        add("log_loading_done_ms", loggedSince(log, QStringLiteral("loading done")));
        add("stall_ms", value(QStringLiteral("dashboard.stall")));
        add("settled_stall_ms", value(QStringLiteral("dashboard.settled_stall")));
        add("after_stall_ms", value(QStringLiteral("dashboard.after_stall")));
        add("settled_cpu_stall_ms", value(QStringLiteral("dashboard.settled_cpu_stall")));
        add("rss_MB", value(QStringLiteral("rss_kb")) / 1024);
        add("rss_per_box", value(QStringLiteral("rss_kb")) * 1024 / double(tpl.boxBytes));
        if (sections) {
            // Resident memory once every section and the largest company were opened.
            add("rss_end_MB", value(QStringLiteral("rss_kb_end")) / 1024);
            add("rss_end_per_box", value(QStringLiteral("rss_kb_end")) * 1024 / double(tpl.boxBytes));
        }
        if (sections)
            for (const char *s : {"companies", "details", "editor", "editor_workers", "save", "back_to_list",
                                  "accounts", "tasks", "due", "settings", "backup_group", "sync_now"}) {
                const QString key = QString::fromLatin1(s);
                const double requested = value(key + QStringLiteral(".requested"));
                add(std::string(s) + "_ms", m.count(key) ? m.at(key) - requested : -1);
                add(std::string(s) + "_stall_ms", value(key + QStringLiteral(".settled_stall")));
                add(std::string(s) + "_cpu_stall_ms", value(key + QStringLiteral(".settled_cpu_stall")));
            }
    }
    for (const auto &[name, sum] : sums)
        state.counters[name] = benchmark::Counter(sum, benchmark::Counter::kAvgIterations);
    state.counters["box_MB"] = double(tpl.boxBytes) / 1e6;
    state.SetLabel(office::shapeName(shape).toStdString() + (synced ? " synced" : " never synced") +
                   (withServer ? " with server" : ""));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*.debug=false"));
    benchmark::RegisterBenchmark("BM_AppStartup", BM_AppStartup)
        ->ArgNames({"repeated", "server", "synced"})
        ->Args({0, 0, 1})
        ->Args({0, 0, 0})
        ->Args({0, 1, 1})
        ->Args({0, 1, 0})
        ->Args({1, 0, 0})
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(envInt("ORLUMO_BENCH_RUNS", 3));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
