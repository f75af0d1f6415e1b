// Folder core: the module's records, the allocation layer, fixed-width
// arithmetic, ring-slot lookup, statuses and the shared feed helpers. It may
// use tables only. It never emits, schedules or composes anything; every
// allocation of the module goes through its allocation layer.
//
// The module's records: the per-job OutputInstance and the working records
// of chunks, rings and passes. Every layer reads the instance, so it lives
// here at the bottom. Field widths are part of the behaviour: a field that
// the printer stream or the pass arithmetic treats as 16 bits is stored in
// 16 bits and wraps there.
#ifndef RASTEROUT_CORE_INSTANCE_H
#define RASTEROUT_CORE_INSTANCE_H

#include <cstddef>
#include <cstdint>

#include "rasterout/output.h"

namespace rasterout {

constexpr int kPlaneCount = 7;        // colour planes 0..6
constexpr int kPlaneEntryCount = 8;   // planes 0..6 plus entry 7, the odd half of plane 3
constexpr int kRingGroupLines = 8;    // ring lines held by one RingGroup
constexpr int kSpareChunks = 32;       // output chunks an instance keeps for reuse (1 MiB)
// Groups per plane. The nominal ring never needs more than 90 groups (720
// lines), but a registration adjustment of up to +99 lines enlarges some
// rings past that (at most 803 lines), so every plane has room for 101.
constexpr int kRingGroupsPerPlane = 101;
constexpr int kChunkBytes = 0x8000;   // one output chunk buffer, 32 KiB
constexpr int kColumnBuckets = 34;    // 160-dot column buckets of the dot counters
constexpr int kColumnRows = 5;        // rows of columnDotCounts
constexpr int kBandRows = 130;        // rows of bandDotCounts, 112 lines each
constexpr int kPassKeyCount = 10800;  // entries of passKeyTable
static_assert(kPassKeyCount % 8 == 0, "one-bit selection rows hold whole residues");
constexpr int kLevelRows = 9;         // levels 0..8 of a level table
constexpr int kKeyValues = 240;       // pass keys 0..239
constexpr int kSequenceLength = 16;   // entries of every feed and offset sequence
constexpr int32_t kNominalColumnGroups = 360;  // 16-dot column groups of a nominal pass buffer, 5760 dots
constexpr int kLevelSelectSpare = 64;  // levelSelectBytes past the key table's end
constexpr int kKeptBlocks = kPlaneEntryCount + 2;  // keptBlocks: pass buffer entries, two scratch halves

// Call-order record, allocated separately and pointed to by the instance.
struct CallOrderState {
    int16_t state;
    int16_t alternate;
};

// One 32 KiB output chunk. While the chunk is written, start == buffer and
// listNext == next; while its list is out with the caller, start is cleared.
struct OutputChunk {
    uint8_t* buffer;
    uint8_t* start;
    uint8_t* write;
    OutputChunk* next;
    OutputChunk* listNext;
};

// Module-owned holder of the list header handed to the caller.
struct OutputListHolder {
    OutputBufferList* current;       // list header currently described
    void* reserved;
    OutputBufferList* header;        // the one list header of the instance (16 bytes)
    OutputBufferEntry* initialEntry; // initial one-entry array (16 bytes)
};

// One framed printer command, prepared before EmitPacket writes it.
struct CommandPacket {
    uint8_t envelope[7];   // ESC ( z, L low, L high, packetId high, packetId low
    uint8_t spare;
    uint8_t packetClass;   // 0, 1 or 2, decided by the letter
    uint8_t letter;
    uint16_t length;       // L: 4 + payload bytes
    const uint8_t* payload;
    uint8_t payloadBytes[16];  // room for every control payload
};

// State of one ring slot.
struct LineRecord {
    int16_t byteCount;  // bytes stored; 0 = slot empty or released
    int16_t firstByte;  // byte column of the first stored byte in the full line
    int16_t keyOffset;  // start of the line's pass keys in passKeyTable
    int16_t reserved;
};

// Eight ring slots of one plane, sharing one block of 8 x ringLineBytes.
struct RingGroup {
    uint8_t* buffer;
    uint8_t reserved[8];
    LineRecord entries[kRingGroupLines];
};

// One entry of a pass's buffer set; entry s (0..6) holds flag slot s,
// entry 7 the odd pass lines of plane 3.
struct PassBuffer {
    uint8_t* data;
    uint32_t length;
};

struct PassBufferSet {
    PassBuffer entries[kPlaneEntryCount];
    // Column groups (16 dots) that each buffer of this pass holds: the
    // nominal 360 (5760 dots), or more when the pass extent is wider, so
    // that no placement leaves its buffer. Set by AllocatePassBuffers.
    int32_t columnGroups;
};

// The working record of one pass.
struct PassDescriptor {
    int32_t passKind;       // 4 normal; modes 4 and 8: 2 on even passPhase, 3 on odd
    int16_t modeFamily;
    int16_t passPhase;
    int16_t planeActive[kPlaneCount];
    int16_t bandHeight;
    int16_t leftDot;
    int16_t rightDot;
    int16_t firstLine;
    int16_t splitLine;
    int16_t lastLine;
    int32_t headLine;
    int16_t maskEnable;
    int16_t reserved;
    int32_t passPart;       // 2 = whole pass; 0, 1, 3, 4 = parts of a split pass
    int16_t colourHasDots;
    // Composition area: level tables of the plane being composed.
    uint8_t levelTable[kLevelRows][kKeyValues];
    uint8_t splitLevelTables[4][kLevelRows][kKeyValues];
    uint32_t levelTableSelect;
};

struct OutputInstance {
    // Entry points (subsystem 1).
    int32_t currentLine;
    int16_t outputPending;
    uint16_t packetId;
    CallOrderState* callOrder;
    int16_t pageHeaderPending;
    int16_t firstFeedPending;

