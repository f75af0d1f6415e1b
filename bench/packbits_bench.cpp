// Throughput of the pass data compressor on pass buffers shaped like the
// ones composition produces: 192-line passes of 5760 dots, in the 16-dot
// column-group layout, blank, sparse (text) and dense (dithered image);
// beside it libtiff's PackBits encoder on the same bytes, through its
// public codec interface (an in-memory TIFF whose rows are the blocks).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "command/packbits.h"
#include "core/instance.h"
#include "tiff_memory.h"

namespace {

using rasterout::CompressBlock;
using rasterout::PackBitsEncode;
using rasterout::OutputChunk;

constexpr int32_t kLines = 192;
constexpr int32_t kGroups = 360;
constexpr int32_t kBlockBytes = 8 * kLines;  // 64 columns of 192 lines
constexpr int32_t kBlocks = kGroups / 4;

enum Content { kBlank, kText, kImage };

// One plane's pass buffer: byte (group, line, half) at group * 2 * lines + 2 * line + half.
std::vector<uint8_t> MakePass(Content content) {
    std::vector<uint8_t> pass(static_cast<size_t>(kGroups) * 2 * kLines, 0);
    std::mt19937 rng(42);
    for (int32_t group = 0; group < kGroups; ++group) {
        for (int32_t line = 0; line < kLines; ++line) {
            for (int32_t half = 0; half < 2; ++half) {
                uint8_t& b = pass[static_cast<size_t>(group) * 2 * kLines + 2 * line + half];
                if (content == kText) {
                    // Glyph rows: short inked stretches on some lines, margins blank.
                    const bool inText = group > 20 && group < 340 && (line / 12) % 3 != 2;
                    if (inText && rng() % 5 == 0) b = static_cast<uint8_t>(rng());
                } else if (content == kImage) {
                    // Error-diffusion-like dots: about one dot in three.
                    uint8_t v = 0;
                    for (int bit = 0; bit < 8; ++bit)
                        if (rng() % 3 == 0) v |= static_cast<uint8_t>(1u << bit);
                    b = v;
                }
            }
        }
    }
    return pass;
}

void BM_CompressPass(benchmark::State& state) {
    const std::vector<uint8_t> pass = MakePass(static_cast<Content>(state.range(0)));
    std::vector<uint8_t> out(2 * kBlockBytes + 16);
    OutputChunk chunk{out.data(), out.data(), out.data(), nullptr, nullptr};
    int64_t written = 0;
    for (auto _ : state) {
        for (int32_t block = 0; block < kBlocks; ++block) {
            chunk.write = out.data();
            written += CompressBlock(chunk, pass.data() + static_cast<size_t>(block) * kBlockBytes, kLines, false,
                                     block == kBlocks - 1);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pass.size()));
    state.counters["ratio"] = static_cast<double>(written) /
                              static_cast<double>(state.iterations() * static_cast<int64_t>(pass.size()));
}
// Argument: 0 blank, 1 text, 2 image.
BENCHMARK(BM_CompressPass)->ArgName("content")->Arg(kBlank)->Arg(kText)->Arg(kImage);

// The encoder alone on every whole block of the pass.
void BM_PackBitsEncode(benchmark::State& state) {
    const std::vector<uint8_t> pass = MakePass(static_cast<Content>(state.range(0)));
    std::vector<uint8_t> out(2 * kBlockBytes + 16);
    int64_t written = 0;
    for (auto _ : state) {
        for (int32_t block = 0; block < kBlocks; ++block) {
            written += PackBitsEncode(pass.data() + static_cast<size_t>(block) * kBlockBytes, kBlockBytes, out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pass.size()));
    state.counters["out_bytes"] = static_cast<double>(written) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PackBitsEncode)->ArgName("content")->Arg(kBlank)->Arg(kText)->Arg(kImage);

// libtiff's PackBits encoder on the same blocks: one 8-bit image row per
// block (libtiff encodes row by row, as CompressBlock encodes block by
// block), all rows in one strip written with TIFFWriteEncodedStrip.
void BM_LibtiffPackBits(benchmark::State& state) {
    const std::vector<uint8_t> pass = MakePass(static_cast<Content>(state.range(0)));
    benchtiff::MemoryFile file;
    TIFF* tif = benchtiff::OpenPackBitsStrip(file, static_cast<uint32_t>(kBlockBytes), static_cast<uint32_t>(kBlocks));
    if (tif == nullptr) {
        state.SkipWithError("TIFFClientOpen failed");
        return;
    }
    std::vector<uint8_t> input(pass);  // libtiff may encode in place
    int64_t written = 0;
    for (auto _ : state) {
        const uint64_t before = file.bytes.size();
        if (TIFFWriteEncodedStrip(tif, 0, input.data(), static_cast<tmsize_t>(input.size())) < 0) {
            state.SkipWithError("TIFFWriteEncodedStrip failed");
            break;
        }
        const uint64_t strip = benchtiff::StripBytes(tif);
        written += static_cast<int64_t>(strip != 0 ? strip : file.bytes.size() - before);
    }
    TIFFClose(tif);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(pass.size()));
    state.counters["out_bytes"] =
        state.iterations() > 0 ? static_cast<double>(written) / static_cast<double>(state.iterations()) : 0.0;
}
BENCHMARK(BM_LibtiffPackBits)->ArgName("content")->Arg(kBlank)->Arg(kText)->Arg(kImage);

}  // namespace

BENCHMARK_MAIN();
