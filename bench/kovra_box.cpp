// The box engine against SQLite in the same run, on the same disk, with the same records encoded the
// same way (SQLite keeps them as blobs; WAL with synchronous=OFF, so neither side syncs a plain write):
// one record per write batch, opening and loading against reading every row (and against zlib's CRC-32
// over the same bytes), and compacting a half-obsolete box against copying its live bytes with a flush.
// Every benchmark runs on both record shapes (argument "repeated": 0 the office generator's accounts, 1 the
// repeated ones), side by side in one run.
// Run from a folder on the disk to measure (the working folder is used); KOVRA_BENCH_RECORDS sets the count.
#include "kovra_records.h"

#include "kovra/adapters.h"
#include "kovra/frames.h"
#include "kovra/kovra.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

using namespace kovra;

namespace {

int recordCount()
{
    static const int n =
        qEnvironmentVariableIsSet("KOVRA_BENCH_RECORDS") ? qEnvironmentVariableIntValue("KOVRA_BENCH_RECORDS") : 100000;
    return n;
}

// About 1 KB records, each also encoded once as the blob SQLite stores.
struct Records {
    std::vector<Value> values;
    std::vector<QByteArray> blobs;
    std::size_t blobBytes = 0;
};

Records makeRecords(bench::Shape shape)
{
    Records out;
    TypeRegistryImpl registry;
    // One writer for all blobs: short-lived buffers between long-lived records would leave the
    // heap full of holes that slow down every later allocation, and the application has none.
    BinaryWriterImpl w(registry, std::size_t(recordCount()) * 1200);
    for (int i = 0; i < recordCount(); ++i)
        out.values.push_back(bench::smallRecord(i, shape));
    for (int i = 0; i < recordCount(); ++i) {
        const std::size_t start = w.size();
        w.write(out.values[std::size_t(i)]);
        out.blobs.emplace_back(reinterpret_cast<const char *>(w.data() + start), qsizetype(w.size() - start));
        out.blobBytes += std::size_t(out.blobs.back().size());
    }
    return out;
}

const Records &records(bench::Shape shape)
{
    static const Records office = makeRecords(bench::Shape::Office);
    static const Records repeated = makeRecords(bench::Shape::Repeated);
    return shape == bench::Shape::Office ? office : repeated;
}

bench::Shape shapeOf(const benchmark::State &state, int argument)
{
    return bench::shapeArg(state.range(argument));
}

void label(benchmark::State &state, bench::Shape shape, const char *more = nullptr)
{
    std::string text = orlumo::office::shapeName(shape).toStdString();
    if (more)
        text += std::string(", ") + more;
    state.SetLabel(text);
}

QString benchFolder()
{
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/kovra-bench-XXXXXX"));
    return dir.path();
}

QString shapeFolder(const QString &what, bench::Shape shape)
{
    return benchFolder() + u'/' + what + u'_' + orlumo::office::shapeName(shape);
}

void check(int rc, sqlite3 *db, int expected = SQLITE_OK)
{
    if (rc != expected)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

sqlite3 *openSqlite(const QString &path)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(QFile::encodeName(path).constData(), &db), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr), db);
    return db;
}

void BM_BoxWriteOneRecordPerBatch(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 0);
    const Records &r = records(shape);
    label(state, shape);
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<KovraImpl>();
        const QString folder = shapeFolder(QStringLiteral("write"), shape);
        QDir(folder).removeRecursively();
        state.ResumeTiming();
        auto box = engine->openBox("writes", folder);
        for (int i = 0; i < recordCount(); ++i)
            box.put(i, r.values[std::size_t(i)]);
        box.close();
        state.PauseTiming(); // freeing the index is not writing
        box = Box<>();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(qint64(state.iterations()) * recordCount());
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(r.blobBytes));
}
BENCHMARK(BM_BoxWriteOneRecordPerBatch)
    ->Apply(bench::onBothShapes)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->DisplayAggregatesOnly();

