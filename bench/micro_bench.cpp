// Micro-benchmarks of the module's per-byte work: the ink-span search and
// line trimming of caller lines, each dot placement operation on a stored
// line, and the compaction of a masked plane's pass through its mask.
// Inputs are shaped like a halftoned A4 line at 600 dpi (5760 dots across
// the head's width): blank, inked in the middle (white margins), or dense.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "compose/masks.h"
#include "compose/placement.h"
#include "core/alloc.h"
#include "core/instance.h"
#include "intake/trim.h"
#include "tables/pass_key_table.h"

namespace {

using namespace rasterout;

constexpr int kDots = 5760;
constexpr int kBandLines = 192;
constexpr int kGroups = 360;

enum Content { kBlank, kMargins, kDense };

// A line of `dots` pixels at `bits` per pixel. kMargins inks the middle
// 80%; dense lines ink every pixel with a code from 0 to `maxCode`.
std::vector<uint8_t> MakeLine(int dots, int bits, Content content, int maxCode, uint32_t seed) {
    std::vector<uint8_t> line(static_cast<size_t>(dots * bits / 8), 0);
    if (content == kBlank) return line;
    std::mt19937 rng(seed);
    const int perByte = 8 / bits;
    for (int d = 0; d < dots; ++d) {
        if (content == kMargins && (d < dots / 10 || d >= dots - dots / 10)) continue;
        // About one pixel in three is blank, as in a halftoned mid tone.
        const int code = rng() % 3 == 0 ? 0 : 1 + static_cast<int>(rng() % static_cast<uint32_t>(maxCode));
        const int shift = 8 - bits * (d % perByte + 1);
        line[static_cast<size_t>(d / perByte)] |= static_cast<uint8_t>(code << shift);
    }
    return line;
}

// ---------------------------------------------------------------------------
// Ink-span search and trimming of one caller line.

void BM_FindInkSpan(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const auto content = static_cast<Content>(state.range(1));
    const std::vector<uint8_t> line = MakeLine(kDots, bits, content, (1 << bits) - 1, 1);
    for (auto _ : state) {
        int16_t start = 0;
        int16_t count = kDots;
        benchmark::DoNotOptimize(FindInkSpan(line.data(), bits, &start, &count));
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}

void BM_TrimLine(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const auto content = static_cast<Content>(state.range(1));
    const std::vector<uint8_t> line = MakeLine(kDots, bits, content, (1 << bits) - 1, 2);
    for (auto _ : state) {
        int16_t start = 0;
        int16_t count = kDots;
        uint8_t edges[2];
        benchmark::DoNotOptimize(TrimLine(line.data(), bits, &start, &count, edges));
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}

// Arguments: bits per pixel, content (0 blank, 1 margins, 2 dense).
void SpanArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bits", "content"});
    for (int bits : {1, 2, 4}) {
        for (int content : {kBlank, kMargins, kDense}) b->Args({bits, content});
    }
}
BENCHMARK(BM_FindInkSpan)->Apply(SpanArgs);
BENCHMARK(BM_TrimLine)->Apply(SpanArgs);

// ---------------------------------------------------------------------------
// Dot placement: one stored line into a pass buffer.

struct InstanceHolder {
    OutputInstance* inst = static_cast<OutputInstance*>(AllocateBlock(sizeof(OutputInstance)));
    PassDescriptor* pass = static_cast<PassDescriptor*>(AllocateBlock(sizeof(PassDescriptor)));
    ~InstanceHolder() {
        FreeAndClear(&inst);
        FreeAndClear(&pass);
    }
};

// A pass of an 8-pass cycle at phase 3: each level's dots print for the
// keys whose class (key mod 8) this level's pattern fires in this phase.
void SetUpPass(OutputInstance& inst, PassDescriptor& pass, bool doubled) {
    inst.printMode = 4;
    inst.passCount = 8;
    inst.passKeys = passKeyTable;
    inst.doubleFeedUnits = doubled ? 1 : 0;
    inst.headLine = 1000;
    pass.bandHeight = kBandLines;
    pass.leftDot = 0;
    pass.rightDot = kDots - 1;
    pass.passPhase = 3;
    pass.headLine = 1000;
    for (int level = 1; level < kLevelRows; ++level) {
        for (int key = 0; key < kKeyValues; ++key) {
            const uint8_t on = (key + 3 * level) % 8 < (level + 1) / 2 ? 1 : 0;
            pass.levelTable[level][key] = on;
            for (int t = 0; t < 4; ++t) pass.splitLevelTables[t][level][key] = on;
        }
    }
    pass.levelTableSelect = 1;
}

// Arguments: bits per pixel, direction, doubled feed units, statistics.
void BM_PlaceDots(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const int direction = static_cast<int>(state.range(1));
    const bool doubled = state.range(2) != 0;
    const uint8_t countFlags = static_cast<uint8_t>(state.range(3));
    InstanceHolder holder;
    if (holder.inst == nullptr || holder.pass == nullptr) {
        state.SkipWithError("no memory");
        return;
    }
    OutputInstance& inst = *holder.inst;
    PassDescriptor& pass = *holder.pass;
    SetUpPass(inst, pass, doubled);
    const int maxCode = bits == 4 ? 8 : (1 << bits) - 1;
    const std::vector<uint8_t> line = MakeLine(kDots, bits, kMargins, maxCode, 3);
    std::vector<uint8_t> target(static_cast<size_t>(kGroups) * 2 * kBandLines);
    const LineRecord record{static_cast<int16_t>(line.size()), 0, 123, 0};
    const PlaceDotsFunction place = DotPlacementTable[2 * bits + direction];
    int j = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(place(inst, target.data(), line.data(), pass, record, j, 0, 1, 0, countFlags, kGroups));
        j = (j + 1) % kBandLines;
    }
    benchmark::DoNotOptimize(target.data());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_PlaceDots)
    ->ArgNames({"bits", "reverse", "doubled", "counts"})
    ->Args({1, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({1, 0, 0, 1})
    ->Args({2, 0, 0, 0})
    ->Args({2, 1, 0, 0})
    ->Args({2, 0, 1, 0})
    ->Args({2, 1, 1, 0})
    ->Args({4, 0, 0, 0})
    ->Args({4, 1, 0, 0})
    ->Args({4, 0, 0, 1});

// ---------------------------------------------------------------------------
// Compaction of a masked plane's composed pass through its pass mask.

void BM_CompactByMask(benchmark::State& state) {
    InstanceHolder holder;
    if (holder.inst == nullptr || holder.pass == nullptr) {
        state.SkipWithError("no memory");
        return;
    }
    OutputInstance& inst = *holder.inst;
    inst.maskTileWidth = 384;
    inst.bandBytes = static_cast<int16_t>(inst.maskTileWidth * kBandLines / 8);
    const int32_t blockBytes = 2 * kBandLines * kGroups;
    std::mt19937 rng(4);
    std::vector<uint8_t> source(static_cast<size_t>(blockBytes));
    for (uint8_t& b : source) b = static_cast<uint8_t>(rng() & rng());
    std::vector<uint8_t> mask(static_cast<size_t>(inst.bandBytes));
    // Each mask byte keeps about half of its dots.
    for (uint8_t& b : mask) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> destination(static_cast<size_t>(blockBytes));
    for (auto _ : state) {
        std::memset(destination.data(), 0, destination.size());
        CompactByMask(destination.data(), blockBytes, source.data(), *holder.pass, 0, inst, mask.data(), blockBytes);
        benchmark::DoNotOptimize(destination.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blockBytes));
}
BENCHMARK(BM_CompactByMask);

}  // namespace

BENCHMARK_MAIN();
