// Whole-page throughput of the module through its C interface, per print
// mode, against the floor of the bytes a page has to move, with the output
// stream checked against recorded checksums, pages printed on several
// threads at once, and the peak resident memory of a page and of a page
// ten times as long.
//
// The page is an A4 sheet at 600 dpi (4960 x 7016 pixels): a photo-like
// picture (smooth gradients, noise, hard-edged shapes) above a block of
// text-like glyph rows, white margins around. Each mode gets it at the
// mode's own resolution, halftoned by the benchmark's fixed halftoner
// (bench_halftone.h, so its streams stay the same as the tool's grows),
// and the whole raster is prepared before anything is timed.
//
// Usage: bench_page [--mode NAME]... [--repeat N] [--lines N] [--threads N]
//                   [--json] [--markdown] [--no-packbits] [--memory]
//                   [--update-checksums] [--no-verify] [--checksums FILE]
// The exit status is 1 when a stream differs from its recorded checksum,
// when a page has no recorded checksum (pages cut short by --lines are
// recorded as NAME/LINES), or when a call fails; 0 otherwise.
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command/packbits.h"
#include "bench_halftone.h"
#include "mode_info.h"
#include "options.h"
#include "rasterout/output.h"
#include "stream/stream.h"
#include "support/mode_cases.h"
#include "tiff_memory.h"

namespace {

using rasterout::tool::JobOptions;
using rasterout::tool::kPlanes;
using rasterout::tool::ModeInfo;
using rasterout::tool::ParamsRecord;

using Clock = std::chrono::steady_clock;

// One page per shared case: every print mode the resolution produces, plus
// the borderless and masked variants that take other code paths. The
// checksums go by the case's name.
using testsupport::ModeCase;
constexpr auto& kCases = testsupport::kModeCases;

constexpr int kSheetWidth = 4960;   // A4 at 600 dpi
constexpr int kSheetHeight = 7016;
constexpr int kMemoryTileRows = 512;  // rows prepared for the memory runs

// ---------------------------------------------------------------------------
// The page picture, in ink (cyan, magenta, yellow, black) from 0 to 1.

uint32_t Hash(uint32_t x, uint32_t y) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// 5 x 7 glyph shapes, one bit per cell, row-major from the top left.
const uint64_t kGlyphs[8] = {
    0x22A318FE31ull, 0x7A31F4631Full, 0x3A3084217ull, 0x7A3186318Full,
    0x7E1087A10Full, 0x4631FC6311ull, 0x4675AD6B51ull, 0x7C8421084Eull,
};

class PhotoPage {
public:
    // The sheet at dpiX x dpiY, `width` pixels across (the sheet's width at
    // that resolution, clipped to what a line of the mode holds).
    PhotoPage(int width, int dpiX, int dpiY) : width_(width), dpiX_(dpiX), dpiY_(dpiY) {
        columnA_.resize(static_cast<size_t>(width));
        columnB_.resize(static_cast<size_t>(width));
        column600_.resize(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) {
            const int x600 = static_cast<int>(static_cast<int64_t>(x) * 600 / dpiX);
            const double u = static_cast<double>(x600) / kSheetWidth;
            column600_[static_cast<size_t>(x)] = x600;
            columnA_[static_cast<size_t>(x)] = static_cast<float>(0.5 + 0.5 * std::sin(2 * M_PI * 1.3 * u));
            columnB_[static_cast<size_t>(x)] = static_cast<float>(0.5 + 0.5 * std::cos(2 * M_PI * 0.7 * u + 1.0));
        }
    }

    int height() const { return static_cast<int>(static_cast<int64_t>(kSheetHeight) * dpiY_ / 600); }