// Arg 0 hands SQLite the blobs encoded beforehand; arg 1 encodes each record just before it is stored,
// as a store on SQLite would have to: the box encodes inside put(), so that is the like-for-like one.
void BM_SqliteWriteOneRecordPerTransaction(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 1);
    const Records &r = records(shape);
    const bool encodeEach = state.range(0) != 0;
    TypeRegistryImpl registry;
    BinaryWriterImpl writer(registry, 4096);
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = shapeFolder(QStringLiteral("write"), shape) + QStringLiteral(".sqlite");
        for (const char *suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        state.ResumeTiming();
        sqlite3 *db = openSqlite(path);
        check(sqlite3_exec(db, "CREATE TABLE kv(key INTEGER PRIMARY KEY, value BLOB)", nullptr, nullptr, nullptr), db);
        sqlite3_stmt *put = nullptr;
        check(sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO kv(key, value) VALUES(?, ?)", -1, &put, nullptr), db);
        for (int i = 0; i < recordCount(); ++i) {
            const void *blob = r.blobs[std::size_t(i)].constData();
            int size = int(r.blobs[std::size_t(i)].size());
            if (encodeEach) {
                writer.reset();
                writer.write(r.values[std::size_t(i)]);
                blob = writer.data();
                size = int(writer.size());
            }
            sqlite3_bind_int64(put, 1, i);
            sqlite3_bind_blob(put, 2, blob, size, SQLITE_STATIC);
            check(sqlite3_step(put), db, SQLITE_DONE);
            sqlite3_reset(put);
        }
        sqlite3_finalize(put);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(qint64(state.iterations()) * recordCount());
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(r.blobBytes));
    label(state, shape, encodeEach ? "encoding each record" : "blobs encoded beforehand");
}
BENCHMARK(BM_SqliteWriteOneRecordPerTransaction)
    ->ArgNames({"encode", "repeated"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->DisplayAggregatesOnly();

// The box and the table that the load benchmarks read.
void prepareLoadInputs(bench::Shape shape)
{
    static bool done[2] = {false, false};
    if (done[int(shape)])
        return;
    const Records &r = records(shape);
    const QString folder = shapeFolder(QStringLiteral("load"), shape);
    {
        KovraImpl engine;
        auto box = engine.openBox("loads", folder);
        box.clear();
        std::vector<std::pair<Key, Value>> batch;
        for (int i = 0; i < recordCount(); ++i) {
            batch.emplace_back(i, r.values[std::size_t(i)]);
            if (batch.size() == 1000) {
                box.putAll(batch);
                batch.clear();
            }
        }
        if (!batch.empty())
            box.putAll(batch);
        box.close();
    }
    const QString path = folder + QStringLiteral(".sqlite");
    if (qEnvironmentVariableIsSet("KOVRA_BENCH_NOSQL")) {
        done[int(shape)] = true;
        return;
    }
    QFile::remove(path);
    sqlite3 *db = openSqlite(path);
    check(sqlite3_exec(db, "CREATE TABLE kv(key INTEGER PRIMARY KEY, value BLOB); BEGIN", nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt *put = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO kv(key, value) VALUES(?, ?)", -1, &put, nullptr), db);
    for (int i = 0; i < recordCount(); ++i) {
        sqlite3_bind_int64(put, 1, i);
        sqlite3_bind_blob(put, 2, r.blobs[std::size_t(i)].constData(), int(r.blobs[std::size_t(i)].size()),
                          SQLITE_STATIC);
        check(sqlite3_step(put), db, SQLITE_DONE);
        sqlite3_reset(put);
    }
    sqlite3_finalize(put);
    check(sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr), db);
    sqlite3_close(db);
    // One untimed load, so both sides meet a heap whose pages are already mapped (see main).
    {
        QElapsedTimer timer;
        timer.start();
        KovraImpl engine;
        engine.openBox("loads", folder).close();
        std::fprintf(stderr, "first (cold) open and load of the %s box: %lld ms\n",
                     qPrintable(orlumo::office::shapeName(shape)), static_cast<long long>(timer.elapsed()));
    }
    done[int(shape)] = true;
}

qint64 boxFileSize(bench::Shape shape)
{
    return QFileInfo(shapeFolder(QStringLiteral("load"), shape) + QStringLiteral("/loads.kovra")).size();
}

void BM_BoxOpenAndLoad(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 0);
    prepareLoadInputs(shape);
    label(state, shape);
    for (auto _ : state) {
        auto engine = std::make_unique<KovraImpl>();
        auto box = engine->openBox("loads", shapeFolder(QStringLiteral("load"), shape));
        if (box.length() != recordCount())
            state.SkipWithError("wrong count");
        state.PauseTiming(); // freeing what was loaded is not loading
        box.close();
        box = Box<>();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(qint64(state.iterations()) * recordCount());
    state.SetBytesProcessed(qint64(state.iterations()) * boxFileSize(shape));
}
BENCHMARK(BM_BoxOpenAndLoad)->Apply(bench::onBothShapes)->Unit(benchmark::kMillisecond)->MinTime(2);

// The same box with one byte flipped halfway in (argument "length": 0 inside a frame's value, 1 in its
// length field, which makes the search for the next frame go byte by byte): the opening keeps every
// intact record, copies the damaged part aside and writes the box file again without it. Compare with
// BM_BoxOpenAndLoad.
void BM_BoxOpenDamagedInTheMiddle(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 0);
    const bool inLength = state.range(1) != 0;
    prepareLoadInputs(shape);
    label(state, shape, inLength ? "length byte" : "value byte");
    const QString source = shapeFolder(QStringLiteral("load"), shape) + QStringLiteral("/loads.kovra");
    const QString folder = shapeFolder(QStringLiteral("damaged"), shape);
    QDir().mkpath(folder);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        state.SkipWithError("no box to damage");
        return;
    }
    QByteArray bytes = in.readAll();
    // The frame that starts at or after the middle: its length field, or a byte of its value.
    struct Starts final : FrameReporter {
        std::vector<qint64> at;
        void frame(const FrameBytes &f) override { at.push_back(f.offset); }
        void damaged(FrameEnd, qint64, qint64) override {}
        void ended(FrameEnd, qint64) override {}
    } starts;
    readFrames(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()), starts);
    const qint64 frame = *std::lower_bound(starts.at.begin(), starts.at.end(), bytes.size() / 2);
    const qint64 flip = inLength ? frame + 2 : frame + 20;
    bytes[flip] = char(bytes[flip] ^ 0x40);
    for (auto _ : state) {
        state.PauseTiming();
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QFile out(folder + QStringLiteral("/loads.kovra"));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the damaged box");
            return;
        }
        out.close();
        state.ResumeTiming();
        auto engine = std::make_unique<KovraImpl>();
        auto box = engine->openBox("loads", folder);
        if (box.length() != recordCount() - 1 || !box.recovery() || !box.recovery()->damagedInTheMiddle())
            state.SkipWithError("not recovered as expected");
        state.PauseTiming();
        box.close();
        box = Box<>();
        engine.reset();
        state.ResumeTiming();
    }
    QDir(folder).removeRecursively();
    state.SetItemsProcessed(qint64(state.iterations()) * recordCount());
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}
BENCHMARK(BM_BoxOpenDamagedInTheMiddle)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"repeated", "length"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Every row read; arg 1 also decodes each blob into a value, the work a box load does.
void BM_SqliteReadAllRows(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 1);
    prepareLoadInputs(shape);
    label(state, shape, state.range(0) ? "decoding" : "rows only");
    TypeRegistryImpl registry;
    for (auto _ : state) {
        sqlite3 *db = openSqlite(shapeFolder(QStringLiteral("load"), shape) + QStringLiteral(".sqlite"));
        sqlite3_stmt *all = nullptr;
        check(sqlite3_prepare_v2(db, "SELECT key, value FROM kv", -1, &all, nullptr), db);
        std::vector<Value> values;
        std::size_t bytes = 0;
        while (sqlite3_step(all) == SQLITE_ROW) {
            const auto *blob = static_cast<const std::uint8_t *>(sqlite3_column_blob(all, 1));
            const int n = sqlite3_column_bytes(all, 1);
            bytes += std::size_t(n) + std::size_t(sqlite3_column_int64(all, 0) & 1);
            if (state.range(0)) {
                BinaryReaderImpl reader(blob, std::size_t(n), registry);
                values.push_back(reader.read());
            }
        }
        benchmark::DoNotOptimize(bytes);
        sqlite3_finalize(all);
        sqlite3_close(db);
        state.PauseTiming();
        values.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(qint64(state.iterations()) * recordCount());
    state.SetBytesProcessed(qint64(state.iterations()) * boxFileSize(shape));
}
BENCHMARK(BM_SqliteReadAllRows)
    ->ArgNames({"decode", "repeated"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

void BM_Crc32OverTheBoxFile(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 1);
    prepareLoadInputs(shape);
    QFile f(shapeFolder(QStringLiteral("load"), shape) + QStringLiteral("/loads.kovra"));
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    benchmark::DoNotOptimize(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()))); // warm
    for (auto _ : state) {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(crc32(0L, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
        else
            benchmark::DoNotOptimize(
                Crc32::compute(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())));
    }
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
    label(state, shape, state.range(0) == 0 ? "zlib" : "engine");
}
BENCHMARK(BM_Crc32OverTheBoxFile)
    ->ArgNames({"engine", "repeated"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A box whose file holds every record twice: half of it obsolete. Written as frames directly, so no
// compaction runs before the measured one.
QString prepareHalfObsolete(bench::Shape shape)
{
    const Records &r = records(shape);
    const QString folder = shapeFolder(QStringLiteral("compact"), shape);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    TypeRegistryImpl registry;
    BinaryWriterImpl writer(registry, 1 << 20);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < recordCount(); ++i)
            writer.writeFrame(Frame(Key(i), r.values[std::size_t(i)]));
    QFile f(folder + QStringLiteral("/half.kovra"));
    f.open(QIODevice::WriteOnly);
    f.write(reinterpret_cast<const char *>(writer.data()), qint64(writer.size()));
    f.close();
    ::sync(); // the measured flush must not also carry this file's bytes
    return folder;
}

void BM_BoxCompactHalfObsolete(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 0);
    label(state, shape);
    qint64 live = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = prepareHalfObsolete(shape);
        auto engine = std::make_unique<KovraImpl>();
        auto box = engine->openBox("half", folder);
        state.ResumeTiming();
        box.compact();
        state.PauseTiming();
        live = QFileInfo(folder + QStringLiteral("/half.kovra")).size();
        box.close();
        box = Box<>();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * live);
}
BENCHMARK(BM_BoxCompactHalfObsolete)->Apply(bench::onBothShapes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Copying the same number of live bytes into a new file on the same disk, with a flush.
void BM_CopyLiveBytesWithFlush(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 0);
    label(state, shape);
    const QString folder = prepareHalfObsolete(shape);
    const QByteArray source = QFile::encodeName(folder + QStringLiteral("/half.kovra"));
    const QByteArray target = QFile::encodeName(folder + QStringLiteral("/copy.bin"));
    const qint64 live = QFileInfo(QString::fromUtf8(source)).size() / 2;
    std::vector<char> buffer(64000);
    for (auto _ : state) {
        const int in = ::open(source.constData(), O_RDONLY);
        const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        qint64 left = live;
        while (left > 0) {
            const ssize_t n = ::read(in, buffer.data(), std::size_t(std::min<qint64>(left, qint64(buffer.size()))));
            if (n <= 0 || ::write(out, buffer.data(), std::size_t(n)) != n)
                break;
            left -= n;
        }
        ::fsync(out);
        ::close(out);
        ::close(in);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * live);
}
BENCHMARK(BM_CopyLiveBytesWithFlush)->Apply(bench::onBothShapes)->Unit(benchmark::kMillisecond)->Iterations(3);

