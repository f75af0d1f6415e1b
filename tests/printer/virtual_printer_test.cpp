// The virtual printer on hand-built streams: where the dots of a pass land
// (columns in both directions, rows of colour and black entries, feeds,
// the black row's registration), masked data expanded through its mask,
// doubled feed units, stream faults; and how the check takes a mode's
// planes.

// The printer is built with the command-line tool; without it these tests
// are absent.
#ifdef RASTEROUT_PRINTER

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <cstring>

#include "printer/page_check.h"
#include "printer/verify.h"
#include "printer/virtual_printer.h"
#include "stream/stream.h"

using namespace rasterout::printer;

namespace {

using Bytes = std::vector<uint8_t>;

uint8_t ClassOf(char letter) { return rasterout::stream::ExpectedClass(letter); }

void Put(Bytes& stream, char letter, const Bytes& payload) {
    const std::size_t length = payload.size() + 4;
    const Bytes head = {0x1B, '(', 'z', static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8),
                        0x22, 0x20, ClassOf(letter), static_cast<uint8_t>(letter)};
    stream.insert(stream.end(), head.begin(), head.end());
    stream.insert(stream.end(), payload.begin(), payload.end());
}

Bytes U16(int v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF)}; }

// `o` with D = 2: forward start leftDot - 8 and end rightDot + 15; reverse
// start rightDot + 31 and end leftDot - 8.
void PassHeader(Bytes& s, int leftDot, int rightDot, bool reverse, int blocks) {
    const int start = reverse ? rightDot + 31 : leftDot - 8;
    const int end = reverse ? leftDot - 8 : rightDot + 15;
    Bytes payload = U16(start);
    const Bytes e = U16(end);
    payload.insert(payload.end(), e.begin(), e.end());
    const Bytes rest = {0, 0, 0, 0, static_cast<uint8_t>(blocks), 0};
    payload.insert(payload.end(), rest.begin(), rest.end());
    Put(s, 'o', payload);
}

// One `s` block: every entry's bytes PackBits-encoded and ended by 0x80.
void Block(Bytes& s, const std::vector<Bytes>& entries) {
    Bytes payload;
    for (const Bytes& e : entries) {
        rasterout::stream::EncodePackBits(e.data(), e.size(), payload);
        payload.push_back(0x80);
    }
    Put(s, 's', payload);
}

// A plain geometry: colour row 0 prints page line 0 at feed 0 (so black row
// 0, 80 rows lower, prints line 80), no column shifts, no registration.
PrinterGeometry Plain() {
    PrinterGeometry g;
    g.headerDivisor = 2;
    g.unitsPerLine = 2;
    g.originUnits = -160;
    return g;
}

struct Printed {
    std::vector<StreamFault> faults;
    CollectingSink sink;
};

void RunStream(const Bytes& stream, const PrinterGeometry& geometry, Printed& run) {
    GeometrySource source = [&](int, bool, PrinterGeometry& g) {
        g = geometry;
        return true;
    };
    RunVirtualPrinter(stream.data(), stream.size(), source, run.sink, run.faults);
}

// Every (plane, line, column, drops) of the printed pages, in order.
struct Drop {
    int plane;
    int32_t line;
    int32_t column;
    int drops;
    bool operator==(const Drop& o) const {
        return plane == o.plane && line == o.line && column == o.column && drops == o.drops;
    }
};
std::vector<Drop> Drops(const Printed& run) {
    std::vector<Drop> out;
    for (const PrintedPage& page : run.sink.pages)
        for (const auto& kv : page.lines)
            for (int p = 0; p < kPlanes; ++p)
                for (std::size_t x = 0; x < kv.second.planes[p].counts.size(); ++x)
                    if (kv.second.planes[p].counts[x] != 0)
                        out.push_back({p, kv.first, static_cast<int32_t>(x), kv.second.planes[p].counts[x]});
    return out;
}
std::ostream& operator<<(std::ostream& os, const Drop& d) {
    return os << "{plane " << d.plane << ", line " << d.line << ", column " << d.column << ", " << d.drops << "}";
}

