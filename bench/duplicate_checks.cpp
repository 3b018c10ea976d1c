// The duplicate checks of one company's save, on the window thread, over an office of 10,000 companies
// of 20 workers each: the walk over every company and worker beside the store's index of owner ids,
// worker names and iqamas, which answers the same. Also what the index costs: made once (on the pool),
// and kept up to date after a save (on the window thread). Goal: a save stalls the window under 50 ms.
#include "bench_homes.h"
#include "kovra_records.h"

#include "kovra/kovra.h"
#include "qt_main.h"
#include "services/records/database_service.h"
#include "state/duplicate_checks.h"
#include "state/duplicate_index.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <limits>
#include <memory>

using namespace orlumo;
using kovra::Value;
namespace bench = kovra::bench;

namespace {

constexpr int kCompanies = 10'000;

// One office store, written once, opened for the whole run.
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    AppContext *ctx = nullptr;
    kovra::KovraImpl engine;
    std::unique_ptr<DatabaseService> db;

    Store()
    {
        auto context = std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>());
        ctx = context.get();
        previous = AppContext::install(std::move(context));
        db = std::make_unique<DatabaseService>(*ctx, engine);
        db->setDataFolder(dir.path());
        db->setReadAsideFrom(std::numeric_limits<qint64>::max());
        if (!db->initialize(QStringLiteral("office")).isReady())
            qFatal("opening the benchmark boxes waited");
        benchhomes::putCompanies(engine, db->companiesBoxName(), kCompanies,
                                 [&](int i) { return bench::office().company(i); });
    }
};

Store &store()
{
    static Store s;
    return s;
}

// The form of a company being edited and saved as it stands: its own owner id, name and workers.
struct EditedForm {
    std::shared_ptr<Company> company;
    MapList workers;
    DuplicateCheckInput input() const { return {company->name, company->ownerId, &workers, company.get()}; }
};

EditedForm edited()
{
    EditedForm f;
    f.company = store().db->getAllCompanies().at(kCompanies / 2);
    f.workers = f.company->workers.list();
    return f;
}

DuplicateIndex &readyIndex()
{
    DuplicateIndex &index = DuplicateIndex::of(*store().db);
    index.setAtOnce(std::numeric_limits<std::size_t>::max()); // made at once here, to measure it
    index.prepare();
    return index;
}

void BM_SaveChecksWalkingEveryCompany(benchmark::State &state)
{
    const EditedForm form = edited();
    for (auto _ : state) {
        // As the save read them: every non-archived company, then the walk.
        auto found = findDuplicateValidationError(form.input(), store().db->getAllCompanies());
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SaveChecksWalkingEveryCompany)->Unit(benchmark::kMillisecond);

void BM_SaveChecksThroughTheIndex(benchmark::State &state)
{
    const EditedForm form = edited();
    DuplicateIndex &index = readyIndex();
    for (auto _ : state) {
        auto found = index.find(form.input());
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SaveChecksThroughTheIndex)->Unit(benchmark::kMillisecond);

// The save's write with the index following it: the one company indexed again.
void BM_SaveWithTheIndexKept(benchmark::State &state)
{
    const EditedForm form = edited();
    readyIndex();
    for (auto _ : state)
        store().db->updateCompany(form.company);
}
BENCHMARK(BM_SaveWithTheIndexKept)->Unit(benchmark::kMillisecond);

// Made once per store (an opening, a restore): on the pool in the application.
void BM_IndexMade(benchmark::State &state)
{
    for (auto _ : state) {
        DuplicateIndex index(*store().db);
        index.setAtOnce(std::numeric_limits<std::size_t>::max());
        index.prepare();
        benchmark::DoNotOptimize(index.isReady());
    }
}
BENCHMARK(BM_IndexMade)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
