#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "command/chunks.h"
#include "command/raster_commands.h"
#include "core/alloc.h"
#include "core/status.h"

using namespace rasterout;

namespace {

using Bytes = std::vector<uint8_t>;

// An instance with its first chunk, set up the way a page in progress has it.
struct TestInstance {
    std::unique_ptr<OutputInstance> owner{new OutputInstance{}};
    OutputInstance& inst = *owner;

    explicit TestInstance(int32_t printMode = 5) {
        inst.firstChunk.buffer = static_cast<uint8_t*>(AllocateBlock(kChunkBytes));
        inst.firstChunk.start = inst.firstChunk.buffer;
        inst.firstChunk.write = inst.firstChunk.buffer;
        inst.currentChunk = &inst.firstChunk;
        inst.packetId = 0x2220;
        inst.maskTileWidth = 64;
        inst.printMode = printMode;
        inst.passCount = 4;
        inst.mediaOptionByte = 1;
        inst.paperSizeCode = 1;
        inst.qualityClass = 1;
        inst.splitPlaneMode = printMode == 16 ? 1 : 0;
    }
    ~TestInstance() { ReleaseAllChunks(inst); }

    // Pretends `bytes` were already written into the first chunk.
    void Fill(int32_t bytes) { inst.firstChunk.write += bytes; }

    // Every byte written, chunk after chunk.
    Bytes Stream() const {
        Bytes all;
        for (const OutputChunk* c = &inst.firstChunk; c != nullptr; c = c->next) all.insert(all.end(), c->buffer, c->write);
        return all;
    }

    int ChunkCount() const {
        int n = 0;
        for (const OutputChunk* c = &inst.firstChunk; c != nullptr; c = c->next) ++n;
        return n;
    }
};

// A pass of band height h, its buffers sized for `groups` column groups.
struct TestPass {
    PassDescriptor pass{};
    PassBufferSet buffers{};
    std::vector<Bytes> storage = std::vector<Bytes>(8);

    explicit TestPass(int16_t h = 192, int16_t left = 0, int16_t right = 64) {
        pass.passKind = 4;
        pass.bandHeight = h;
        pass.leftDot = left;
        pass.rightDot = right;
        pass.passPart = 2;
        buffers.columnGroups = 360;
    }
    static bool Half(int e) { return e == 3 || e == 7; }
    int32_t Lines(int e) const { return Half(e) ? pass.bandHeight / 2 : pass.bandHeight; }

    // Gives entry e a buffer of `groups` column groups (default: the set's).
    Bytes& Give(int e, int32_t groups = 0) {
        if (groups == 0) groups = buffers.columnGroups;
        storage[e].assign(static_cast<size_t>(groups) * 2 * Lines(e), 0);
        buffers.entries[e].data = storage[e].data();
        buffers.entries[e].length = static_cast<uint32_t>(storage[e].size());
        return storage[e];
    }
};

struct Packet {
    uint8_t packetClass;
    char letter;
    Bytes payload;
};

// Splits a stream into packets; false when an envelope or length is wrong.
bool Parse(const Bytes& s, std::vector<Packet>* out, size_t from = 0) {
    size_t i = from;
    while (i < s.size()) {
        if (i + 9 > s.size() || s[i] != 0x1B || s[i + 1] != 0x28 || s[i + 2] != 0x7A || s[i + 5] != 0x22 ||
            s[i + 6] != 0x20)
            return false;
        const size_t length = s[i + 3] | (s[i + 4] << 8);
        if (length < 4 || i + 5 + length > s.size()) return false;
        out->push_back({s[i + 7], static_cast<char>(s[i + 8]), Bytes(s.begin() + static_cast<long>(i + 9),
                                                                       s.begin() + static_cast<long>(i + 5 + length))});
        i += 5 + length;
    }
    return true;
}

// Decodes the entries of an s payload: PackBits data, each ended by 0x80.
bool DecodeEntries(const Bytes& payload, std::vector<Bytes>* entries) {
    Bytes current;
    size_t i = 0;
    while (i < payload.size()) {
        const uint8_t h = payload[i++];
        if (h == 0x80) {
            entries->push_back(current);
            current.clear();
        } else if (h < 0x80) {
            if (i + h + 1 > payload.size()) return false;
            current.insert(current.end(), payload.begin() + static_cast<long>(i),
                           payload.begin() + static_cast<long>(i + h + 1));
            i += h + 1u;
        } else {
            if (i >= payload.size()) return false;
            current.insert(current.end(), 257u - h, payload[i++]);
        }
    }
    return current.empty();
}

Bytes Slice(const Bytes& s, size_t from, size_t count) {
    return Bytes(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(from + count));
}

std::vector<Packet> Only(const std::vector<Packet>& packets, char letter) {
    std::vector<Packet> v;
    for (const Packet& p : packets)
        if (p.letter == letter) v.push_back(p);
    return v;
}

std::string Letters(const std::vector<Packet>& packets) {
    std::string s;
    for (const Packet& p : packets) s += p.letter;
    return s;
}

}  // namespace