    void Row(int y, float* out) const {
        const int y600 = static_cast<int>(static_cast<int64_t>(y) * 600 / dpiY_);
        const double v = static_cast<double>(y600) / kSheetHeight;
        const float rowA = static_cast<float>(0.5 + 0.5 * std::cos(2 * M_PI * 0.9 * v));
        const float rowB = static_cast<float>(0.5 + 0.5 * std::sin(2 * M_PI * 1.7 * v + 0.3));
        const bool margin = y600 < 150 || y600 >= kSheetHeight - 150;
        const bool photo = y600 >= 300 && y600 < 4300;
        const bool text = y600 >= 4500 && y600 < 6800;
        for (int x = 0; x < width_; ++x) {
            float* p = out + 4 * x;
            p[0] = p[1] = p[2] = p[3] = 0.0f;
            const int x600 = column600_[static_cast<size_t>(x)];
            if (margin || x600 < 120 || x600 >= kSheetWidth - 120) continue;
            if (photo) {
                const float a = columnA_[static_cast<size_t>(x)];
                const float b = columnB_[static_cast<size_t>(x)];
                const float noise = static_cast<float>(Hash(static_cast<uint32_t>(x600), static_cast<uint32_t>(y600)) & 0xFFFF) /
                                        65535.0f * 0.12f - 0.06f;
                float c = 0.15f + 0.6f * a * rowA + noise;
                float m = 0.1f + 0.55f * b * rowB + noise;
                float yl = 0.2f + 0.5f * (1.0f - a) * rowB + noise;
                // A dark disc and a bright bar: hard edges inside the picture.
                const int dx = x600 - 3300, dy = y600 - 1500;
                if (dx * dx + dy * dy < 600 * 600) {
                    c = std::min(1.0f, c + 0.5f);
                    m = std::min(1.0f, m + 0.45f);
                    yl = std::min(1.0f, yl + 0.4f);
                }
                if (y600 >= 2900 && y600 < 3100 && x600 >= 400 && x600 < 2600) c = m = yl = 0.02f;
                p[0] = std::clamp(c, 0.0f, 1.0f);
                p[1] = std::clamp(m, 0.0f, 1.0f);
                p[2] = std::clamp(yl, 0.0f, 1.0f);
            } else if (text) {
                // Text lines of 100 dots with 50-dot glyph cells; words of
                // 2 to 9 glyphs, a ragged right edge.
                const int line = (y600 - 4500) / 100;
                const int ly = (y600 - 4500) % 100 - 20;
                if (ly < 0 || ly >= 70) continue;
                const int cell = (x600 - 120) / 50;
                const int cx = (x600 - 120) % 50 - 5;
                if (cx < 0 || cx >= 40) continue;
                const uint32_t h = Hash(static_cast<uint32_t>(cell), static_cast<uint32_t>(line) + 77u);
                if (h % 7 == 0) continue;  // word gap
                if (x600 > kSheetWidth - 300 - static_cast<int>(Hash(static_cast<uint32_t>(line), 5u) % 900)) continue;
                const uint64_t glyph = kGlyphs[(h >> 8) % 8];
                const int bit = (ly / 10) * 5 + cx / 8;
                if ((glyph >> (34 - bit)) & 1) p[0] = p[1] = p[2] = 0.95f;
            }
        }
    }

private:
    int width_;
    int dpiX_;
    int dpiY_;
    std::vector<float> columnA_;
    std::vector<float> columnB_;
    std::vector<int> column600_;
};

// ---------------------------------------------------------------------------
// A mode's prepared page.

struct Prepared {
    const ModeCase* mode = nullptr;
    ModeInfo info;
    ParamsRecord record;
    int width = 0;
    int height = 0;     // lines of the page
    int rows = 0;       // rows held (the page's, or a tile repeated down it)
    int planeCount = 0;
    int planes[kPlanes] = {};       // plane of each raster entry
    int lineBytes[kPlanes] = {};    // per entry
    std::vector<uint8_t> raster[kPlanes];  // per entry, rows x lineBytes
    uint64_t inputBytes = 0;        // caller bytes of the page
    uint64_t storedBytes = 0;       // the same lines at the stored depth
    uint64_t inputHash = 0;

    Prepared() = default;
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
};

JobOptions OptionsOf(const ModeCase& c) {
    JobOptions o;
    o.mediaCode = c.media;
    o.qualityCode = c.quality;
    o.modeSliceCode = c.slice;
    o.paperSizeCode = 3;  // A4
    o.blackOnly = c.colourMode == 1;
    o.borderless = c.borderless != 0;
    o.planeMaskOption = c.planeMask;
    return o;
}

uint64_t Fnv1a(uint64_t h, const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 0x100000001B3ull;
    }
    return h;
}
constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;

