// The change queue at the size of a full resync: 10,000 office-shaped company changes queued, then
// drained against the stand-in office server, whose push endpoint stores the rows in SQLite. The
// queue's waits (1.5 s between batches, 4 s between drains) pass on a set clock, so what is measured
// is the work: merging and storing changes, reading the queue, the pushes and the settlement.
// Counters: changes per second over queueing and draining, and the share of that time spent in the
// queue itself (everything but the pushes' round trips to the server).
#include "kovra/kovra.h"
#include "office_home/office_shape.h"
#include "qt_main.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/sync_state_service.h"
#include "stand_in_server.h"
#include "utils/app_context.h"
#include "utils/async_steps.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoro/QCoroNetworkReply>

#include <nlohmann/json.hpp>

using namespace orlumo;
using Json = nlohmann::ordered_json;

namespace {

// ORLUMO_BENCH_CHANGES runs a smaller resync while trying things out.
const int kChanges = qEnvironmentVariableIntValue("ORLUMO_BENCH_CHANGES") > 0
                         ? qEnvironmentVariableIntValue("ORLUMO_BENCH_CHANGES")
                         : 10'000;
// The queue's user and the pushes' user_id and X-User-Id header are all taken from this one value,
// so what is queued for a user is also pushed as that user.
const QString kUser = QStringLiteral("1098765432109876");

class AlwaysOnline final : public Connectivity {
public:
    bool isOnline() override { return true; }
};

// The changes are pushed from the queue alone: no record store is open beside it.
class NoStoredRecords final : public SyncStoredRecords {
public:
    std::shared_ptr<SyncRecord> find(const QString &, const QString &) override { return nullptr; }
};

// A plain push of company changes to the stand-in, as the push client sends them.
class StandInPush final : public SyncRemote {
public:
    QUrl base;
    QByteArray key;
    // Summed over the pushes, each timed from the building of its body to the reading of its
    // answer, so the JSON work on both sides of the round trip is left out of the queue's share as
    // well.
    qint64 pushNs = 0;
    // Pushes begun whose answer has not been dealt with yet. The drain loop reads it to decide
    // whether the set clock may move and whether it may end.
    int inFlight = 0;

