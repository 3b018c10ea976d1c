// The start-up pass that queues every record the office server has not acknowledged
// (DatabaseService::enqueueLegacyFullSyncOnce), on an office that never synced: sync on, signed in,
// nothing acknowledged, no server to push to. 10,000 office-shaped companies of 20 workers, 200
// accounts and 200 tasks, with the real record store, change queue and sync state on real boxes.
// Each iteration is one start: the services are made anew on the same folders and opened (not
// timed), then the pass runs on the event loop to its end (timed), as the window's thread runs it.
//   first:      the queue is empty, everything is queued
//   unchanged:  a later start with nothing changed since the last
//   edited_1pct: a later start after 1 % of the companies were changed in their box without being
//               queued (each iteration changes another 1 %)
//   older_queue: a later start, nothing changed, on a queue written before changes kept a fingerprint
//               (the first start after that update; each iteration starts from that queue again)
// Counters: bytes written by the process during the pass (a compaction of the queue it started
// included) and the growth of the queue's box files,
// the longest turn the pass held the event loop, and the queue's opening before it (not timed).
// Environment: ORLUMO_BENCH_COMPANIES (10000), ORLUMO_BENCH_RUNS (3).
#include "bench_homes.h"
#include "kovra/backend/storage_backend.h"
#include "kovra/kovra.h"
#include "models/company.h"
#include "office_home/office_shape.h"
#include "services/records/database_service.h"
#include "services/sync/sync_queue_service.h"
#include "services/sync/sync_settings_service.h"
#include "services/sync/sync_state_service.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <malloc.h>

#include <cstdio>
#include <limits>
#include <memory>

using namespace orlumo;

namespace {

using benchhomes::copyTree;

int envInt(const char *name, int fallback)
{
    return qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback;
}

// Bytes the process has handed to write calls so far.
qint64 writtenBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

qint64 folderBytes(const QString &folder)
{
    qint64 sum = 0;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        it.next();
        sum += it.fileInfo().size();
    }
    return sum;
}

// Runs task on the event loop to its end; the longest single turn it took goes to longestMs.
template <typename T> void runToEnd(QCoro::Task<T> task, double *longestMs = nullptr)
{
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<T> t, std::shared_ptr<bool> d) -> QCoro::Task<> {
        co_await std::move(t);
        *d = true;
    }(std::move(task), done);
    QElapsedTimer turn;
    while (!*done) {
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (longestMs)
            *longestMs = std::max(*longestMs, double(turn.nsecsElapsed()) / 1e6);
    }
}

