#include "compose/placement.h"

#include <cstring>

#include "core/arith.h"
#include "tables/bit_count_table.h"
#include "tables/level_tables.h"
#include "tables/mask_tables.h"
#include "tables/mode_tables.h"
#include "tables/pass_key_table.h"

namespace rasterout {

namespace {

constexpr int32_t kBandRowLines = 112;

// The four ways of placing a stored byte: 1-bit, 2-bit, 2-bit in doubled
// feed units (two dot columns per byte through the split level tables), and
// 4-bit. kD: source bytes per 16-dot column group; kKeysPerByte: keys a
// byte's dots take; kBytesPerBucket: bytes per 160-dot statistics bucket;
// kDotsPerByte: dot columns a byte covers.
enum class Variant { OneBit, TwoBit, TwoBitSplit, FourBit };

template <Variant V>
struct Traits;
template <>
struct Traits<Variant::OneBit> {
    static constexpr int32_t kD = 2, kKeysPerByte = 8, kBytesPerBucket = 20, kDotsPerByte = 8;
};
template <>
struct Traits<Variant::TwoBit> {
    static constexpr int32_t kD = 4, kKeysPerByte = 4, kBytesPerBucket = 40, kDotsPerByte = 4;
};
template <>
struct Traits<Variant::TwoBitSplit> {
    static constexpr int32_t kD = 8, kKeysPerByte = 2, kBytesPerBucket = 40, kDotsPerByte = 2;
};
template <>
struct Traits<Variant::FourBit> {
    static constexpr int32_t kD = 8, kKeysPerByte = 2, kBytesPerBucket = 80, kDotsPerByte = 2;
};

// Column of the first placed byte, in source bytes from the target's start.
template <Variant V, bool Reverse>
int32_t StartColumn(const PassDescriptor& pass, const LineRecord& record, int16_t columnOffset) {
    const int32_t first = record.firstByte;
    const int32_t end = first + record.byteCount;  // last + 1
    const int32_t left = pass.leftDot;
    const int32_t right = pass.rightDot;
    const int32_t co = columnOffset;
    switch (V) {
        case Variant::OneBit:
            return Reverse ? Wrap16(right - 8 * end - co + 7) / 8 : Wrap16(8 * first - left + co) / 8;
        case Variant::TwoBit:
            return Reverse ? Wrap16(right - 4 * end - co + 3) / 4 : Wrap16(4 * first - left + co) / 4;
        case Variant::TwoBitSplit:
            return Reverse ? Wrap16(2 * (right - 2 * end - co) + 3) / 4 : Wrap16(2 * first - left + co) / 2;
        case Variant::FourBit:
            return Reverse ? Wrap16(right - 2 * end - co + 1) / 2 : Wrap16(2 * first - left + co) / 2;
    }
    return 0;
}

int ColumnRow(int plane) { return plane == 3 ? 0 : (plane < 3 ? 2 : 3); }

// Per-line lookup tables that turn a byte's keys into its selected dots
// without a division or a bounds check per dot.
//
// fires[code][key]: 1 when a dot of that code and pass key prints. One-bit
// planes use row 0 (key mod passes is the phase); level tables fill the
// rows of the codes a byte of the variant can hold, all other rows (code 0,
// codes without a level row) stay 0. Keys of 240 and above (never in the
// built-in key table) read on into the following row, as the flat table
// lies in memory.
struct Selection {
    uint8_t fires[16][256];
};

void BuildFires(Selection& s, int passes, int phase) {
    int remainder = 0;
    for (int key = 0; key < 256; ++key) {
        s.fires[0][key] = remainder == phase ? 1 : 0;
        if (++remainder == passes) remainder = 0;
    }
}

// The instance's one-bit selection bytes for the key table, pass count and
// phase, rebuilt only when one of them differs from what they were built for.
void EnsureKeySelect(OutputInstance& inst, const uint8_t* table, int passes, int phase) {
    if (inst.keySelectTable == table && inst.keySelectPasses == passes && inst.keySelectPhase == phase) return;
    Selection fires;
    BuildFires(fires, passes, phase);
    const uint8_t* f = fires.fires[0];
    uint8_t window = 0;  // keys p .. p + 7, key p in the top bit
    for (int k = 0; k < 7; ++k) window = static_cast<uint8_t>((window << 1) | f[table[k]]);
    for (int32_t p = 0; p < kPassKeyCount; ++p) {
        const int32_t next = p + 7 < kPassKeyCount ? p + 7 : p + 7 - kPassKeyCount;
        window = static_cast<uint8_t>((window << 1) | f[table[next]]);
        inst.keySelectBytes[p] = window;
    }
    inst.keySelectTable = table;
    inst.keySelectPasses = static_cast<int16_t>(passes);
    inst.keySelectPhase = static_cast<int16_t>(phase);
}

// table: kLevelRows rows of kKeyValues; next: the bytes that follow it.
// codes: rows 0 .. codes - 1 are filled (16 for 4-bit bytes, 4 for 2-bit).
void BuildCodes(Selection& s, const uint8_t (&table)[kLevelRows][kKeyValues], const uint8_t* next, int codes) {
    std::memset(s.fires, 0, static_cast<size_t>(codes) * 256);
    const int lastRow = codes - 1 < kLevelRows - 1 ? codes - 1 : kLevelRows - 1;
    for (int code = 1; code <= lastRow; ++code) {
        const uint8_t* row = table[code];
        uint8_t* out = s.fires[code];
        for (int key = 0; key < kKeyValues; ++key) out[key] = row[key] == 1 ? 1 : 0;
        const uint8_t* after = code + 1 < kLevelRows ? table[code + 1] : next;
        for (int key = kKeyValues; key < 256; ++key) out[key] = after[key - kKeyValues] == 1 ? 1 : 0;
    }
}

// fires: the table's first row; rows follow each other 256 bytes apart.
// Masked 4-bit bytes: fires[0][byte] = the pattern bits of the pass phase
// the byte holds (bit 1: the first, bit 0: the second), fires[1][4 x type
// + those bits] = the output bits they set. An invalid phase fires none.
void BuildPhaseBits(Selection& s, int phase) {
    std::memset(s.fires, 0, 2 * 256);
    if (phase < 0 || phase >= 16) return;
    for (int byte = 0; byte < 256; ++byte) {
        s.fires[0][byte] = static_cast<uint8_t>(((byte & phaseNibbleMasks[phase][0]) != 0 ? 2 : 0) |
                                                ((byte & phaseNibbleMasks[phase][1]) != 0 ? 1 : 0));
    }
    for (int type = 0; type < 4; ++type) {
        for (int pair = 0; pair < 4; ++pair) {
            s.fires[1][4 * type + pair] = static_cast<uint8_t>(((pair & 2) != 0 ? phaseNibbleBits[0][type] : 0) |
                                                               ((pair & 1) != 0 ? phaseNibbleBits[1][type] : 0));
        }
    }
}

inline int Fires(const uint8_t* fires, uint8_t key, int code) { return fires[code * 256 + key]; }

// What the placing loop needs besides the line and the target. Held by
// value and copied into the loop's locals: stores through the byte
// pointers of the target may alias anything in memory, and would make the
// loop reload every field it reached through a pointer.
template <Variant V>
struct PlaceContext {
    const uint8_t* fires;
    const uint8_t* keySelect;  // one-bit planes: the instance's selection bytes
    const uint8_t* keyTable;
    bool useKeys;
    bool splitValid;
    bool splitOdd;
    int passPhase;
    const uint8_t* bitCounts;
};

// The page's dot volume, added per placed byte (borderless pages).
struct VolumeContext {
    OutputInstance* inst;
    int32_t y;
    int plane;
    bool enabled;
};

// Dots of a byte that the pass prints, as the bits to set in the output
// byte. `type` is the byte's place within its output byte. OneBit returns
// the whole output byte (it overwrites instead of adding).
template <Variant V>
inline uint8_t SelectedBits(const PlaceContext<V>& c, uint8_t byte, const uint8_t* keys, int type) {
    const uint8_t* s = c.fires;
    switch (V) {
        case Variant::OneBit: {
            if (!c.useKeys) return byte;
            uint8_t fired = 0;
            for (int k = 0; k < 8; ++k) fired = static_cast<uint8_t>(fired | (s[keys[k]] << (7 - k)));
            return static_cast<uint8_t>(fired & byte);
        }
        case Variant::TwoBit: {
            int nibble = 0;
            for (int k = 0; k < 4; ++k) nibble |= Fires(s, keys[k], (byte >> (6 - 2 * k)) & 3) << (3 - k);
            return static_cast<uint8_t>(type == 0 ? nibble << 4 : nibble);
        }
        case Variant::TwoBitSplit: {
            if (!c.splitValid) return 0;
            const int codeA = c.splitOdd ? (byte >> 4) & 3 : (byte >> 6) & 3;
            const int codeB = c.splitOdd ? byte & 3 : (byte >> 2) & 3;
            const int pair = (Fires(s, keys[0], codeA) << 1) | Fires(s, keys[1], codeB);
            return static_cast<uint8_t>(pair << (6 - 2 * type));
        }
        case Variant::FourBit: {
            if (!c.useKeys) {
                // Row 0: the byte's pattern bits the phase fires; row 1:
                // the output bits of those at each type (BuildPhaseBits).
                return s[256 + 4 * type + s[byte]];
            }
            const int pair = (Fires(s, keys[0], byte >> 4) << 1) | Fires(s, keys[1], byte & 0x0F);
            return static_cast<uint8_t>(pair << (6 - 2 * type));
        }
    }
    return 0;
}

inline int BitCount(uint8_t v) { return bitCountTable[v]; }

// Adds a placed byte's n dots to its statistics bucket and, when enabled,
// to the page's dot volume.
template <Variant V, bool Reverse>
inline void CountPlaced(int n, int32_t b, int32_t* bucketDots, const VolumeContext* volume) {
    using T = Traits<V>;
    int32_t bucket = b / T::kBytesPerBucket;
    if (bucket >= kColumnBuckets) bucket = kColumnBuckets - 1;
    if (bucket < 0) bucket = 0;
    bucketDots[bucket] += n;
    if (volume->enabled) {
        AddDotVolume(*volume->inst, n, T::kDotsPerByte * b + (Reverse ? T::kDotsPerByte - 1 : 0), volume->y,
                     volume->plane);
    }
}

// Places the bytes m = mBegin .. mEnd - 1 (all inside the target) and
// returns 1 when one of them is nonzero. The output position and the pass
// keys advance byte by byte; bytes that share an output byte are gathered
// and added to it at once.
template <Variant V, bool Reverse, bool Count>
int16_t PlaceRange(const PlaceContext<V> c, uint8_t* target, const uint8_t* line, int32_t first, int32_t last,
                   int32_t u, int32_t mBegin, int32_t mEnd, int32_t keyIndex, int32_t stride, int32_t rowOffset,
                   int32_t* bucketDots, const VolumeContext* volume = nullptr) {
    using T = Traits<V>;
    constexpr int32_t kKeys = T::kKeysPerByte;
    // Source bytes per output byte.
    constexpr uint32_t kShare = V == Variant::OneBit ? 1 : (V == Variant::TwoBit ? 2 : 4);
    const int32_t count = last - first + 1;
    if (mBegin >= mEnd) return 0;  // no byte falls inside the target

    const uint32_t column = static_cast<uint32_t>(u + mBegin);  // not negative inside the target
    uint8_t* group = target + static_cast<int32_t>(column / T::kD) * stride + rowOffset;
    uint32_t pos = column % T::kD;
    uint8_t gathered = 0;
    uint8_t seen = 0;

    auto placeByte = [&](int32_t m, const uint8_t* keys) {
        const int32_t index = Reverse ? count - 1 - m : m;
        const uint8_t byte = line[index];
        seen = static_cast<uint8_t>(seen | byte);
        if (V == Variant::OneBit) {
            // A blank byte leaves the output byte as it is; any other
            // overwrites it with its selected dots.
            if (byte != 0) {
                const uint8_t bits = SelectedBits<V>(c, byte, keys, 0);
                group[pos] = bits;
                if (Count) {
                    const int n = c.useKeys || c.bitCounts == nullptr ? BitCount(bits) : c.bitCounts[byte];
                    if (n != 0) CountPlaced<V, Reverse>(n, first + index, bucketDots, volume);
                }
            }
        } else {
            const int type = static_cast<int>(Reverse ? kShare - 1 - pos % kShare : pos % kShare);
            const uint8_t bits = SelectedBits<V>(c, byte, keys, type);
            gathered = static_cast<uint8_t>(gathered | bits);
            if (Count && bits != 0) CountPlaced<V, Reverse>(BitCount(bits), first + index, bucketDots, volume);
            if (pos % kShare == kShare - 1) {
                group[pos / kShare] = static_cast<uint8_t>(group[pos / kShare] | gathered);
                gathered = 0;
            }
        }
        if (++pos == T::kD) {
            pos = 0;
            group += stride;
        }
    };

    if (V == Variant::OneBit && !c.useKeys && !Count) {
        // Stored bytes go out as they are: no keys to step. Whole column
        // groups (two bytes) at a time once the position is at a group's start.
        int32_t m = mBegin;
        if (pos != 0 && m < mEnd) {
            const uint8_t byte = line[Reverse ? count - 1 - m : m];
            seen = static_cast<uint8_t>(seen | byte);
            if (byte != 0) group[pos] = byte;
            pos = 0;
            group += stride;
            ++m;
        }
        for (; m + 1 < mEnd; m += 2) {
            const uint8_t left = line[Reverse ? count - 1 - m : m];
            const uint8_t right = line[Reverse ? count - 2 - m : m + 1];
            seen = static_cast<uint8_t>(seen | left | right);
            if (left != 0) group[0] = left;
            if (right != 0) group[1] = right;
            group += stride;
        }
        for (; m < mEnd; ++m) {
            const uint8_t byte = line[Reverse ? count - 1 - m : m];
            seen = static_cast<uint8_t>(seen | byte);
            if (byte != 0) group[pos] = byte;
            if (++pos == T::kD) {
                pos = 0;
                group += stride;
            }
        }
        return seen != 0 ? 1 : 0;
    }

    if (V == Variant::OneBit && c.useKeys) {
        // Keyed: a byte's selected dots are the byte masked with the
        // selection byte of its first key's position.
        for (int32_t m = mBegin; m < mEnd; ++m) {
            const int32_t index = Reverse ? count - 1 - m : m;
            const uint8_t byte = line[index];
            seen = static_cast<uint8_t>(seen | byte);
            if (byte != 0) {
                const uint8_t bits = static_cast<uint8_t>(byte & c.keySelect[keyIndex]);
                group[pos] = bits;
                if (Count) {
                    const int n = BitCount(bits);
                    if (n != 0) CountPlaced<V, Reverse>(n, first + index, bucketDots, volume);
                }
            }
            keyIndex += Reverse ? -kKeys : kKeys;
            if (keyIndex >= kPassKeyCount) keyIndex -= kPassKeyCount;
            if (keyIndex < 0) keyIndex += kPassKeyCount;
            if (++pos == T::kD) {
                pos = 0;
                group += stride;
            }
        }
        return seen != 0 ? 1 : 0;
    }

    int32_t m = mBegin;
    while (m < mEnd) {
        // Bytes from m whose keys lie inside the table without wrapping.
        int32_t run = 0;
        if (keyIndex + kKeys <= kPassKeyCount) run = Reverse ? keyIndex / kKeys + 1 : (kPassKeyCount - keyIndex) / kKeys;
        if (run == 0) {
            // The keys of this byte run past the table's end into its start.
            uint8_t wrapped[8];
            for (int k = 0; k < kKeys; ++k) wrapped[k] = c.keyTable[(keyIndex + k) % kPassKeyCount];
            placeByte(m, wrapped);
            ++m;
            run = 1;
        } else {
            if (run > mEnd - m) run = mEnd - m;
            int32_t i = 0;
            while (i < run) {
                if (V != Variant::OneBit && pos % kShare == 0 && i + static_cast<int32_t>(kShare) <= run) {
                    // The kShare bytes of one output byte, its types known.
                    uint8_t bits = 0;
                    for (uint32_t k = 0; k < kShare; ++k) {
                        const int32_t index = Reverse ? count - 1 - (m + k) : m + k;
                        const uint8_t byte = line[index];
                        seen = static_cast<uint8_t>(seen | byte);
                        const int32_t key = Reverse ? keyIndex - kKeys * (i + k) : keyIndex + kKeys * (i + k);
                        const int type = static_cast<int>(Reverse ? kShare - 1 - k : k);
                        const uint8_t b = SelectedBits<V>(c, byte, c.keyTable + key, type);
                        bits = static_cast<uint8_t>(bits | b);
                        if (Count && b != 0) CountPlaced<V, Reverse>(BitCount(b), first + index, bucketDots, volume);
                    }
                    group[pos / kShare] = static_cast<uint8_t>(group[pos / kShare] | bits);
                    i += kShare;
                    m += kShare;
                    pos += kShare;
                    if (pos == T::kD) {
                        pos = 0;
                        group += stride;
                    }
                    continue;
                }
                placeByte(m, c.keyTable + (Reverse ? keyIndex - kKeys * i : keyIndex + kKeys * i));
                ++i;
                ++m;
            }
        }
        keyIndex += (Reverse ? -kKeys : kKeys) * run;
        if (keyIndex >= kPassKeyCount) keyIndex -= kPassKeyCount;
        if (keyIndex < 0) keyIndex += kPassKeyCount;
    }
    if (V != Variant::OneBit && gathered != 0) {
        group[pos / kShare] = static_cast<uint8_t>(group[pos / kShare] | gathered);
    }
    return seen != 0 ? 1 : 0;
}

template <Variant V, bool Reverse>
int16_t Place(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
              const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset, uint8_t countFlags,
              int32_t columnGroups) {
    using T = Traits<V>;
    const int32_t count = record.byteCount;
    if (target == nullptr || line == nullptr || count <= 0) return 0;
    const int32_t first = record.firstByte;
    const int32_t last = first + count - 1;

    // Layout: every column group holds 2 bytes per pass line; plane 3's
    // halves hold every other line.
    const int32_t height = pass.bandHeight;
    int32_t stride = 2 * height;
    int32_t rowOffset = 2 * j;
    if (plane == 3) {
        stride = height;
        rowOffset = 2 * (j / 2);
    }

    // One-bit planes select by key mod passes; print mode 4 interleaves two
    // half cycles.
    int passes = inst.passCount;
    int phase = pass.passPhase;
    if (ModeTraitsOf(inst.printMode).halfCycleKeys) {
        passes /= 2;
        phase /= 2;
    }
    if (passes < 1) passes = 1;

    const bool maskedPlane = plane >= 0 && plane < kPlaneEntryCount && inst.maskedPlane[plane] != 0;
    bool useKeys;
    int32_t keyStart;
    if (V == Variant::OneBit) {
        useKeys = maskEnable != 0 && !maskedPlane;
        keyStart = record.keyOffset;
    } else {
        // Multi-bit planes always select through the level tables; without
        // the pass mask switch the keys are read from the table's start.
        useKeys = !(V == Variant::FourBit && maskedPlane);
        keyStart = maskEnable != 0 ? record.keyOffset : 0;
    }
    const uint8_t* keyTable = inst.passKeys != nullptr ? inst.passKeys : passKeyTable;

    const int32_t u = StartColumn<V, Reverse>(pass, record, columnOffset);

    const int row = ColumnRow(plane);
    const int32_t bandRow = static_cast<int32_t>((static_cast<int64_t>(inst.headLine) + j) / kBandRowLines);
    const int32_t y = V == Variant::TwoBitSplit ? pass.headLine / 2 + j : pass.headLine + j;
    const uint8_t* bitCounts = inst.bitCounts;

    // Only the bytes whose column lies inside the target are placed:
    // m from mBegin up to mEnd (m counts bytes in placing order).
    const int64_t limit = static_cast<int64_t>(columnGroups) * T::kD - u;
    const int32_t mBegin = static_cast<int32_t>(u < 0 ? (-static_cast<int64_t>(u) < count ? -u : count) : 0);
    const int32_t mEnd = static_cast<int32_t>(limit < mBegin ? mBegin : (limit < count ? limit : count));

    Selection selection;
    bool splitOdd = false;
    bool splitValid = true;
    if (useKeys) {
        switch (V) {
            case Variant::OneBit:
                EnsureKeySelect(inst, keyTable, passes, phase);
                break;
            case Variant::TwoBit:
                BuildCodes(selection, pass.levelTable, pass.splitLevelTables[0][0], 4);
                break;
            case Variant::TwoBitSplit:
                // Tables 1 and 3 take dots 1 and 3 of the byte, tables 0 and 2 dots 0 and 2.
                splitValid = pass.levelTableSelect <= 3;
                if (splitValid) {
                    const uint32_t t = pass.levelTableSelect;
                    BuildCodes(selection, pass.splitLevelTables[t],
                               t < 3 ? pass.splitLevelTables[t + 1][0] : pass.splitLevelTables[t][0], 4);
                    splitOdd = t == 1 || t == 3;
                }
                break;
            case Variant::FourBit:
                BuildCodes(selection, pass.levelTable, pass.splitLevelTables[0][0], 16);
                break;
        }
    } else if (V == Variant::FourBit) {
        BuildPhaseBits(selection, pass.passPhase);
    }

    // Pass-key index of the byte placed at m, stepping with m.
    const int32_t keyIndex = FloorMod(static_cast<int64_t>(keyStart) +
                                          static_cast<int64_t>(T::kKeysPerByte) * (Reverse ? count - 1 - mBegin : mBegin),
                                      kPassKeyCount);

    PlaceContext<V> context{selection.fires[0], inst.keySelectBytes, keyTable, useKeys, splitValid, splitOdd, pass.passPhase, bitCounts};
    int16_t result;
    if (countFlags == 0) {
        result = PlaceRange<V, Reverse, false>(context, target, line, first, last, u, mBegin, mEnd, keyIndex, stride,
                                               rowOffset, nullptr);
    } else {
        // Dots per statistics bucket, added to the counters after the line.
        int32_t bucketDots[kColumnBuckets] = {};
        const bool volume = (countFlags & 4) != 0;
        VolumeContext volumeContext{&inst, y, plane, volume};
        result = PlaceRange<V, Reverse, true>(context, target, line, first, last, u, mBegin, mEnd, keyIndex, stride,
                                              rowOffset, bucketDots, &volumeContext);
        for (int bucket = 0; bucket < kColumnBuckets; ++bucket) {
            const int32_t n = bucketDots[bucket];
            if (n == 0) continue;
            if ((countFlags & 1) && row >= 0 && row < kColumnRows) inst.columnDotCounts[row][bucket] += n;
            if ((countFlags & 2) && plane == 3 && bandRow >= 0 && bandRow < kBandRows) {
                inst.bandDotCounts[bandRow][bucket] += n;
            }
        }
    }
    if (result == 0) {
        // Bytes outside the target are not placed but still count as ink.
        for (int32_t m = 0; m < count && result == 0; ++m) {
            if (m == mBegin) m = mEnd;
            if (m < count && line[Reverse ? count - 1 - m : m] != 0) result = 1;
        }
    }
    return result;
}

}  // namespace

void AddDotVolume(OutputInstance& inst, int n, int32_t x, int32_t y, int plane) {
    if (plane == 3) return;
    const int16_t* rect = inst.paperRect;  // left, right, top, bottom
    if (rect[0] <= x && x <= rect[1] && rect[2] <= y && y <= rect[3]) return;
    inst.dotVolumeTotal += plane < 3 ? n * 2.25 : static_cast<double>(n);
}

int16_t PlaceDots1Forward(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                          const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset,
                          uint8_t countFlags, int32_t columnGroups) {
    return Place<Variant::OneBit, false>(inst, target, line, pass, record, j, plane, maskEnable, columnOffset,
                                         countFlags, columnGroups);
}

int16_t PlaceDots1Reverse(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                          const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset,
                          uint8_t countFlags, int32_t columnGroups) {
    return Place<Variant::OneBit, true>(inst, target, line, pass, record, j, plane, maskEnable, columnOffset,
                                        countFlags, columnGroups);
}

// In doubled feed units a 2-bit byte is placed as two dot columns through
// the split level tables.
int16_t PlaceDots2Forward(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                          const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset,
                          uint8_t countFlags, int32_t columnGroups) {
    if (inst.doubleFeedUnits != 0) {
        return Place<Variant::TwoBitSplit, false>(inst, target, line, pass, record, j, plane, maskEnable,
                                                          columnOffset, countFlags, columnGroups);
    }
    return Place<Variant::TwoBit, false>(inst, target, line, pass, record, j, plane, maskEnable, columnOffset,
                                                 countFlags, columnGroups);
}

int16_t PlaceDots2Reverse(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                          const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset,
                          uint8_t countFlags, int32_t columnGroups) {
    if (inst.doubleFeedUnits != 0) {
        return Place<Variant::TwoBitSplit, true>(inst, target, line, pass, record, j, plane, maskEnable,
                                                         columnOffset, countFlags, columnGroups);
    }
    return Place<Variant::TwoBit, true>(inst, target, line, pass, record, j, plane, maskEnable, columnOffset,
                                                countFlags, columnGroups);
}

int16_t PlaceDots4Forward(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                          const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset,
                          uint8_t countFlags, int32_t columnGroups) {
    return Place<Variant::FourBit, false>(inst, target, line, pass, record, j, plane, maskEnable, columnOffset,
                                          countFlags, columnGroups);
}

int16_t PlaceDots4Reverse(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                          const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset,
                          uint8_t countFlags, int32_t columnGroups) {
    return Place<Variant::FourBit, true>(inst, target, line, pass, record, j, plane, maskEnable, columnOffset,
                                         countFlags, columnGroups);
}

const PlaceDotsFunction DotPlacementTable[10] = {
    nullptr,           nullptr,           PlaceDots1Forward, PlaceDots1Reverse, PlaceDots2Forward,
    PlaceDots2Reverse, nullptr,           nullptr,           PlaceDots4Forward, PlaceDots4Reverse,
};

}  // namespace rasterout
