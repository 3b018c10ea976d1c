// The editor's save of an office's largest company (2,000 workers, among 10,000 companies) on the window
// thread: the form opened on it, the form written back as it stands, and the same write when another
// save reached the store while the form was open (the fields then put together). Without the change
// queue: what the queue adds is the sync benchmarks'. Goal: a save stalls the window under 50 ms.
#include "bench_homes.h"
#include "kovra/kovra.h"
#include "office_home/office_shape.h"
#include "qt_main.h"
#include "services/records/database_service.h"
#include "state/company_form.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <limits>
#include <memory>

using namespace orlumo;
using kovra::Value;

namespace {

constexpr int kCompanies = 10'000;
constexpr int kLargest = 0;

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    AppContext *ctx = nullptr;
    kovra::KovraImpl engine;
    std::unique_ptr<DatabaseService> db;
    std::shared_ptr<Company> largest;

    Store()
    {
        office::Layout layout;
        layout.companies = kCompanies;
        layout.largeCompany = kLargest;
        const office::Generator office(layout, 22, QDate(2026, 3, 15));
        auto context = std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>());
        ctx = context.get();
        previous = AppContext::install(std::move(context));
        db = std::make_unique<DatabaseService>(*ctx, engine);
        db->setDataFolder(dir.path());
        db->setReadAsideFrom(std::numeric_limits<qint64>::max());
        if (!db->initialize(QStringLiteral("office")).isReady())
            qFatal("opening the benchmark boxes waited");
        benchhomes::putCompanies(engine, db->companiesBoxName(), kCompanies, [&](int i) { return office.company(i); });
        for (const auto &company : db->getAllCompanies())
            if (!largest || company->workers.size() > largest->workers.size())
                largest = company;
        if (!largest || largest->workers.size() < 2'000)
            qFatal("the office has no company of 2,000 workers");
    }
};

Store &store()
{
    static Store s;
    return s;
}

// What the editor makes on opening the company.
void BM_FormOpened(benchmark::State &state)
{
    store(); // made once, before the first measured turn
    for (auto _ : state) {
        CompanyForm form(store().largest);
        benchmark::DoNotOptimize(form.hasChanges());
    }
}
BENCHMARK(BM_FormOpened)->Unit(benchmark::kMillisecond);

// Saved with one field changed, nothing else written meanwhile: the form's values go in as they stand.
void BM_SavedOverTheRecordItOpened(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CompanyForm form(store().largest);
        form.ownerPhone = QStringLiteral("05%1").arg(10'000'000 + n++);
        state.ResumeTiming();
        form.commit(*store().db);
    }
}
BENCHMARK(BM_SavedOverTheRecordItOpened)->Unit(benchmark::kMillisecond);

// Another save (of another field) reached the store while the form was open: the two are put together.
void BM_SavedOverAnotherSave(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CompanyForm form(store().largest);
        form.ownerPhone = QStringLiteral("05%1").arg(20'000'000 + n);
        store().db->updateCompany(store().largest,
                                  [n](Company &c) { c.name = QStringLiteral("Renamed elsewhere %1").arg(n); });
        ++n;
        state.ResumeTiming();
        form.commit(*store().db);
    }
}
BENCHMARK(BM_SavedOverAnotherSave)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
