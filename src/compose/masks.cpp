#include "compose/masks.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "core/arith.h"
#include "core/simd.h"
#include "tables/bit_count_table.h"
#include "tables/level_tables.h"
#include "tables/mask_tables.h"
#include "tables/mode_tables.h"

namespace rasterout {

namespace {

// Sets [level][key] = 1 for every level and key that the phase bit selects.
void FillLevelTable(uint8_t (&table)[kLevelRows][kKeyValues], const LevelPatternTable* patterns,
                    const int8_t (&periods)[kLevelCount], uint16_t phaseBit) {
    if (patterns == nullptr || phaseBit == 0) return;
    const int rows = patterns->rows < kLevelRows ? patterns->rows : kLevelRows;
    for (int level = 1; level < rows; ++level) {
        const int period = periods[level];
        const uint16_t* row = patterns->words + level * patterns->stride;
        if (period <= 0) {
            // One class for every key.
            if (row[0] & phaseBit) std::memset(table[level], 1, kKeyValues);
            continue;
        }
        // The classes repeat every `period` keys.
        const int limit = static_cast<int>(sizeof(patterns->words) / sizeof(patterns->words[0])) -
                          level * patterns->stride;
        for (int key = 0; key < kKeyValues; ++key) {
            const int keyClass = key % period;
            if (keyClass < limit && (row[keyClass] & phaseBit)) table[level][key] = 1;
        }
    }
}

}  // namespace

void BuildLevelTables(int plane, PassDescriptor& pass, const OutputInstance& inst) {
    if (plane == 3 || plane < 0 || plane >= kPlaneCount) return;
    int mode = inst.printMode;
    // This job slice's fine mode on its media class prints two-bit levels
    // with the patterns of print mode 7.
    if (inst.modeSlice == 1 && inst.mediaClass == 2 && inst.qualityClass == 3) mode = 7;
    const ModeTraits& traits = ModeTraitsOf(mode);
    if (mode < 0 || mode >= kModeCount || !traits.levelTables) return;

    const bool doubled = inst.doubleFeedUnits != 0;
    if (doubled) {
        std::memset(pass.splitLevelTables, 0, sizeof(pass.splitLevelTables));
    } else {
        std::memset(pass.levelTable, 0, sizeof(pass.levelTable));
    }

    int phase = pass.passPhase;
    if (traits.alternatingPassKinds) phase /= 2;
    const uint16_t phaseBit = PhaseBit(phase);
    const int8_t(&periods)[kLevelCount] = levelPeriods.periods[mode][plane];

    if (doubled) {
        for (int t = 0; t < 4; ++t) {
            const LevelPatternTable* patterns =
                traits.doubledFeed ? &modeTenSplitPatterns[t] : LevelPatternsFor(mode, plane, pass.passKind);
            FillLevelTable(pass.splitLevelTables[t], patterns, periods, phaseBit);
        }
    } else {
        FillLevelTable(pass.levelTable, LevelPatternsFor(mode, plane, pass.passKind), periods, phaseBit);
    }
}

void FillPassMask(const PassDescriptor& pass, const OutputInstance& inst, uint8_t* buffer, int plane) {
    if (buffer == nullptr || plane < 0 || plane >= kMaskPlanes) return;
    const int passes = inst.passCount;
    const int phase = inst.passPhase;
    // One pattern row per pass of the cycle.
    if (passes <= 0 || passes > kMaskRows || phase < 0 || phase >= kSequenceLength) return;

    int32_t e = 2 * (inst.feedSequence[phase] / 2);
    const int32_t groups = inst.maskTileWidth / 16;
    int32_t tile = 384;
    if (ModeTraitsOf(inst.printMode).blackMaskSwitch && inst.maskedPlane[3] != 0) {
        tile = 192;
        e /= 2;
    }
    if (e <= 0 || groups <= 0) return;
    const int32_t count = groups * passes * e;
    const int32_t bandBytes = inst.bandBytes;

    const int16_t* feed = inst.currentFeedSequence;
    const bool shifted = feed == inst.feedSequence || feed == inst.edgeFeedSequenceTop ||
                         feed == inst.edgeFeedSequenceBottomA || feed == inst.edgeFeedSequenceBottomB;
    const bool finalPhase = inst.bottomEdgeStateE != 0;
    int32_t start = 0;
    if (shifted) start = FloorMod(finalPhase ? inst.maskShift - 128 : inst.maskShift, tile);
    // In the narrowed 128-line passes only the first bandBytes / groups
    // bytes of each tile are kept, packed 256 to a tile.
    const bool narrowed = shifted && finalPhase && pass.bandHeight == 128;
    const bool reverse = inst.printDirection != 0;
    const uint8_t(&rows)[kMaskRows][kMaskRowBytes] = passMaskPatterns[plane];

    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t column = i % e;
        const int32_t row = passes - 1 - ((i / e) % passes);
        const int32_t group = i / tile;
        const int32_t within = shifted ? (start + i) % tile : i;
        int32_t d = shifted ? group * tile + within : i;
        if (narrowed) {
            if (d >= group * tile + bandBytes / groups) continue;
            d = 256 * (written / 256) + within;
        }
        int32_t source;
        int32_t destination;
        if (!reverse) {
            source = (group % groups) * e + column;
            destination = d;
        } else {
            // Column groups in reverse order, the bytes of each pair swapped.
            source = FloorMod(groups - 1 - group, groups) * e + column;
            destination = (i % 2 == 0) ? d + 1 : d - 1;
        }
        if (source >= kMaskRowBytes || destination < 0 || destination >= bandBytes) continue;
        buffer[destination] = rows[row][source];
        ++written;
    }
}