// A pass of plane 0 (16 lines) from dot 64 to 128: block 0 has the byte
// 0x81 at line 2 in the second column group (byte 32 + 4); the last block
// keeps only its first column group, with 0x01 in line 0's second byte.
Bytes OneColourPass(bool reverse, int feed) {
    Bytes s;
    Put(s, 'H', {});
    if (feed != 0) {
        Bytes f = U16(feed);
        f.push_back(0);
        Put(s, 'm', f);
    }
    PassHeader(s, 64, 128, reverse, 2);
    Put(s, 'p', {0x11, 0, 1});
    Bytes first(128, 0);
    first[32 + 4] = 0x81;
    Bytes last(32, 0);
    last[1] = 0x01;
    Block(s, {first});
    Block(s, {last});
    Put(s, 'N', {});
    return s;
}

TEST(VirtualPrinter, ColumnsOfAForwardAndAReversePass) {
    // Forward: buffer column c lands on leftDot + c; c = 16, 23 and
    // 64 + 15 = 79.
    Printed forward;
    RunStream(OneColourPass(false, 0), Plain(), forward);
    EXPECT_TRUE(forward.faults.empty());
    EXPECT_EQ(Drops(forward), (std::vector<Drop>{{0, 0, 143, 1}, {0, 2, 80, 1}, {0, 2, 87, 1}}));

    // Reverse: buffer byte u holds the 8 dots left of rightDot - 8u, in
    // page order: c = 16, 23 land on 104, 111 and c = 79 on 55 (the byte
    // the module places at u = (rightDot - 8 (b + 1) + 7) / 8).
    Printed reverse;
    RunStream(OneColourPass(true, 0), Plain(), reverse);
    EXPECT_TRUE(reverse.faults.empty());
    EXPECT_EQ(Drops(reverse), (std::vector<Drop>{{0, 0, 55, 1}, {0, 2, 104, 1}, {0, 2, 111, 1}}));
}

TEST(VirtualPrinter, FeedsAndColumnShiftsMoveTheDots) {
    PrinterGeometry g = Plain();
    g.columnShift[0][0] = 24;  // the driver added 24 dots to plane 0 going forward
    Printed run;
    RunStream(OneColourPass(false, 20), g, run);  // 20 feed units: 10 lines
    EXPECT_EQ(Drops(run), (std::vector<Drop>{{0, 10, 119, 1}, {0, 12, 56, 1}, {0, 12, 63, 1}}));
}

// Black entries hold the even (0x10) and odd (0x20) nozzles of the black
// row, which starts 80 rows below colour row 0; a nozzle block is 16 rows.
// Black from block 7: row 112 + 2 x 1 = 114 prints line 80 + 114 = 194, its
// odd neighbour 195; colour from block 4: row 64, line 64. A black row
// registered 5 lines lower prints everything of black 5 lines further down.
TEST(VirtualPrinter, BlackEntriesInterleaveAndNozzleBlocksMoveRows) {
    Bytes s;
    Put(s, 'H', {});
    PassHeader(s, 64, 96, false, 1);
    Put(s, 'p', {0x10, 7, 1});  // black even lines from row 112
    Put(s, 'p', {0x20, 7, 1});  // odd lines
    Put(s, 'p', {0x11, 4, 1});  // plane 0 from nozzle block 4
    Bytes even(128, 0), odd(128, 0), colour(128, 0);
    even[2 * 1] = 0x80;    // entry line 1: pass line 2
    odd[2 * 1] = 0x40;     // entry line 1: pass line 3
    colour[2 * 0] = 0x20;  // pass line 0 of a block-4 entry
    Block(s, {even, odd, colour});
    Put(s, 'N', {});
    for (int registration : {0, 5}) {
        PrinterGeometry g = Plain();
        g.blackRowOffset = registration;
        Printed run;
        RunStream(s, g, run);
        EXPECT_TRUE(run.faults.empty());
        EXPECT_EQ(Drops(run), (std::vector<Drop>{{0, 64, 66, 1}, {3, 194 + registration, 64, 1},
                                                 {3, 195 + registration, 65, 1}}));
    }
}

TEST(VirtualPrinter, MaskedDataIsSpreadOverTheMaskBits) {
    // A mask whose first group selects bytes 0 and 1; the packed word 01 80
    // (little-endian 0x8001) is what the module packs from the source bytes
    // 01 80 00 00 through that mask: its top bit from byte 1's top bit, its
    // low bit from byte 0's low bit.
    Bytes s;
    Put(s, 'H', {});
    PassHeader(s, 64, 96, false, 1);
    Put(s, 'p', {0x11, 0, 1});
    Put(s, 'L', {0, 0, 0, 0});
    Put(s, 'K', {128, 0, 1, 0});
    Bytes mask(128, 0);
    mask[0] = 0xFF;
    mask[1] = 0xFF;
    for (std::size_t k = 4; k < mask.size(); k += 4) mask[k] = mask[k + 1] = 0xFF;
    Put(s, 'M', mask);
    Bytes packed(64, 0);
    packed[0] = 0x01;
    packed[1] = 0x80;
    Block(s, {packed});
    Put(s, 'N', {});
    PrinterGeometry g = Plain();
    g.maskedEntry[0] = true;
    Printed run;
    RunStream(s, g, run);
    EXPECT_TRUE(run.faults.empty());
    EXPECT_EQ(Drops(run), (std::vector<Drop>{{0, 0, 71, 1}, {0, 0, 72, 1}}));
}