// A mode-17 pass with one dot, every byte derived by hand: the first feed as
// m, the pass header, the plane command of the one plane with data, and two
// blocks (the span of 88 columns), the second trimmed to its first byte.
TEST(EmitPass, SingleDotPassByteForByte) {
    TestInstance t(17);
    t.inst.passCount = 1;
    t.inst.pendingFeed = 500;
    t.inst.firstFeedPending = 1;
    TestPass p(192, 64, 128);
    p.pass.planeActive[0] = 1;
    p.pass.colourHasDots = 1;
    p.Give(0)[0] = 0x80;

    ASSERT_EQ(EmitPass(t.inst, p.pass, p.buffers), kStatusOk);
    Bytes expected = {0x1B, 0x28, 0x7A, 0x07, 0x00, 0x22, 0x20, 0x02, 'm', 0xF4, 0x01, 0x00,
                      0x1B, 0x28, 0x7A, 0x0E, 0x00, 0x22, 0x20, 0x01, 'o', 0x38, 0x00, 0x8F, 0x00,
                      0x01, 0x01, 0x00, 0x01, 0x02, 0x00,
                      0x1B, 0x28, 0x7A, 0x07, 0x00, 0x22, 0x20, 0x01, 'p', 0x11, 0x00, 0x0C,
                      0x1B, 0x28, 0x7A, 0x1F, 0x00, 0x22, 0x20, 0x02, 's', 0x00, 0x80};
    for (int k = 0; k < 11; ++k) expected.insert(expected.end(), {0x81, 0x00});
    expected.insert(expected.end(), {0x82, 0x00, 0x80});
    expected.insert(expected.end(), {0x1B, 0x28, 0x7A, 0x07, 0x00, 0x22, 0x20, 0x02, 's', 0x00, 0x00, 0x80});
    EXPECT_EQ(t.Stream(), expected);
    EXPECT_EQ(t.inst.pendingFeed, 0);
    EXPECT_EQ(t.inst.firstFeedPending, 0);
    EXPECT_EQ(t.inst.callStatus, kStatusOk);
}

// Mode 16: every plane entry has its p command and its place in every s
// packet, the masked planes bring L, K and M, and the header counts are
// 0, passCount, 0x10.
TEST(EmitPass, SplitPlaneModeByteForByte) {
    TestInstance t(16);
    t.inst.passCount = 6;
    t.inst.bandBytes = 1536;
    for (int e : {0, 1, 2, 4, 5, 6}) t.inst.maskedPlane[e] = 1;
    Bytes masks[3];
    for (int k = 0; k < 3; ++k) {
        masks[k].assign(1536, static_cast<uint8_t>(0xA0 + k));
        t.inst.passMaskBuffers[k] = masks[k].data();
    }
    TestPass p(192, 64, 104);  // span 64: one block
    p.pass.planeActive[0] = 1;
    p.Give(0)[0] = 0x11;

    ASSERT_EQ(EmitPass(t.inst, p.pass, p.buffers), kStatusOk);
    const Bytes s = t.Stream();
    std::vector<Packet> packets;
    ASSERT_TRUE(Parse(s, &packets));
    EXPECT_EQ(Letters(packets), "oppppppLKMs");
    EXPECT_EQ(packets[0].payload, (Bytes{0x38, 0x00, 0x77, 0x00, 0x01, 0x00, 0x00, 0x06, 0x01, 0x10}));
    const uint8_t identifiers[] = {0x11, 0x21, 0x22, 0x12, 0x23, 0x13};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(packets[1 + k].payload, (Bytes{identifiers[k], 0x00, 0x0C}));
    EXPECT_EQ(packets[7].packetClass, 0);
    EXPECT_EQ(packets[7].payload, (Bytes{0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0}));
    EXPECT_EQ(packets[8].packetClass, 0);
    EXPECT_EQ(packets[8].payload, (Bytes{0x00, 0x06, 0x01, 0x00, 0x00, 0x06, 0x01, 0x00, 0x00, 0x06, 0x01, 0x00}));
    EXPECT_EQ(packets[9].packetClass, 2);
    Bytes allMasks;
    for (const Bytes& m : masks) allMasks.insert(allMasks.end(), m.begin(), m.end());
    EXPECT_EQ(packets[9].payload, allMasks);
    // Entry 0 (masked, 16 columns kept: 192 bytes) then five empty entries.
    EXPECT_EQ(packets[10].payload, (Bytes{0x00, 0x11, 0x81, 0x00, 0xC2, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00,
                                          0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80, 0x00, 0x00, 0x80}));
}

