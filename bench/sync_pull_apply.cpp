// A first full sync of a new device: 10,000 office-shaped companies of 20 workers pulled from the
// stand-in office server and applied to an empty record store. The server is filled through the push
// client beforehand (not measured). Counters: the client's part (the whole pull-and-apply less the
// round trip of the same pull alone, which is the server's), the growth of the peak resident memory
// over the run against the box it writes, and the longest time the window thread went without a turn.
#include "await_task.h"
#include "kovra/kovra.h"
#include "office_home/office_shape.h"
#include "qt_main.h"
#include "services/records/database_service.h"
#include "services/sync/company_sync_service.h"
#include "services/sync/sync_settings_service.h"
#include "stand_in_server.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QUuid>
#include <cstring>
#include <malloc.h>

using namespace orlumo;
using Json = nlohmann::ordered_json;

namespace {

// ORLUMO_BENCH_COMPANIES runs a smaller office while trying things out.
const int kCompanies = qEnvironmentVariableIntValue("ORLUMO_BENCH_COMPANIES") > 0
                           ? qEnvironmentVariableIntValue("ORLUMO_BENCH_COMPANIES")
                           : 10'000;

using qt_bench::await;
using qt_bench::awaitVoid;

qint64 statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}
qint64 residentKb()
{
    return statusKb("VmRSS:");
}
qint64 peakResidentKb()
{
    return statusKb("VmHWM:");
}
// From here on the peak counts anew.
void resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

qint64 folderBytes(const QString &path)
{
    qint64 total = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        total += it.nextFileInfo().size();
    return total;
}

SyncClientEnv envFor(const bench_server::Server &server, const User &user)
{
    SyncClientEnv env;
    env.ctx = &AppContext::current();
    env.currentUser = [user] { return std::optional<User>(user); };
    const QString root = server.office.toString() + QStringLiteral("/orlumo-api/api/");
    env.endpoint = [root](const QString &file) { return QUrl(root + file); };
    return env;
}

void BM_FirstPullOfAnOffice(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{kCompanies, 20, -1, 0, 0, 0}, 20260315, QDate(2026, 3, 15));
    QTemporaryDir dir;
    bench_server::Server server;
    if (!server.start(dir.path() + QStringLiteral("/server"))) {
        state.SkipWithError("the stand-in office server did not start");
        return;
    }
    auto previous = AppContext::install(
        std::make_unique<AppContext>(Paths(dir.path() + QStringLiteral("/pusher")), std::make_unique<ManualClock>()));
    AppContext::current().settings().setString(QStringLiteral("applicationKey"), QString::fromLatin1(server.key));
    const User user = gen.user(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
    {
        CompanySyncClient pusher(envFor(server, user));
        for (int from = 0; from < kCompanies; from += 250) {
            std::vector<SyncChange> batch;
            for (int i = from; i < std::min(kCompanies, from + 250); ++i) {
                auto company = gen.company(i);
                company->recordId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                batch.push_back(
                    {QStringLiteral("create"), QUuid::createUuid().toString(QUuid::WithoutBraces), company});
            }
            const SyncPushResult pushed = await(pusher.pushCompanyBatch(std::move(batch)));
            if (!pushed.error.isEmpty()) {
                state.SkipWithError(pushed.error.toStdString().c_str());
                return;
            }
        }
    }

    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir home;
        // The window's turns are real ones here, as in the application.
        AppContext::install(std::make_unique<AppContext>(Paths(home.path()), std::make_unique<SystemClock>()));
        AppContext &ctx = AppContext::current();
        ctx.settings().setString(QStringLiteral("applicationKey"), QString::fromLatin1(server.key));
        kovra::KovraImpl engine;
        DatabaseService db(ctx, engine);
        awaitVoid(db.initialize(user.id));
        SyncSettingsService syncSwitch(ctx.settings());
        SyncApplyEnv apply;
        apply.database = &db;
        apply.syncSwitch = &syncSwitch;
        CompanySyncClient client(envFor(server, user));
        CompanySyncService service(client, apply);

        // The server's part alone: the round trip of the same pull, body read and dropped.
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(server.office.toString() + QStringLiteral("/orlumo-api/api/sync/pull.php")));
        for (const auto &[name, value] : client._headers())
            request.setRawHeader(name, value);
        QElapsedTimer t;
        t.start();
        QNetworkReply *reply =
            net.post(request, QByteArray::fromStdString(Json{{"user_id", user.id.toStdString()}}.dump()));
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        const qint64 replyBytes = reply->readAll().size();
        delete reply;
        const qint64 networkNs = t.nsecsElapsed();

        // The window thread's longest stretch without a turn, seen by a timer that wants one every 5 ms.
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        QTimer probe;
        probe.setInterval(5);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
            sinceTick.restart();
        });
        const qint64 residentBefore = residentKb();
        resetPeakResident();

        state.ResumeTiming();
        t.restart();
        sinceTick.start();
        probe.start();
        const int applied = await(service.pullAndApplyCompanies());
        probe.stop();
        const qint64 allNs = t.nsecsElapsed();
        state.PauseTiming();
        if (applied != kCompanies) {
            state.SkipWithError(("applied " + std::to_string(applied)).c_str());
            return;
        }
        const qint64 boxBytes = folderBytes(home.path());
        state.counters["client_ms"] = double(std::max<qint64>(0, allNs - networkNs)) / 1e6;
        state.counters["server_round_trip_ms"] = double(networkNs) / 1e6;
        state.counters["reply_mb"] = double(replyBytes) / 1e6;
        state.counters["box_mb"] = double(boxBytes) / 1e6;
        state.counters["peak_growth_mb"] = double(peakResidentKb() - residentBefore) / 1e3;
        state.counters["peak_growth_per_box"] = double(peakResidentKb() - residentBefore) * 1e3 / double(boxBytes);
        state.counters["longest_stall_ms"] = double(longestGapMs);
        malloc_trim(0);
        state.counters["held_after_mb"] = double(residentKb() - residentBefore) / 1e3;
        state.ResumeTiming();
    }
    AppContext::install(std::move(previous));
}

} // namespace

BENCHMARK(BM_FirstPullOfAnOffice)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
