// Command packets byte for byte: the envelope, the class of each letter and
// the payload of every control command.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "command/chunks.h"
#include "command/packets.h"
#include "core/alloc.h"
#include "core/status.h"

namespace rasterout {
namespace {

using Bytes = std::vector<uint8_t>;

// Gives each test its own instance with one empty chunk. A test sets the fields a command reads,
// emits it through Control or directly, and compares what Written returns.
class Packets : public testing::Test {
protected:
    void SetUp() override {
        inst_ = std::make_unique<OutputInstance>();
        // The identifier goes out high byte first, as 0x22 0x20, unlike the length and the payload
        // numbers, which are low byte first.
        inst_->packetId = 0x2220;
        inst_->maskTileWidth = 64;
        // The chunk's buffer is allocated here, before the chain is reset for use, and TearDown
        // releases it with the rest of the chain.
        inst_->firstChunk.buffer = static_cast<uint8_t*>(AllocateBlock(kChunkBytes));
        ResetChunkChain(*inst_);
    }
    void TearDown() override { ReleaseAllChunks(*inst_); }

    // Bytes written since the last reset (all in the first chunk here).
    Bytes Written() {
        // The bytes are copied out before the reset, so one test can check several commands in
        // turn without earlier ones showing up in the result.
        Bytes out(inst_->firstChunk.start, inst_->firstChunk.write);
        ResetChunkChain(*inst_);
        return out;
    }
    Bytes Control(uint8_t letter) {
        EXPECT_EQ(EmitControlCommand(*inst_, letter), kStatusOk);
        return Written();
    }

