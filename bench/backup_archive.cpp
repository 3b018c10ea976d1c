// Archiving and restoring an office of 10,000 companies (20 workers each) with 500 MB of attachment
// files, beside `zip -r` of the same trees in the same run. While each runs, a timer on the calling
// thread measures the longest the event loop was kept from it ("stallMs"): the window's freeze.
// ORLUMO_BENCH_ATTACHMENT_MB changes the attachment volume.
#include "kovra_records.h"

#include "kovra/kovra.h"
#include "qt_main.h"
#include "services/backup/backup_manager.h"
#include "services/records/database_service.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <limits>

#include <memory>

using namespace orlumo;
namespace bench = kovra::bench;

namespace {

constexpr qint64 kFileBytes = 256 * 1024;

qint64 attachmentBytes()
{
    bool ok = false;
    const qint64 mb = qEnvironmentVariable("ORLUMO_BENCH_ATTACHMENT_MB").toLongLong(&ok);
    return (ok && mb > 0 ? mb : 500) * 1024 * 1024;
}

struct Home {
    QTemporaryDir dir;
    QString user;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<kovra::KovraImpl> engine;
    std::unique_ptr<DatabaseService> db;
    std::unique_ptr<DatabaseBackupStore> store;
    std::unique_ptr<BackupManager> backups;
    qint64 bytes = 0;

    Home()
    {
        office::writeHome(dir.path(), bench::office(), office::Shape::Office);
        user = bench::office().user(QDateTime::currentDateTime()).id;
        ctx = std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>());
        ctx->settings().setBool(QStringLiteral("sync_enabled"), false);
        // Files shaped like scans and PDFs: incompressible, a few per worker folder.
        quint64 x = 88172645463325252ull;
        const qint64 total = attachmentBytes();
        for (qint64 i = 0; bytes < total; ++i) {
            const QString folder = QStringLiteral("%1/orlumo/companies/c%2/workers/عامل %3")
                                       .arg(ctx->paths().applicationSupport())
                                       .arg(i / 40)
                                       .arg(i % 20);
            QDir().mkpath(folder);
            QByteArray data(kFileBytes, Qt::Uninitialized);
            auto *words = reinterpret_cast<quint64 *>(data.data());
            for (qint64 w = 0; w < kFileBytes / 8; ++w) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                words[w] = x;
            }
            QFile f(QStringLiteral("%1/scan_%2.pdf").arg(folder).arg(i));
            if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
                qFatal("cannot write the attachment files");
            bytes += data.size();
        }
        engine = std::make_unique<kovra::KovraImpl>();
        db = std::make_unique<DatabaseService>(*ctx, *engine);
        db->setReadAsideFrom(std::numeric_limits<qint64>::max()); // open at once, on this thread
        auto opening = db->initialize(user);
        if (!opening.isReady())
            qFatal("opening the benchmark boxes waited");
        store = std::make_unique<DatabaseBackupStore>(*db);
        backups = std::make_unique<BackupManager>(*ctx, *store);
    }
};

Home &home()
{
    static Home h;
    return h;
}

// Runs task to its end on the event loop; stallMs gets the longest gap between 5 ms ticks.
template <typename T> T run(QCoro::Task<T> task, double &stallMs)
{
    QEventLoop loop;
    std::optional<T> result;
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 worst = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { worst = std::max(worst, sinceTick.restart()); });
    ticker.start(5);
    [](QCoro::Task<T> t, std::optional<T> &r, QEventLoop &l) -> QCoro::Task<> {
        r = co_await std::move(t);
        l.quit();
    }(std::move(task), result, loop);
    if (!result)
        loop.exec();
    worst = std::max(worst, sinceTick.elapsed());
    stallMs = double(worst);
    return std::move(*result);
}

void report(benchmark::State &state, qint64 bytes, double stallMs)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
    state.counters["attachmentMB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["stallMs"] = stallMs;
}

void BM_CreateBackup(benchmark::State &state)
{
    Home &h = home();
    double stall = 0;
    qint64 archiveBytes = 0;
    for (auto _ : state) {
        const QString path = run(h.backups->createBackup(h.user), stall);
        state.PauseTiming();
        archiveBytes = QFileInfo(path).size();
        QFile::remove(path);
        state.ResumeTiming();
    }
    report(state, h.bytes, stall);
    state.counters["archiveMB"] = double(archiveBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CreateBackup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The same trees with Info-ZIP at its default level, as a floor to compare with.
void BM_ZipRSameTrees(benchmark::State &state)
{
    Home &h = home();
    const QString out = h.dir.path() + QStringLiteral("/zip-r.zip");
    for (auto _ : state) {
        QFile::remove(out);
        QProcess zip;
        zip.setWorkingDirectory(h.dir.path());
        zip.start(QStringLiteral("zip"),
                  {QStringLiteral("-r"), QStringLiteral("-q"), out, QStringLiteral("support/orlumo/companies")});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
            state.SkipWithError("zip -r failed (is Info-ZIP installed?)");
    }
    QFile::remove(out);
    report(state, h.bytes, 0);
}
BENCHMARK(BM_ZipRSameTrees)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// A whole restore: validation, the safety copy (a second full archive), the import and the files.
void BM_RestoreBackup(benchmark::State &state)
{
    Home &h = home();
    double stall = 0;
    const QString archive = h.dir.path() + QStringLiteral("/restore-me.zip");
    QFile::remove(archive);
    QFile::rename(run(h.backups->createBackup(h.user), stall), archive);
    for (auto _ : state) {
        if (!run(h.backups->restoreBackup(archive), stall))
            state.SkipWithError(h.backups->lastRestoreError().toStdString().c_str());
    }
    report(state, h.bytes, stall);
}
BENCHMARK(BM_RestoreBackup)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
