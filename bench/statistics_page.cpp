// The statistics page over an office home of 10,000 companies of 20 workers (the office generator's, read
// back from the boxes as the application reads them). Before, the page counted everything on the window
// thread while it was made: "count_on_window_thread" is that work alone, all of it a stall. Now it copies
// the records there and counts on the pool: "page_stall_ms" is the longest the window's event loop went
// without a turn from the page's making until its cards stand, "to_figures_ms" how long the figures took
// to come, "window_cpu_ms" the processor time the window thread spent in all (the stalls of a busy
// machine include time it waited for a processor). Goal: no stall over 50 ms.
#include "await_task.h"
#include "bench_homes.h"
#include "kovra_records.h"

#include "kovra/kovra.h"
#include "screens/reports/statistics_screen.h"
#include "services/records/database_service.h"
#include "state/statistics_figures.h"
#include "utils/app_context.h"
#include "utils/clock.h"
#include "widget_main.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <limits>
#include <memory>

#include <time.h>

using namespace orlumo;
using kovra::Value;
namespace bench = kovra::bench;

namespace {

const QString kUser = QStringLiteral("bench");

// The processor time this thread has used: what the window thread itself worked, whatever else the
// machine was doing meanwhile.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

std::unique_ptr<DatabaseService> openStore(kovra::KovraImpl &engine)
{
    auto db = std::make_unique<DatabaseService>(AppContext::current(), engine);
    db->setReadAsideFrom(std::numeric_limits<qint64>::max()); // open at once, on this thread
    if (!db->initialize(kUser).isReady())
        qFatal("opening the benchmark boxes waited");
    return db;
}

// One home for the run, the clock on the office's day: written once, then opened afresh so the records
// are read from disk as at a start.
struct Office {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;

    Office()
    {
        previous = AppContext::install(std::make_unique<AppContext>(
            Paths(dir.path()), std::make_unique<ManualClock>(QDateTime(bench::office().today(), QTime(9, 0)))));
        {
            kovra::KovraImpl writer;
            auto store = openStore(writer);
            benchhomes::putCompanies(writer, store->companiesBoxName(), bench::office().layout().companies,
                                     [&](int i) { return bench::office().company(i); });
            for (int i = 0; i < bench::office().layout().accounts; ++i)
                writer.box<AccountModel>(store->accountsBoxName()).add(bench::office().account(i));
            for (int i = 0; i < bench::office().layout().tasks; ++i)
                writer.box<TransactionModel>(store->transactionsBoxName()).add(bench::office().task(i));
        }
        engine = std::make_unique<kovra::KovraImpl>();
        db = openStore(*engine);
    }
};

Office &office()
{
    static Office o;
    return o;
}

kovra::DateTime now()
{
    return kovra::DateTime::fromQDateTime(AppContext::current().clock().now());
}

void BM_CountOnWindowThread(benchmark::State &state)
{
    Office &o = office();
    StatisticsFigures f;
    for (auto _ : state)
        f = statisticsFigures(o.db->getAllCompanies(), o.db->getAllTransactions(), o.db->getAllAccounts(), now());
    state.counters["workers"] = f.workers;
}
BENCHMARK(BM_CountOnWindowThread)->Unit(benchmark::kMillisecond)->Iterations(5);

// What stays on the window thread now: the copies the counting reads.
void BM_CopyForCounting(benchmark::State &state)
{
    Office &o = office();
    for (auto _ : state)
        benchmark::DoNotOptimize(statisticsInput(*o.db, now()));
}
BENCHMARK(BM_CopyForCounting)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenStatisticsPage(benchmark::State &state)
{
    Office &o = office();
    QWidget window;
    window.resize(900, 800);
    window.show();
    qt_bench::runUntil([] { return false; }, nullptr, 100); // the window settles first
    double stall = 0, toFigures = 0, making = 0, waiting = 0, cards = 0, windowCpu = 0;
    for (auto _ : state) {
        const double cpuBefore = threadCpuMs();
        QElapsedTimer clock;
        clock.start();
        auto *screen = new StatisticsScreen(o.db.get(), &window);
        screen->resize(window.size());
        screen->show();
        const qint64 made = clock.elapsed(); // the making and showing are one stretch without a turn
        qint64 waited = 0, shown = 0;
        qt_bench::runUntil([&] { return !screen->isLoading(); }, &waited, 120'000);
        toFigures = std::max(toFigures, double(clock.elapsed()));
        qt_bench::runUntil([] { return false; }, &shown, 200); // the cards laid out and drawn
        making = std::max(making, double(made));
        waiting = std::max(waiting, double(waited));
        cards = std::max(cards, double(shown));
        stall = std::max({stall, double(made), double(waited), double(shown)});
        windowCpu = std::max(windowCpu, threadCpuMs() - cpuBefore);
        delete screen;
    }
    state.counters["page_stall_ms"] = stall;
    state.counters["making_ms"] = making;
    state.counters["waiting_stall_ms"] = waiting;
    state.counters["cards_stall_ms"] = cards;
    state.counters["to_figures_ms"] = toFigures;
    state.counters["window_cpu_ms"] = windowCpu;
}
BENCHMARK(BM_OpenStatisticsPage)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInWidgetApplication(argc, argv);
}