    std::unique_ptr<OutputInstance> inst_;
};

TEST_F(Packets, ExamplesByteForByte) {
    // After the three fixed bytes comes the length, which counts the identifier, class, letter and
    // payload. It is therefore 4 without a payload and 5 for the single byte of a.
    EXPECT_EQ(Control('H'), (Bytes{0x1B, 0x28, 0x7A, 0x04, 0x00, 0x22, 0x20, 0x00, 0x48}));
    EXPECT_EQ(Control('N'), (Bytes{0x1B, 0x28, 0x7A, 0x04, 0x00, 0x22, 0x20, 0x00, 0x4E}));
    EXPECT_EQ(Control('a'), (Bytes{0x1B, 0x28, 0x7A, 0x05, 0x00, 0x22, 0x20, 0x01, 0x61, 0x01}));
    EXPECT_EQ(Control('r'), (Bytes{0x1B, 0x28, 0x7A, 0x06, 0x00, 0x22, 0x20, 0x01, 0x72, 0x40, 0x00}));
    inst_->pendingFeed = 500;
    // 500 is 0x01F4, sent as F4 01 and followed by a zero byte.
    EXPECT_EQ(Control('m'), (Bytes{0x1B, 0x28, 0x7A, 0x07, 0x00, 0x22, 0x20, 0x02, 0x6D, 0xF4, 0x01, 0x00}));
}

TEST_F(Packets, ResolutionCommand) {
    struct Case {
        int32_t qualityClass;
        int32_t splitPlaneMode;
        uint8_t low, high;
    };
    // The payload holds two numbers. The first stays 1200 (B0 04) in these cases, and only the
    // second follows the quality class and the split plane mode.
    const Case cases[] = {
        {0, 0, 0x2C, 0x01},  // 300
        {3, 0, 0x58, 0x02},  // 600
        {1, 0, 0x58, 0x02},
        {2, 1, 0xB0, 0x04},  // 1200 in print mode 16
    };
    for (const Case& c : cases) {
        inst_->qualityClass = c.qualityClass;
        inst_->splitPlaneMode = c.splitPlaneMode;
        EXPECT_EQ(Control('d'), (Bytes{0x1B, 0x28, 0x7A, 0x08, 0x00, 0x22, 0x20, 0x01, 0x64, 0xB0, 0x04, c.low, c.high}))
            << "quality " << c.qualityClass << " split " << c.splitPlaneMode;
    }
}

TEST_F(Packets, ClassOfEveryLetter) {
    for (uint8_t letter : {'H', 'K', 'L', 'N', 'x'}) EXPECT_EQ(PacketClass(letter), 0) << letter;
    for (uint8_t letter : {'M', 'm', 'n', 's', 't', 'u'}) EXPECT_EQ(PacketClass(letter), 2) << letter;
    for (uint8_t letter : {'a', 'b', 'd', 'f', 'h', 'r', 'l', 'v', 'o', 'p', 'i'}) {
        EXPECT_EQ(PacketClass(letter), 1) << letter;
    }
}

TEST_F(Packets, PageSetupPayload) {
    struct Case {
        const char* name;
        int32_t printMode, colorPrinting, qualityClass, splitPlaneMode;
        int16_t borderless, mediaCode, byte4, byte5;
        Bytes payload;
    };
    // Payload bytes 1, 3, 4 and 5 carry the media code, the quality class and the two h command
    // bytes. Byte 2 becomes 0x80 for the borderless row. Bytes 0 and 6 vary with the other
    // settings, for example byte 6 is 0x01 in modes 9 and 10 but 0x10 in modes 4 and 16.
    const Case cases[] = {
        {"colour page", 3, 1, 2, 0, 0, 1, 1, 1, {0x00, 0x01, 0x00, 0x02, 0x01, 0x01, 0x00}},
        {"black-only page", 12, 0, 1, 0, 0, 7, 0, 0, {0x01, 0x07, 0x00, 0x01, 0x00, 0x00, 0x00}},
        {"borderless", 3, 1, 2, 0, 1, 0, 3, 1, {0x02, 0x00, 0x80, 0x02, 0x03, 0x01, 0x00}},
        {"mode 5", 5, 1, 2, 0, 0, 24, 1, 0, {0x02, 0x18, 0x00, 0x02, 0x01, 0x00, 0x00}},
        {"mode 9", 9, 1, 3, 0, 0, 15, 1, 0, {0x02, 0x0F, 0x00, 0x03, 0x01, 0x00, 0x01}},
        {"mode 10", 10, 1, 4, 0, 0, 26, 1, 1, {0x02, 0x1A, 0x00, 0x04, 0x01, 0x01, 0x01}},
        {"mode 4", 4, 1, 3, 0, 0, 0, 1, 1, {0x00, 0x00, 0x00, 0x03, 0x01, 0x01, 0x10}},
        {"mode 16", 16, 1, 2, 1, 0, 26, 1, 0, {0x00, 0x1A, 0x00, 0x02, 0x01, 0x00, 0x10}},
    };
    for (const Case& c : cases) {
        inst_->printMode = c.printMode;
        inst_->colorPrinting = c.colorPrinting;
        inst_->qualityClass = c.qualityClass;
        inst_->splitPlaneMode = c.splitPlaneMode;
        inst_->borderless = c.borderless;
        inst_->mediaCode = c.mediaCode;
        inst_->hCommandByte4 = c.byte4;
        inst_->hCommandByte5 = c.byte5;
        // The length 0x0B is 4 plus the seven payload bytes.
        Bytes expected{0x1B, 0x28, 0x7A, 0x0B, 0x00, 0x22, 0x20, 0x01, 0x68};
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(Control('h'), expected) << c.name;
    }
}

TEST_F(Packets, SetupByteIsTheLowByte) {
    inst_->setupByteQ = 0x1234;
    EXPECT_EQ(Control('b'), (Bytes{0x1B, 0x28, 0x7A, 0x05, 0x00, 0x22, 0x20, 0x01, 0x62, 0x34}));
}

TEST_F(Packets, FeedPayloadAndItsAdjustment) {
    struct Case {
        int32_t mediaClass, qualityClass, printDirection, feed;
        uint8_t letter;
        int32_t adjusted;
        uint8_t low, high;
    };
    // The two feed bytes are the remainder and quotient of a division by 256 that truncates toward
    // zero. They are not the two's complement bytes: -300 would be D4 FE as a 16-bit value, but
    // the expected bytes are D4 FF, and -1 gives FF 00. Replacing the division by a shift would
    // change negative feeds.
    const Case cases[] = {
        {0, 2, 0, 500, 'n', 500, 0xF4, 0x01},
        {6, 2, 0, 0, 'm', -1, 0xFF, 0x00},       // a blank page on media class 6, quality class 2
        {6, 2, 1, 0, 'm', 1, 0x01, 0x00},
        {6, 3, 0, 268, 'n', 268, 0x0C, 0x01},    // no adjustment in other quality classes
        {0, 2, 0, -300, 'n', -300, 0xD4, 0xFF},  // remainder -44, quotient -1
        {0, 2, 0, 32767, 'n', 32767, 0xFF, 0x7F},
    };
    for (const Case& c : cases) {
        inst_->mediaClass = c.mediaClass;
        inst_->qualityClass = c.qualityClass;
        inst_->printDirection = c.printDirection;
        inst_->pendingFeed = c.feed;
        EXPECT_EQ(Control(c.letter), (Bytes{0x1B, 0x28, 0x7A, 0x07, 0x00, 0x22, 0x20, 0x02, c.letter, c.low, c.high, 0}))
            << c.feed;
        // Because the stored value changes, emitting twice without setting pendingFeed again would
        // adjust it twice. The direction decides the sign: -1 for direction 0 and +1 for direction
        // 1.
        EXPECT_EQ(inst_->pendingFeed, c.adjusted) << "the adjustment applies to pendingFeed itself";
    }
}

TEST_F(Packets, BottomEdgeCommand) {
    struct Case {
        int32_t limit;
        int16_t doubled;
        Bytes payload;
    };
    // The limit is halved first when doubleFeedUnits is set, then 416 is added, all in 32-bit
    // unsigned arithmetic. For -1 without halving, 0xFFFFFFFF + 416 wraps to 0x19F; with halving
    // the sum is 0x8000019F.
    const Case cases[] = {
        {13768, 0, {0x68, 0x37, 0x00, 0x00}},  // 13768 + 416 = 0x3768
        {27536, 1, {0x68, 0x37, 0x00, 0x00}},  // halved first
        {-1, 0, {0x9F, 0x01, 0x00, 0x00}},     // unsigned: wraps past 2^32
        {-1, 1, {0x9F, 0x01, 0x00, 0x80}},     // logical shift: 0x7FFFFFFF + 416
    };
    for (const Case& c : cases) {
        inst_->bottomEdgeLimitB = c.limit;
        inst_->doubleFeedUnits = c.doubled;
        ASSERT_EQ(EmitCommandX(*inst_), kStatusOk);
        Bytes expected{0x1B, 0x28, 0x7A, 0x08, 0x00, 0x22, 0x20, 0x00, 0x78};
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(Written(), expected) << c.limit << " doubled " << c.doubled;
    }
}

TEST_F(Packets, DotTotalCommand) {
    struct Case {
        double total;
        int16_t maskedPlane0;
        double totalAfter;
        uint32_t count;
    };
    // The count matches the total divided by 2.25 and truncated: 9.0 gives 4, and 100.0 gives 44.
    // With plane 0 masked, 9.0 is first halved to 4.5, which gives 2.
    const Case cases[] = {
        {9.0, 0, 9.0, 4},
        {9.0, 1, 4.5, 2},           // halved in place first
        {100.0, 0, 100.0, 44},      // 44.44 truncated
        {0.0, 0, 0.0, 0},
        {22500000000.0, 0, 22500000000.0, 1410065408},  // 10^10: its low 32 bits
    };
    for (const Case& c : cases) {
        inst_->dotVolumeTotal = c.total;
        inst_->maskedPlane[0] = c.maskedPlane0;
        EmitDotTotalCommand(*inst_);
        // Four zero bytes come before the count, which is sent low byte first. Together they make
        // eight payload bytes, hence the length 0x0C.
        Bytes expected{0x1B, 0x28, 0x7A, 0x0C, 0x00, 0x22, 0x20, 0x01, 0x76, 0, 0, 0, 0,
                       static_cast<uint8_t>(c.count), static_cast<uint8_t>(c.count >> 8),
                       static_cast<uint8_t>(c.count >> 16), static_cast<uint8_t>(c.count >> 24)};
        EXPECT_EQ(Written(), expected) << c.total;
        // Exact comparison works here because 9.0, 4.5 and the other totals are represented
        // exactly as doubles.
        EXPECT_EQ(inst_->dotVolumeTotal, c.totalAfter);
    }
}

// The l commands of a page: (band index, value) pairs.
class BandDensity : public Packets {
protected:
    // Emits the commands for the instance's current state and strips their envelopes, so tests can
    // compare plain pairs.
    std::vector<std::pair<int, int>> Bands() {
        EmitBandDensityCommands(*inst_);
        const Bytes bytes = Written();
        std::vector<std::pair<int, int>> bands;
        EXPECT_EQ(bytes.size() % 11, 0u);
        // Each packet takes 11 bytes: nine up to and including the letter, then the band index and
        // the value. The loop condition keeps a short tail from being read.
        for (size_t i = 0; i + 11 <= bytes.size(); i += 11) {
            EXPECT_EQ(Bytes(bytes.begin() + i, bytes.begin() + i + 9),
                      (Bytes{0x1B, 0x28, 0x7A, 0x06, 0x00, 0x22, 0x20, 0x01, 0x6C}));
            bands.emplace_back(bytes[i + 9], bytes[i + 10]);
        }
        return bands;
    }
};

TEST_F(BandDensity, OneCommandPerBandOfTheLinesHandedIn) {
    inst_->qualityClass = 2;
    inst_->mediaClass = 0;
    // A band covers 1120 lines and a started band counts as a whole one, so 1120 lines give one
    // command, 1121 give two and 0 give none.
    inst_->currentLine = 1120;
    EXPECT_EQ(Bands(), (std::vector<std::pair<int, int>>{{0, 0}}));
    inst_->currentLine = 1121;
    EXPECT_EQ(Bands(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
    inst_->currentLine = 0;
    EXPECT_TRUE(Bands().empty());
}

TEST_F(BandDensity, DensityClassFromTheLargestCounterOfTheBand) {
    struct Case {
        int32_t quality, media, counter;
        int value;
    };
    // The steps lie at 5800 and 8960, and both limits belong to the higher class. From 5800 the
    // value is 1, 3 or 4 for quality class 1, 2 or 3, and from 8960 it is 2, 5 or 6. A counter of
    // -1 reads as 0xFFFFFFFF and so lands in the top class.
    const Case cases[] = {
        {1, 0, 5799, 0}, {1, 0, 5800, 1},  {1, 0, 8959, 1}, {1, 0, 8960, 2},
        {2, 1, 5800, 3}, {2, 10, 8960, 5}, {3, 0, 5800, 4}, {3, 1, 9000, 6},
        {3, 4, 9000, 0},  // other media classes send 0
        {2, 0, -1, 5},    // counters compare as unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << " media " << c.media << " counter " << c.counter);
        std::memset(inst_->bandDotCounts, 0, sizeof inst_->bandDotCounts);
        inst_->qualityClass = c.quality;
        inst_->mediaClass = c.media;
        // 3360 lines make exactly three bands, so band 1 has a neighbour on each side that must
        // stay at 0.
        inst_->currentLine = 3 * 1120;
        // Band 1 covers rows 10..19: put the counter in its last row and bucket.
        inst_->bandDotCounts[19][33] = c.counter;
        // The first row of band 2 gets a count below 5800, so its value stays 0. With the counter
        // in row 19, this pins the border between the two bands.
        inst_->bandDotCounts[20][0] = 100;
        EXPECT_EQ(Bands(), (std::vector<std::pair<int, int>>{{0, 0}, {1, c.value}, {2, 0}}));
    }
}

TEST_F(BandDensity, BandsPastTheCounterRowsCarryDensityZero) {
    inst_->qualityClass = 3;
    inst_->mediaClass = 0;
    inst_->currentLine = 13 * 1120 + 1;  // 14 bands; rows exist for 13
    // Every existing counter is above 8960, so band 12, the last with rows, must send 6. A 0 for
    // band 13 then shows that its value did not come from these counters.
    for (auto& row : inst_->bandDotCounts) {
        for (auto& counter : row) counter = 9000;
    }
    const auto bands = Bands();
    ASSERT_EQ(bands.size(), 14u);
    EXPECT_EQ(bands[12], std::make_pair(12, 6));
    EXPECT_EQ(bands[13], std::make_pair(13, 0));
}

}  // namespace
}  // namespace rasterout