TEST(CountPassBlocks, SpanFromStartToEndColumn) {
    struct Case {
        int32_t mode, direction;
        int16_t left, right, blocks;
    };
    const Case cases[] = {
        {5, 0, 0, 40, 1},  {5, 0, 0, 41, 2},     // 24 margin columns: 64 and 65 columns
        {5, 1, 0, 24, 1},  {5, 1, 0, 25, 2},     // 40 in reverse
        {0, 0, 0, 52, 1},  {0, 1, 0, 44, 1},     // modes 0, 11, 19 have half the margin
        {19, 1, 0, 45, 2}, {11, 0, 64, 116, 1},
        {5, 0, 0, 5760, 91},
    };
    for (const Case& c : cases) {
        TestInstance t(c.mode);
        TestPass p(192, c.left, c.right);
        EXPECT_EQ(CountPassBlocks(p.pass, t.inst, c.direction), c.blocks)
            << "mode " << c.mode << " dir " << c.direction << " right " << c.right;
    }
}

TEST(EmitPassHeader, StartAndEndColumns) {
    struct Case {
        int32_t mode, direction;
        int16_t borderless, paper;
        int start, end;
    };
    const Case cases[] = {
        {5, 0, 0, 1, 56, 143},    {5, 1, 0, 1, 159, 56},
        {5, 0, 0, 13, 127, 214},  {5, 1, 0, 16, 230, 127},  // 142 / 2 added to both
        {5, 0, 1, 13, 56, 143},   {5, 0, 0, 12, 56, 143},   // borderless, other paper: none
        {19, 0, 0, 14, 95, 170},  {19, 1, 0, 1, 143, 60},   // margins and 142 / 4
        {11, 1, 0, 15, 178, 95},
    };
    for (const Case& c : cases) {
        TestInstance t(c.mode);
        t.inst.printDirection = c.direction;
        t.inst.borderless = c.borderless;
        t.inst.paperSizeCode = c.paper;
        TestPass p(192, 64, 128);
        ASSERT_EQ(EmitPassHeader(t.inst, p.pass, 2), kStatusOk);
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(t.Stream(), &packets));
        ASSERT_EQ(packets.size(), 1u);
        const Bytes& b = packets[0].payload;
        EXPECT_EQ(b[0] | (b[1] << 8), c.start) << "mode " << c.mode << " dir " << c.direction << " paper " << c.paper;
        EXPECT_EQ(b[2] | (b[3] << 8), c.end) << "mode " << c.mode << " dir " << c.direction << " paper " << c.paper;
    }
}

TEST(EmitPassHeader, CountBytesByMode) {
    struct Case {
        int32_t mode;
        int16_t passCount, height;
        int32_t kind;
        uint8_t a, b, k;
    };
    const Case cases[] = {
        {2, 2, 192, 4, 2, 2, 0},   {2, 2, 320, 4, 1, 0, 0},   {3, 2, 192, 4, 2, 2, 0},
        {4, 8, 192, 2, 4, 4, 0},   {4, 8, 192, 3, 4, 4, 1},   {8, 8, 192, 3, 4, 4, 1},
        {6, 6, 192, 4, 0, 6, 0},   {10, 16, 192, 4, 0, 16, 1}, {13, 4, 320, 4, 4, 0, 0},
        {16, 6, 192, 4, 0, 6, 0x10},
    };
    for (const Case& c : cases) {
        TestInstance t(c.mode);
        t.inst.passCount = c.passCount;
        TestPass p(c.height, 64, 128);
        p.pass.passKind = c.kind;
        p.pass.colourHasDots = 1;
        ASSERT_EQ(EmitPassHeader(t.inst, p.pass, 3), kStatusOk);
        const Bytes s = t.Stream();
        ASSERT_EQ(s.size(), 19u);
        EXPECT_EQ(Slice(s, 13, 6), (Bytes{0x01, 0x01, c.a, c.b, 0x03, c.k})) << "mode " << c.mode << " kind " << c.kind;
    }
}

