// The page-start payloads that carry the resolved configuration: h, d, f
// and x, for a few modes, against bytes worked out by hand from the codes.
#include <gtest/gtest.h>

#include <vector>

#include "command/chunks.h"
#include "command/packets.h"
#include "core/alloc.h"
#include "mode_test_support.h"

using namespace rasterout;
using namespace rasterout::modetest;

namespace {

// Returns just the bytes FillControlPayload reports as written, so comparing the vectors checks
// the payload's length as well as its contents.
std::vector<uint8_t> Payload(OutputInstance& inst, uint8_t letter) {
    CommandPacket packet{};
    const int length = FillControlPayload(letter, inst, packet);
    return std::vector<uint8_t>(packet.payload, packet.payload + length);
}

// The x packet as written into the first chunk.
std::vector<uint8_t> CommandX(OutputInstance& inst) {
    // The id shows up in the expected bytes as 0x22, 0x20, after a length field of 08 00 that
    // counts the eight bytes from the id to the end of the packet. The block allocated here is
    // released once the bytes are copied out, so it does not outlive the call.
    inst.packetId = 0x2220;
    inst.firstChunk.buffer = static_cast<uint8_t*>(AllocateBlock(kChunkBytes));
    ResetChunkChain(inst);
    EmitCommandX(inst);
    std::vector<uint8_t> bytes(inst.firstChunk.start, inst.firstChunk.write);
    FreeAndClear(&inst.firstChunk.buffer);
    return bytes;
}

struct PayloadCase {
    const char* what;
    Codes codes;
    int32_t mode;
    std::vector<uint8_t> h, d, f, x;  // x empty: the page sends no x
};

// The codes hold media classes while h carries the media code: class 4 appears as 0x0F in byte 1.
// In these rows byte 0 is 2 for borderless, 1 for the black mode and 0 otherwise, byte 2 is 0x80
// for borderless, and byte 3 equals the quality class. The d values read low byte first, so B0 04
// 58 02 is 1200 and 600.
const PayloadCase kPayloadCases[] = {
    {"mode 9 borderless, media 15, paper 3",
     {4, 3, 2, 0, 1, 3}, 9,
     {0x02, 0x0F, 0x80, 0x03, 0x01, 0x00, 0x01},
     {0xB0, 0x04, 0x58, 0x02},
     {0x02},
     {0x1B, 0x28, 0x7A, 0x08, 0x00, 0x22, 0x20, 0x00, 0x78, 0x68, 0x37, 0x00, 0x00}},
    {"mode 10 borderless, media 26, paper 3: x in single units",
     {6, 4, 2, 0, 1, 3}, 10,
     {0x02, 0x1A, 0x80, 0x04, 0x01, 0x00, 0x01},
     {0xB0, 0x04, 0x58, 0x02},
     {0x02},
     {0x1B, 0x28, 0x7A, 0x08, 0x00, 0x22, 0x20, 0x00, 0x78, 0x68, 0x37, 0x00, 0x00}},
    {"mode 16 with borders, media 16, paper 13",
     {5, 2, 2, 0, 0, 13}, 16,
     {0x00, 0x10, 0x00, 0x02, 0x01, 0x00, 0x10},
     {0xB0, 0x04, 0xB0, 0x04},
     {0x02},
     {0x1B, 0x28, 0x7A, 0x08, 0x00, 0x22, 0x20, 0x00, 0x78, 0x54, 0x33, 0x00, 0x00}},
    {"mode 5 borderless, media 7, paper 56",
     {1, 2, 2, 0, 1, 56}, 5,
     {0x02, 0x07, 0x80, 0x02, 0x03, 0x01, 0x00},
     {0xB0, 0x04, 0x58, 0x02},
     {0x02},
     {0x1B, 0x28, 0x7A, 0x08, 0x00, 0x22, 0x20, 0x00, 0x78, 0x78, 0x2F, 0x00, 0x00}},
    {"black mode 12, media 0, paper 47",
     {0, 1, 2, 1, 0, 47}, 12,
     {0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},
     {0xB0, 0x04, 0x58, 0x02},
     {0x01},
     {}},
    {"mode 0, media 0, paper 1",
     {0, 0, 2, 0, 0, 1}, 0,
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     {0xB0, 0x04, 0x2C, 0x01},
     {0x00},
     {}},
    {"mode 4 borderless, media 0, paper 3",
     {0, 3, 2, 0, 1, 3}, 4,
     {0x02, 0x00, 0x80, 0x03, 0x01, 0x01, 0x10},
     {0xB0, 0x04, 0x58, 0x02},
     {0x00},
     {}},
};

TEST(PageStartPayloads, FollowTheResolvedMode) {
    for (const PayloadCase& c : kPayloadCases) {
        SCOPED_TRACE(c.what);
        auto inst = NewInstance();
        // A failed ASSERT leaves the whole test, so the rows after it do not run; the EXPECT
        // checks below let the loop go on.
        ASSERT_EQ(MapAndResolve(*inst, c.codes), 0);
        ASSERT_EQ(inst->printMode, c.mode);
        EXPECT_EQ(Payload(*inst, 'h'), c.h);
        EXPECT_EQ(Payload(*inst, 'd'), c.d);
        EXPECT_EQ(Payload(*inst, 'f'), c.f);
        // Bit 2 of edgeFlags decides whether the page has an x. A row with an empty x therefore
        // expects the bit clear, and CommandX is not run for it.
        EXPECT_EQ((inst->edgeFlags & 4) != 0, !c.x.empty());
        if (!c.x.empty()) {
            EXPECT_EQ(CommandX(*inst), c.x);
        }
    }
}

}  // namespace
