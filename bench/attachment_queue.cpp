// The attachment upload queue of an office home of 10,000 companies of 20 workers (about 40,000 files
// not uploaded yet, each with its job stored): opening the queue box and reading its jobs, and
// enqueueAllPending over the companies, once with an empty queue and once with every job already
// queued (what every sign-in and full sync meets). Each reports the whole time ("totalMs") and the
// longest the window's event loop went without a turn meanwhile ("longestSliceMs"), and the processor time
// the window's thread spent in it ("windowCpuMs": work handed to the pool is not counted); opening splits it
// into initialize() ("initializeMs": the engine reading the box file, and the first slice) and the
// slices that read the jobs after it ("readingSliceMs").
// Nobody is signed in, so no pass uploads anything while the walk runs.
#include "kovra_records.h"

#include "kovra/kovra.h"
#include "qt_main.h"
#include "services/attachments/attachment_files.h"
#include "services/attachments/attachment_queue_service.h"
#include "services/records/database_service.h"
#include "utils/app_context.h"
#include "utils/clock.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>

using namespace orlumo;
using kovra::Value;
namespace bench = kovra::bench;

namespace {

constexpr int kCompanies = 10'000;

class SyncOn final : public SyncSwitch {
public:
    bool isSyncEnabled() override { return true; }
};

class NoChanges final : public ChangeQueue {
public:
    QCoro::Task<> addToQueue(QString, Value::Map, QString, QString, bool) override { co_return; }
    QCoro::Task<> flushQueue() override { co_return; }
    QCoro::Task<> resetPendingBackoff() override { co_return; }
    int pendingItemsCount() const override { return 0; }
};

// One home with the office's companies and, in a box file of its own, a job for every pending file.
struct Office {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    kovra::KovraImpl engine;
    SyncOn sync;
    NoChanges changes;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<AttachmentFiles> files;
    QString queueFolder;
    QString fullQueue; // the box file with every job
    int jobs = 0;
    int activeJobs = 0; // of companies not archived, which enqueueAllPending walks

    Office()
    {
        previous =
            AppContext::install(std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>()));
        DatabaseNeighbours n;
        n.syncSwitch = &sync;
        n.changeQueue = &changes;
        db = std::make_unique<DatabaseService>(AppContext::current(), engine, n);
        auto opening = db->initialize(QStringLiteral("bench"));
        if (!opening.isReady())
            qFatal("opening the benchmark boxes waited");
        files = std::make_unique<AttachmentFiles>(AppContext::current());
        queueFolder = AppContext::current().paths().applicationSupport() + QStringLiteral("/attachment_queue_cache_v1");
        QDir().mkpath(queueFolder);

        kovra::KovraImpl writer;
        kovra::Box<QString> box = writer.openBox<QString>(QStringLiteral("attachment_queue_guest"), queueFolder);
        std::vector<std::pair<kovra::Key, Value>> batch;
        std::vector<std::pair<kovra::Key, QString>> queued;
        for (int i = 0; i < kCompanies; ++i) {
            const std::shared_ptr<Company> c = bench::office().company(i);
            batch.emplace_back(i, Value(c));
            // Jobs made over the years the office has worked, a company's files together.
            const QDateTime made = c->updatedAt->toQDateTime();
            for (AttachmentUploadJob &job : AttachmentQueueService::collectPendingUploadJobs(*c, made)) {
                queued.emplace_back(job.id, QString::fromStdString(job.toJsonText()));
                ++jobs;
                activeJobs += c->isArchived ? 0 : 1;
            }
            if (batch.size() == 500) {
                engine.box<Company>(db->companiesBoxName()).impl()->putAll(batch);
                box.putAll(queued);
                batch.clear();
                queued.clear();
            }
        }
        box.close();
        fullQueue = queueFolder + QStringLiteral("/attachment_queue_guest.kovra");
        QFile::copy(fullQueue, dir.path() + QStringLiteral("/full_queue.kovra"));
    }

    // The queue box as the office left it: full, or empty.
    void resetQueue(bool full)
    {
        QFile::remove(fullQueue);
        if (full)
            QFile::copy(dir.path() + QStringLiteral("/full_queue.kovra"), fullQueue);
    }

