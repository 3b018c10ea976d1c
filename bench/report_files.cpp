// The documents report of 10,000 office-shaped companies of 20 workers (about 41,000 rows within 90
// days) as a spreadsheet and as a PDF, the way the reports page makes them: rows read on the window
// thread, the file written on the pool. Besides the time, each reports the longest time the window's
// event loop went without a turn while the file was made ("stall_ms"), and the PDF its pages per second.
#include "kovra_records.h"

#include "kovra/kovra.h"
#include "qt_main.h"
#include "services/records/database_service.h"
#include "services/reports/report_service.h"
#include "utils/app_context.h"
#include "utils/clock.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

using namespace orlumo;
using kovra::Value;
namespace bench = kovra::bench;

namespace {

constexpr int kCompanies = 10'000;

// One home with the office's companies and accounts, written once for the run, the clock on its day.
struct Office {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    kovra::KovraImpl engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<ReportService> reports;

    Office()
    {
        previous = AppContext::install(std::make_unique<AppContext>(
            Paths(dir.path()), std::make_unique<ManualClock>(QDateTime(bench::office().today(), QTime(9, 0)))));
        db = std::make_unique<DatabaseService>(AppContext::current(), engine);
        db->setReadAsideFrom(std::numeric_limits<qint64>::max()); // open at once, on this thread
        auto opening = db->initialize(QStringLiteral("bench"));
        if (!opening.isReady())
            qFatal("opening the benchmark boxes waited");
        std::vector<std::pair<kovra::Key, Value>> batch;
        for (int i = 0; i < kCompanies; ++i) {
            batch.emplace_back(i, Value(bench::office().company(i)));
            if (batch.size() == 500) {
                engine.box<Company>(db->companiesBoxName()).impl()->putAll(batch);
                batch.clear();
            }
        }
        for (int i = 0; i < bench::office().layout().accounts; ++i)
            engine.box<AccountModel>(db->accountsBoxName()).add(bench::office().account(i));
        reports = std::make_unique<ReportService>(db.get());
    }
};

Office &office()
{
    static Office o;
    return o;
}

// Runs the task start() makes on the event loop to its end while a 5 ms timer measures the longest
// gap between turns, from before the task starts (its first steps run inside start()).
template <typename T> T runWatched(const std::function<QCoro::Task<T>()> &start, double &stallMs)
{
    QEventLoop loop;
    std::optional<T> result;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTurn.nsecsElapsed());
        sinceTurn.restart();
    });
    tick.start();
    [](QCoro::Task<T> t, std::optional<T> &r, QEventLoop &l) -> QCoro::Task<> {
        T value = co_await std::move(t);
        r = std::move(value);
        l.quit();
    }(start(), result, loop);
    // The first slice (the rows, read on this thread before the file work leaves it) ends here.
    longest = std::max(longest, sinceTurn.nsecsElapsed());
    sinceTurn.restart();
    if (!result)
        loop.exec();
    stallMs = std::max(stallMs, double(longest) / 1e6);
    return std::move(*result);
}

void BM_ListCompanies(benchmark::State &state)
{
    Office &o = office();
    for (auto _ : state)
        benchmark::DoNotOptimize(o.db->getAllCompanies());
}
BENCHMARK(BM_ListCompanies)->Unit(benchmark::kMillisecond)->Iterations(3);

// The part of an export the window waits for: copying the records the rows are made of.
void BM_CopyDocumentsRecords(benchmark::State &state)
{
    Office &o = office();
    for (auto _ : state)
        benchmark::DoNotOptimize(o.reports->records(QStringLiteral("documents"), true));
}
BENCHMARK(BM_CopyDocumentsRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DocumentsRows(benchmark::State &state)
{
    Office &o = office();
    qsizetype rows = 0;
    for (auto _ : state) {
        const QList<ReportRow> list = o.reports->documentsRows();
        rows = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_DocumentsRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DocumentsXlsx(benchmark::State &state)
{
    Office &o = office();
    double stall = 0;
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray xlsx =
            runWatched<QByteArray>([&] { return o.reports->buildXlsx(QStringLiteral("documents")); }, stall);
        bytes = xlsx.size();
    }
    state.counters["bytes"] = double(bytes);
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_DocumentsXlsx)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DocumentsPdf(benchmark::State &state)
{
    Office &o = office();
    double stall = 0;
    int pages = 0;
    for (auto _ : state) {
        const QByteArray pdf =
            runWatched<QByteArray>([&] { return o.reports->buildPdf(true, QStringLiteral("documents")); }, stall);
        // Cairo writes one "/Type /Page " object per page (the tree is "/Type /Pages").
        pages = int(pdf.count("/Type /Page "));
    }
    state.counters["pages"] = pages;
    state.counters["pages_per_s"] =
        benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_DocumentsPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