// p commands: which entries get one, in which order, and their P1 and P2.
TEST(EmitPass, PlaneCommands) {
    struct Case {
        int32_t mode;
        int16_t height;
        int32_t kind;
        std::vector<int> active;  // flag slots set
        Bytes payloads;           // identifier, P1, P2 of each p, in order
    };
    const Case cases[] = {
        {18, 192, 4, {0, 1, 2, 3}, {0x10, 7, 6, 0x20, 7, 6, 0x11, 0, 12, 0x12, 0, 12, 0x13, 0, 12}},
        {2, 192, 4, {3}, {0x10, 7, 6, 0x20, 7, 6}},
        {2, 320, 4, {3}, {0x10, 0, 10, 0x20, 0, 10}},
        {14, 192, 4, {3, 1}, {0x10, 9, 6, 0x20, 9, 6, 0x12, 0, 12}},
        {13, 320, 4, {3}, {0x10, 0, 10, 0x20, 0, 10}},
        {4, 192, 3, {4, 6}, {0x21, 0, 12, 0x23, 0, 12}},
        {4, 192, 2, {3, 0}, {0x10, 7, 6, 0x20, 7, 6, 0x11, 0, 12}},
        {17, 128, 4, {0}, {0x11, 4, 8}},
        {9, 192, 4, {5}, {0x22, 0, 12}},
    };
    for (const Case& c : cases) {
        TestInstance t(c.mode);
        TestPass p(c.height, 0, 64);
        p.pass.passKind = c.kind;
        for (int s : c.active) p.pass.planeActive[s] = 1;
        ASSERT_EQ(EmitPass(t.inst, p.pass, p.buffers), kStatusOk);
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(t.Stream(), &packets));
        Bytes payloads;
        for (const Packet& q : Only(packets, 'p')) payloads.insert(payloads.end(), q.payload.begin(), q.payload.end());
        EXPECT_EQ(payloads, c.payloads) << "mode " << c.mode << " height " << c.height << " kind " << c.kind;
    }
}

TEST(EmitPass, PhaseCommandOfModeTen) {
    const uint8_t table[16] = {0, 5, 1, 4, 4, 1, 5, 0, 1, 4, 0, 5, 5, 0, 4, 1};
    for (int16_t phase = 0; phase < 16; ++phase) {
        TestInstance t(10);
        t.inst.passCount = 16;
        TestPass p(192, 0, 40);
        p.pass.passPhase = phase;
        p.pass.planeActive[4] = 1;
        ASSERT_EQ(EmitPass(t.inst, p.pass, p.buffers), kStatusOk);
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(t.Stream(), &packets));
        EXPECT_EQ(Letters(packets), "opis");
        EXPECT_EQ(packets[2].payload, (Bytes{0xC0, 0x12, table[phase]}));
    }
}

// Parts 0 and 1 send only one half of plane 3; the other entries with data
// keep their place as empty entries, entries without data are left out.
TEST(EmitPassBlocks, BlackHalvesSentAlone) {
    struct Case {
        int32_t part;
        uint8_t sent;  // first byte of the entry that carries data
        int position;  // its position in the order 3, 7, 0, 1, 2
    };
    for (const Case& c : {Case{0, 0x33, 0}, Case{1, 0x77, 1}}) {
        TestInstance t(18);
        TestPass p(192, 0, 64);
        for (int s : {0, 1, 3}) p.pass.planeActive[s] = 1;
        p.Give(3)[0] = 0x33;
        p.Give(7)[0] = 0x77;
        p.Give(0)[0] = 0x01;
        p.pass.passPart = c.part;
        const uint8_t order[] = {3, 7, 0, 1, 2};
        ASSERT_EQ(EmitPassBlocks(t.inst, p.pass, p.buffers, 1, order, 5), kStatusOk);
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(t.Stream(), &packets));
        ASSERT_EQ(Letters(packets), "s");
        // The half entry: 96 lines, 16 columns kept = 192 bytes.
        const Bytes data = {0x00, c.sent, 0x81, 0x00, 0xC2, 0x00, 0x80};
        const Bytes empty = {0x00, 0x00, 0x80};
        Bytes expected;
        for (int k = 0; k < 4; ++k) {  // entries 3, 7, 0, 1; entry 2 has no data
            const Bytes& entry = k == c.position ? data : empty;
            expected.insert(expected.end(), entry.begin(), entry.end());
        }
        EXPECT_EQ(packets[0].payload, expected) << "part " << c.part;
    }
}