namespace {

// compactedBits[mask][source]: the source bits the mask selects, in order
// from the most significant, packed at the low end of the byte.
struct CompactedBits {
    uint8_t values[256][256];
};

// Built at compile time, so that the library keeps no writable table. Each
// entry comes from its two nibbles (the high nibble's selected bits above
// the low nibble's) in a few steps, which keeps the 64 KiB table within the
// compilers' default limits for constant evaluation.
constexpr CompactedBits BuildCompactedBits() {
    uint8_t nibble[16][16] = {};  // [mask][source]: selected bits, packed low
    uint8_t selected[16] = {};    // bits set in each mask nibble
    for (int m = 0; m < 16; ++m) {
        for (int bit = 3; bit >= 0; --bit) {
            if (((m >> bit) & 1) == 0) continue;
            for (int s = 0; s < 16; ++s) nibble[m][s] = static_cast<uint8_t>((nibble[m][s] << 1) | ((s >> bit) & 1));
            ++selected[m];
        }
    }
    CompactedBits t{};
    for (int i = 0; i < 256 * 256; ++i) {
        const int m = i >> 8;
        const int s = i & 255;
        t.values[m][s] = static_cast<uint8_t>((nibble[m >> 4][s >> 4] << selected[m & 15]) | nibble[m & 15][s & 15]);
    }
    return t;
}

constexpr CompactedBits kCompactedBits = BuildCompactedBits();

inline int SetBits(uint8_t v) { return bitCountTable[v]; }

// ORs the low `count` bits of `bits` (1 to 32, most significant first)
// into the destination from bit position `at` (bit 0 = the top bit of
// byte 0); bytes at or past `size` are left alone.
inline void OrBits(uint8_t* destination, int32_t size, int64_t at, uint64_t bits, int count) {
    const int64_t byte = at / 8;
    const int offset = static_cast<int>(at % 8);
    const uint64_t window = bits << (64 - count - offset);
    const int bytes = (offset + count + 7) / 8;
    for (int i = 0; i < bytes; ++i) {
        if (byte + i < size) destination[byte + i] |= static_cast<uint8_t>(window >> (56 - 8 * i));
    }
}


// Every group of 4 mask bytes selects 16 bits (as every group of the mask
// patterns does): then each group of 4 source bytes becomes one 16-bit word.
bool EveryGroupSelectsSixteen(const uint8_t* mask, int32_t bandBytes) {
    if (bandBytes % 4 != 0) return false;
    for (int32_t m = 0; m < bandBytes; m += 4) {
        if (SetBits(mask[m]) + SetBits(mask[m + 1]) + SetBits(mask[m + 2]) + SetBits(mask[m + 3]) != 16) return false;
    }
    return true;
}

// Word g of the destination: its two bytes swapped (the swap that ends
// each group), ORed with the group's 16 bits, low byte first.
inline void OrWord(uint8_t* out, uint32_t bits) {
    const uint8_t first = out[0];
    out[0] = static_cast<uint8_t>(out[1] | bits);
    out[1] = static_cast<uint8_t>(first | (bits >> 8));
}

// Groups 0 .. groups - 1 of 16 selected bits each, through the byte table:
// byte 3's selected bits on top, byte 0's at the bottom.
void CompactWords(uint8_t* destination, const uint8_t* source, const uint8_t* mask, int32_t bandBytes,
                  int32_t groups) {
    int32_t m = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const uint8_t* s = source + 4 * g;
        const uint8_t* k = mask + m;
        uint32_t bits = kCompactedBits.values[k[3]][s[3]];
        bits = (bits << SetBits(k[2])) | kCompactedBits.values[k[2]][s[2]];
        bits = (bits << SetBits(k[1])) | kCompactedBits.values[k[1]][s[1]];
        bits = (bits << SetBits(k[0])) | kCompactedBits.values[k[0]][s[0]];
        OrWord(destination + 2 * g, bits);
        m += 4;
        if (m == bandBytes) m = 0;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline uint32_t LoadLittle32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The same with PEXT: the selected bits of the little-endian source word
// are exactly the group's bits in that order.
__attribute__((target("bmi2"))) void CompactWordsPext(uint8_t* destination, const uint8_t* source,
                                                      const uint8_t* mask, int32_t bandBytes, int32_t groups) {
    int32_t m = 0;
    for (int32_t g = 0; g < groups; ++g) {
        const uint32_t bits = _pext_u32(LoadLittle32(source + 4 * g), LoadLittle32(mask + m));
        OrWord(destination + 2 * g, bits);
        m += 4;
        if (m == bandBytes) m = 0;
    }
}
#endif

}  // namespace

int CompactByMask(uint8_t* destination, int32_t destinationSize, const uint8_t* source, const PassDescriptor&,
                  int, const OutputInstance& inst, const uint8_t* mask, int32_t size) {
    const int32_t bandBytes = inst.bandBytes;
    if (destination == nullptr || source == nullptr || mask == nullptr || size <= 0 || bandBytes <= 0) return 0;

    int32_t n = size;
    while (n >= 8) {
        uint64_t tail;
        std::memcpy(&tail, source + n - 8, sizeof tail);
        if (tail != 0) break;
        n -= 8;
    }
    while (n > 0 && source[n - 1] == 0) --n;
    n = (n + 3) / 4 * 4;
    if (n <= 0) return 0;

    // The selected bits form one stream, most significant bit first, ORed
    // into the destination. After each group of 4 source bytes the byte
    // holding the stream's last bit changes places with the byte before it,
    // so a group of 16 bits goes out as a little-endian word.
    int64_t written = 0;  // bits in the stream so far
    int32_t m = 0;        // mask offset of the group: its index mod bandBytes
    int32_t j = 0;
    if (EveryGroupSelectsSixteen(mask, bandBytes)) {
        // Whole words while the groups lie inside the source and the words
        // inside the destination.
        int32_t groups = (n <= size ? n : size) / 4;
        if (groups > destinationSize / 2) groups = destinationSize / 2;
        const SimdPath path = inst.simdPath != kSimdUnchosen ? static_cast<SimdPath>(inst.simdPath) : DetectSimdPath();
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (path == kSimdAvx2Pext) {
            CompactWordsPext(destination, source, mask, bandBytes, groups);
        } else {
            CompactWords(destination, source, mask, bandBytes, groups);
        }
#else
        (void)path;
        CompactWords(destination, source, mask, bandBytes, groups);
#endif
        j = 4 * groups;
        written = 16 * static_cast<int64_t>(groups);
        m = j % bandBytes;
    }
    for (; j < n; j += 4) {
        uint64_t bits = 0;
        int count = 0;
        if (j + 4 <= size && m + 4 <= bandBytes) {
            for (int k = 3; k >= 0; --k) {
                const uint8_t mk = mask[m + k];
                const int p = SetBits(mk);
                bits = (bits << p) | kCompactedBits.values[mk][source[j + k]];
                count += p;
            }
        } else {
            for (int k = 3; k >= 0; --k) {
                const uint8_t s = j + k < size ? source[j + k] : 0;
                const uint8_t mk = m + k < bandBytes ? mask[m + k] : 0;
                const int p = SetBits(mk);
                bits = (bits << p) | kCompactedBits.values[mk][s];
                count += p;
            }
        }
        if (count > 0) {
            OrBits(destination, destinationSize, written, bits, count);
            written += count;
        }
        // The byte holding the last bit written (byte 0 before any bit).
        const int64_t last = written > 0 ? (written + 7) / 8 - 1 : 0;
        if (last >= 1 && last < destinationSize) {
            const uint8_t t = destination[last];
            destination[last] = destination[last - 1];
            destination[last - 1] = t;
        }
        m += 4;
        while (m >= bandBytes) m -= bandBytes;
    }
    return 0;
}

}  // namespace rasterout