TEST(VirtualPrinter, DoubledFeedUnitsTakeTheHalfColumnFromCommandI) {
    Bytes s;
    Put(s, 'H', {});
    for (uint8_t t : {0x00, 0x04}) {
        PassHeader(s, 64, 96, false, 1);
        Put(s, 'p', {0x21, 0, 1});
        Put(s, 'i', {0xC0, 0x12, t});
        Bytes data(128, 0);
        data[2 * 1] = 0x80;  // pass line 1, dot column 64
        Block(s, {data});
    }
    Put(s, 'N', {});
    PrinterGeometry g = Plain();
    g.unitsPerLine = 1;  // one feed unit per ring line, nozzles two apart
    g.halfColumns = true;
    Printed run;
    RunStream(s, g, run);
    EXPECT_TRUE(run.faults.empty());
    EXPECT_EQ(Drops(run), (std::vector<Drop>{{4, 2, 128, 1}, {4, 2, 129, 1}}));
}

TEST(VirtualPrinter, ReportsWhatItCannotFollow) {
    Bytes s;
    Put(s, 'H', {});
    PassHeader(s, 64, 128, false, 2);  // two blocks announced, one sent
    Put(s, 'p', {0x11, 0, 1});
    Block(s, {Bytes(100, 0)});  // neither a block (128) nor a kept part
    s.push_back(0x1B);          // an 'N' of class 1 (0 expected)
    const Bytes n = {'(', 'z', 4, 0, 0x22, 0x20, 1, 'N'};
    s.insert(s.end(), n.begin(), n.end());
    Printed run;
    RunStream(s, Plain(), run);
    ASSERT_EQ(run.faults.size(), 3u);
    EXPECT_NE(run.faults[0].message.find("holds 100 bytes"), std::string::npos) << run.faults[0].message;
    EXPECT_NE(run.faults[1].message.find("'N' with identifier 0x2220 and class 1"), std::string::npos)
        << run.faults[1].message;
    EXPECT_NE(run.faults[2].message.find("1 s blocks"), std::string::npos) << run.faults[2].message;
}

