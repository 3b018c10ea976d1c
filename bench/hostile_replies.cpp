// Peak memory while refusing replies far past their limits, as a compromised office server sends them:
// a 700 MB pull and a 1.5 GB update feed, neither announcing its length. Counters: the growth of the
// peak resident memory over the request, the seconds it took to refuse, and the megabytes the server
// got to send before the client hung up. BM_FeedReadWholeAsBefore reads the same feed the way the
// updater did before its limit (the whole body held, then refused by its parser), for comparison.
// ORLUMO_BENCH_PULL_MB and ORLUMO_BENCH_FEED_MB change the sizes.
#include "await_task.h"
#include "qt_main.h"
#include "services/app/platform_info.h"
#include "services/sync/company_sync_client.h"
#include "services/update/update_service.h"
#include "support/hostile_server.h"
#include "utils/app_context.h"
#include "utils/http_client.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstring>
#include <malloc.h>

using namespace orlumo;
using orlumo::test::HostileAnswer;
using orlumo::test::HostileServer;

namespace {

// An unset variable, text that is not a number, zero and a negative size all end at the fallback,
// because qEnvironmentVariableIntValue gives 0 where it finds no number. The result is in
// megabytes, and the callers shift it left by 20: 700 becomes 734,003,200 bytes. It is a qint64 so
// that sizes from 2,048 MB up still fit after the shift.
qint64 sizeMb(const char *variable, qint64 fallback)
{
    const int set = qEnvironmentVariableIntValue(variable);
    return set > 0 ? set : fallback;
}

// Takes the field name with its colon and returns the number after it, so a line such as "VmRSS:
// 51200 kB" gives 51200. An unreadable file or an absent field gives 0.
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

// The peak resident memory starts again from what is resident now.
void resetPeak()
{
    // Free heap pages go back to the system first; otherwise the request could reuse them and its
    // growth would look smaller.
    malloc_trim(0);
    // Writing 5 here makes Linux set VmHWM back to the current resident size. Without it the peak
    // of an earlier benchmark would still stand.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Measured {
    double peakGrowthMb = 0;
    double seconds = 0;
};

// The base is read after the reset and before the run, so growth counts from the memory already in
// use: a base of 51,200 kB and a peak of 768,000 kB give 700 MB. Both figures are for the whole
// process, whatever the test server allocates in it included. The run must finish its request
// before it returns, which is why the callers await inside it.
template <typename Run> Measured measure(Run run)
{
    resetPeak();
    const qint64 base = statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    run();
    Measured m;
    m.seconds = double(timer.elapsed()) / 1000.0;
    m.peakGrowthMb = double(statusKb("VmHWM:") - base) / 1024.0;
    return m;
}

// Answers at once with version 1.0.0, code 10, which is below the 1.1.0 and 11 that feedHead
// offers.
class FixedVersion final : public PlatformInfo {
public:
    QCoro::Task<InstalledVersion> installedVersion() override { co_return InstalledVersion{"1.0.0", "10"}; }
    QCoro::Task<QString> deviceId() override { co_return QStringLiteral("bench"); }
};

// Call it after the request has ended, with the same path the answer was registered under. Each
// call overwrites the counters, so with one iteration they describe that one request.
void report(benchmark::State &state, const Measured &m, const HostileServer &server, const QString &path)
{
    state.counters["peak_growth_mb"] = m.peakGrowthMb;
    state.counters["seconds_to_refuse"] = m.seconds;
    state.counters["mb_sent_by_server"] = double(server.bytesSent(path)) / (1024.0 * 1024.0);
}

void BM_RefuseLargePull(benchmark::State &state)
{
    // The rules are global to the process and silence every message type of these categories, so
    // logging adds nothing to the measured time.
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const qint64 bytes = sizeMb("ORLUMO_BENCH_PULL_MB", 700) << 20;
    QTemporaryDir home;
    auto previous =
        AppContext::install(std::make_unique<AppContext>(Paths(home.path()), std::make_unique<SystemClock>()));
    AppContext &ctx = AppContext::current();
    ctx.settings().setString(QStringLiteral("applicationKey"), QStringLiteral("key"));
    HostileServer server;
    const QString path = QStringLiteral("/orlumo-api/api/sync/pull.php");
    // Office-shaped rows, one after another, with no length announced.
    const QByteArray row =
        R"({"record_id":"6f1c2a9e-8d4b-4c1e-9a7f-2b3c4d5e6f70","row_version":3,"updated_at":"2026-03-15 09:00:00",)"
        R"("data":{"name":"مؤسسة النور للتجارة","ownerName":"عبدالله","ownerId":"1012345678","workers":[)"
        R"({"name":"Ali","iqama":"2456789012","phone":"0501234567","expiry":"2027-01-01"}]}},)";
    // Every row ends in a comma, so the closing text begins with an empty object; a bracket
    // straight after the comma would not be valid JSON.
    server.answer(
        path, HostileAnswer::oversized(R"({"success":true,"data":{"server_time":"2026-03-15 09:00:00","companies":[)",
                                       bytes, row, R"({}]}})", false));
    SyncClientEnv env;
    env.ctx = &ctx;
    User user;
    user.id = QStringLiteral("u1");
    user.email = QStringLiteral("u1@office.example");
    env.currentUser = [user] { return std::optional<User>(user); };
    const QString root = server.url().toString() + QStringLiteral("/orlumo-api/api/");
    // The root ends in "api/", so a request for sync/pull.php lands on the path answered above.
    env.endpoint = [root](const QString &file) { return QUrl(root + file); };
    for (auto _ : state) {
        CompanySyncClient client(env);
        bool refused = false;
        const Measured m = measure([&] { refused = !qt_bench::await(client.pull()).has_value(); });
        if (!refused)
            state.SkipWithError("the pull was taken");
        report(state, m, server, path);
    }
    // Puts the earlier context back and destroys this one while its temporary folder still exists;
    // ctx must not be used after this.
    AppContext::install(std::move(previous));
}
BENCHMARK(BM_RefuseLargePull)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Ends inside an open string: the "x" filler grows that single changelog entry, and the callers'
// tail closes the string, the array and both objects.
QByteArray feedHead()
{
    return R"({"latest_version":"1.1.0","current_version_code":11,"changelog":{"ar":[")";
}