// Halftones `rows` rows of the mode's page (0: all), starting at picture
// row `firstRow`. lines > 0 sets the page length; the rows repeat down it.
bool Prepare(const ModeCase& c, Prepared& page, int lines, int firstRow, int rows) {
    page.mode = &c;
    rasterout::tool::BuildParams(OptionsOf(c), page.record);
    page.info = rasterout::tool::DescribeMode(page.record.params);
    if (!page.info.supported()) return false;
    const ModeInfo& info = page.info;
    page.width = std::min(static_cast<int>(static_cast<int64_t>(kSheetWidth) * info.dpiX / 600), info.maxLinePixels);
    PhotoPage picture(page.width, info.dpiX, info.dpiY);
    page.height = lines > 0 ? lines : picture.height();
    if (rows <= 0) rows = page.height;
    page.rows = rows;

    page.planeCount = 0;
    for (int p = 0; p < kPlanes; ++p) {
        if (info.inputBits[p] == 0) continue;
        const int e = page.planeCount++;
        page.planes[e] = p;
        page.lineBytes[e] = (page.width * info.inputBits[p] + 7) / 8;
        page.raster[e].assign(static_cast<size_t>(rows) * page.lineBytes[e], 0);
    }

    benchpage::FixedHalftoner halftoner(info, page.width);
    std::vector<float> ink(static_cast<size_t>(page.width) * 4);
    const int pictureHeight = picture.height();
    for (int r = 0; r < rows; ++r) {
        picture.Row((firstRow + r) % pictureHeight, ink.data());
        halftoner.Row(ink.data());
        for (int e = 0; e < page.planeCount; ++e) {
            std::memcpy(page.raster[e].data() + static_cast<size_t>(r) * page.lineBytes[e],
                        halftoner.Line(page.planes[e]).data(), static_cast<size_t>(page.lineBytes[e]));
        }
    }

    page.inputBytes = 0;
    page.storedBytes = 0;
    page.inputHash = kFnvBasis;
    const bool doubledDots = info.qualityClass == 1 && info.mediaClass == 0;
    for (int e = 0; e < page.planeCount; ++e) {
        const int p = page.planes[e];
        page.inputBytes += static_cast<uint64_t>(page.height) * page.lineBytes[e];
        const int64_t storedLine = (static_cast<int64_t>(page.width) * info.storedBits[p] * (doubledDots ? 2 : 1) + 7) / 8;
        page.storedBytes += static_cast<uint64_t>(page.height) * static_cast<uint64_t>(storedLine);
        page.inputHash = Fnv1a(page.inputHash, page.raster[e].data(), page.raster[e].size());
    }
    return true;
}

struct RunResult {
    uint16_t status = 0;
    const char* call = "";
    uint64_t outputBytes = 0;
    uint64_t outputHash = kFnvBasis;
    double seconds = 0;
    // The module's blocks at their largest: the process's heap in use
    // between calls, beyond what it held before the module was opened
    // (nothing else allocates while the page runs).
    int64_t peakModuleBytes = 0;
};

// Bytes of the process's heap in use, large blocks included.
int64_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

// Prints the page through the C interface the way a driver does. Hashes
// the stream when `hash` is set (untimed runs only: hashing costs more
// than sending).
RunResult RunPage(const Prepared& page, bool hash, bool sampleHeap, std::vector<uint8_t>* stream = nullptr) {
    RunResult result;
    uint64_t h = kFnvBasis;
    auto take = [&](const OutputBufferList* list) {
        if (list == nullptr) return;
        for (uint16_t i = 0; i < list->count; ++i) {
            const OutputBufferEntry& entry = list->entries[i];
            result.outputBytes += entry.length;
            if (hash) h = Fnv1a(h, entry.data, entry.length);
            if (stream != nullptr) stream->insert(stream->end(), entry.data, entry.data + entry.length);
        }
    };
    auto fail = [&](const char* call, uint16_t status) {
        if (result.status == 0) {
            result.status = status;
            result.call = call;
        }
    };
    const int64_t heapBefore = sampleHeap ? HeapInUse() : 0;
    auto sample = [&]() {
        if (sampleHeap) result.peakModuleBytes = std::max(result.peakModuleBytes, HeapInUse() - heapBefore);
    };

    const Clock::time_point start = Clock::now();
    void* handle = nullptr;
    if (OutputOpen(&handle) != OpenSucceeded) {
        fail("OutputOpen", OpenFailed);
        return result;
    }
    uint16_t s = OutputInitTwo(&handle, &page.record.params, static_cast<uint16_t>(sizeof(PrintParams)));
    if (s != StatusOk) fail("OutputInitTwo", s);
    s = OutputInitPart(&handle, &page.record.params);
    if (s != StatusOk) fail("OutputInitPart", s);
    PlaneRasterSet set;
    std::memset(&set, 0, sizeof set);
    for (int e = 0; e < page.planeCount; ++e) set.planes[e].lineWidth = static_cast<int16_t>(page.width);
    OutputBufferList* list = nullptr;
    for (int y = 0; y < page.height && result.status == 0; ++y) {
        const size_t row = static_cast<size_t>(y % page.rows);
        set.lineNumber = y;
        for (int e = 0; e < page.planeCount; ++e) set.planes[e].pixels = page.raster[e].data() + row * page.lineBytes[e];
        s = OutputProduceTwo(&handle, &set, &list);
        if (s != StatusOk) {
            fail("OutputProduceTwo", s);
            break;
        }
        take(list);
        sample();
        s = OutputComplete(&handle);
        if (s != StatusOk) fail("OutputComplete", s);
    }
    if (result.status == 0) {
        s = OutputFlush(&handle, &list);
        if (s != StatusOk) {
            fail("OutputFlush", s);
        } else {
            take(list);
            sample();
            s = OutputComplete(&handle);
            if (s != StatusOk) fail("OutputComplete", s);
        }
    }
    OutputClose(&handle);
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.outputHash = h;
    return result;
}