// What a crafted stream can make the printer keep is bounded: lines past
// its reach are not placed, the window of dot positions is capped, the
// fault list is cut short; each overflow is one fault.
TEST(VirtualPrinter, KeepsWithinItsBounds) {
    // A drop of colour row 0 after F feed units lands on line F / 2: 8191
    // feeds of 65535 put it on line 268398592, inside the reach of 2^28
    // lines; 8193 feeds on 268464127, past it.
    for (const int feeds : {8191, 8193}) {
        SCOPED_TRACE(feeds);
        Bytes s;
        Put(s, 'H', {});
        for (int k = 0; k < feeds; ++k) Put(s, 'm', {0xFF, 0xFF, 0});
        PassHeader(s, 64, 96, false, 1);
        Put(s, 'p', {0x11, 0, 1});
        Bytes entry(128, 0);
        entry[0] = 0x80;
        Block(s, {entry});
        Put(s, 'N', {});
        Printed run;
        RunStream(s, Plain(), run);
        if (feeds == 8191) {
            EXPECT_TRUE(run.faults.empty());
            EXPECT_EQ(Drops(run), (std::vector<Drop>{{0, 268398592, 64, 1}}));
        } else {
            ASSERT_EQ(run.faults.size(), 1u);
            EXPECT_NE(run.faults[0].message.find("page line 268464127, beyond the printer's reach"), std::string::npos)
                << run.faults[0].message;
            EXPECT_TRUE(Drops(run).empty());
            EXPECT_EQ(run.sink.pages.at(0).summary.unplaced[0], 1u);
        }
    }

    // One 4080-line colour entry firing column 32000 on every line: each
    // line's counts take 32001 positions, so 2^26 hold 2097 lines; with the
    // pass records, the entry's 4080 lines take one position each first
    // and 2096 fit. The rest are not placed. (The sink only looks: a copy
    // of every line would double what the printer holds.)
    struct Looking : PageSink {
        void BeginPage(int, const PrinterGeometry&) override {}
        void Line(const PageLine& line) override {
            const PlaneLine& pl = line.planes[0];
            if (pl.counts.size() <= 32000 || pl.counts[32000] != 1) return;
            ++lines;
            last = line.line;
            records = !pl.lastPass.empty() && !pl.passes.empty();
        }
        void EndPage(const PageSummary& summary) override { unplaced = summary.unplaced[0]; }
        std::size_t lines = 0;
        int32_t last = -1;
        bool records = false;
        uint64_t unplaced = 0;
    };
    Bytes wide;
    Put(wide, 'H', {});
    PassHeader(wide, 32000, 32040, false, 1);
    Put(wide, 'p', {0x11, 0, 255});
    Bytes entry(8 * 4080, 0);
    for (int n = 0; n < 4080; ++n) entry[2 * static_cast<std::size_t>(n)] = 0x80;
    Block(wide, {entry});
    Put(wide, 'N', {});
    for (const bool record : {false, true}) {
        SCOPED_TRACE(record);
        const std::size_t lines = record ? 2096 : 2097;
        Looking sink;
        std::vector<StreamFault> faults;
        GeometrySource source = [](int, bool, PrinterGeometry& g) {
            g = Plain();
            return true;
        };
        RunVirtualPrinter(wide.data(), wide.size(), source, sink, faults, record);
        ASSERT_EQ(faults.size(), 1u);
        EXPECT_NE(faults[0].message.find("more than 67108864 dot positions"), std::string::npos) << faults[0].message;
        EXPECT_EQ(sink.lines, lines);
        EXPECT_EQ(sink.last, static_cast<int32_t>(lines) - 1);
        EXPECT_EQ(sink.unplaced, 4080 - lines);
        // Without the records the lines carry their counts alone.
        EXPECT_EQ(sink.records, record);
    }

    // 1500 blocks outside a pass: 1000 faults listed, then their count.
    Bytes stray;
    Put(stray, 'H', {});
    for (int k = 0; k < 1500; ++k) Block(stray, {Bytes(1, 0)});
    Printed run;
    RunStream(stray, Plain(), run);
    ASSERT_EQ(run.faults.size(), kKeptFaults + 1);
    EXPECT_EQ(run.faults.back().message, "500 more faults not listed");
}

// Without the pass records the printer places every drop where it does
// with them.
TEST(VirtualPrinter, DropsAreTheSameWithoutThePassRecords) {
    for (const bool reverse : {false, true}) {
        const Bytes s = OneColourPass(reverse, 20);
        Printed with, without;
        RunStream(s, Plain(), with);
        GeometrySource source = [](int, bool, PrinterGeometry& g) {
            g = Plain();
            return true;
        };
        RunVirtualPrinter(s.data(), s.size(), source, without.sink, without.faults, false);
        EXPECT_FALSE(Drops(with).empty());
        EXPECT_EQ(Drops(with), Drops(without));
    }
}

