// Encoding and decoding frames that hold a company record, on one core, in both record shapes.
#include "kovra_records.h"

#include "kovra/adapters.h"

#include <benchmark/benchmark.h>

using namespace kovra;

namespace {

constexpr int kFrames = 64;

void BM_EncodeCompanyFrames(benchmark::State &state)
{
    TypeRegistryImpl registry;
    std::vector<Frame> frames;
    for (int i = 0; i < kFrames; ++i)
        frames.emplace_back(Key(i), bench::companyRecord(i, bench::shapeArg(state.range(0))));
    std::size_t bytes = 0;
    for (auto _ : state) {
        BinaryWriterImpl writer(registry, 4096);
        for (const Frame &f : frames)
            writer.writeFrame(f);
        bytes = writer.size();
        benchmark::DoNotOptimize(writer.data());
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
    state.counters["frameBytes"] = double(bytes) / kFrames;
    state.SetLabel(orlumo::office::shapeName(bench::shapeArg(state.range(0))).toStdString());
}
BENCHMARK(BM_EncodeCompanyFrames)->Apply(bench::onBothShapes);

void BM_DecodeCompanyFrames(benchmark::State &state)
{
    TypeRegistryImpl registry;
    BinaryWriterImpl writer(registry, 4096);
    for (int i = 0; i < kFrames; ++i)
        writer.writeFrame(Frame(Key(i), bench::companyRecord(i, bench::shapeArg(state.range(0)))));
    const std::vector<std::uint8_t> bytes(writer.data(), writer.data() + writer.size());
    std::vector<FramePtr> decoded;
    decoded.reserve(kFrames);
    for (auto _ : state) {
        BinaryReaderImpl reader(bytes.data(), bytes.size(), registry);
        qint64 offset = 0;
        while (reader.availableBytes()) {
            decoded.push_back(reader.readFrame(offset));
            offset += decoded.back()->length;
        }
        // Decoded values stay alive as in a loaded box; freeing them is not decoding.
        state.PauseTiming();
        decoded.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes.size()));
    state.SetLabel(orlumo::office::shapeName(bench::shapeArg(state.range(0))).toStdString());
}
BENCHMARK(BM_DecodeCompanyFrames)->Apply(bench::onBothShapes);

// A walk over every company's workers as a box left them (in their stored form): read whole, or only the
// fields a walk reads (0: whole; 1: the expiry, as the grid's counts; 2: name, iqama, expiry and
// documents, as the due centre).
void BM_ReadStoredWorkers(benchmark::State &state)
{
    static constexpr std::string_view kExpiry[] = {"expiry"};
    static constexpr std::string_view kDue[] = {"name", "iqama", "expiry", "documents"};
    const auto &companies = bench::officeCompanies();
    std::size_t workers = 0;
    for (auto _ : state) {
        for (const auto &c : companies) {
            const auto read = state.range(0) == 0   ? c->workers.read()
                              : state.range(0) == 1 ? c->workers.read(kExpiry)
                                                    : c->workers.read(kDue);
            workers += read.size();
            benchmark::DoNotOptimize(read.list().data());
        }
    }
    state.counters["workers"] = benchmark::Counter(double(workers), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadStoredWorkers)->ArgName("fields")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
