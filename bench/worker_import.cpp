// A 20,000-row worker workbook read and turned into worker entries, and the same
// file read through parseFile while the event loop keeps ticking (the longest
// gap between ticks is what a window would feel).
#include "formats/xlsx_reader.h"
#include "qt_main.h"
#include "services/import/worker_import_service.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <xlsxwriter.h>

using namespace orlumo;

namespace {

constexpr int kRows = 20000;

const QString &workbookPath()
{
    // Declared before the path because the lambda below builds the file inside it. Being static,
    // the directory lasts until the program exits, so the workbook is written on the first call
    // and later calls only return its path.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath(QStringLiteral("workers.xlsx"));
        lxw_workbook *wb = workbook_new(p.toUtf8().constData());
        lxw_worksheet *ws = workbook_add_worksheet(wb, "Workers");
        lxw_format *date = workbook_add_format(wb);
        format_set_num_format(date, "yyyy-mm-dd");
        const char *headers[] = {
            "الاسم",        "رقم الإقامة",   "الجوال",     "المهنة",    "الجنسية", "تاريخ انتهاء الاقامة",
            "انتهاء العقد", "انتهاء الجواز", "رخصة العمل", "رقم الرخصة"};
        for (int c = 0; c < 10; ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), headers[c], nullptr);
        // Row 0 holds the headers, so data runs from row 1 to kRows inclusive and the sheet has
        // exactly kRows data rows, the count BM_ReadAndMapWorkbook checks.
        for (int r = 1; r <= kRows; ++r) {
            const auto row = lxw_row_t(r);
            worksheet_write_string(ws, row, 0, QByteArray("محمد أحمد عبدالله " + QByteArray::number(r)).constData(),
                                   nullptr);
            worksheet_write_number(ws, row, 1, 2000000000.0 + r, nullptr);
            worksheet_write_number(ws, row, 2, 966550000000.0 + r, nullptr);
            worksheet_write_string(ws, row, 3, "سائق", nullptr);
            worksheet_write_string(ws, row, 4, "باكستاني", nullptr);
            // The day stays within 1 to 28, so each month can hold it; r = 1 gives 2027-02-02.
            lxw_datetime expiry = {2026 + r % 3, 1 + r % 12, 1 + r % 28, 0, 0, 0};
            worksheet_write_datetime(ws, row, 5, &expiry, date);
            // A date as day-first text without zero padding: r = 1 writes "2/05/2027", r = 28
            // wraps to "1/05/2027".
            worksheet_write_string(ws, row, 6, QByteArray::number(1 + r % 28).append("/05/2027").constData(), nullptr);
            worksheet_write_number(ws, row, 7, 46527 + r % 400, nullptr);
            worksheet_write_string(ws, row, 8, "", nullptr);
            worksheet_write_number(ws, row, 9, 7000000 + r, nullptr);
        }
        // The library writes the file out and frees the workbook here, so the path is of no use to
        // a reader before this call.
        workbook_close(wb);
        return p;
    }();
    return path;
}

void BM_ReadAndMapWorkbook(benchmark::State &state)
{
    // Fetched before the loop so that generating the workbook stays out of the timing.
    const QString path = workbookPath();
    for (auto _ : state) {
        const WorkerImportResult result = WorkerImportService::readFile(path, QStringLiteral("ar"));
        // The data is touched only once ok() holds; a short row count stops the run too, so a
        // partial read can't pass as a fast one.
        if (!result.ok() || result.data->rows.size() != kRows) {
            state.SkipWithError("read failed");
            return;
        }
        const auto workers = WorkerImportService::buildWorkers(result.data->rows, result.data->mapping, {});
        benchmark::DoNotOptimize(workers.size());
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_ReadAndMapWorkbook)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The two halves on their own: decoding the workbook, and building entries from its rows.
void BM_DecodeWorkbookOnly(benchmark::State &state)
{
    QFile file(workbookPath());
    file.open(QIODevice::ReadOnly);
    // The bytes are held in memory, so the loop times decoding without disk access.
    const QByteArray bytes = file.readAll();
    for (auto _ : state)
        benchmark::DoNotOptimize(XlsxReader::readFirstSheetWithRows(bytes, {}, QStringLiteral("ar")).rows.size());
}
BENCHMARK(BM_DecodeWorkbookOnly)->Unit(benchmark::kMillisecond);

void BM_BuildWorkersOnly(benchmark::State &state)
{
    // Read once outside the loop; each iteration maps the same rows again.
    const WorkerImportResult result = WorkerImportService::readFile(workbookPath(), QStringLiteral("ar"));
    for (auto _ : state)
        benchmark::DoNotOptimize(WorkerImportService::buildWorkers(result.data->rows, result.data->mapping, {}).size());
}
BENCHMARK(BM_BuildWorkersOnly)->Unit(benchmark::kMillisecond);

void BM_ParseFileWhileTheLoopTicks(benchmark::State &state)
{
    const QString path = workbookPath();
    WorkerImportService service(AppContext::current());
    // Kept outside the loop, so the counter reports the worst gap over the iterations together,
    // not an average.
    qint64 worstGap = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        // restart() returns the milliseconds since the previous tick and resets the clock in one
        // step; the first tick measures from the start() above.
        QObject::connect(&ticker, &QTimer::timeout, [&] { worstGap = std::max(worstGap, sinceTick.restart()); });
        // A zero interval fires on each pass of the event loop, so a long gap means something held
        // the thread.
        ticker.start(0);
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            const WorkerImportResult r = co_await service.parseFile(path);
            benchmark::DoNotOptimize(r.ok());
            done = true;
            loop.quit();
        };
        // The coroutine starts running at this call and may finish before returning. Its quit()
        // would then precede exec() and have no effect, leaving the loop waiting forever, hence
        // the check of done.
        auto task = run();
        if (!done)
            loop.exec();
    }
    state.counters["worst_loop_gap_ms"] = double(worstGap);
}
BENCHMARK(BM_ParseFileWhileTheLoopTicks)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, false);
}
