// The due-date centre's list work over the office generator's 10,000 companies of 20 workers (about
// 41,000 entries within 90 days): collecting the entries, the largest slice of collection the window
// waits for, what the centre keeps of them, and applying the period and search filter per keystroke.
// Goals: no slice and no keystroke over 20 ms.
#include "kovra_records.h"

#include "models/company.h"
#include "state/due_items.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QFuture>

#include <malloc.h>

using namespace orlumo;

namespace {

const std::vector<std::shared_ptr<Company>> &companies()
{
    return kovra::bench::officeCompanies();
}

kovra::DateTime today()
{
    return kovra::DateTime::fromQDateTime(QDateTime(kovra::bench::office().today(), QTime(9, 0)));
}

void BM_CollectAll(benchmark::State &state)
{
    const auto &list = companies();
    std::size_t found = 0;
    for (auto _ : state) {
        DueList items(true);
        for (const auto &company : list)
            items.append(*company, today());
        items.sort();
        found = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["entries"] = double(found);
}
BENCHMARK(BM_CollectAll)->Unit(benchmark::kMillisecond);

// What the centre keeps of a collection while it is open: the list as the centre settles it.
void BM_CollectedListHolds(benchmark::State &state)
{
    const auto &list = companies();
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = ::mallinfo2().uordblks;
        auto items = std::make_shared<DueList>(true);
        for (const auto &company : list)
            items->append(*company, today());
        items->squeeze();
        items->sort();
        held = double(::mallinfo2().uordblks - before);
        benchmark::DoNotOptimize(items);
    }
    state.counters["held_MB"] = held / 1e6;
}
BENCHMARK(BM_CollectedListHolds)->Unit(benchmark::kMillisecond)->Iterations(3);

// Letting a collected list go, as leaving the centre does: the window thread was held this long when
// the centre freed it there; the centre now leaves it to the pool.
void BM_FreeCollectedList(benchmark::State &state)
{
    const auto &list = companies();
    for (auto _ : state) {
        state.PauseTiming();
        auto items = std::make_shared<DueList>(true);
        for (const auto &company : list)
            items->append(*company, today());
        items->squeeze();
        items->sort();
        state.ResumeTiming();
        items.reset();
    }
}
BENCHMARK(BM_FreeCollectedList)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the centre does for a large office: copies of the companies made on the window thread, collected
// on the pool in parts and settled there. Wall time, as the centre waits for it; copy_ms is the window's part.
void BM_CollectOnThePool(benchmark::State &state)
{
    const auto &list = companies();
    double copyMs = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        QElapsedTimer copying;
        copying.start();
        auto copies = std::make_shared<std::vector<DueSource>>();
        copies->reserve(list.size());
        for (const auto &company : list)
            copies->push_back(DueSource::of(*company));
        copyMs += double(copying.nsecsElapsed()) / 1e6;
        QFuture<std::shared_ptr<DueList>> collected =
            collectDueListOnPool(std::move(copies), today(), true, std::size_t(state.range(0)));
        found = collected.result()->size();
    }
    state.counters["entries"] = double(found);
    state.counters["copy_ms"] = benchmark::Counter(copyMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CollectOnThePool)->Arg(100)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One company at a time: the longest single company bounds what one company adds to a part.
void BM_CollectOneCompany(benchmark::State &state)
{
    const auto &list = companies();
    std::size_t next = 0;
    DueList items(true);
    for (auto _ : state) {
        items.append(*list[next], today());
        next = (next + 1) % list.size();
        if (next == 0)
            items = DueList(true);
    }
}
BENCHMARK(BM_CollectOneCompany)->Unit(benchmark::kMicrosecond);

void BM_SortCollected(benchmark::State &state)
{
    DueList unsorted(true);
    for (const auto &c : companies())
        unsorted.append(*c, today());
    for (auto _ : state) {
        state.PauseTiming();
        DueList items = unsorted;
        state.ResumeTiming();
        items.sort();
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_SortCollected)->Unit(benchmark::kMillisecond);

// Each iteration is one keystroke of the query, or one change of period with an empty query.
void BM_Filter(benchmark::State &state, QString query, int period)
{
    DueList items(true);
    for (const auto &c : companies())
        items.append(*c, today());
    items.sort();
    int typed = 0;
    std::size_t shown = 0;
    DueSelection::Picks out; // kept between keystrokes, as the centre keeps its list
    for (auto _ : state) {
        typed = query.isEmpty() ? 0 : typed % int(query.size()) + 1;
        filterDueItems(items, {period, query.left(typed)}, out);
        shown += out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["shown"] = benchmark::Counter(double(shown), benchmark::Counter::kAvgIterations);
}
BENCHMARK_CAPTURE(BM_Filter, all, QString(), -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, week, QString(), 7)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, arabic_worker_name, QStringLiteral("محمد الحربي"), -1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Filter, latin_company, QStringLiteral("trading est"), -1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
