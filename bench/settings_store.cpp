// One settings write with the file an office's settings grow to: about 4,000 alert marks, each named
// after a worker, and the usual flags and times. Every write replaces the whole file.
#include "utils/settings_store.h"
#include "models/company.h"
#include "office_home/office_shape.h"

#include <benchmark/benchmark.h>

#include <QDate>
#include <QTemporaryDir>

using namespace orlumo;

namespace {

constexpr int kMarkedCompanies = 200;

struct SettingsHome {
    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> store;

    SettingsHome()
    {
        const office::Generator gen(office::Layout{}, 20261215, QDate(2026, 12, 15));
        store = std::make_unique<SettingsStore>(dir.filePath("settings.json"));
        std::vector<std::pair<QString, bool>> marks;
        for (int c = 0; c < kMarkedCompanies; ++c) {
            const auto company = gen.company(c);
            for (const kovra::Value::Map &worker : company->workers)
                marks.emplace_back(QStringLiteral("inapp_notified_إقامة عامل_%1_%2_iqama_3")
                                       .arg(c)
                                       .arg(worker.value("name").stringOr()),
                                   true);
        }
        store->setBools(marks);
        for (int i = 0; i < 40; ++i)
            store->setString(QStringLiteral("last_auto_backup_date_%1").arg(1000003 * i), "2026-12-15");
    }
};

SettingsHome &home()
{
    static SettingsHome h;
    return h;
}

void BM_WriteExistingKey(benchmark::State &state)
{
    SettingsStore &store = *home().store;
    qint64 at = 1765800000000;
    for (auto _ : state)
        store.setInt("last_app_ready_at", ++at);
    state.counters["keys"] = double(store.keys().size());
}
BENCHMARK(BM_WriteExistingKey)->Unit(benchmark::kMillisecond);

void BM_WriteNewKeyThenRead(benchmark::State &state)
{
    SettingsStore &store = *home().store;
    int n = 0;
    for (auto _ : state) {
        const QString key = QStringLiteral("company_last_accessed_%1").arg(++n * 7919);
        store.setInt(key, n);
        benchmark::DoNotOptimize(store.getInt("last_app_ready_at"));
    }
}
BENCHMARK(BM_WriteNewKeyThenRead)->Unit(benchmark::kMillisecond);

void BM_Reload(benchmark::State &state)
{
    SettingsStore &store = *home().store;
    for (auto _ : state)
        store.reload();
}
BENCHMARK(BM_Reload)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