void BM_RefuseLargeFeed(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const qint64 bytes = sizeMb("ORLUMO_BENCH_FEED_MB", 1536) << 20;
    QTemporaryDir home;
    auto previous =
        AppContext::install(std::make_unique<AppContext>(Paths(home.path()), std::make_unique<SystemClock>()));
    AppContext &ctx = AppContext::current();
    HostileServer server;
    const QString path = QString::fromLatin1(UpdateService::kFeedPath);
    server.answer(path, HostileAnswer::oversized(feedHead(), bytes, "x", R"("]}})", false));
    // UpdateService is given only the context and the setup, so this setting is what points it at
    // the local server.
    ctx.settings().setString(QStringLiteral("serverBaseUrl"), server.url().toString());
    // The setup holds a plain pointer to it, so it is declared outside the loop and outlives each
    // UpdateService.
    FixedVersion platform;
    UpdateServiceSetup setup;
    setup.platform = &platform;
    for (auto _ : state) {
        UpdateService updates(ctx, setup);
        UpdateCheck check;
        const Measured m = measure([&] { check = qt_bench::await(updates.readFeed()); });
        if (!check.failed())
            state.SkipWithError("the feed was taken");
        report(state, m, server, path);
    }
    AppContext::install(std::move(previous));
}
BENCHMARK(BM_RefuseLargeFeed)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The updater's read before its limit: the whole body held (within the feed's 10 seconds), then parsed.
void BM_FeedReadWholeAsBefore(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const qint64 bytes = sizeMb("ORLUMO_BENCH_FEED_MB", 1536) << 20;
    QTemporaryDir home;
    auto previous =
        AppContext::install(std::make_unique<AppContext>(Paths(home.path()), std::make_unique<SystemClock>()));
    AppContext &ctx = AppContext::current();
    HostileServer server;
    const QString path = QString::fromLatin1(UpdateService::kFeedPath);
    server.answer(path, HostileAnswer::oversized(feedHead(), bytes, "x", R"("]}})", false));
    for (auto _ : state) {
        auto client = std::make_shared<HttpClient>(ctx.clock(), std::nullopt);
        // The body and the parsed document are both alive until the lambda ends, so the peak
        // covers the two together. They are freed before VmHWM is read, but that field keeps the
        // highest value. Here seconds_to_refuse is the time to read and parse.
        const Measured m = measure([&] {
            QNetworkRequest request(QUrl(server.url().toString() + path));
            const HttpReply reply =
                qt_bench::await(client->sendWithin(UpdateService::kFeedLimitMs * 6, QByteArrayLiteral("GET"), request));
            // With exceptions turned off, text that does not parse gives a discarded value instead
            // of throwing out of the benchmark.
            const auto parsed = nlohmann::ordered_json::parse(
                reply.body.constData(), reply.body.constData() + reply.body.size(), nullptr, false);
            benchmark::DoNotOptimize(parsed.is_discarded());
        });
        report(state, m, server, path);
    }
    AppContext::install(std::move(previous));
}
BENCHMARK(BM_FeedReadWholeAsBefore)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