    std::unique_ptr<AttachmentQueueService> queue(kovra::KovraImpl &queueEngine)
    {
        AttachmentQueueNeighbours n;
        n.userId = [] { return std::optional<QString>(); };
        n.syncSwitch = &sync;
        n.changeQueue = &changes;
        return std::make_unique<AttachmentQueueService>(AppContext::current(), queueEngine, *db, *files, n);
    }
};

Office &office()
{
    static Office o;
    return o;
}

// Processor time of the calling thread.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The window thread's processor time in runWatched, summed over a benchmark's iterations.
double gWindowCpuMs = 0;

// Runs the task start() makes on the event loop to its end while a 1 ms timer measures the longest
// gap between turns, from before the task starts (its first steps run inside start()).
void runWatched(const std::function<QCoro::Task<>()> &start, double &longestMs, double &totalMs)
{
    const double cpuAtStart = threadCpuMs();
    QEventLoop loop;
    bool done = false;
    QElapsedTimer whole;
    whole.start();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });
    tick.start();
    [](QCoro::Task<> t, bool &d, QEventLoop &l) -> QCoro::Task<> {
        co_await std::move(t);
        d = true;
        l.quit();
    }(start(), done, loop);
    longest = std::max(longest, sinceTurn.nsecsElapsed());
    sinceTurn.restart();
    if (!done)
        loop.exec();
    longestMs = std::max(longestMs, double(longest) / 1e6);
    totalMs += double(whole.nsecsElapsed()) / 1e6;
    gWindowCpuMs += threadCpuMs() - cpuAtStart;
}

void report(benchmark::State &state, double longestMs, double totalMs)
{
    state.counters["longestSliceMs"] = longestMs;
    state.counters["totalMs"] = totalMs / double(state.iterations());
    state.counters["windowCpuMs"] = gWindowCpuMs / double(state.iterations());
    gWindowCpuMs = 0;
    state.counters["jobs"] = office().jobs;
}

// Opening the queue of a signed-out start-up with every job stored, until its jobs are read.
void BM_OpenQueueWith40kJobs(benchmark::State &state)
{
    Office &o = office();
    double opening = 0, reading = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        o.resetQueue(true);
        auto engine = std::make_unique<kovra::KovraImpl>();
        auto queue = o.queue(*engine);
        state.ResumeTiming();
        runWatched([&] { return queue->initialize(); }, opening, total);
        runWatched([&] { return queue->loaded(); }, reading, total);
        if (queue->pendingCount() != o.jobs || queue->readAll().size() != std::size_t(o.jobs))
            state.SkipWithError("not every job was read");
        state.PauseTiming();
        queue.reset();
        engine.reset();
        state.ResumeTiming();
    }
    report(state, std::max(opening, reading), total);
    // initialize() is the engine reading the box file plus the first slice: the one piece that is not cut.
    state.counters["initializeMs"] = opening;
    state.counters["readingSliceMs"] = reading;
}
BENCHMARK(BM_OpenQueueWith40kJobs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// enqueueAllPending over 10,000 companies; full: every job already queued.
void BM_EnqueueAllPending(benchmark::State &state)
{
    Office &o = office();
    const bool full = state.range(0) != 0;
    state.SetLabel(full ? "all queued" : "empty queue");
    double longest = 0, total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        o.resetQueue(full);
        auto engine = std::make_unique<kovra::KovraImpl>();
        auto queue = o.queue(*engine);
        double ignored = 0, ignoredTotal = 0;
        const double cpuBefore = gWindowCpuMs; // the opening is not the walk's
        runWatched(
            [&]() -> QCoro::Task<> {
                co_await queue->initialize();
                co_await queue->loaded();
            },
            ignored, ignoredTotal);
        gWindowCpuMs = cpuBefore;
        state.ResumeTiming();
        runWatched([&] { return queue->enqueueAllPending(); }, longest, total);
        if (queue->pendingCount() != (full ? o.jobs : o.activeJobs))
            state.SkipWithError("the queue does not hold one job for every pending file");
        state.PauseTiming();
        queue.reset();
        engine.reset();
        state.ResumeTiming();
    }
    report(state, longest, total);
}
BENCHMARK(BM_EnqueueAllPending)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