    // Output chunk chain and list.
    OutputListHolder* listHolder;
    OutputBufferEntry* listEntries;
    int32_t listEntryRoom;  // entries listEntries holds, the terminator included
    OutputChunk firstChunk;
    OutputChunk* currentChunk;
    // Chunks that earlier calls let go of, kept for the next ones (linked
    // along next), at most kSpareChunks: a pass's output otherwise goes
    // back to the heap at every OutputComplete and is obtained afresh.
    OutputChunk* spareChunks;
    int32_t spareChunkCount;

    // First failure status of the current entry-point call that the
    // specified steps do not look at (a control packet that found no chunk,
    // a pass whose buffers could not be obtained). The entry point returns
    // it instead of reporting a stream with missing packets as success.
    uint16_t callStatus;
    // 1 while ring groups of a page are held (from AllocateRings to
    // ReleaseRings), so that a page ended without OutputFlush is released.
    int16_t ringsHeld;

    // Configuration (print-mode resolution).
    int32_t printMode;
    int32_t colorPrinting;
    int32_t mediaClass;
    int32_t qualityClass;
    int16_t inputBitsPerPixel[kPlaneCount];
    int16_t passCount;
    int16_t mediaOptionByte;
    int16_t maskTileWidth;
    int32_t unidirectional;
    int16_t bandHeight;
    int16_t firstNozzle;
    int16_t lastNozzle;
    int16_t modeFamily;
    int16_t paperSizeCode;
    int16_t planeMaskOption;
    int16_t mediaCode;
    int16_t doubleFeedUnits;
    int32_t splitPlaneMode;
    int16_t expanderCode[kPlaneCount];
    int16_t storedBitsPerPixel[kPlaneCount];
    int32_t modeSlice;
    int16_t borderless;
    int16_t setupByteQ;
    int16_t passDensityCheck;
    int16_t bandDensityReport;
    int16_t hCommandByte4;
    int16_t hCommandByte5;
    int16_t headColumnOffset[14][2];  // [2 * plane + nozzle column][direction]
    int16_t registrationAdjust;
    int16_t maskedPlane[kPlaneEntryCount];