// The floor of moved bytes: the caller's raster read once, the stored
// raster read once per pass of the feed cycle, and the output stream
// written once, at the speed of memcpy on buffers far larger than the
// caches. Measured again for every case, right after its page runs, so
// that both see the same load of the machine.
constexpr size_t kCopyBytes = size_t{128} << 20;

// memcpy's bandwidth in bytes per second: the best of `repeat` copies of
// 128 MiB into another 128 MiB.
double CopyBandwidth(int repeat) {
    static std::vector<uint8_t> source(kCopyBytes, 1);
    static std::vector<uint8_t> destination(kCopyBytes, 2);
    double best = 1e30;
    for (int r = 0; r < repeat; ++r) {
        const Clock::time_point start = Clock::now();
        std::memcpy(destination.data(), source.data(), kCopyBytes);
        asm volatile("" : : "r"(destination.data()) : "memory");
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return static_cast<double>(kCopyBytes) / best;
}

uint64_t FloorBytes(const Prepared& page, uint64_t outputBytes) {
    return page.inputBytes + page.storedBytes * static_cast<uint64_t>(page.info.passCount) + outputBytes;
}

// Pages per second with `threads` threads each printing `pages` pages,
// one instance per page, all reading the one prepared raster.
double PagesPerSecond(const Prepared& page, int threads, int pages, bool& failed) {
    std::vector<std::thread> workers;
    std::vector<int> bad(static_cast<size_t>(threads), 0);
    const Clock::time_point start = Clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&page, pages, &bad, t]() {
            for (int k = 0; k < pages; ++k) {
                if (RunPage(page, false, false).status != 0) bad[static_cast<size_t>(t)] = 1;
            }
        });
    }
    for (std::thread& w : workers) w.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int b : bad) failed = failed || b != 0;
    return threads * pages / seconds;
}

// ---------------------------------------------------------------------------
// The page's pass data through the module's PackBits encoder and libtiff's:
// every plane entry of every `s` packet decoded back to the block the
// module compressed, blocks grouped by size (one libtiff strip of one row
// per block for each size).

struct PackBitsFigures {
    uint64_t inputBytes = 0;
    uint64_t ownBytes = 0;
    uint64_t tiffBytes = 0;
    double ownSeconds = 0;
    double tiffSeconds = 0;
    bool ok = false;
};

