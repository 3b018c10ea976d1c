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

} // namespace

BENCHMARK_MAIN();
