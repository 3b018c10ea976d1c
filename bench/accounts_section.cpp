// The accounts section's list work on opening and per search keystroke, over the office generator's
// accounts (200 in an office home; 2,000 and 20,000 for offices that kept years of daily sheets):
// reading and ordering them, the two tabs' lists with their duplicate badges, and the daily search.
// Goal: all of it well inside the 50 ms a section may hold the window.
#include "kovra_records.h"

#include "kovra/kovra.h"
#include "qt_main.h"
#include "services/records/database_service.h"
#include "state/accounts_list_model.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <limits>
#include <map>
#include <memory>

using namespace orlumo;
namespace bench = kovra::bench;

namespace {

const QString kUser = QStringLiteral("1098765432109876");

// One context for the run and one data folder a list size, written once.
struct Stores {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    AppContext *ctx = nullptr;
    std::map<int, QString> folders;

    Stores()
    {
        auto context = std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>());
        ctx = context.get();
        previous = AppContext::install(std::move(context));
    }

    std::unique_ptr<DatabaseService> open(kovra::KovraImpl &engine, int accounts)
    {
        const bool fresh = !folders.count(accounts);
        folders.emplace(accounts, dir.path() + QStringLiteral("/a%1").arg(accounts));
        auto db = std::make_unique<DatabaseService>(*ctx, engine);
        db->setDataFolder(folders[accounts]);
        db->setReadAsideFrom(std::numeric_limits<qint64>::max()); // open at once, on this thread
        if (!db->initialize(kUser).isReady())
            qFatal("opening the benchmark boxes waited");
        if (fresh)
            for (int i = 0; i < accounts; ++i)
                db->addAccount(bench::office().account(i));
        return db;
    }
};

Stores &stores()
{
    static Stores s;
    return s;
}

void BM_LoadAccounts(benchmark::State &state)
{
    kovra::KovraImpl engine;
    auto db = stores().open(engine, int(state.range(0)));
    AccountsListModel model;
    for (auto _ : state) {
        model.load(*db);
        benchmark::DoNotOptimize(model.accounts().data());
    }
    state.counters["accounts"] = double(model.accounts().size());
}
BENCHMARK(BM_LoadAccounts)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// What the section works out before its first cards: both tabs' lists and their badges.
void BM_TabsAndBadges(benchmark::State &state)
{
    kovra::KovraImpl engine;
    auto db = stores().open(engine, int(state.range(0)));
    AccountsListModel model;
    model.load(*db);
    std::size_t daily = 0;
    for (auto _ : state) {
        const AccountList customers = model.customerAccounts();
        const AccountList sheets = model.dailyAccounts(QString());
        benchmark::DoNotOptimize(AccountsListModel::duplicateFlags(customers).size());
        benchmark::DoNotOptimize(AccountsListModel::duplicateFlags(sheets).size());
        daily = sheets.size();
    }
    state.counters["sheets"] = double(daily);
}
BENCHMARK(BM_TabsAndBadges)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// One keystroke in the daily search: the matching sheets and their badges.
void BM_DailySearchKeystroke(benchmark::State &state)
{
    kovra::KovraImpl engine;
    auto db = stores().open(engine, int(state.range(0)));
    AccountsListModel model;
    model.load(*db);
    const QString queries[] = {QStringLiteral("2"), QStringLiteral("2025/3"), QStringLiteral("حساب يومي"),
                               QStringLiteral("150.0")};
    std::size_t next = 0, found = 0;
    for (auto _ : state) {
        const AccountList sheets = model.dailyAccounts(queries[next++ % std::size(queries)]);
        benchmark::DoNotOptimize(AccountsListModel::duplicateFlags(sheets).size());
        found += sheets.size();
    }
    state.counters["found"] = benchmark::Counter(double(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DailySearchKeystroke)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