// A box file that a tool (kovractl, orlumo-backup) opens, writes once and closes: about kCloseCompactionLimit
// bytes of live records, one obsolete frame short of the compaction rule. Written through the engine, then
// flushed, so the measured flush carries only the compaction's bytes.
qint64 prepareEdgeOfTheRule(bench::Shape shape, const QString &folder)
{
    const Records &r = records(shape);
    std::size_t n = 0;
    qint64 live = 0;
    while (n < r.blobs.size() && live + r.blobs[n].size() + 32 <= kCloseCompactionLimit)
        live += r.blobs[n++].size() + 32; // with room for the frame around each record
    qint64 obsolete = 0;
    while (!defaultCompactionStrategy(qsizetype(n), obsolete + 1))
        ++obsolete;
    QDir(folder).removeRecursively();
    {
        KovraImpl engine;
        auto box = engine.openBox("session", folder);
        std::vector<std::pair<Key, Value>> batch;
        for (std::size_t i = 0; i < n; ++i)
            batch.emplace_back(qint64(i), r.values[i]);
        box.putAll(batch);
        batch.erase(batch.begin() + obsolete, batch.end());
        box.putAll(batch);
        box.close();
    }
    const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/session.kovra")).constData(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
    return live;
}

// What a tool's session spends after opening: one put and the close. Arg 1: the put is the obsolete frame
// that meets the rule, so the close finishes the compaction it starts; arg 0: a put of a new key, nothing
// to compact. Their difference is the price of compacting on close.
void BM_BoxToolPutAndClose(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 1);
    const bool compacting = state.range(0) != 0;
    const QString folder = shapeFolder(QStringLiteral("close"), shape);
    qint64 live = 0;
    for (auto _ : state) {
        state.PauseTiming();
        live = prepareEdgeOfTheRule(shape, folder);
        auto engine = std::make_unique<KovraImpl>();
        auto box = engine->openBox("session", folder);
        const qint64 before = QFileInfo(folder + QStringLiteral("/session.kovra")).size();
        state.ResumeTiming();
        box.put(compacting ? Key(qint64(0)) : Key(QStringLiteral("new")), records(shape).values[1]);
        box.close();
        state.PauseTiming();
        if (compacting != (QFileInfo(folder + QStringLiteral("/session.kovra")).size() < before))
            state.SkipWithError("the close did not do what was measured");
        box = Box<>();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(compacting ? qint64(state.iterations()) * live : 0);
    label(state, shape, compacting ? "the close compacts" : "nothing to compact");
}
BENCHMARK(BM_BoxToolPutAndClose)
    ->ArgNames({"compacting", "repeated"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// Closing the large box of the load benchmarks, which needs no compaction: it must not be rewritten.
void BM_BoxCloseLargeHealthy(benchmark::State &state)
{
    const bench::Shape shape = shapeOf(state, 0);
    prepareLoadInputs(shape);
    label(state, shape);
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<KovraImpl>();
        auto box = engine->openBox("loads", shapeFolder(QStringLiteral("load"), shape));
        state.ResumeTiming();
        box.close();
        state.PauseTiming(); // freeing the index is not closing
        box = Box<>();
        engine.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * boxFileSize(shape));
}
BENCHMARK(BM_BoxCloseLargeHealthy)->Apply(bench::onBothShapes)->Unit(benchmark::kMicrosecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // Freed memory stays with the process, so every measured load and read meets a heap whose pages are
    // already mapped: on this virtual machine a first touch costs about 37 microseconds a page (5.5 s for
    // 600 MB), which would swamp what is being compared. The first, cold load is reported separately.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    // This machine's speed drifts for seconds at a time (other load on the host), so the write runs are
    // repeated and shuffled among each other: box and SQLite meet the same moments, compare their medians.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char *a) { return std::strstr(a, "random_interleaving"); }))
        args.push_back(interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
