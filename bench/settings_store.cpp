// The settings file as an office's grows it: alert marks named after workers (one for each threshold a
// document passed), and the usual flags and times. How long reading the file takes, and what one stored
// flag costs: written at once (the tools' way), or written behind as the application does, where only the
// window thread's share counts (the pool thread writes the file).
#include "utils/settings_store.h"
#include "models/company.h"
#include "office_home/office_shape.h"
#include "utils/clock.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <map>

using namespace orlumo;

namespace {

constexpr int kThresholds[] = {90, 30, 14, 7, 3, 1, 0};

// One home for each number of keys, made once.
struct SettingsHome {
    QTemporaryDir dir;
    QString file;

    // Written here as the store writes it, so that making a large home does not depend on the store
    // under measure.
    explicit SettingsHome(int keys)
    {
        file = dir.filePath("settings.json");
        const office::Generator gen(office::Layout{}, 20261215, QDate(2026, 12, 15));
        std::string text = "{";
        const auto add = [&text](const QString &key, const std::string &value) {
            text += text.size() == 1 ? "\n\t" : ",\n\t";
            text += nlohmann::ordered_json(key.toStdString()).dump();
            text += ": " + value;
        };
        int made = 0;
        for (int c = 0; made < keys; ++c) {
            const auto company = gen.company(c);
            for (const kovra::Value::Map &worker : company->workers) {
                for (const int threshold : kThresholds) {
                    if (made >= keys)
                        break;
                    add(QStringLiteral("inapp_notified_إقامة عامل_%1_%2_iqama_%3")
                            .arg(c)
                            .arg(SettingsStore::encodeKeyPart(worker.value("name").stringOr()))
                            .arg(threshold),
                        "true");
                    ++made;
                }
            }
        }
        for (int i = 0; i < 40; ++i)
            add(QStringLiteral("last_auto_backup_date_%1").arg(1000003 * i), "\"2026-12-15\"");
        add(QStringLiteral("last_app_ready_at"), "1765800000000");
        text += "\n}";
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write(text.data(), qint64(text.size()));
    }
};

SettingsHome &home(int keys)
{
    static std::map<int, std::unique_ptr<SettingsHome>> homes;
    auto &h = homes[keys];
    if (!h)
        h = std::make_unique<SettingsHome>(keys);
    return *h;
}

void BM_Read(benchmark::State &state)
{
    const QString file = home(int(state.range(0))).file;
    for (auto _ : state) {
        SettingsStore store(file);
        benchmark::DoNotOptimize(store.getInt("last_app_ready_at"));
    }
    state.counters["keys"] = double(state.range(0));
}

void BM_SetFlagWrittenAtOnce(benchmark::State &state)
{
    SettingsStore store(home(int(state.range(0))).file);
    bool on = false;
    for (auto _ : state)
        store.setBool("useSystemTheme", on = !on);
}

// The window thread's share: the change, and the copy handed to the pool thread when the delay ends.
void BM_SetFlagWrittenBehind(benchmark::State &state)
{
    ManualClock clock;
    SettingsStore store(home(int(state.range(0))).file);
    store.setWriteBehind(clock, 500);
    bool on = false;
    for (auto _ : state) {
        store.setBool("useSystemTheme", on = !on);
        clock.advance(500);
        state.PauseTiming();
        store.flush(); // the pool thread's write ends outside the measured time
        state.ResumeTiming();
    }
}

void BM_LookUp(benchmark::State &state)
{
    const SettingsStore store(home(int(state.range(0))).file);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.getBool("useSystemTheme"));
}

void keyCounts(benchmark::internal::Benchmark *b)
{
    for (const int keys : {4'000, 60'000, 120'000, 240'000})
        b->Arg(keys);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Read)->Apply(keyCounts)->Iterations(3);
// Each forces a whole file to the disk: a few rounds are enough.
BENCHMARK(BM_SetFlagWrittenAtOnce)->Apply(keyCounts)->Iterations(5);
BENCHMARK(BM_SetFlagWrittenBehind)->Apply(keyCounts)->Iterations(20);
BENCHMARK(BM_LookUp)->Apply(keyCounts)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // The write-behind's pool and its timers need an application object.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
