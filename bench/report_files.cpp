// The reports of 10,000 office-shaped companies of 20 workers (about 200,000 companies rows, 41,000
// documents rows within 90 days) as spreadsheets and PDFs, the way the reports page makes them: rows
// read on the window thread, the file written on the pool. Besides the time, each reports the longest
// time the window's event loop went without a turn while the file was made ("stall_ms"), the resident
// memory at its peak ("peak_rss_mb"), and a PDF its pages per second. The companies spreadsheet is made
// ten times over, with the resident memory after each; and the save dialog's writing of a finished
// PDF of the companies' size is timed from the window's side.
//
// The two PDFs at 10,000 companies, on a shared 8-core machine (other builds running, load 7-9), two
// runs each, all cores / `taskset -c 0,1`:
//                     before (one Cairo call per cell run,      after (a page's cells in a few calls,
//                             every text shaped whole)                  numbers and names from kept shapes)
//   companies, 7,354 pages   33.9-39.6 s / 55.0-68.0 s, 45.9 MB       20.4-25.3 s / 18.6-29.3 s, 40.6 MB
//   documents, 10,870 pages  60.7-65.7 s / 67.5-75.4 s, 82.6 MB       34.5-41.6 s / 32.9-49.9 s, 72.7 MB
// Peak resident memory over the home's (573 MB / 610 MB): companies +300 MB before, +230-260 MB after;
// documents +380-450 MB before, +375-395 MB after (every row is still built before the drawing). The
// one drawing thread is now the limit (Cairo's PDF output, its printing of numbers, compression), so
// more cores no longer help.
#include "bench_homes.h"
#include "kovra_records.h"

#include "kovra/kovra.h"
#include "services/records/database_service.h"
#include "services/reports/report_service.h"
#include "utils/app_context.h"
#include "utils/clock.h"
#include "widget_main.h"
#include "widgets/file_share.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QLoggingCategory>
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
        benchhomes::putCompanies(engine, db->companiesBoxName(), kCompanies,
                                 [&](int i) { return bench::office().company(i); });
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

// The process's resident memory now.
double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toDouble() * 4096 / (1 << 20);
}

// Runs the task start() makes on the event loop to its end while a 5 ms timer measures the longest
// gap between turns, from before the task starts (its first steps run inside start()), and the
// resident memory at its highest.
template <typename T>
T runWatched(const std::function<QCoro::Task<T>()> &start, double &stallMs, double *peakMb = nullptr)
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
        if (peakMb)
            *peakMb = std::max(*peakMb, residentMb());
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

// A report's PDF as the share button makes it: written page by page into a file.
void pdfFile(benchmark::State &state, const char *key)
{
    Office &o = office();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    double stall = 0;
    double peak = 0;
    const double before = residentMb();
    int pages = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        runWatched<bool>(
            [&]() -> QCoro::Task<bool> {
                return [](const ReportService *reports, QString key, QString path) -> QCoro::Task<bool> {
                    co_await reports->writePdf(true, key, path);
                    co_return true;
                }(o.reports.get(), QString::fromLatin1(key), path);
            },
            stall, &peak);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray pdf = file.readAll();
            bytes = pdf.size();
            // Cairo writes one "/Type /Page " object per page (the tree is "/Type /Pages").
            pages = int(pdf.count("/Type /Page "));
        }
    }
    state.counters["pages"] = pages;
    state.counters["mb"] = double(bytes) / 1e6;
    state.counters["pages_per_s"] =
        benchmark::Counter(double(pages) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stall_ms"] = stall;
    state.counters["rss_before_mb"] = before;
    state.counters["peak_rss_mb"] = peak;
}

void BM_CompaniesPdf(benchmark::State &state)
{
    pdfFile(state, "companies");
}
BENCHMARK(BM_CompaniesPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DocumentsPdf(benchmark::State &state)
{
    pdfFile(state, "documents");
}
BENCHMARK(BM_DocumentsPdf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The companies spreadsheet saved ten times in one sitting: the resident memory before and after each.
void BM_CompaniesXlsxTenTimes(benchmark::State &state)
{
    Office &o = office();
    double stall = 0;
    for (auto _ : state) {
        state.counters["rss_before_mb"] = residentMb();
        for (int i = 1; i <= 10; ++i) {
            runWatched<QString>([&] { return o.reports->saveXlsxToFile(QStringLiteral("companies")); }, stall);
            state.counters[QStringLiteral("rss_after_%1_mb").arg(i, 2, 10, QLatin1Char('0')).toStdString()] =
                residentMb();
        }
    }
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_CompaniesXlsxTenTimes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A finished PDF of the companies report's size (48.7 MB) saved where the person chose in the save
// dialog: how long the window waits in the dialog's accepting ("accept_ms") and at most between two
// turns until the file is written ("stall_ms").
void BM_PdfWrittenAfterSaveDialog(benchmark::State &state)
{
    Office &o = office();
    (void)o; // the home and its clock
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("made.pdf"));
    {
        QFile made(source);
        if (!made.open(QIODevice::WriteOnly))
            qFatal("no file for the benchmark");
        QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 48; ++i)
            made.write(chunk);
        made.write(chunk.left(700 * 1024));
    }
    SaveDialogSharer sharer;
    QWidget anchor;
    double accept = 0;
    double stall = 0;
    int round = 0;
    for (auto _ : state) {
        const QString target = dir.filePath(QStringLiteral("chosen_%1.pdf").arg(++round));
        bool done = false;
        sharer.shareFile(&anchor, source, QStringLiteral("orlumo_companies.pdf"),
                         [&](const FileSharer::Result &) { done = true; });
        QFileDialog *dialog = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("shareSaveDialog") && w->isVisible())
                dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            qFatal("the save dialog did not open");
        dialog->selectFile(target);
        QElapsedTimer accepting;
        accepting.start();
        static_cast<QDialog *>(dialog)->accept(); // the file dialog's own, as its Save button
        accept = std::max(accept, double(accepting.nsecsElapsed()) / 1e6);
        QEventLoop loop;
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        qint64 longest = accepting.nsecsElapsed();
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTurn.nsecsElapsed());
            sinceTurn.restart();
            if (done)
                loop.quit();
        });
        tick.start();
        if (!done)
            loop.exec();
        stall = std::max(stall, double(longest) / 1e6);
    }
    state.counters["accept_ms"] = accept;
    state.counters["stall_ms"] = stall;
}
BENCHMARK(BM_PdfWrittenAfterSaveDialog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("orlumo.*.debug=false"));
    return qt_bench::runInWidgetApplication(argc, argv);
}