// Parts 3 and 4 send complementary runs of 192 bytes of a colour entry's
// block; plane 3 goes whole in both.
TEST(EmitPassBlocks, ColumnHalvesOfASplitPass) {
    for (int32_t part : {3, 4}) {
        TestInstance t(18);
        TestPass p(192, 0, 64);
        p.pass.planeActive[0] = 1;
        p.pass.planeActive[3] = 1;
        Bytes& black = p.Give(3);
        std::fill(black.begin(), black.begin() + 768, 0x03);
        p.Give(7);
        Bytes& colour = p.Give(0);
        std::fill(colour.begin(), colour.begin() + 1536, 0x01);
        p.pass.passPart = part;
        const uint8_t order[] = {3, 7, 0, 1, 2};
        ASSERT_EQ(EmitPassBlocks(t.inst, p.pass, p.buffers, 1, order, 5), kStatusOk);
        EXPECT_EQ(p.pass.passPart, part);
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(t.Stream(), &packets));
        ASSERT_EQ(packets.size(), 1u);

        Bytes expected;
        for (int k = 0; k < 6; ++k) expected.insert(expected.end(), {0x81, 0x03});  // 768 x 03
        expected.push_back(0x80);
        expected.insert(expected.end(), {0x00, 0x00, 0x80});  // entry 7: nothing inked
        const Bytes ones = {0x81, 0x01, 0xC1, 0x01}, zeros = {0x81, 0x00, 0xC1, 0x00};
        for (int run = 0; run < 4; ++run) {
            const Bytes& first = part == 3 ? ones : zeros;
            const Bytes& second = part == 3 ? zeros : ones;
            expected.insert(expected.end(), first.begin(), first.end());
            expected.insert(expected.end(), second.begin(), second.end());
        }
        expected.push_back(0x80);
        EXPECT_EQ(packets[0].payload, expected) << "part " << part;
        // The entry's own buffer is left as composed.
        EXPECT_TRUE(std::all_of(colour.begin(), colour.begin() + 1536, [](uint8_t b) { return b == 0x01; }));
    }
}

// The blocks of a pass span reach past the nominal 360 column groups; the
// bytes after the buffer's column groups (guard bytes here) are never read,
// while a wider buffer is read to its end.
TEST(EmitPassBlocks, ReadsOnlyInsideTheEntryBuffer) {
    for (int32_t groups : {360, 364}) {
        TestInstance t(5);
        TestPass p(192, 0, 5760);
        p.buffers.columnGroups = groups;
        p.pass.planeActive[0] = 1;
        Bytes& data = p.Give(0, 364);
        std::fill(data.begin() + 360 * 384, data.end(), 0xFF);  // groups 360..363
        data[360 * 384 - 1] = 0x42;                             // last byte of group 359
        const int16_t blocks = CountPassBlocks(p.pass, t.inst, 0);
        ASSERT_EQ(blocks, 91);
        const uint8_t order[] = {0, 1, 2};
        ASSERT_EQ(EmitPassBlocks(t.inst, p.pass, p.buffers, blocks, order, 3), kStatusOk);
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(t.Stream(), &packets));
        ASSERT_EQ(packets.size(), 91u);
        std::vector<Bytes> entries;
        ASSERT_TRUE(DecodeEntries(packets[89].payload, &entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], Slice(data, 89 * 1536, 1536));
        entries.clear();
        ASSERT_TRUE(DecodeEntries(packets[90].payload, &entries));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], groups == 360 ? Bytes{0x00} : Slice(data, 90 * 1536, 1536)) << "groups " << groups;
    }
}

