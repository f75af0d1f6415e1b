#include "command/raster_commands.h"

#include <cstring>

#include "command/chunks.h"
#include "command/packbits.h"
#include "command/packets.h"
#include "core/alloc.h"
#include "core/arith.h"
#include "core/status.h"
#include "tables/raster_tables.h"

namespace rasterout {

namespace {

constexpr int32_t kMaxFeedPerCommand = 32767;  // largest feed one m/n payload carries
constexpr int32_t kNominalColumnGroups = 360;  // 5760 dots
constexpr int kMaskSlots = 4;

const EntryOrder kNoEntries = {0, {0, 0, 0, 0, 0, 0}};

// Frames one command with the given payload into the chunk chain.
uint16_t WritePacket(OutputInstance& inst, uint8_t letter, const uint8_t* payload, int payloadLength) {
    CommandPacket packet{};
    packet.letter = letter;
    packet.length = static_cast<uint16_t>(4 + payloadLength);
    packet.payload = payload != nullptr ? payload : packet.payloadBytes;
    return EmitPacket(inst, packet);
}

// Address of the length field of the packet EmitPacket has just written:
// the packet ends at the current chunk's write position.
uint8_t* LengthFieldOfLastPacket(const OutputInstance& inst, uint16_t length) {
    return inst.currentChunk->write - (length + 5) + 3;
}

void PutLow16(uint8_t* p, int64_t value) {
    const uint16_t v = Low16(value);
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The room rule for k more bytes; null when no chunk can take them.
OutputChunk* ChunkFor(OutputInstance& inst, int32_t k) {
    if (k < 0 || k + 1 >= 0x7FFF) return nullptr;  // more than any chunk holds
    return ChunkWithRoom(inst, k);
}

// Divisor of the column margins of the pass header.
int32_t MarginDivisor(int32_t printMode) {
    return (printMode == 0 || printMode == 11 || printMode == 19) ? 4 : 2;
}

bool EntryActive(const PassDescriptor& pass, int entry) {
    return pass.planeActive[entry == 7 ? 3 : entry] != 0;
}

bool IsBlackHalf(int entry) { return entry == 3 || entry == 7; }

const EntryOrder& PassEntryOrder(const OutputInstance& inst, const PassDescriptor& pass) {
    const int32_t mode = inst.printMode;
    if (mode < 0 || mode >= kRasterModeCount) return kNoEntries;
    if ((mode == 4 || mode == 8) && pass.passKind != 2) return kOrderSecondColour;
    return *kEntryOrderByMode[mode];
}

uint8_t HeaderCountByte(HeaderCount rule, const OutputInstance& inst, const PassDescriptor& pass) {
    const bool tall = pass.bandHeight == 192;
    switch (rule) {
        case HeaderCount::Zero: return 0;
        case HeaderCount::One: return 1;
        case HeaderCount::Sixteen: return 0x10;
        case HeaderCount::PassCount: return static_cast<uint8_t>(inst.passCount);
        case HeaderCount::HalfPassCount: return static_cast<uint8_t>(inst.passCount / 2);
        case HeaderCount::TwoOrOne: return tall ? 2 : 1;
        case HeaderCount::TwoOrZero: return tall ? 2 : 0;
        case HeaderCount::OneUnlessKind2: return pass.passKind != 2 ? 1 : 0;
    }
    return 0;
}

// The p command of one plane entry.
uint16_t EmitPlaneCommand(OutputInstance& inst, const PassDescriptor& pass, int entry) {
    const int32_t h = pass.bandHeight;
    uint8_t payload[3];
    payload[0] = kColourIdentifier[entry];
    if (IsBlackHalf(entry)) {
        const int8_t p1 = kBlackPlaneP1[inst.printMode];
        payload[1] = static_cast<uint8_t>(p1 == kP1SevenFor192 ? (h == 192 ? 7 : 0) : p1);
        payload[2] = static_cast<uint8_t>(h / 32);
    } else {
        payload[1] = static_cast<uint8_t>(h <= 128 ? 4 : 0);
        payload[2] = static_cast<uint8_t>(h / 16);
    }
    return WritePacket(inst, 'p', payload, 3);
}

// L, K and M for the masked planes; 0xFF94 when the M header or its data
// found no chunk. A mask buffer that composition could not obtain is sent
// as zeros of its length, so the stream keeps its shape, and *missingMask
// is set for the pass to report 0xFF94.
uint16_t EmitMaskCommands(OutputInstance& inst, bool* missingMask) {
    int slotOfPlane[4] = {-1, -1, -1, -1};
    int planeInSlot[kMaskSlots] = {-1, -1, -1, -1};
    int next = inst.maskedPlane[3] != 0 ? 1 : 0;
    for (int p = 0; p < 4; ++p) {
        if (inst.maskedPlane[p] == 0) continue;
        slotOfPlane[p] = next;
        if (next < kMaskSlots) planeInSlot[next] = p;
        ++next;
    }

    uint8_t payload[4 * kPlaneEntries];
    int length = 0;
    for (int e = 0; e < kPlaneEntries; ++e) {
        if (inst.maskedPlane[e] == 0) continue;
        const int owner = e < 4 ? slotOfPlane[e] : slotOfPlane[e - 4];
        payload[length++] = 0x00;
        payload[length++] = 0x00;
        payload[length++] = static_cast<uint8_t>(owner < 0 ? 0 : owner);
        payload[length++] = 0x00;
    }
    NoteFailure(inst, WritePacket(inst, 'L', payload, length));

    length = 0;
    for (int p = 0; p < 4; ++p) {
        if (inst.maskedPlane[p] == 0) continue;
        PutLow16(payload + length, inst.bandBytes);
        payload[length + 2] = 0x01;
        payload[length + 3] = 0x00;
        length += 4;
    }
    NoteFailure(inst, WritePacket(inst, 'K', payload, length));

    // M: its header first, its length patched once the data is written.
    if (WritePacket(inst, 'M', nullptr, 0) != kStatusOk) return kStatusNoMemory;
    uint8_t* lengthField = LengthFieldOfLastPacket(inst, 4);
    const int32_t bandBytes = inst.bandBytes > 0 ? inst.bandBytes : 0;
    int32_t dataBytes = 0;
    for (int s = 0; s < kMaskSlots; ++s) {
        if (planeInSlot[s] >= 0) dataBytes += bandBytes;
    }
    OutputChunk* chunk = ChunkFor(inst, dataBytes);
    if (chunk == nullptr) return kStatusNoMemory;
    for (int s = 0; s < kMaskSlots; ++s) {
        if (planeInSlot[s] < 0) continue;
        const uint8_t* mask = inst.passMaskBuffers[planeInSlot[s]];
        if (mask != nullptr) {
            std::memcpy(chunk->write, mask, static_cast<size_t>(bandBytes));
        } else {
            std::memset(chunk->write, 0, static_cast<size_t>(bandBytes));
            *missingMask = true;
        }
        chunk->write += bandBytes;
    }
    inst.currentChunk = chunk;
    PutLow16(lengthField, 4 + dataBytes);
    return kStatusOk;
}

// Source of block `block` of an entry: `need` bytes from byte block * t of
// a buffer that holds `limit` bytes. A block that reaches past the buffer
// is copied into the scratch block with the missing bytes as zeros.
const uint8_t* BlockSource(const uint8_t* data, int64_t limit, int32_t block, int32_t t, int32_t need,
                           uint8_t* scratch) {
    const int64_t begin = static_cast<int64_t>(block) * t;
    if (begin + need <= limit) return data + begin;
    int64_t available = limit > begin ? limit - begin : 0;
    if (available > need) available = need;
    if (available > 0) std::memcpy(scratch, data + begin, static_cast<size_t>(available));
    std::memset(scratch + available, 0, static_cast<size_t>(need - available));
    return scratch;
}

}  // namespace

int16_t CountPassBlocks(const PassDescriptor& pass, const OutputInstance& inst, int32_t printDirection) {
    const int32_t w = inst.maskTileWidth;
    if (w <= 0) return 0;
    const int32_t d = MarginDivisor(inst.printMode);
    const int16_t span = Wrap16((printDirection == 1 ? 80 / d : 48 / d) - pass.leftDot + pass.rightDot);
    return Wrap16(Wrap16(span + w - 1) / w);
}

uint16_t EmitPassHeader(OutputInstance& inst, const PassDescriptor& pass, int16_t blocks) {
    const int32_t d = MarginDivisor(inst.printMode);
    int32_t start;
    int32_t end;
    if (inst.printDirection == 0) {
        start = pass.leftDot - 16 / d;
        end = pass.rightDot + 32 / d - 1;
    } else {
        start = pass.rightDot + 64 / d - 1;
        end = pass.leftDot - 16 / d;
    }
    const int16_t paper = inst.paperSizeCode;
    if (inst.borderless != 1 && paper >= 13 && paper <= 16) {
        start += 142 / d;
        end += 142 / d;
    }
    uint8_t payload[10];
    PutLow16(payload, start);
    PutLow16(payload + 2, end);
    payload[4] = static_cast<uint8_t>(inst.mediaOptionByte);
    payload[5] = static_cast<uint8_t>(pass.colourHasDots);
    const int32_t mode = inst.printMode;
    PassHeaderCounts counts = {HeaderCount::Zero, HeaderCount::Zero, HeaderCount::Zero};
    if (mode >= 0 && mode < kRasterModeCount) counts = kPassHeaderCounts[mode];
    payload[6] = HeaderCountByte(counts.a, inst, pass);
    payload[7] = HeaderCountByte(counts.b, inst, pass);
    payload[8] = static_cast<uint8_t>(blocks);
    payload[9] = HeaderCountByte(counts.k, inst, pass);
    return WritePacket(inst, 'o', payload, 10);
}

uint16_t EmitCommandI(OutputInstance& inst, const PassDescriptor& pass) {
    const uint8_t payload[3] = {0xC0, 0x12, kPhaseCommandByte[FloorMod(pass.passPhase, 16)]};
    return WritePacket(inst, 'i', payload, 3);
}

uint16_t EmitFeed(OutputInstance& inst) {
    if (inst.pendingFeed == 0) return kStatusOk;
    const int32_t unadjusted = inst.pendingFeed;
    const int32_t adjust = (inst.mediaClass == 6 && inst.qualityClass == 2) ? (inst.printDirection == 0 ? -1 : 1) : 0;
    uint8_t letter = inst.firstFeedPending != 0 ? 'm' : 'n';
    const int64_t adjusted = static_cast<int64_t>(unadjusted) + adjust;

    if (adjusted <= kMaxFeedPerCommand) {
        // One command: the packet writer applies the adjustment itself.
        CommandPacket packet{};
        PrepareCommand(letter, inst, packet);
        const uint16_t status = EmitPacket(inst, packet);
        if (status != kStatusOk) {
            inst.pendingFeed = unadjusted;  // sent later, adjusted then
            return status;
        }
        if (letter == 'm') inst.firstFeedPending = 0;
        inst.pendingFeed = 0;
        return kStatusOk;
    }

    // Beyond one payload: the adjusted feed goes out as commands of the
    // largest feed, then the remainder; only the first may be m.
    int64_t remaining = adjusted;
    while (remaining > 0) {
        const int32_t part = remaining > kMaxFeedPerCommand ? kMaxFeedPerCommand : static_cast<int32_t>(remaining);
        const uint8_t payload[3] = {static_cast<uint8_t>(part & 0xFF), static_cast<uint8_t>(part >> 8), 0x00};
        const uint16_t status = WritePacket(inst, letter, payload, 3);
        if (status != kStatusOk) {
            // Keep what is unsent, in the units before the adjustment.
            inst.pendingFeed = Wrap32(remaining - adjust);
            return status;
        }
        if (letter == 'm') inst.firstFeedPending = 0;
        letter = 'n';
        remaining -= part;
    }
    inst.pendingFeed = 0;
    return kStatusOk;
}

uint16_t EmitPassBlocks(OutputInstance& inst, PassDescriptor& pass, const PassBufferSet& buffers, int16_t blocks,
                        const uint8_t* order, int orderLength) {
    const int32_t h = pass.bandHeight;
    const int32_t tile = inst.maskTileWidth;
    const int16_t blockBytes = Wrap16((h / 8) * tile);
    if (blockBytes <= 0) return kStatusNoMemory;
    // The compressor reads 64 columns (8 bytes per line) of a block; with a
    // 64-column tile and a band height that is a multiple of 8, as every
    // mode has, that is exactly blockBytes.
    const int32_t tileBytes = (h / 8) * tile;
    const int32_t scratchBytes = tileBytes > 8 * h ? tileBytes : 8 * h;
    uint8_t* scratch = static_cast<uint8_t*>(AllocateBlock(scratchBytes));
    if (scratch == nullptr) return kStatusNoMemory;
    const int32_t columnGroups = buffers.columnGroups > 0 ? buffers.columnGroups : kNominalColumnGroups;

    uint16_t status = kStatusOk;
    for (int32_t i = 0; i < blocks && status == kStatusOk; ++i) {
        if (WritePacket(inst, 's', nullptr, 0) != kStatusOk) {
            status = kStatusNoMemory;
            break;
        }
        uint8_t* lengthField = LengthFieldOfLastPacket(inst, 4);
        int32_t length = 4;
        for (int k = 0; k < orderLength; ++k) {
            const int e = order[k];
            const bool active = EntryActive(pass, e);
            const bool masked = inst.maskedPlane[e] != 0;
            const int32_t w = IsBlackHalf(e) ? h / 2 : h;
            int32_t t = IsBlackHalf(e) ? (h / 8) * tile / 2 : (h / 8) * tile;
            if (masked) t /= 2;
            int32_t part = pass.passPart;
            if (IsBlackHalf(e) && active && (part == 3 || part == 4)) part = 2;  // plane 3 goes whole
            if (!active && inst.splitPlaneMode != 1) continue;

            OutputChunk* chunk = ChunkFor(inst, 2 * t > 2 ? 2 * t : 2);
            if (chunk == nullptr) {
                status = kStatusNoMemory;
                break;
            }
            const uint8_t* data = buffers.entries[e].data;
            const int64_t limit = static_cast<int64_t>(columnGroups) * 2 * w;  // bytes of the entry's buffer
            const int32_t read = masked ? 4 * w : 8 * w;                      // bytes the compressor may read
            const int32_t need = read > t ? read : t;
            const uint8_t* source = nullptr;
            if (active && data != nullptr) {
                if (part == 2 || (part == 0 && e == 3) || (part == 1 && e == 7)) {
                    source = BlockSource(data, limit, i, t, need, scratch);
                } else if (part == 3 || part == 4) {
                    // Column half of a split pass: the block with every other
                    // run of g bytes cleared.
                    source = BlockSource(data, limit, i, t, need, scratch);
                    if (source != scratch) std::memcpy(scratch, source, static_cast<size_t>(need));
                    const int32_t g = masked ? 96 : 192;
                    for (int32_t run = (part == 3 ? 1 : 0); run < 8; run += 2) {
                        const int32_t from = run * g;
                        if (from >= t) break;
                        const int32_t to = from + g < t ? from + g : t;
                        std::memset(scratch + from, 0, static_cast<size_t>(to - from));
                    }
                    source = scratch;
                }
            }
            const int32_t n = CompressBlock(*chunk, source, w, masked, i == blocks - 1);
            inst.currentChunk = chunk;

            chunk = ChunkFor(inst, 1);
            if (chunk == nullptr) {
                status = kStatusNoMemory;
                break;
            }
            *chunk->write++ = 0x80;
            inst.currentChunk = chunk;
            length += n + 1;
        }
        PutLow16(lengthField, length);
    }
    FreeAndClear(&scratch);
    return status;
}

namespace {

// The packets of one pass, from its feed to its last block; the first
// packet that cannot be written ends it.
uint16_t WritePass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers, bool& missingMask) {
    const int16_t blocks = CountPassBlocks(pass, inst, inst.printDirection);
    uint16_t status = EmitFeed(inst);
    if (status != kStatusOk) return status;
    const EntryOrder& order = PassEntryOrder(inst, pass);
    status = EmitPassHeader(inst, pass, blocks);
    for (int k = 0; k < order.length && status == kStatusOk; ++k) {
        const int e = order.entries[k];
        if (inst.splitPlaneMode == 1 || EntryActive(pass, e)) status = EmitPlaneCommand(inst, pass, e);
    }
    if (status == kStatusOk && inst.printMode == 10) status = EmitCommandI(inst, pass);
    if (status != kStatusOk) return status;

    for (int e = 0; e < kPlaneEntries; ++e) {
        if (inst.maskedPlane[e] != 0 && EntryActive(pass, e)) {
            status = EmitMaskCommands(inst, &missingMask);
            if (status != kStatusOk) return status;
            break;
        }
    }
    return EmitPassBlocks(inst, pass, buffers, blocks, order.entries, order.length);
}

}  // namespace

uint16_t EmitPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers) {
    // A pass goes out whole or not at all: a packet that finds no chunk
    // would leave a pass the printer cannot read in the bytes the caller
    // is handed. Its feed stays pending for the next printed pass.
    const ChunkMark mark = MarkChunks(inst);
    const int32_t pendingFeed = inst.pendingFeed;
    const int16_t firstFeedPending = inst.firstFeedPending;
    bool missingMask = false;
    const uint16_t status = WritePass(inst, pass, buffers, missingMask);
    if (status != kStatusOk) {
        RewindChunks(inst, mark);
        inst.pendingFeed = pendingFeed;
        inst.firstFeedPending = firstFeedPending;
        NoteFailure(inst, status);
        return status;
    }
    // A mask that could not be made went out as zeros of its size: the
    // pass keeps its shape, and the call reports the failure.
    if (missingMask) NoteFailure(inst, kStatusNoMemory);
    return missingMask ? kStatusNoMemory : kStatusOk;
}

}  // namespace rasterout