    // Sends the batch as one JSON body, gives the event loop its turn until the reply has
    // finished, then turns the answer into one acknowledged flag per record id. The parameters are
    // taken by value because the coroutine is suspended in between, when a caller's references
    // could be gone.
    QCoro::Task<SyncPushResult> push(QString, QString owner, std::vector<SyncChange> changes) override
    {
        QElapsedTimer t;
        t.start();
        ++inFlight;
        Json body{{"user_id", kUser.toStdString()}, {"client_id", "bench"}};
        Json list = Json::array();
        for (const SyncChange &c : changes) {
            // The cast is unchecked, so nothing but company records may be queued in this
            // benchmark.
            auto company = std::static_pointer_cast<Company>(c.record);
            kovra::Value::Map data = company->toMap();
            // The record id and row version travel beside the data in the entry below, so the data
            // goes without these bookkeeping fields.
            for (const char *k : {"recordId", "rowVersion", "updatedAt", "deletedAt"})
                data.remove(k);
            list.push_back(Json{{"change_id", c.changeId.toStdString()},
                                {"action", c.action.toStdString()},
                                {"record_id", company->recordId.toStdString()},
                                {"row_version", company->rowVersion},
                                {"client_updated_at", "2026-03-15T10:00:00.000"},
                                {"data", kovra::Value(data).toJson()}});
        }
        body["changes"] = std::move(list);
        if (!owner.isEmpty())
            body["workspace_owner_id"] = owner.toStdString();
        // The leading slash makes this path replace the one in base, while scheme, host and port
        // stay.
        QNetworkRequest request(base.resolved(QUrl(QStringLiteral("/orlumo-api/api/sync/push.php"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=UTF-8");
        request.setRawHeader("X-API-Key", key);
        request.setRawHeader("X-User-Id", kUser.toUtf8());
        QNetworkReply *reply = _net.post(request, QByteArray::fromStdString(body.dump()));
        co_await reply;
        SyncPushResult result;
        const QByteArray bytes = reply->readAll();
        reply->deleteLater();
        // An empty body or one that is not JSON makes the parse throw; the exception's text
        // becomes the error of the whole batch, and the bookkeeping after the catch still runs.
        try {
            const Json answer = Json::parse(bytes.toStdString());
            for (const Json &r : answer["data"]["results"]) {
                const std::string status = r.value("status", "");
                const QString id = QString::fromStdString(r.value("record_id", ""));
                // A duplicate counts as acknowledged like a fresh write; a missing or different
                // status gives false.
                result.acknowledged[id] =
                    status == "created" || status == "updated" || status == "deleted" || status == "duplicate";
            }
        } catch (const std::exception &e) {
            result.error = QString::fromUtf8(e.what());
        }
        // Reached after a failed parse too: a count left above zero would stop the set clock and
        // keep the drain loop running for good.
        --inFlight;
        pushNs += t.nsecsElapsed();
        co_return result;
    }
    QCoro::Task<> pullAndApply(QString) override { co_return; }

private:
    QNetworkAccessManager _net;
};

void BM_QueueAndDrainFullResync(benchmark::State &state)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*=false"));
    const office::Generator gen(office::Layout{}, 20260315, QDate(2026, 3, 15));
    std::vector<kovra::Value::Map> maps;
    maps.reserve(kChanges);
    // Made ahead of the measured loop, so generating the companies is not counted as queue work.
    for (int i = 0; i < kChanges; ++i)
        maps.push_back(gen.company(i)->toMap());

    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        bench_server::Server server;
        if (!server.start(dir.path() + QStringLiteral("/server"))) {
            state.SkipWithError("the stand-in office server did not start");
            return;
        }
        auto clock = std::make_unique<ManualClock>(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
        // The context takes ownership of the clock below; the object itself does not move, so this
        // reference holds for as long as that context is installed.
        ManualClock &time = *clock;
        auto previous = AppContext::install(
            std::make_unique<AppContext>(Paths(dir.path() + QStringLiteral("/home")), std::move(clock)));
        {
            kovra::KovraImpl engine;
            engine.init(dir.path() + QStringLiteral("/home/boxes"));
            StandInPush remote;
            remote.base = server.office;
            remote.key = server.key;
            AlwaysOnline online;
            NoStoredRecords noRecords;
            SyncSettingsService syncSwitch(AppContext::current().settings());
            auto who = [] { return std::optional<QString>(kUser); };
            SyncStateService syncState(AppContext::current(), engine, who);
            SyncQueueNeighbours n;
            // These pointers lead to locals declared before the queue, which are therefore
            // destroyed after it.
            n.userId = who;
            n.syncSwitch = &syncSwitch;
            n.syncState = &syncState;
            n.remote = &remote;
            n.connectivity = &online;
            n.storedRecords = &noRecords;
            SyncQueueService queue(AppContext::current(), engine, n);
            state.ResumeTiming();

            QElapsedTimer total;
            total.start();
            for (int i = 0; i < kChanges; ++i) {
                // Completes at once: the boxes open without waiting.
                startDetached(queue.addToQueue(QStringLiteral("create"), maps[std::size_t(i)],
                                               maps[std::size_t(i)].value("recordId").toString(),
                                               QStringLiteral("company"), false),
                              QStringLiteral("queueing"));
            }
            const qint64 queuedNs = total.nsecsElapsed();
            startDetached(queue.processQueue(), QStringLiteral("drain"));
            // An empty queue is not enough: a push still under way uses remote, which ends with
            // this block.
            while (queue.pendingItemsCount() > 0 || remote.inFlight > 0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                // The set clock stands still during a push, so the server's real time uses up none
                // of the queue's waits. In steps of 500 ms a 1.5 s wait passes in 3 turns and a 4
                // s wait in 8.
                if (remote.inFlight == 0)
                    time.advance(500); // the pauses between batches and drains
            }
            const qint64 allNs = total.nsecsElapsed();
            state.PauseTiming();
            state.counters["changes_per_s"] = double(kChanges) * 1e9 / double(allNs);
            state.counters["queueing_ms"] = double(queuedNs) / 1e6;
            state.counters["draining_ms"] = double(allNs - queuedNs) / 1e6;
            state.counters["push_round_trips_ms"] = double(remote.pushNs) / 1e6;
            // With 20 s in all and 15 s of pushes this gives 25 percent, and 10,000 changes make
            // 500 per second.
            state.counters["queue_share_pct"] = 100.0 * double(allNs - remote.pushNs) / double(allNs);
        }
        // Done after the inner block, because the queue and the sync state were built on the
        // context that is replaced here.
        AppContext::install(std::move(previous));
        state.ResumeTiming();
    }
}
// Wall time is what counts, since much of the wait is for the server, a process of its own.
BENCHMARK(BM_QueueAndDrainFullResync)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, false);
}
