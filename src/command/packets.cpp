/*
 * Builds command packets and writes each one whole into the output chunk chain. A packet is reset
 * to an empty payload, its payload bytes and length are filled in from the instance, and
 * EmitPacket then adds the envelope and copies everything behind the current write position. The
 * page-level emitters report each status to NoteFailure, so a sequence can ignore return values
 * and still leave a failure recorded in the instance. Preparing is not free of side effects: m and
 * n can move pendingFeed, and the dot total command can halve its stored sum, so each should run
 * once per packet meant to go out.
 */
#include "command/packets.h"

#include <cmath>
#include <cstring>

#include "command/chunks.h"
#include "core/arith.h"
#include "core/status.h"
#include "mode/params.h"
#include "tables/command_tables.h"
#include "tables/mode_tables.h"

namespace rasterout {
namespace {

// The two bytes of a signed value split by 256: the remainder (low byte)
// and the quotient (high byte), both truncated toward zero. For values
// 0..32767 this is plain little-endian.
void PutSplitValue(uint8_t* out, int32_t value) {
    // Negative values differ from two's complement in the high byte: -300 gives remainder -44
    // (0xD4) and quotient -1 (0xFF), where a plain 16-bit split would give 0xD4, 0xFE.
    out[0] = static_cast<uint8_t>(value % 256);
    out[1] = static_cast<uint8_t>(value / 256);
}

void PutLittle32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

// L starts at 4 because it counts the identifier, class and letter as well as the payload. The
// payload pointer refers to the packet's own buffer, so a copied packet would still point into the
// original.
void StartPacket(uint8_t letter, CommandPacket& packet) {
    packet.letter = letter;
    packet.length = 4;
    packet.payload = packet.payloadBytes;
}

uint16_t EmitAndNote(OutputInstance& inst, CommandPacket& packet) {
    const uint16_t status = EmitPacket(inst, packet);
    NoteFailure(inst, status);
    return status;
}

// Rows of bandDotCounts that a band of 1120 lines covers.
constexpr int kRowsPerBand = 10;
constexpr uint32_t kDensityHigh = 0x2300;  // 8960 dots in one bucket
constexpr uint32_t kDensityMid = 0x16A8;   // 5800

}  // namespace

// Case matters: 'H' and 'N' are class 0, while 'h' is class 1 and 'n' is class 2. A new letter
// falls into class 1 unless it is listed here.
uint8_t PacketClass(uint8_t letter) {
    switch (letter) {
        case 'H':
        case 'K':
        case 'L':
        case 'N':
        case 'x':
            return 0;
        case 'M':
        case 'm':
        case 'n':
        case 's':
        case 't':
        case 'u':
            return 2;
        default:
            return 1;
    }
}

uint16_t EmitPacket(OutputInstance& inst, CommandPacket& packet) {
    // An L below 4 is raised so that the payload size computed further down cannot become
    // negative.
    const uint16_t length = packet.length < 4 ? uint16_t{4} : packet.length;
    // L leaves out the three lead bytes and its own two bytes, hence the 5. An m packet has L = 7
    // and takes 12 bytes: 9 of header and 3 of payload.
    const int32_t size = int32_t{length} + 5;
    packet.packetClass = PacketClass(packet.letter);
    packet.envelope[0] = 0x1B;
    packet.envelope[1] = 0x28;
    packet.envelope[2] = 0x7A;
    packet.envelope[3] = static_cast<uint8_t>(length & 0xFF);
    packet.envelope[4] = static_cast<uint8_t>(length >> 8);
    packet.envelope[5] = static_cast<uint8_t>(inst.packetId >> 8);
    // The identifier goes high byte first, unlike the length just before it.
    packet.envelope[6] = static_cast<uint8_t>(inst.packetId & 0xFF);

    OutputChunk* chunk = ChunkWithRoom(inst, size);
    if (chunk == nullptr) return kStatusNoMemory;
    uint8_t* out = chunk->write;
    std::memcpy(out, packet.envelope, 7);
    out[7] = packet.packetClass;
    out[8] = packet.letter;
    const int32_t payloadBytes = int32_t{length} - 4;
    if (payloadBytes > 0) {
        if (packet.payload != nullptr) {
            std::memcpy(out + kPacketHeaderBytes, packet.payload, static_cast<size_t>(payloadBytes));
        } else {
            // Without a payload the announced bytes are still sent, as zeros, so the packet's size
            // agrees with L.
            std::memset(out + kPacketHeaderBytes, 0, static_cast<size_t>(payloadBytes));
        }
    }
    chunk->write = out + size;
    inst.currentChunk = chunk;
    return kStatusOk;
}

void AdjustPendingFeed(OutputInstance& inst) {
    if (inst.mediaClass == 6 && inst.qualityClass == 2) {
        // Adding in 64 bits keeps the step from overflowing a signed 32-bit value before Wrap32
        // reduces it.
        inst.pendingFeed = Wrap32(int64_t{inst.pendingFeed} + (inst.printDirection == 0 ? -1 : 1));
    }
}

void PrepareFeedCommand(uint8_t letter, int32_t feed, CommandPacket& packet) {
    StartPacket(letter, packet);
    // A feed of 600 is sent as 0x58, 0x02, 0x00, since 600 = 2 * 256 + 88.
    PutSplitValue(packet.payloadBytes, feed);
    packet.payloadBytes[2] = 0x00;
    packet.length = 7;
}

void PrepareCommand(uint8_t letter, OutputInstance& inst, CommandPacket& packet) {
    switch (letter) {
        case 'H':
        case 'N':
            StartPacket(letter, packet);
            return;
        case 'm':
        case 'n':
            AdjustPendingFeed(inst);
            PrepareFeedCommand(letter, inst.pendingFeed, packet);
            return;
        default: {
            StartPacket(letter, packet);
            // A letter without a payload yields 0 here and goes out with L = 4.
            const int bytes = FillControlPayload(letter, inst, packet);
            packet.length = static_cast<uint16_t>(4 + bytes);
            return;
        }
    }
}

// Leaves packet.length alone: the caller has to add the returned count to 4.
int FillControlPayload(uint8_t letter, OutputInstance& inst, CommandPacket& packet) {
    packet.letter = letter;
    packet.payload = packet.payloadBytes;
    uint8_t* p = packet.payloadBytes;
    switch (letter) {
        case 'a':
            p[0] = 0x01;
            return 1;
        case 'd': {
            // 1200 units, then the horizontal resolution of the page.
            const int32_t resolution = inst.splitPlaneMode == 1 ? 1200 : (inst.qualityClass == 0 ? 300 : 600);
            // 0x04B0 is 1200, low byte first; the resolution follows in the same order, 600 as
            // 0x58, 0x02.
            p[0] = 0xB0;
            p[1] = 0x04;
            p[2] = static_cast<uint8_t>(resolution & 0xFF);
            p[3] = static_cast<uint8_t>(resolution >> 8);
            return 4;
        }
        case 'h': {
            const ModeTraits& traits = ModeTraitsOf(inst.printMode);
            p[0] = (inst.borderless == 1 || traits.hByte0Two) ? uint8_t{2} : static_cast<uint8_t>(inst.colorPrinting ^ 1);
            p[1] = static_cast<uint8_t>(inst.mediaCode);
            p[2] = inst.borderless == 1 ? 0x80 : 0x00;
            p[3] = static_cast<uint8_t>(inst.qualityClass);
            p[4] = static_cast<uint8_t>(inst.hCommandByte4);
            p[5] = static_cast<uint8_t>(inst.hCommandByte5);
            // Split-plane pages send 0x10 whatever the mode.
            p[6] = traits.hByte6 != 0 ? traits.hByte6 : (inst.splitPlaneMode == 1 ? uint8_t{0x10} : uint8_t{0x00});
            return 7;
        }
        case 'b':
            p[0] = static_cast<uint8_t>(inst.setupByteQ);
            return 1;
        case 'r':
            p[0] = static_cast<uint8_t>(inst.maskTileWidth & 0xFF);
            p[1] = static_cast<uint8_t>((inst.maskTileWidth >> 8) & 0xFF);
            return 2;
        case 'f':
            p[0] = FCommandByte(inst.paperSizeCode, inst.mediaCode);
            return 1;
        default:
            return 0;
    }
}

uint16_t EmitControlCommand(OutputInstance& inst, uint8_t letter) {
    CommandPacket packet{};
    PrepareCommand(letter, inst, packet);
    return EmitAndNote(inst, packet);
}

uint16_t EmitCommandX(OutputInstance& inst) {
    CommandPacket packet{};
    StartPacket('x', packet);
    uint32_t limit = static_cast<uint32_t>(inst.bottomEdgeLimitB);
    // The halving comes before the fixed 416 is added: a limit of 10000 gives 5416 with
    // doubleFeedUnits set, 10416 without.
    if (inst.doubleFeedUnits != 0) limit >>= 1;
    PutLittle32(packet.payloadBytes, limit + 416u);
    packet.length = 8;
    return EmitAndNote(inst, packet);
}

void EmitBandDensityCommands(OutputInstance& inst) {
    // Rounds up, so a partly filled last band is reported too: 1120 lines make one band, 1121 make
    // two, and 0 lines send nothing.
    const int64_t bands = (int64_t{inst.currentLine} + 1119) / 1120;
    // Classes outside the table's range use index 0, which keeps the lookup below in bounds.
    const int quality = (inst.qualityClass >= 0 && inst.qualityClass < kQualityClasses) ? inst.qualityClass : 0;
    const int media = (inst.mediaClass >= 0 && inst.mediaClass < kMediaClasses) ? inst.mediaClass : 0;
    for (int64_t k = 0; k < bands; ++k) {
        // Bands past the counter rows (pages longer than 14560 lines) have
        // no counts: they are reported with density class 0.
        uint32_t maximum = 0;
        if (k < kBandRows / kRowsPerBand) {
            for (int row = static_cast<int>(k) * kRowsPerBand; row < (static_cast<int>(k) + 1) * kRowsPerBand; ++row) {
                for (int bucket = 0; bucket < kColumnBuckets; ++bucket) {
                    const uint32_t count = static_cast<uint32_t>(inst.bandDotCounts[row][bucket]);
                    if (count > maximum) maximum = count;
                }
            }
        }
        // The fullest single bucket decides, not the band's sum, and both thresholds are
        // inclusive: 5799 gives 0, 5800 gives 1, 8960 gives 2.
        const int density = maximum >= kDensityHigh ? 2 : (maximum >= kDensityMid ? 1 : 0);
        CommandPacket packet{};
        StartPacket('l', packet);
        packet.payloadBytes[0] = static_cast<uint8_t>(k & 0xFF);
        packet.payloadBytes[1] = static_cast<uint8_t>(bandDensityTable[quality][density][media] & 0xFF);
        packet.length = 6;
        EmitAndNote(inst, packet);
    }
}

void EmitDotTotalCommand(OutputInstance& inst) {
    // Halves the stored total itself, so a second call for the same page would halve it again. A
    // masked total of 900 becomes 450 and is sent as 200.
    if (inst.maskedPlane[0] != 0) inst.dotVolumeTotal /= 2;
    const double quotient = std::trunc(inst.dotVolumeTotal / 2.25);
    // The sum is never negative nor beyond 64 bits in practice; keep the
    // conversion defined whatever it holds.
    int64_t count = 0;
    // 9.2e18 lies just below 2^63, so a quotient that passes both bounds fits the 64-bit
    // conversion.
    if (quotient >= 9.2e18) {
        count = INT64_MAX;
    } else if (quotient <= -9.2e18) {
        count = INT64_MIN;
    } else if (quotient == quotient) {
        // A NaN fails every comparison, including the one with itself, and so leaves count at 0.
        count = static_cast<int64_t>(quotient);
    }
    CommandPacket packet{};
    StartPacket('v', packet);
    PutLittle32(packet.payloadBytes, 0);
    // Only the low 32 bits of the count are carried; the four bytes before it are zero.
    PutLittle32(packet.payloadBytes + 4, static_cast<uint32_t>(static_cast<uint64_t>(count) & 0xFFFFFFFFu));
    packet.length = 12;
    EmitAndNote(inst, packet);
}

// Later commands are attempted even when an earlier one failed. The m command also applies the
// feed adjustment, so a blank page can change pendingFeed.
void EmitBlankPage(OutputInstance& inst) {
    EmitControlCommand(inst, 'H');
    if (inst.qualityClass == 0) {
        EmitControlCommand(inst, 'a');
        EmitControlCommand(inst, 'd');
    }
    EmitControlCommand(inst, 'h');
    EmitControlCommand(inst, 'b');
    EmitControlCommand(inst, 'r');
    EmitControlCommand(inst, 'f');
    EmitControlCommand(inst, 'm');
    EmitControlCommand(inst, 'N');
}

}  // namespace rasterout