PackBitsFigures ComparePackBits(const std::vector<uint8_t>& stream, int repeat) {
    PackBitsFigures f;
    std::vector<rasterout::stream::Packet> packets;
    rasterout::stream::StreamError error;
    if (!rasterout::stream::ParsePackets(stream.data(), stream.size(), packets, error)) return f;
    std::map<size_t, std::vector<uint8_t>> groups;  // block size -> blocks back to back
    std::vector<uint8_t> block;
    for (const rasterout::stream::Packet& packet : packets) {
        if (packet.letter != 's') continue;
        size_t at = 0;
        while (at < packet.payloadSize) {
            size_t consumed = 0;
            block.clear();
            if (!rasterout::stream::DecodePackBitsEntry(packet.payload + at, packet.payloadSize - at, consumed, &block)) {
                return f;
            }
            at += consumed;
            if (block.empty()) continue;
            std::vector<uint8_t>& group = groups[block.size()];
            group.insert(group.end(), block.begin(), block.end());
            f.inputBytes += block.size();
        }
    }

    std::vector<uint8_t> out;
    double best = 1e30;
    for (int r = 0; r < repeat; ++r) {
        uint64_t written = 0;
        const Clock::time_point start = Clock::now();
        for (const auto& [size, blocks] : groups) {
            if (out.size() < 2 * size + 2) out.resize(2 * size + 2);
            for (size_t offset = 0; offset < blocks.size(); offset += size) {
                written += static_cast<uint64_t>(
                    rasterout::PackBitsEncode(blocks.data() + offset, static_cast<int32_t>(size), out.data()));
            }
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        f.ownBytes = written;
    }
    f.ownSeconds = best;

    struct Strip {
        benchtiff::MemoryFile file;
        TIFF* tif = nullptr;
        std::vector<uint8_t>* blocks = nullptr;
    };
    std::vector<Strip> strips(groups.size());
    size_t k = 0;
    for (auto& [size, blocks] : groups) {
        Strip& strip = strips[k++];
        strip.blocks = &blocks;
        strip.tif = benchtiff::OpenPackBitsStrip(strip.file, static_cast<uint32_t>(size),
                                                 static_cast<uint32_t>(blocks.size() / size));
        if (strip.tif == nullptr) return f;
    }
    best = 1e30;
    for (int r = 0; r < repeat; ++r) {
        const Clock::time_point start = Clock::now();
        for (Strip& strip : strips) {
            if (TIFFWriteEncodedStrip(strip.tif, 0, strip.blocks->data(), static_cast<tmsize_t>(strip.blocks->size())) < 0) {
                best = -1;
                break;
            }
        }
        if (best < 0) break;
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    f.tiffSeconds = best;
    for (Strip& strip : strips) {
        f.tiffBytes += benchtiff::StripBytes(strip.tif);
        TIFFClose(strip.tif);
    }
    f.ok = best > 0;
    return f;
}

// ---------------------------------------------------------------------------
// Recorded checksums: one line per page, "name input output bytes"; a
// whole page is named by its case, a page cut short by --lines N by
// "case/N".

struct Recorded {
    uint64_t input = 0;
    uint64_t output = 0;
    uint64_t bytes = 0;
};

std::map<std::string, Recorded> ReadChecksums(const std::string& file) {
    std::map<std::string, Recorded> table;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, input, output;
        uint64_t bytes = 0;
        if (fields >> name >> input >> output >> bytes) {
            table[name] = Recorded{std::stoull(input, nullptr, 16), std::stoull(output, nullptr, 16), bytes};
        }
    }
    return table;
}

bool WriteChecksums(const std::string& file, const std::map<std::string, Recorded>& table) {
    std::ofstream out(file);
    if (!out) return false;
    out << "# FNV-1a 64 of each print mode's page benchmark: the halftoned input\n"
           "# raster (all planes, row by row) and the command stream, and the\n"
           "# stream's length. Written by bench_page --update-checksums; CASE/N\n"
           "# is the page of that case cut short after N lines (--lines N).\n";
    auto write = [&](const std::string& name, const Recorded& r) {
        char text[200];
        std::snprintf(text, sizeof text, "%s %016llx %016llx %llu\n", name.c_str(),
                      static_cast<unsigned long long>(r.input), static_cast<unsigned long long>(r.output),
                      static_cast<unsigned long long>(r.bytes));
        out << text;
    };
    for (const ModeCase& c : kCases) {
        const std::string name = c.name;
        auto it = table.find(name);
        if (it != table.end()) write(name, it->second);
        for (const auto& [key, r] : table) {
            if (key.size() > name.size() && key.compare(0, name.size() + 1, name + "/") == 0) write(key, r);
        }
    }
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------------------
// Peak memory, measured in a child process per page.

long StatusKib(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
    }
    return -1;
}

// In the child: prepares a tile of rows from the middle of the picture,
// prints a page of `factor` page lengths by repeating it, and prints
// "baseline_kib peak_kib module_bytes status".
int MemoryChild(const std::string& name, int factor) {
    for (const ModeCase& c : kCases) {
        if (name != c.name) continue;
        ParamsRecord record;
        rasterout::tool::BuildParams(OptionsOf(c), record);
        const ModeInfo info = rasterout::tool::DescribeMode(record.params);
        if (!info.supported()) return 2;
        const int pageLines = static_cast<int>(static_cast<int64_t>(kSheetHeight) * info.dpiY / 600);
        Prepared tile;
        Prepare(c, tile, pageLines * factor, pageLines / 3, kMemoryTileRows);
        const long baseline = StatusKib("VmHWM");
        const RunResult r = RunPage(tile, false, true);
        const long peak = StatusKib("VmHWM");
        std::printf("%ld %ld %lld %u\n", baseline, peak, static_cast<long long>(r.peakModuleBytes), r.status);
        return r.status == 0 ? 0 : 1;
    }
    return 2;
}

struct Memory {
    long baselineKib = -1;
    long peakKib = -1;
    long long moduleBytes = -1;
    unsigned status = 0;
};

Memory MeasureInChild(const std::string& name, int factor) {
    Memory m;
    int fd[2];
    if (pipe(fd) != 0) return m;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fd[1], STDOUT_FILENO);
        close(fd[0]);
        close(fd[1]);
        const std::string f = std::to_string(factor);
        execl("/proc/self/exe", "bench_page", "--memory-child", name.c_str(), f.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fd[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream fields(text);
    fields >> m.baselineKib >> m.peakKib >> m.moduleBytes >> m.status;
    return m;
}

// ---------------------------------------------------------------------------

struct Options {
    std::vector<std::string> modes;
    int repeat = 3;
    int lines = 0;
    int threads = 0;
    bool memory = false;
    bool update = false;
    bool verify = true;
    bool markdown = false;
    bool json = false;
    bool packbits = true;
    std::string checksums = RASTEROUT_BENCH_CHECKSUMS;
};

bool Selected(const Options& o, const ModeCase& c) {
    return o.modes.empty() || std::find(o.modes.begin(), o.modes.end(), c.name) != o.modes.end();
}

// The one-minute load average of the machine, or -1.
double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

// What one case measured.
struct CaseResult {
    const ModeCase* mode = nullptr;
    const Prepared* page = nullptr;
    uint64_t outputBytes = 0;
    double bestSeconds = 0;
    double medianSeconds = 0;
    double copyBandwidth = 0;  // bytes per second
    double floorSeconds = 0;
    double load = 0;
    std::string checksum;  // ok, MISMATCH, INPUT CHANGED, NOT RECORDED, recorded, not checked
    bool checksumOk = false;
    double threadPages1 = 0;  // pages per second on one thread
    double threadPagesN = 0;  // on --threads threads
    PackBitsFigures packbits;
};

void PrintJson(const Options& o, const CaseResult& r) {
    const Prepared& page = *r.page;
    std::printf("{\"case\": \"%s\", \"mode\": %d, \"passes\": %d, \"lines\": %d, \"width\": %d, "
                "\"input_bytes\": %llu, \"stored_bytes\": %llu, \"output_bytes\": %llu, "
                "\"page_ms\": %.2f, \"page_ms_median\": %.2f, \"floor_ms\": %.2f, \"ratio\": %.2f, "
                "\"memcpy_mb_s\": %.0f, \"checksum_ok\": %s, \"checksum\": \"%s\", \"repeat\": %d, \"load\": %.2f",
                r.mode->name, page.info.printMode, page.info.passCount, page.height, page.width,
                static_cast<unsigned long long>(page.inputBytes), static_cast<unsigned long long>(page.storedBytes),
                static_cast<unsigned long long>(r.outputBytes), r.bestSeconds * 1e3, r.medianSeconds * 1e3,
                r.floorSeconds * 1e3, r.bestSeconds / r.floorSeconds, r.copyBandwidth / 1e6,
                r.checksumOk ? "true" : "false", r.checksum.c_str(), o.repeat, r.load);
    if (o.threads > 0) {
        std::printf(", \"threads\": %d, \"pages_per_s_1_thread\": %.3f, \"pages_per_s_threads\": %.3f", o.threads,
                    r.threadPages1, r.threadPagesN);
    }
    if (r.packbits.ok) {
        std::printf(", \"packbits_input_bytes\": %llu, \"packbits_mb_s\": %.0f, \"libtiff_mb_s\": %.0f",
                    static_cast<unsigned long long>(r.packbits.inputBytes),
                    static_cast<double>(r.packbits.inputBytes) / 1e6 / r.packbits.ownSeconds,
                    static_cast<double>(r.packbits.inputBytes) / 1e6 / r.packbits.tiffSeconds);
    }
    std::printf("}\n");
}

void PrintHeader(const Options& o) {
    if (o.json) return;
    if (o.markdown) {
        std::printf("| case | mode | passes | pixels | input MB | stored MB | output MB | page ms | pages/s | floor ms "
                    "| page/floor | memcpy MB/s |%s%s checksum |\n",
                    o.threads > 0 ? " pages/s, 1 thread | pages/s, N threads |" : "",
                    o.packbits ? " PackBits MB/s | libtiff MB/s | libtiff/own |" : "");
        std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|%s%s---|\n", o.threads > 0 ? "---|---|" : "",
                    o.packbits ? "---|---|---|" : "");
        return;
    }
    std::printf("%-20s %4s %6s %11s %8s %9s %9s %8s %7s %8s %6s %8s", "case", "mode", "passes", "pixels", "input MB",
                "stored MB", "output MB", "page ms", "pages/s", "floor ms", "ratio", "copy MB/s");
    if (o.threads > 0) std::printf(" %9s %9s", "pages/s 1", "pages/s N");
    if (o.packbits) std::printf(" %8s %8s %6s", "PB MB/s", "tiff MB/s", "tiff/PB");
    std::printf(" checksum\n");
}

void PrintRow(const Options& o, const CaseResult& r) {
    if (o.json) {
        PrintJson(o, r);
        return;
    }
    const Prepared& page = *r.page;
    char pixels[32];
    std::snprintf(pixels, sizeof pixels, "%dx%d", page.width, page.height);
    const double pagesPerSecond = 1.0 / r.bestSeconds;
    const double mb = 1e6;
    if (o.markdown) {
        std::printf("| %s | %d | %d | %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.1f | %.1f | %.0f |", r.mode->name,
                    page.info.printMode, page.info.passCount, pixels, page.inputBytes / mb, page.storedBytes / mb,
                    r.outputBytes / mb, r.bestSeconds * 1e3, pagesPerSecond, r.floorSeconds * 1e3,
                    r.bestSeconds / r.floorSeconds, r.copyBandwidth / mb);
        if (o.threads > 0) std::printf(" %.2f | %.2f |", r.threadPages1, r.threadPagesN);
        if (o.packbits) {
            const double in = static_cast<double>(r.packbits.inputBytes) / mb;
            std::printf(" %.0f | %.0f | %.2f |", r.packbits.ok ? in / r.packbits.ownSeconds : 0.0,
                        r.packbits.ok ? in / r.packbits.tiffSeconds : 0.0,
                        r.packbits.ok ? r.packbits.tiffSeconds / r.packbits.ownSeconds : 0.0);
        }
        std::printf(" %s |\n", r.checksum.c_str());
        return;
    }
    std::printf("%-20s %4d %6d %11s %8.1f %9.1f %9.1f %8.1f %7.2f %8.1f %6.1f %9.0f", r.mode->name, page.info.printMode,
                page.info.passCount, pixels, page.inputBytes / mb, page.storedBytes / mb, r.outputBytes / mb,
                r.bestSeconds * 1e3, pagesPerSecond, r.floorSeconds * 1e3, r.bestSeconds / r.floorSeconds,
                r.copyBandwidth / mb);
    if (o.threads > 0) std::printf(" %9.2f %9.2f", r.threadPages1, r.threadPagesN);
    if (o.packbits) {
        const double in = static_cast<double>(r.packbits.inputBytes) / mb;
        std::printf(" %8.0f %8.0f %6.2f", r.packbits.ok ? in / r.packbits.ownSeconds : 0.0,
                    r.packbits.ok ? in / r.packbits.tiffSeconds : 0.0,
                    r.packbits.ok ? r.packbits.tiffSeconds / r.packbits.ownSeconds : 0.0);
    }
    std::printf(" %s\n", r.checksum.c_str());
    if (r.packbits.ok) {
        std::printf("%-20s PackBits: %llu bytes of pass data -> %llu (module), %llu (libtiff)\n", "",
                    static_cast<unsigned long long>(r.packbits.inputBytes),
                    static_cast<unsigned long long>(r.packbits.ownBytes),
                    static_cast<unsigned long long>(r.packbits.tiffBytes));
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const char* usage =
        "usage: bench_page [--mode NAME]... [--repeat N] [--lines N] [--threads N] [--json] [--markdown]\n"
        "                  [--no-packbits] [--memory] [--update-checksums] [--no-verify] [--checksums FILE]\n";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--memory-child") {
            const std::string name = next();
            return MemoryChild(name, std::atoi(next().c_str()));
        } else if (a == "--mode") {
            o.modes.push_back(next());
        } else if (a == "--repeat") {
            o.repeat = std::max(1, std::atoi(next().c_str()));
        } else if (a == "--lines") {
            o.lines = std::max(0, std::atoi(next().c_str()));
        } else if (a == "--threads") {
            o.threads = std::max(1, std::atoi(next().c_str()));
        } else if (a == "--memory") {
            o.memory = true;
        } else if (a == "--update-checksums") {
            o.update = true;
        } else if (a == "--no-verify") {
            o.verify = false;
        } else if (a == "--markdown") {
            o.markdown = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--no-packbits") {
            o.packbits = false;
        } else if (a == "--checksums") {
            o.checksums = next();
        } else {
            std::fprintf(stderr, "%s", usage);
            return 2;
        }
    }
    for (const std::string& name : o.modes) {
        if (std::none_of(std::begin(kCases), std::end(kCases), [&](const ModeCase& c) { return name == c.name; })) {
            std::fprintf(stderr, "bench_page: no case named %s\n", name.c_str());
            return 2;
        }
    }

    std::map<std::string, Recorded> recorded = ReadChecksums(o.checksums);
    bool failed = false;
    PrintHeader(o);
    std::fflush(stdout);

    for (const ModeCase& c : kCases) {
        if (!Selected(o, c)) continue;
        Prepared page;
        if (!Prepare(c, page, o.lines, 0, 0)) {
            std::printf("%-20s not supported\n", c.name);
            failed = true;
            continue;
        }
        const std::string name = o.lines > 0 ? std::string(c.name) + "/" + std::to_string(o.lines) : c.name;
        CaseResult r;
        r.mode = &c;
        r.page = &page;

        // Untimed first run: the stream's checksum, and warm caches.
        std::vector<uint8_t> stream;
        const RunResult first = RunPage(page, true, false, o.packbits ? &stream : nullptr);
        if (first.status != 0) {
            std::printf("%-20s %s failed with 0x%04X\n", c.name, first.call, first.status);
            failed = true;
            continue;
        }
        r.outputBytes = first.outputBytes;
        std::vector<double> times;
        for (int k = 0; k < o.repeat; ++k) {
            const RunResult timed = RunPage(page, false, false);
            if (timed.status != 0 || timed.outputBytes != first.outputBytes) {
                std::printf("%-20s timed run differs from the first\n", c.name);
                failed = true;
            }
            times.push_back(timed.seconds);
        }
        std::sort(times.begin(), times.end());
        r.bestSeconds = times.front();
        r.medianSeconds = times[times.size() / 2];
        r.load = LoadAverage();
        r.copyBandwidth = CopyBandwidth(std::max(3, o.repeat));
        r.floorSeconds = static_cast<double>(FloorBytes(page, first.outputBytes)) / r.copyBandwidth;

        if (o.threads > 0) {
            // The same number of pages on one thread and on N, back to back.
            const int pages = std::max(2, o.repeat);
            r.threadPages1 = PagesPerSecond(page, 1, pages, failed);
            r.threadPagesN = PagesPerSecond(page, o.threads, pages, failed);
        }
        if (o.packbits) r.packbits = ComparePackBits(stream, std::max(3, o.repeat));
        std::vector<uint8_t>().swap(stream);

        if (o.update) {
            recorded[name] = Recorded{page.inputHash, first.outputHash, first.outputBytes};
            r.checksum = "recorded";
            r.checksumOk = true;
        } else if (!o.verify) {
            r.checksum = "not checked";
        } else {
            auto it = recorded.find(name);
            if (it == recorded.end()) {
                r.checksum = "NOT RECORDED";
            } else if (it->second.input != page.inputHash) {
                // The picture or the halftoner changed: the stream cannot be
                // compared. Record anew with a library known to be right.
                r.checksum = "INPUT CHANGED";
            } else if (it->second.output != first.outputHash || it->second.bytes != first.outputBytes) {
                r.checksum = "MISMATCH";
            } else {
                r.checksum = "ok";
                r.checksumOk = true;
            }
            if (!r.checksumOk) {
                failed = true;
                std::fprintf(stderr, "*** %s: stream checksum %s (recorded %016llx, now %016llx, %llu bytes)\n",
                             name.c_str(), r.checksum.c_str(),
                             static_cast<unsigned long long>(it != recorded.end() ? it->second.output : 0),
                             static_cast<unsigned long long>(first.outputHash),
                             static_cast<unsigned long long>(first.outputBytes));
            }
        }
        PrintRow(o, r);
        std::fflush(stdout);
    }

    if (o.update) {
        if (!WriteChecksums(o.checksums, recorded)) {
            std::fprintf(stderr, "cannot write %s\n", o.checksums.c_str());
            return 1;
        }
        std::fprintf(stderr, "checksums written to %s\n", o.checksums.c_str());
    }

    if (o.memory) {
        // Peak resident memory of the whole process (the program, the
        // prepared tile of raster rows and the module), before the module
        // was opened and at the end of the page; and the module's own blocks
        // at their largest between calls.
        std::printf(o.markdown ? "\n| case | before the page (MiB) | peak, page (MiB) | peak, 10 pages long (MiB) | module "
                                 "blocks, page (MiB) | module blocks, 10x (MiB) |\n|---|---|---|---|---|---|\n"
                               : "\n%-20s %10s %10s %12s %11s %11s\n",
                    "case", "before", "page MiB", "10x page MiB", "blocks MiB", "10x blocks");
        for (const ModeCase& c : kCases) {
            if (!Selected(o, c)) continue;
            const Memory one = MeasureInChild(c.name, 1);
            const Memory ten = MeasureInChild(c.name, 10);
            if (one.status != 0 || ten.status != 0 || one.peakKib < 0 || ten.peakKib < 0) {
                std::printf("%-20s memory run failed (0x%04X, 0x%04X)\n", c.name, one.status, ten.status);
                failed = true;
                continue;
            }
            std::printf(o.markdown ? "| %s | %.1f | %.1f | %.1f | %.2f | %.2f |\n"
                                   : "%-20s %10.1f %10.1f %12.1f %11.2f %11.2f\n",
                        c.name, one.baselineKib / 1024.0, one.peakKib / 1024.0, ten.peakKib / 1024.0,
                        one.moduleBytes / 1048576.0, ten.moduleBytes / 1048576.0);
            std::fflush(stdout);
        }
    }
    if (failed) std::fprintf(stderr, "bench_page: FAILED (see the rows marked above)\n");
    return failed ? 1 : 0;
}