    // Derived per-mode tables.
    double dotVolumeTotal;
    int16_t paperRect[4];  // left, right, top, bottom
    int32_t topEdgeLimit;
    int32_t bottomEdgeLimitA;
    int16_t edgeFeedSequenceTop[kSequenceLength];
    int16_t edgeFeedSequenceBottomA[kSequenceLength];
    int16_t edgeFeedSequenceBottomB[kSequenceLength];
    int16_t edgeOffsetSequenceTop[kSequenceLength];
    int16_t edgeOffsetSequenceBottomA[kSequenceLength];
    int16_t edgeOffsetSequenceBottomB[kSequenceLength];
    int16_t bottomEdgeStateA;
    int32_t bottomEdgeLimitB;
    int16_t bottomEdgeStateB;
    int32_t bottomEdgeLimitC;
    int32_t bottomEdgeStateC;
    int32_t bottomEdgeStateD;
    int16_t bottomEdgeStateE;
    int16_t ringLineBytes[kPlaneCount];
    int16_t ringLines[kPlaneCount];
    int16_t passInterval;
    int16_t feedSequence[kSequenceLength];
    int16_t offsetSequence[kSequenceLength];
    uint8_t edgeFlags;
    int16_t ringLeadLines[kPlaneCount];

    // Rings and intake counters.
    RingGroup ringGroups[kPlaneCount][kRingGroupsPerPlane];
    int32_t lastDataLine;
    int16_t lineStoredThisCall;
    int32_t randomSeed;

    // Pass state.
    int32_t edgePhasePasses;
    int16_t linesSincePass;
    int32_t headLine;
    int32_t passHeadLine;
    int32_t pendingFeed;
    int32_t printDirection;
    int16_t passPhase;
    int16_t feedIndex;
    const int16_t* currentFeedSequence;
    const int16_t* currentOffsetSequence;
    int16_t previousBandClass;

    // Composition buffers and dot statistics.
    int32_t columnDotCounts[kColumnRows][kColumnBuckets];
    int32_t passDotTotals[5];
    uint8_t* passMaskBuffers[4];
    int16_t maskShift;
    int16_t bandBytes;
    int32_t bandDotCounts[kBandRows][kColumnBuckets];
    const uint8_t* passKeys;
    const uint8_t* bitCounts;
    // One-bit dot selection cache, rebuilt by placement when the key table,
    // the pass count or the phase it was built for changes: the selection
    // byte of key position p has bit 7 - k set when key p + k (mod
    // kPassKeyCount) is the phase mod passes. It is kept by residue: p lies
    // at [p % 8][p / 8]. Consecutive stored bytes of a one-bit line start
    // eight keys apart, so their selection bytes lie side by side in one row
    // and a line is selected by whole words.
    uint8_t keySelectBytes[8][kPassKeyCount / 8];
    const uint8_t* keySelectTable;  // null: not built
    int16_t keySelectPasses;
    int16_t keySelectPhase;
    // Multi-bit dot selection cache, rebuilt by placement when the key table
    // or the level table rows it was built from change: byte p has bit c - 1
    // set when a dot of code c (1..8) whose pass key is entry p of the key
    // table prints in the pass. The bytes past kPassKeyCount repeat the
    // first ones, so that the keys of a byte may run over the table's end.
    uint8_t levelSelectBytes[kPassKeyCount + kLevelSelectSpare];
    // What they were built from: the key table (null: not built), the last
    // code with a row, and the level table bytes read (rows 1 .. that code
    // and the 16 bytes after them).
    const uint8_t* levelSelectTable;
    int16_t levelSelectCodes;
    uint8_t levelSelectRows[(kLevelRows - 1) * kKeyValues + 16];
    // Vector path of the hot operations (core/simd.h); 0 until chosen.
    uint8_t simdPath;
    // Blocks kept from one pass to the next (core/kept_blocks.h): the pass
    // buffer entries 0..7, then the two scratch halves of a masked plane;
    // each with its size. Released with the page's rings.
    PassBuffer keptBlocks[kKeptBlocks];
};

}  // namespace rasterout

#endif  // RASTEROUT_CORE_INSTANCE_H