TEST(EmitFeed, FirstFeedIsMAndLargeFeedsAreSplit) {
    struct Case {
        int32_t feed;
        int16_t first;
        int32_t media, quality, direction;
        std::vector<std::pair<char, int>> commands;
    };
    const Case cases[] = {
        {0, 1, 0, 1, 0, {}},
        {500, 1, 0, 1, 0, {{'m', 500}}},
        {500, 0, 0, 1, 0, {{'n', 500}}},
        {500, 1, 6, 2, 0, {{'m', 499}}},
        {500, 0, 6, 2, 1, {{'n', 501}}},
        {32767, 1, 0, 1, 0, {{'m', 32767}}},
        {32768, 1, 0, 1, 0, {{'m', 32767}, {'n', 1}}},
        {32768, 1, 6, 2, 0, {{'m', 32767}}},                     // adjusted into range
        {40000, 1, 0, 1, 0, {{'m', 32767}, {'n', 7233}}},
        {40001, 0, 6, 2, 0, {{'n', 32767}, {'n', 7233}}},        // adjusted once
        {65533, 0, 6, 2, 1, {{'n', 32767}, {'n', 32767}}},
        {70000, 1, 0, 1, 0, {{'m', 32767}, {'n', 32767}, {'n', 4466}}},
    };
    for (const Case& c : cases) {
        TestInstance t(5);
        t.inst.pendingFeed = c.feed;
        t.inst.firstFeedPending = c.first;
        t.inst.mediaClass = c.media;
        t.inst.qualityClass = c.quality;
        t.inst.printDirection = c.direction;
        ASSERT_EQ(EmitFeed(t.inst), kStatusOk);
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(t.Stream(), &packets));
        ASSERT_EQ(packets.size(), c.commands.size()) << "feed " << c.feed;
        for (size_t k = 0; k < packets.size(); ++k) {
            EXPECT_EQ(packets[k].letter, c.commands[k].first) << "feed " << c.feed;
            EXPECT_EQ(packets[k].packetClass, 2);
            const int value = c.commands[k].second;
            EXPECT_EQ(packets[k].payload, (Bytes{static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8), 0}))
                << "feed " << c.feed;
        }
        EXPECT_EQ(t.inst.pendingFeed, 0);
        EXPECT_EQ(t.inst.firstFeedPending, c.feed == 0 ? c.first : 0);
    }
}

// A feed command that finds no chunk is kept for the next printed pass, in
// the units before the adjustment, so it is adjusted only once.
TEST(EmitFeed, UnsentFeedIsKept) {
    {
        TestInstance t(5);
        t.inst.pendingFeed = 500;
        t.inst.firstFeedPending = 1;
        t.inst.mediaClass = 6;
        t.inst.qualityClass = 2;
        t.Fill(32760);
        alloc_hook::FailNth(1);
        EXPECT_EQ(EmitFeed(t.inst), kStatusNoMemory);
        alloc_hook::Reset();
        EXPECT_EQ(t.inst.pendingFeed, 500);
        EXPECT_EQ(t.inst.firstFeedPending, 1);
        ASSERT_EQ(EmitFeed(t.inst), kStatusOk);
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(t.Stream(), &packets, 32760));
        ASSERT_EQ(packets.size(), 1u);
        EXPECT_EQ(packets[0].letter, 'm');
        EXPECT_EQ(packets[0].payload, (Bytes{0xF3, 0x01, 0x00}));
    }
    {
        // The first of two commands fits, the second finds no chunk.
        TestInstance t(5);
        t.inst.pendingFeed = 40000;
        t.inst.firstFeedPending = 1;
        t.Fill(32742);
        alloc_hook::FailNth(1);
        EXPECT_EQ(EmitFeed(t.inst), kStatusNoMemory);
        alloc_hook::Reset();
        EXPECT_EQ(t.inst.pendingFeed, 7233);
        EXPECT_EQ(t.inst.firstFeedPending, 0);
    }
}

// The M header is patched with 4 + the mask bytes wherever it was written:
// at the start of a new chunk, or at the end of a chunk whose data went on
// into the next one.
TEST(EmitPass, MaskLengthPatchedAcrossChunks) {
    // Before M the pass writes o (19), two p (24), L (17) and K (13) bytes.
    struct Case {
        int32_t fill;
        size_t headerOffsetInNewChunk;  // SIZE_MAX: header stays in the first chunk
    };
    const Case cases[] = {{32684, 0}, {32000, SIZE_MAX}, {1000, SIZE_MAX}};
    for (const Case& c : cases) {
        TestInstance t(2);
        t.inst.passCount = 2;
        t.inst.maskedPlane[3] = 1;
        t.inst.maskedPlane[7] = 1;
        t.inst.bandBytes = 768;
        Bytes mask(768);
        for (size_t k = 0; k < mask.size(); ++k) mask[k] = static_cast<uint8_t>(k * 7 + 1);
        t.inst.passMaskBuffers[3] = mask.data();
        TestPass p(192, 0, 40);
        p.pass.planeActive[3] = 1;
        t.Fill(c.fill);
        ASSERT_EQ(EmitPass(t.inst, p.pass, p.buffers), kStatusOk);

        const Bytes s = t.Stream();
        std::vector<Packet> packets;
        ASSERT_TRUE(Parse(s, &packets, static_cast<size_t>(c.fill))) << "fill " << c.fill;
        ASSERT_EQ(Letters(packets), "oppLKMs");
        EXPECT_EQ(packets[3].payload, (Bytes{0, 0, 1, 0, 0, 0, 1, 0}));
        EXPECT_EQ(packets[4].payload, (Bytes{0x00, 0x03, 0x01, 0x00}));
        EXPECT_EQ(packets[5].payload, mask);
        const int chunks = c.fill == 1000 ? 1 : 2;
        ASSERT_EQ(t.ChunkCount(), chunks);
        if (c.headerOffsetInNewChunk != SIZE_MAX) {
            const uint8_t* header = t.inst.firstChunk.next->buffer;
            EXPECT_EQ(header[8], 'M');
            EXPECT_EQ(header[3] | (header[4] << 8), 772);
        } else if (chunks == 2) {
            EXPECT_EQ(t.inst.firstChunk.next->buffer[0], mask[0]);  // the data began the new chunk
        }
    }
}