// The page commands of a job, by hand from the command set: media code 15
// (family 4, media column 4) at quality code 5 (class 3) in slice 1,
// borderless on paper code 3 is print mode 9 with all page-edge phases.
// `d`: base 1200, 600 dpi. `h`: 2 (borderless), the media code, 0x80, the
// quality class, byte 4 1 and byte 5 0 at class 3 on family 4, 0x01 for
// mode 9. `f`: paper 3 with media column 4 gives 2. `x`: the final bottom
// phase of paper class 0 starts at 13768 (borderless), plus 416 = 0x3768.
// A printed page ends with `v` (borderless); a page without ink carries
// `h b r f`, an empty `m` and `N`.
TEST(PageCommands, AreCheckedAgainstWhatTheJobAsksFor) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    params.mediaCode = 15;
    params.qualityCode = 5;
    params.modeSliceCode = 1;
    params.borderless = 1;
    params.paperSizeCode = 3;
    const Bytes a = {0x01}, d = {0xB0, 0x04, 0x58, 0x02}, h = {2, 15, 0x80, 3, 1, 0, 0x01}, b = {0x00},
                r = {0x40, 0x00}, f = {2}, x = {0x68, 0x37, 0, 0}, v = {0, 0, 0, 0, 9, 0, 0, 0};
    auto printed = [&](const Bytes& pageMode, bool withX, bool withV) {
        Bytes s;
        Put(s, 'H', {});
        for (const auto& [letter, payload] : std::vector<std::pair<char, Bytes>>{
                 {'a', a}, {'d', d}, {'h', pageMode}, {'b', b}, {'r', r}, {'f', f}})
            Put(s, letter, payload);
        if (withX) Put(s, 'x', x);
        Put(s, 'm', {0x40, 0x01, 0});
        PassHeader(s, 64, 96, false, 1);
        Put(s, 'p', {0x21, 0, 12});
        Block(s, {Bytes(8 * 192, 0)});
        Put(s, 'n', {0x20, 0, 0});
        PassHeader(s, 64, 80, true, 1);
        Put(s, 'p', {0x21, 0, 12});
        Block(s, {Bytes(8 * 192, 0)});
        if (withV) Put(s, 'v', v);
        Put(s, 'N', {});
        return s;
    };
    Bytes blank;
    for (const auto& [letter, payload] : std::vector<std::pair<char, Bytes>>{
             {'H', {}}, {'h', h}, {'b', b}, {'r', r}, {'f', f}, {'m', {0, 0, 0}}, {'N', {}}})
        Put(blank, letter, payload);
    Bytes wrongByte4 = h;
    wrongByte4[4] = 3;
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<const char*> faults;
    } const cases[] = {
        {"as asked", printed(h, true, true), {}},
        {"page without ink", blank, {}},
        {"h byte 4", printed(wrongByte4, true, true), {"'h' carries 02 0F 80 03 03 00 01"}},
        {"no x", printed(h, false, true), {"commands adhbrf, the job asks for adhbrfx"}},
        {"no v", printed(h, true, false), {"a borderless page ends without 'v'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollectingSink sink;
        std::vector<StreamFault> faults;
        std::vector<PrinterGeometry> geometries;
        JobGeometry job(params);
        GeometrySource source = [&](int, bool printed, PrinterGeometry& g) {
            const bool ok = job.NextPage(params, printed, g);
            geometries.push_back(g);
            return ok;
        };
        ASSERT_TRUE(RunVirtualPrinter(c.stream.data(), c.stream.size(), source, sink, faults));
        EXPECT_TRUE(faults.empty()) << faults.front().message;
        ASSERT_EQ(sink.pages.size(), 1u);
        ASSERT_EQ(geometries.front().printMode, 9);
        const std::vector<StreamFault> found = CheckPageCommands(sink.pages[0].summary, geometries.front(), true);
        ASSERT_EQ(found.size(), c.faults.size()) << (found.empty() ? std::string() : found.front().message);
        for (std::size_t k = 0; k < found.size(); ++k)
            EXPECT_NE(found[k].message.find(c.faults[k]), std::string::npos) << found[k].message;
    }
}

// How the mode stores a caller's pixels: split and doubled planes.
TEST(ExpectedLine, SplitAndDoubledPlanes) {
    PreparedPage page;
    page.width = 8;
    const uint8_t pixels = 0xC1;  // pixels 0, 1 and 7
    page.SetLine(0, 1, &pixels, 1);
    page.SetLine(3, 1, &pixels, 1);
    ModeFacts q0;  // 300 dpi: plane 3 split into even and odd pixels
    q0.printMode = 0;
    q0.qualityClass = 0;
    q0.inputBits[0] = q0.inputBits[3] = 1;
    const DropModel m0(q0);
    EXPECT_EQ(ExpectedLine(q0, m0, page, 3, 2), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ExpectedLine(q0, m0, page, 3, 3), (Bytes{0, 1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(ExpectedLine(q0, m0, page, 0, 3), (Bytes{1, 1, 0, 0, 0, 0, 0, 1}));

    ModeFacts q1 = q0;  // quality class 1 on media class 0: doubled
    q1.printMode = 1;
    q1.qualityClass = 1;
    const DropModel m1(q1);
    EXPECT_EQ(ExpectedLine(q1, m1, page, 3, 2), (Bytes{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(ExpectedLine(q1, m1, page, 3, 3), (Bytes{0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(ExpectedLine(q1, m1, page, 0, 2), (Bytes{1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    EXPECT_TRUE(ExpectedLine(q1, m1, page, 0, 4).empty());
}

}  // namespace

#endif  // RASTEROUT_PRINTER
