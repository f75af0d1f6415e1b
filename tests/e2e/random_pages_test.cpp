// Random pages in every print mode, through the C interface: every call
// succeeds, the stream splits into whole packets, every pass's blocks hold
// one PackBits entry per plane command, and every entry decompresses to the
// size its block geometry gives. Runs bordered and borderless pages, blank
// stretches, lines near the bottom edge phases, several pages per job and
// both call orders; and each vector path of the hot operations against the
// portable one.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "core/alloc.h"
#include "core/instance.h"
#include "core/simd.h"
#include "support/job_driver.h"
#include "support/mode_cases.h"

using namespace testsupport;

namespace {

// Decodes one PackBits entry ended by 0x80; returns the decoded size, or -1
// when the entry is malformed or runs past `end`.
long DecodeEntry(const uint8_t*& p, const uint8_t* end) {
    long size = 0;
    while (p < end) {
        uint8_t h = *p++;
        if (h == 0x80) return size;
        if (h < 0x80) {
            long n = h + 1;
            if (end - p < n) return -1;
            p += n;
            size += n;
        } else {
            if (p >= end) return -1;
            ++p;
            size += 257 - h;
        }
    }
    return -1;
}

// Checks the structure of a whole stream; returns a description of the
// first fault, or an empty string.
std::string CheckStream(const Bytes& stream, int* passesOut) {
    std::vector<Bytes> packets = SplitPackets(stream);
    size_t total = 0;
    for (const Bytes& p : packets) total += p.size();
    if (total != stream.size()) return "stream does not split into whole packets at byte " + std::to_string(total);
    int passes = 0;
    int entries = 0;          // plane commands of the current pass
    std::vector<int> heights; // band height of each entry, in p order
    std::vector<bool> half;   // entry holds half the lines (plane 3's halves)
    int blocks = 0;
    int blocksSeen = 0;
    int pages = 0;
    for (size_t k = 0; k < packets.size(); ++k) {
        const Bytes& p = packets[k];
        const uint8_t letter = p[8];
        const long length = p[3] | (p[4] << 8);
        if (letter == 'H') ++pages;
        if (letter == 'o') {
            if (blocksSeen != blocks) return "pass " + std::to_string(passes) + " has missing blocks";
            ++passes;
            entries = 0;
            heights.clear();
            half.clear();
            blocks = p[9 + 8];
            blocksSeen = 0;
            if (length != 14) return "o length";
        } else if (letter == 'p') {
            ++entries;
            const uint8_t id = p[9];
            const bool black = (id & 0x0F) == 0;
            heights.push_back(black ? 32 * p[11] : 16 * p[11]);
            half.push_back(black);
        } else if (letter == 's') {
            const uint8_t* q = p.data() + 9;
            const uint8_t* end = p.data() + p.size();
            const bool last = blocksSeen == blocks - 1;
            for (int e = 0; e < entries; ++e) {
                long size = DecodeEntry(q, end);
                if (size < 0) return "malformed s entry in pass " + std::to_string(passes);
                const long w = half[e] ? heights[e] / 2 : heights[e];
                const long t = 8 * w;
                bool ok = size == 1;
                for (int masked = 0; masked < 2 && !ok; ++masked) {
                    const long full = masked ? t / 2 : t;
                    const long group = masked ? w : 2 * w;
                    if (!last) ok = size == full;
                    else ok = size <= full && size % (group / 2 > 0 ? group / 2 : 1) == 0;
                }
                if (!ok) {
                    return "entry " + std::to_string(e) + " of block " + std::to_string(blocksSeen) + " in pass " +
                           std::to_string(passes) + " decodes to " + std::to_string(size) + " bytes";
                }
            }
            if (q != end) return "s packet of pass " + std::to_string(passes) + " has bytes after its entries";
            ++blocksSeen;
        }
    }
    if (blocksSeen != blocks) return "last pass has missing blocks";
    if (pages == 0) return "no page start";
    if (packets.empty() || packets.back()[8] != 'N') return "stream does not end with N";
    *passesOut = passes;
    return "";
}

// Random line sets of one page: inked stretches at the top, in the middle
// and near the bottom, with blank stretches between them.
std::vector<LineSet> RandomPage(const ModeCase& c, std::mt19937& rng, int lineCount) {
    std::vector<LineSet> lines;
    std::uniform_int_distribution<int> percent(0, 99);
    const int starts[3] = {static_cast<int>(rng() % 40), lineCount / 2 + static_cast<int>(rng() % 100),
                           lineCount - 300 + static_cast<int>(rng() % 100)};
    for (int block = 0; block < 3; ++block) {
        const int length = 40 + static_cast<int>(rng() % 200);
        for (int n = starts[block]; n < starts[block] + length && n < lineCount; ++n) {
            if (percent(rng) < 10) continue;  // a blank line left out
            LineSet ls;
            ls.lineNumber = n;
            for (int plane = 0; plane < 7; ++plane) {
                if (c.bits[plane] == 0) continue;
                const int pixels = 100 + static_cast<int>(rng() % 1800);
                const int bytes = (pixels * c.bits[plane] + 7) / 8;
                Bytes data(bytes, 0);
                if (percent(rng) < 85) {
                    const int from = static_cast<int>(rng() % bytes);
                    const int to = from + static_cast<int>(rng() % (bytes - from));
                    const int density = percent(rng);
                    for (int b = from; b <= to; ++b) {
                        if (percent(rng) < density) data[b] = static_cast<uint8_t>(rng());
                    }
                    // 4-bit levels stay within the printable levels 0..8
                    if (c.bits[plane] == 4) {
                        for (uint8_t& v : data) v = static_cast<uint8_t>(((v >> 4) % 9) << 4 | ((v & 15) % 9));
                    }
                }
                ls.planes.push_back(data);
                ls.widths.push_back(static_cast<int16_t>(pixels));
            }
            lines.push_back(ls);
        }
    }
    return lines;
}

struct JobOutcome {
    uint16_t status = 0;
    Bytes stream;
};

// A job of several pages; alternate = the call order ended by form feeds.
// path: the vector path the instance is set to (0: the one it chooses).
JobOutcome RunJob(const ModeCase& c, const std::vector<std::vector<LineSet>>& pages, bool alternate,
                  uint8_t path = rasterout::kSimdUnchosen) {
    JobOutcome out;
    auto note = [&](uint16_t s) {
        if (s != 0 && out.status == 0) out.status = s;
    };
    PrintParams params = ParamsOf(c);
    params.callOrderOption = alternate ? 1 : 0;
    void* handle = nullptr;
    if (OutputOpen(&handle) != OpenSucceeded) {
        out.status = OpenFailed;
        return out;
    }
    if (path != rasterout::kSimdUnchosen) static_cast<rasterout::OutputInstance*>(handle)->simdPath = path;
    note(OutputInitTwo(&handle, &params, 284));
    auto take = [&](OutputBufferList* list) {
        Bytes b = CollectList(list);
        out.stream.insert(out.stream.end(), b.begin(), b.end());
        note(OutputComplete(&handle));
    };
    for (const auto& page : pages) {
        note(OutputInitPart(&handle, &params));
        for (const LineSet& ls : page) {
            PlaneRasterSet set;
            std::memset(&set, 0, sizeof set);
            set.lineNumber = ls.lineNumber;
            for (size_t k = 0; k < ls.planes.size(); ++k) {
                set.planes[k].pixels = ls.planes[k].data();
                set.planes[k].lineWidth = ls.widths[k];
            }
            OutputBufferList* list = nullptr;
            uint16_t s = OutputProduceTwo(&handle, &set, &list);
            note(s);
            if (s == 0) take(list);
        }
        OutputBufferList* list = nullptr;
        if (alternate) {
            note(OutputFormFeed(&handle));
            note(OutputComplete(&handle));
        } else {
            uint16_t s = OutputFlush(&handle, &list);
            note(s);
            if (s == 0) take(list);
        }
    }
    if (alternate) {
        OutputBufferList* list = nullptr;
        uint16_t s = OutputFlush(&handle, &list);
        note(s);
        if (s == 0) take(list);
    }
    OutputClose(&handle);
    return out;
}

class RandomPages : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RandomPages, StructurallyValidStreams) {
    const ModeCase& c = GetParam();
    const int64_t liveBefore = rasterout::alloc_hook::LiveBlocks();
    std::mt19937 rng(12345u + static_cast<unsigned>(c.media * 31 + c.quality * 7 + c.slice + c.borderless * 3));
    // Pages long enough to reach the bottom page-edge phases of paper 3.
    std::vector<std::vector<LineSet>> pages = {RandomPage(c, rng, 7000), RandomPage(c, rng, 3000)};
    JobOutcome job = RunJob(c, pages, false);
    ASSERT_EQ(job.status, 0);
    int passes = 0;
    std::string fault = CheckStream(job.stream, &passes);
    EXPECT_EQ(fault, "");
    EXPECT_GT(passes, 0);
    EXPECT_EQ(rasterout::alloc_hook::LiveBlocks(), liveBefore);