// A mask buffer that composition did not obtain is never read: its place is
// sent as zeros, the pass completes, and the failure is reported.
TEST(EmitPass, MissingMaskBufferSendsZerosAndReports) {
    TestInstance t(2);
    t.inst.passCount = 2;
    t.inst.maskedPlane[3] = 1;
    t.inst.maskedPlane[7] = 1;
    t.inst.bandBytes = 768;
    TestPass p(192, 0, 40);
    p.pass.planeActive[3] = 1;
    p.Give(3)[0] = 0x55;
    p.Give(7);
    EXPECT_EQ(EmitPass(t.inst, p.pass, p.buffers), kStatusNoMemory);
    EXPECT_EQ(t.inst.callStatus, kStatusNoMemory);
    std::vector<Packet> packets;
    ASSERT_TRUE(Parse(t.Stream(), &packets));
    ASSERT_EQ(Letters(packets), "oppLKMs");
    EXPECT_EQ(packets[5].payload, Bytes(768, 0));
    std::vector<Bytes> entries;
    ASSERT_TRUE(DecodeEntries(packets[6].payload, &entries));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0][0], 0x55);
}

// Failures of the block writer: no scratch block, no chunk for an entry's
// data. The pass is cut back out whole (a reader could not tell where a
// half-written pass ends), its feed stays pending for the next pass, the
// chunk appended for it is released, and the failure reaches the caller.
TEST(EmitPass, FailedPassIsCutOutAndLeaksNothing) {
    struct Case {
        int32_t fill;
        int64_t failingAllocation;  // 1: the scratch block; 2: the chunk after it
    };
    const Case cases[] = {{0, 1}, {32700, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill);
        TestInstance t(17);
        TestPass p(192, 0, 40);
        p.pass.planeActive[0] = 1;
        p.Give(0)[0] = 1;
        t.Fill(c.fill);
        t.inst.pendingFeed = 120;
        t.inst.firstFeedPending = 1;
        const int64_t live = alloc_hook::LiveBlocks();
        alloc_hook::Reset();
        alloc_hook::FailNth(c.failingAllocation);
        EXPECT_EQ(EmitPass(t.inst, p.pass, p.buffers), kStatusNoMemory);
        alloc_hook::Reset();
        EXPECT_EQ(alloc_hook::LiveBlocks(), live);
        EXPECT_EQ(t.inst.callStatus, kStatusNoMemory);
        EXPECT_EQ(t.Stream().size(), static_cast<size_t>(c.fill));
        EXPECT_EQ(t.ChunkCount(), 1);
        EXPECT_EQ(t.inst.pendingFeed, 120);
        EXPECT_EQ(t.inst.firstFeedPending, 1);
    }
}