office::Layout layout()
{
    office::Layout l;
    l.companies = envInt("ORLUMO_BENCH_COMPANIES", 10'000);
    return l;
}

// The office's home, written once for the whole run.
struct Template {
    QTemporaryDir dir;
    office::Generator gen;
    User user;

    Template() : gen(layout(), 20260315, QDate(2026, 3, 15)), user(gen.user(QDateTime::currentDateTime()))
    {
        std::fprintf(stderr, "writing a home of %d companies\n", gen.layout().companies);
        office::writeHome(home(), gen, office::Shape::Office);
    }
    QString home() const { return dir.path() + QStringLiteral("/template"); }
};

const Template &homeTemplate()
{
    static Template t;
    return t;
}

// One start of the application on a home: the record store, the change queue and the sync state,
// wired as start-up wires them, with the boxes opened.
struct Start {
    std::unique_ptr<AppContext> previous;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<SyncSettingsService> syncSwitch;
    std::unique_ptr<SyncStateService> state;
    std::unique_ptr<SyncQueueService> queue;
    std::unique_ptr<DatabaseService> db;
    double queueOpenMs = 0;
    double queueHeldBytes = 0; // what the opened queue keeps in memory

    Start(const QString &home, const QString &userId)
    {
        previous = AppContext::install(std::make_unique<AppContext>(Paths(home), std::make_unique<SystemClock>()));
        AppContext &ctx = AppContext::current();
        engine = std::make_unique<kovra::KovraImpl>();
        syncSwitch = std::make_unique<SyncSettingsService>(ctx.settings());
        auto who = [userId] { return std::optional<QString>(userId); };
        state = std::make_unique<SyncStateService>(ctx, *engine, who);
        SyncQueueNeighbours qn;
        qn.userId = who;
        qn.syncSwitch = syncSwitch.get();
        qn.syncState = state.get();
        queue = std::make_unique<SyncQueueService>(ctx, *engine, qn);
        db = std::make_unique<DatabaseService>(ctx, *engine);
        DatabaseNeighbours dn;
        dn.syncSwitch = syncSwitch.get();
        dn.changeQueue = queue.get();
        dn.acknowledgements = state.get();
        db->setNeighbours(dn);
        db->setReadAsideFrom(std::numeric_limits<qint64>::max()); // open at once, on this thread
        runToEnd(db->initialize(userId));
        QElapsedTimer t;
        t.start();
        const std::size_t before = ::mallinfo2().uordblks;
        runToEnd(queue->initialize());
        queueOpenMs = double(t.nsecsElapsed()) / 1e6;
        queueHeldBytes = double(::mallinfo2().uordblks) - double(before);
    }
    ~Start()
    {
        db.reset();
        queue.reset();
        state.reset();
        engine.reset();
        AppContext::install(std::move(previous));
    }
    QString queueFolder() const
    {
        return AppContext::current().paths().applicationSupport() + QStringLiteral("/sync_queue_cache_v2");
    }
};

enum class Case { First, Unchanged, Edited, OlderQueue };

// Takes the fingerprints out of every queued change, as the queue stored them before it kept them.
void forgetFingerprints(Start &s, const QString &userId)
{
    const auto box =
        s.engine->openBox<QString>(QStringLiteral("sync_queue_") + SyncQueueService::userKey(userId), s.queueFolder());
    std::vector<std::pair<kovra::Key, QString>> older;
    for (const kovra::Key &key : box.keys()) {
        auto item = SyncQueueItem::fromJsonText(box.get(key).value_or(QString()));
        if (!item)
            continue;
        item->fingerprint.clear();
        older.emplace_back(key, QString::fromStdString(item->toJsonText()));
    }
    box.putAll(older);
}

// Changes every 100th company (shifted by round) in its box, past the change queue.
void editOnePercent(DatabaseService &db, int round)
{
    const auto companies = db.getAllCompanies(true);
    for (std::size_t i = std::size_t(round) % 100; i < companies.size(); i += 100) {
        const auto &c = companies[i];
        c->ownerPhone = QStringLiteral("05%1").arg(qint64(round) * 1'000'000 + qint64(i), 8, 10, QLatin1Char('0'));
        auto &workers = c->workers.edit();
        if (!workers.empty())
            workers[0].insert(QStringLiteral("phone"), c->ownerPhone);
        c->save();
    }
}

void BM_LegacySyncPass(benchmark::State &state, Case which)
{
    const Template &tpl = homeTemplate();
    QTemporaryDir run;
    const QString home = run.path() + QStringLiteral("/home");
    auto fresh = [&] {
        QDir(home).removeRecursively();
        copyTree(tpl.home(), home);
    };
    fresh();
    if (which != Case::First) {
        Start s(home, tpl.user.id);
        runToEnd(s.db->enqueueLegacyFullSyncOnce()); // the first start, before the measured ones
        if (which == Case::OlderQueue)
            forgetFingerprints(s, tpl.user.id);
    }
    const QString older = run.path() + QStringLiteral("/older");
    if (which == Case::OlderQueue)
        copyTree(home, older);
    double written = 0, growth = 0, longest = 0, queueOpen = 0, queueHeld = 0, queued = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (which == Case::First)
            fresh();
        if (which == Case::OlderQueue) {
            QDir(home).removeRecursively();
            copyTree(older, home);
        }
        auto s = std::make_unique<Start>(home, tpl.user.id);
        if (which == Case::Edited)
            editOnePercent(*s->db, ++round);
        queueOpen += s->queueOpenMs;
        queueHeld += s->queueHeldBytes;
        const QString queueFolder = s->queueFolder();
        const qint64 boxBefore = folderBytes(queueFolder);
        const qint64 writtenBefore = writtenBytes();
        double turn = 0;
        state.ResumeTiming();
        runToEnd(s->db->enqueueLegacyFullSyncOnce(), &turn);
        state.PauseTiming();
        // A compaction the pass started runs on in the background; what it writes is the pass's too.
        const auto queueBox = s->engine->openBox<QString>(
            QStringLiteral("sync_queue_") + SyncQueueService::userKey(tpl.user.id), queueFolder);
        while (queueBox.impl()->backend().isCompacting())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        written += double(writtenBytes() - writtenBefore);
        queued += s->queue->pendingItemsCount();
        s.reset(); // closing the boxes is no part of the pass
        growth += double(folderBytes(queueFolder) - boxBefore);
        longest = std::max(longest, turn);
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["written_MB"] = written / n / 1e6;
    state.counters["queue_box_growth_MB"] = growth / n / 1e6;
    state.counters["longest_turn_ms"] = longest;
    state.counters["queue_open_ms"] = queueOpen / n;
    state.counters["queue_held_MB"] = queueHeld / n / 1e6;
    state.counters["queued"] = queued / n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*.debug=false"));
    const int runs = envInt("ORLUMO_BENCH_RUNS", 3);
    for (const auto &[name, which] :
         {std::pair{"BM_LegacySyncPass/first", Case::First}, std::pair{"BM_LegacySyncPass/unchanged", Case::Unchanged},
          std::pair{"BM_LegacySyncPass/edited_1pct", Case::Edited},
          std::pair{"BM_LegacySyncPass/older_queue", Case::OlderQueue}})
        benchmark::RegisterBenchmark(name, BM_LegacySyncPass, which)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(runs)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