    // The alternate call order ends each page with a form feed, which does
    // not drain it: the job still succeeds and releases everything.
    JobOutcome alternate = RunJob(c, pages, true);
    EXPECT_EQ(alternate.status, 0);
    EXPECT_EQ(rasterout::alloc_hook::LiveBlocks(), liveBefore);
}

// The hot operations have a portable path and vector paths chosen from the
// processor: each path this processor has prints every job byte for byte
// as the portable one does.
TEST_P(RandomPages, EveryVectorPathPrintsTheSameStream) {
    const ModeCase& c = GetParam();
    std::mt19937 rng(54321u + static_cast<unsigned>(c.media * 31 + c.quality * 7 + c.slice + c.borderless * 3));
    const std::vector<std::vector<LineSet>> pages = {RandomPage(c, rng, 7000)};
    const JobOutcome portable = RunJob(c, pages, false, rasterout::kSimdPortable);
    ASSERT_EQ(portable.status, 0);
    for (uint8_t path = rasterout::kSimdPortable + 1; path <= rasterout::DetectSimdPath(); ++path) {
        const JobOutcome job = RunJob(c, pages, false, path);
        EXPECT_EQ(job.status, 0) << "path " << int{path};
        EXPECT_TRUE(job.stream == portable.stream) << "path " << int{path};
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, RandomPages, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
