// Fixture of the pass scheduling tests: an instance configured for one page
// of a print mode (through the mode resolution, the sequences and the real
// rings), an output chunk to write into, and helpers to put stored lines
// into the rings and to read back the packets a pass wrote.
#ifndef RASTEROUT_TESTS_PASS_FIXTURE_H
#define RASTEROUT_TESTS_PASS_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "command/chunks.h"
#include "core/alloc.h"
#include "core/instance.h"
#include "core/ring.h"
#include "mode/mode_test_support.h"
#include "mode/params.h"
#include "mode/resolve.h"
#include "mode/rings.h"
#include "mode/sequences.h"

namespace rasterout {
namespace passtest {

using modetest::Codes;

// One packet read back from the chunk: its letter and payload.
struct Packet {
    uint8_t letter;
    std::vector<uint8_t> payload;
};

class PassTest : public ::testing::Test {
protected:
    std::unique_ptr<OutputInstance> owner = std::make_unique<OutputInstance>();
    OutputInstance& inst = *owner;
    int64_t liveBefore = 0;

    void SetUp() override {
        alloc_hook::Reset();
        liveBefore = alloc_hook::LiveBlocks();
        inst.packetId = 0x2220;
        inst.firstChunk.buffer = static_cast<uint8_t*>(AllocateBlock(kChunkBytes));
        ASSERT_NE(inst.firstChunk.buffer, nullptr);
        ResetChunkChain(inst);
    }

    void TearDown() override {
        alloc_hook::Reset();
        ReleaseRings(inst);
        ReleaseAllChunks(inst);
        EXPECT_EQ(alloc_hook::LiveBlocks(), liveBefore) << "blocks leaked";
    }

    // Job and page initialisation of the mode the codes resolve to, as
    // OutputInitTwo and OutputInitPart run it; the pass state starts clear.
    void StartMode(const Codes& codes, int expectedMode) {
        const PrintParams params = modetest::MakeParams(codes);
        MapJobParameters(inst, params);
        SetHeadColumnOffsets(inst);
        ASSERT_EQ(ResolvePrintMode(inst, params), 0);
        ASSERT_EQ(inst.printMode, expectedMode);
        if (inst.borderless == 1) SetPaperRect(inst);
        LoadFeedSequences(inst);
        SetLeadLines(inst);
        // The pass state as page initialisation leaves it; the first feed
        // is taken as sent so that feeds show as n commands.
        inst.pendingFeed = 0;
        inst.linesSincePass = 0;
        inst.headLine = inst.passHeadLine = 0;
        inst.passPhase = inst.feedIndex = 0;
        inst.printDirection = 0;
        inst.previousBandClass = 0;
        inst.maskShift = 0;
        inst.firstFeedPending = 0;
        inst.pageHeaderPending = 1;
        ASSERT_EQ(AllocateRings(inst), 0);
        inst.bandBytes = static_cast<int16_t>(inst.bandHeight * inst.maskTileWidth / 8);
    }

    // Stores `bytes` as ring line `line` of plane p, from byte column firstByte.
    void StoreLine(int p, int64_t line, int16_t firstByte, const std::vector<uint8_t>& bytes) {
        const int32_t slot = RingSlot(inst, p, line);
        uint8_t* data = SlotData(inst, p, slot);
        for (size_t k = 0; k < bytes.size(); ++k) data[k] = bytes[k];
        LineRecord& record = SlotRecord(inst, p, slot);
        record.byteCount = static_cast<int16_t>(bytes.size());
        record.firstByte = firstByte;
        record.keyOffset = 0;
    }

    // Bytes written into the chunk chain since the last ResetChunkChain.
    std::vector<uint8_t> Written() const {
        std::vector<uint8_t> out;
        for (const OutputChunk* c = &inst.firstChunk; c != nullptr; c = c->next) {
            out.insert(out.end(), c->buffer, c->write);
        }
        return out;
    }

    std::vector<Packet> Packets() const {
        const std::vector<uint8_t> bytes = Written();
        std::vector<Packet> packets;
        size_t at = 0;
        while (at + 9 <= bytes.size() && bytes[at] == 0x1B && bytes[at + 1] == 0x28 && bytes[at + 2] == 0x7A) {
            const size_t length = bytes[at + 3] | (bytes[at + 4] << 8);
            Packet p{bytes[at + 8], {}};
            const size_t end = at + 5 + length;
            if (end > bytes.size()) break;
            p.payload.assign(bytes.begin() + static_cast<long>(at + 9), bytes.begin() + static_cast<long>(end));
            packets.push_back(p);
            at = end;
        }
        return packets;
    }

    std::vector<uint8_t> Letters() const {
        std::vector<uint8_t> letters;
        for (const Packet& p : Packets()) letters.push_back(p.letter);
        return letters;
    }
};

inline std::vector<uint8_t> LettersOf(const char* text) {
    std::vector<uint8_t> out;
    for (const char* c = text; *c != 0; ++c) out.push_back(static_cast<uint8_t>(*c));
    return out;
}

// Codes of the modes used here (slice 2 unless given).
inline Codes ModeCodes(int mediaClass, int qualityClass, int slice = 2, int16_t borderless = 0,
                       int16_t colorModeCode = 0) {
    Codes c{mediaClass, qualityClass};
    c.slice = slice;
    c.borderless = borderless;
    c.colorModeCode = colorModeCode;
    return c;
}

}  // namespace passtest
}  // namespace rasterout

#endif
