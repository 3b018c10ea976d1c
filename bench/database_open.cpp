// Opening a user's record boxes when the company box holds 10,000 companies of 20 workers each,
// and listing the companies: together they decide how soon the window can show the company list.
// Each runs on both record shapes (argument "repeated": 0 the office generator's, 1 the repeated one),
// beside the file read and checksummed alone.
#include "kovra_records.h"

#include "kovra/frames.h"
#include "kovra/kovra.h"
#include "qt_main.h"
#include "services/records/database_service.h"
#include "utils/app_context.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <limits>

#include <algorithm>
#include <malloc.h>
#include <memory>

using namespace orlumo;
using kovra::Value;
namespace bench = kovra::bench;

namespace {

constexpr int kCompanies = 10'000;
const QString kUser = QStringLiteral("1098765432109876");

// One context for the whole run, and one data folder of boxes for each record shape, written once.
struct Stores {
    QTemporaryDir dir;
    std::unique_ptr<AppContext> previous;
    AppContext *ctx = nullptr;

    Stores()
    {
        auto context = std::make_unique<AppContext>(Paths(dir.path()), std::make_unique<SystemClock>());
        ctx = context.get();
        previous = AppContext::install(std::move(context));
    }

    QString folder(bench::Shape shape) const { return dir.path() + u'/' + office::shapeName(shape); }

    void write(bench::Shape shape)
    {
        kovra::KovraImpl engine;
        DatabaseService db(*ctx, engine);
        db.setDataFolder(folder(shape));
        openSync(db);
        std::vector<std::pair<kovra::Key, Value>> batch;
        for (int i = 0; i < kCompanies; ++i) {
            batch.emplace_back(
                i, Value(shape == bench::Shape::Office ? bench::office().company(i) : office::repeatedCompany(i)));
            if (batch.size() == 500) {
                engine.box<Company>(db.companiesBoxName()).impl()->putAll(batch);
                batch.clear();
            }
        }
        boxFile[int(shape)] = engine.box<Company>(db.companiesBoxName()).impl()->path();
    }

    // A fresh engine and service on the shape's boxes, opened.
    std::unique_ptr<DatabaseService> open(kovra::KovraImpl &engine, bench::Shape shape)
    {
        auto db = std::make_unique<DatabaseService>(*ctx, engine);
        db->setDataFolder(folder(shape));
        openSync(*db);
        return db;
    }

    static void openSync(DatabaseService &db)
    {
        db.setReadAsideFrom(std::numeric_limits<qint64>::max()); // open at once, on this thread
        auto opening = db.initialize(kUser);
        if (!opening.isReady())
            qFatal("opening the benchmark boxes waited");
    }

    QString boxFile[2];
};

Stores &stores(bench::Shape shape)
{
    static Stores s;
    static bool written[2] = {false, false};
    if (!written[int(shape)]) {
        s.write(shape);
        written[int(shape)] = true;
    }
    return s;
}

void describe(benchmark::State &state, bench::Shape shape)
{
    state.SetLabel(office::shapeName(shape).toStdString());
    state.counters["boxMB"] = double(QFileInfo(stores(shape).boxFile[int(shape)]).size()) / 1e6;
}

void BM_InitializeUserWith10kCompanies(benchmark::State &state)
{
    const bench::Shape shape = bench::shapeArg(state.range(0));
    Stores &s = stores(shape);
    for (auto _ : state) {
        auto engine = std::make_unique<kovra::KovraImpl>();
        auto db = s.open(*engine, shape);
        benchmark::DoNotOptimize(db->isInitialized());
        state.PauseTiming(); // closing the boxes is not part of opening
        db.reset();
        engine.reset();
        state.ResumeTiming();
    }
    describe(state, shape);
}
BENCHMARK(BM_InitializeUserWith10kCompanies)->Apply(bench::onBothShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

// Memory the open store holds, as the resident size it adds to the process (heap trimmed first, so
// what earlier runs freed is not counted as reused), beside the box file's size.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

void BM_ResidentMemoryOfOpenStore(benchmark::State &state)
{
    const bench::Shape shape = bench::shapeArg(state.range(0));
    Stores &s = stores(shape);
    qint64 held = 0;
    for (auto _ : state) {
        ::malloc_trim(0);
        const qint64 before = residentBytes();
        auto engine = std::make_unique<kovra::KovraImpl>();
        auto db = s.open(*engine, shape);
        held = residentBytes() - before;
        state.PauseTiming();
        db.reset();
        engine.reset();
        state.ResumeTiming();
    }
    describe(state, shape);
    state.counters["heldMB"] = double(held) / 1e6;
    state.counters["heldPerBoxByte"] = double(held) / double(QFileInfo(s.boxFile[int(shape)]).size());
}
BENCHMARK(BM_ResidentMemoryOfOpenStore)->Apply(bench::onBothShapes)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor under opening: the company box file read in the engine's 1 MB blocks and every byte
// checksummed, nothing decoded. One buffer for all reads, so first touches of fresh memory (slow on
// this virtual machine) are not what is measured.
void BM_ReadAndChecksumCompanyBox(benchmark::State &state)
{
    const bench::Shape shape = bench::shapeArg(state.range(0));
    const QString path = stores(shape).boxFile[int(shape)];
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            state.SkipWithError("box file missing");
        std::uint32_t crc = 0;
        for (qint64 n; (n = f.read(buffer.data(), buffer.size())) > 0;)
            crc ^= kovra::Crc32::compute(reinterpret_cast<const std::uint8_t *>(buffer.constData()), std::size_t(n));
        benchmark::DoNotOptimize(crc);
    }
    describe(state, shape);
}
BENCHMARK(BM_ReadAndChecksumCompanyBox)->Apply(bench::onBothShapes)->Unit(benchmark::kMillisecond);

void BM_GetAllCompaniesOf10k(benchmark::State &state)
{
    const bench::Shape shape = bench::shapeArg(state.range(0));
    kovra::KovraImpl engine;
    auto db = stores(shape).open(engine, shape);
    const auto all = db->getAllCompanies(true);
    const auto live = std::count_if(all.begin(), all.end(), [](const auto &c) { return !c->isArchived; });
    if (all.size() != std::size_t(kCompanies))
        state.SkipWithError("wrong company count");
    for (auto _ : state) {
        auto companies = db->getAllCompanies();
        benchmark::DoNotOptimize(companies.data());
        if (qsizetype(companies.size()) != qsizetype(live))
            state.SkipWithError("wrong company count");
    }
    describe(state, shape);
}
BENCHMARK(BM_GetAllCompaniesOf10k)->Apply(bench::onBothShapes)->Unit(benchmark::kMillisecond);

void BM_OpenAndListCompanies(benchmark::State &state)
{
    const bench::Shape shape = bench::shapeArg(state.range(0));
    Stores &s = stores(shape);
    for (auto _ : state) {
        auto engine = std::make_unique<kovra::KovraImpl>();
        auto db = s.open(*engine, shape);
        auto companies = db->getAllCompanies();
        benchmark::DoNotOptimize(companies.data());
        state.PauseTiming();
        companies.clear();
        db.reset();
        engine.reset();
        state.ResumeTiming();
    }
    describe(state, shape);
}
BENCHMARK(BM_OpenAndListCompanies)->Apply(bench::onBothShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    return qt_bench::runInQtApplication(argc, argv, true);
}