// Random passes in every cyclic print mode: every packet parses, every s
// length is right, every entry decodes to its block's bytes, inner blocks
// whole and the last one cut only at zero column groups.
TEST(EmitPass, RandomPassesAreWellFormed) {
    std::mt19937 rng(777);
    const int32_t modes[] = {3, 4, 5, 6, 7, 8, 9, 10, 13, 15, 16, 17, 18, 19};
    for (int32_t mode : modes) {
        for (int round = 0; round < 4; ++round) {
            TestInstance t(mode);
            t.inst.printDirection = round & 1;
            t.inst.pendingFeed = static_cast<int32_t>(rng() % 1000);
            const int16_t h = mode == 13 ? 320 : 192;
            const int16_t left = static_cast<int16_t>(8 * (rng() % 300));
            const int16_t right = static_cast<int16_t>(left + 8 * (1 + rng() % 400));
            TestPass p(h, left, right);
            p.pass.passKind = (mode == 4 || mode == 8) ? 2 + (round & 1) : 4;
            if (mode == 16) {
                for (int e : {0, 1, 2, 4, 5, 6}) t.inst.maskedPlane[e] = 1;
                t.inst.bandBytes = 1536;
            }
            Bytes masks[4];
            for (int k = 0; k < 4; ++k) {
                masks[k].assign(1536, static_cast<uint8_t>(k));
                t.inst.passMaskBuffers[k] = masks[k].data();
            }
            for (int e = 0; e < 8; ++e) {
                const int slot = e == 7 ? 3 : e;
                if (rng() % 3 == 0 && e != 7) continue;
                p.pass.planeActive[slot] = 1;
                Bytes& d = p.Give(e);
                // Sparse dots, so runs, literals and zero groups all occur.
                for (size_t k = 0; k < d.size(); ++k)
                    if (rng() % 17 == 0) d[k] = static_cast<uint8_t>(rng());
            }
            for (int e = 0; e < 8; ++e)
                if (p.pass.planeActive[e == 7 ? 3 : e] && p.buffers.entries[e].data == nullptr) p.Give(e);

            ASSERT_EQ(EmitPass(t.inst, p.pass, p.buffers), kStatusOk);
            std::vector<Packet> packets;
            ASSERT_TRUE(Parse(t.Stream(), &packets)) << "mode " << mode;
            const std::vector<Packet> blocks = Only(packets, 's');
            const int16_t count = CountPassBlocks(p.pass, t.inst, t.inst.printDirection);
            ASSERT_EQ(static_cast<int>(blocks.size()), count) << "mode " << mode;
            for (int i = 0; i < count; ++i) {
                std::vector<Bytes> entries;
                ASSERT_TRUE(DecodeEntries(blocks[i].payload, &entries)) << "mode " << mode << " block " << i;
                // Walk the entries that were sent, in the pass's order.
                std::vector<int> sent;
                static const std::vector<std::vector<int>> orders = {
                    {3, 7, 0, 1, 2}, {0, 1, 2}, {4, 5, 6}, {3, 7}, {0, 4, 5, 1, 6, 2}};
                std::vector<int> order;
                switch (mode) {
                    case 5: case 6: case 15: case 17: case 19: order = orders[1]; break;
                    case 9: case 10: order = orders[2]; break;
                    case 13: order = orders[3]; break;
                    case 16: order = orders[4]; break;
                    case 4: order = p.pass.passKind == 2 ? orders[0] : orders[2]; break;
                    case 8: order = p.pass.passKind == 2 ? orders[1] : orders[2]; break;
                    default: order = orders[0];
                }
                for (int e : order)
                    if (mode == 16 || p.pass.planeActive[e == 7 ? 3 : e]) sent.push_back(e);
                ASSERT_EQ(entries.size(), sent.size()) << "mode " << mode;
                for (size_t j = 0; j < sent.size(); ++j) {
                    const int e = sent[j];
                    const bool masked = t.inst.maskedPlane[e] != 0;
                    const int32_t w = TestPass::Half(e) ? h / 2 : h;
                    const size_t block = static_cast<size_t>(masked ? 4 * w : 8 * w);
                    const size_t group = block / 4;
                    const Bytes& got = entries[j];
                    if (!p.pass.planeActive[e == 7 ? 3 : e]) {
                        EXPECT_EQ(got, Bytes{0x00});
                        continue;
                    }
                    const Bytes want = Slice(p.storage[e], i * block, block);
                    if (i + 1 < count) {
                        EXPECT_EQ(got, want) << "mode " << mode << " block " << i << " entry " << e;
                    } else if (std::all_of(want.begin(), want.end(), [](uint8_t b) { return b == 0; })) {
                        EXPECT_EQ(got, Bytes{0x00});
                    } else {
                        ASSERT_EQ(got.size() % group, 0u);
                        EXPECT_EQ(got, Slice(want, 0, got.size()));
                        EXPECT_TRUE(std::all_of(want.begin() + static_cast<long>(got.size()), want.end(),
                                                [](uint8_t b) { return b == 0; }));
                        EXPECT_FALSE(std::all_of(got.end() - static_cast<long>(group), got.end(),
                                                 [](uint8_t b) { return b == 0; }));
                    }
                }
            }
        }
    }
}
