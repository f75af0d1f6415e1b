#include "compose/placement.h"

#include "core/arith.h"
#include "tables/level_tables.h"
#include "tables/mask_tables.h"
#include "tables/pass_key_table.h"

namespace rasterout {

namespace {

constexpr int32_t kBandRowLines = 112;

// The keys of the stored bytes of a line, visited one byte after another
// (forward from the first byte, or backward from the last). A line's keys
// run on consecutively from its key offset; an index past the end of the
// table continues from its start.
class KeyCursor {
public:
    KeyCursor(const uint8_t* table, int32_t keyOffset, int perByte, int32_t firstIndex, bool backward)
        : table_(table),
          index_(FloorMod(static_cast<int64_t>(keyOffset) + static_cast<int64_t>(perByte) * firstIndex, kPassKeyCount)),
          step_(backward ? -perByte : perByte),
          perByte_(perByte) {}

    // Keys of the current byte.
    const uint8_t* Keys() {
        if (index_ + perByte_ <= kPassKeyCount) return table_ + index_;
        for (int k = 0; k < perByte_; ++k) wrapped_[k] = table_[(index_ + k) % kPassKeyCount];
        return wrapped_;
    }

    void Next() {
        index_ += step_;
        if (index_ >= kPassKeyCount) index_ -= kPassKeyCount;
        if (index_ < 0) index_ += kPassKeyCount;
    }

private:
    const uint8_t* table_;
    int32_t index_;
    int32_t step_;
    int perByte_;
    uint8_t wrapped_[8] = {};
};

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

// Masked 4-bit placement: the pass phase picks the pattern bits it fires.
int SelectPhaseNibbles(uint8_t& output, uint8_t source, int type, int phase) {
    if (phase < 0 || phase >= 16 || type < 0 || type > 3) return 0;
    int n = 0;
    for (int k = 0; k < 2; ++k) {
        if (source & phaseNibbleMasks[phase][k]) {
            output = static_cast<uint8_t>(output | phaseNibbleBits[k][type]);
            ++n;
        }
    }
    return n;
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
    if (inst.printMode == 4) {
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
    KeyCursor keys(inst.passKeys != nullptr ? inst.passKeys : passKeyTable, keyStart, T::kKeysPerByte,
                   Reverse ? count - 1 : 0, Reverse);

    const int32_t u = StartColumn<V, Reverse>(pass, record, columnOffset);

    const int row = ColumnRow(plane);
    const int32_t bandRow = static_cast<int32_t>((static_cast<int64_t>(inst.headLine) + j) / kBandRowLines);
    const int32_t y = V == Variant::TwoBitSplit ? pass.headLine / 2 + j : pass.headLine + j;
    const uint8_t* bitCounts = inst.bitCounts;

    int16_t result = 0;
    for (int32_t m = 0; m < count; ++m, keys.Next()) {
        const int32_t b = Reverse ? last - m : first + m;
        const uint8_t byte = line[b - first];
        if (byte == 0) continue;
        result = 1;

        const int32_t column = u + m;
        if (column < 0) continue;
        const int32_t group = column / T::kD;
        if (group >= columnGroups) continue;
        const int32_t pos = column % T::kD;
        uint8_t* out = target + group * stride + rowOffset;

        int n = 0;
        switch (V) {
            case Variant::OneBit:
                if (useKeys) {
                    n = SelectDots1(out[pos], byte, passes, phase, keys.Keys());
                } else {
                    out[pos] = byte;
                    n = bitCounts != nullptr ? bitCounts[byte] : nibbleBitCount[byte >> 4] + nibbleBitCount[byte & 15];
                }
                break;
            case Variant::TwoBit:
                n = SelectDots2(out[pos / 2], byte, keys.Keys(), Reverse ? 1 - pos % 2 : pos % 2, pass);
                break;
            case Variant::TwoBitSplit:
                n = SelectDots2Split(out[pos / 4], byte, keys.Keys(), Reverse ? 3 - pos % 4 : pos % 4, pass);
                break;
            case Variant::FourBit: {
                const int type = Reverse ? 3 - pos % 4 : pos % 4;
                n = useKeys ? SelectDots4(out[pos / 4], byte, keys.Keys(), type, pass)
                            : SelectPhaseNibbles(out[pos / 4], byte, type, pass.passPhase);
                break;
            }
        }
        if (countFlags != 0 && n != 0) {
            CountDots(inst, n, b, T::kBytesPerBucket, row, bandRow, plane, countFlags);
            if (countFlags & 4) {
                const int32_t x = T::kDotsPerByte * b + (Reverse ? T::kDotsPerByte - 1 : 0);
                AddDotVolume(inst, n, x, y, plane);
            }
        }
    }
    return result;
}

}  // namespace

int SelectDots1(uint8_t& output, uint8_t source, int passes, int phase, const uint8_t* keys) {
    uint8_t selected = 0;
    int n = 0;
    for (int k = 0; k < 8; ++k) {
        const uint8_t bit = static_cast<uint8_t>(0x80u >> k);
        if ((source & bit) && keys[k] % passes == phase) {
            selected = static_cast<uint8_t>(selected | bit);
            ++n;
        }
    }
    output = selected;
    return n;
}

int SelectDots2(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass) {
    int n = 0;
    for (int k = 0; k < 4; ++k) {
        const int code = (source >> (6 - 2 * k)) & 3;
        if (code != 0 && pass.levelTable[code][keys[k]] == 1) {
            output = static_cast<uint8_t>(output | (type == 0 ? (0x80u >> k) : (0x08u >> k)));
            ++n;
        }
    }
    return n;
}

namespace {
// The output bit of position type 0..3 within an output byte; 0 for any
// other type.
uint8_t TypeBit(int type) {
    static const uint8_t kBits[4] = {0x80, 0x20, 0x08, 0x02};
    return (type >= 0 && type < 4) ? kBits[type] : 0;
}
}  // namespace

int SelectDots2Split(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass) {
    const uint8_t bit = TypeBit(type);
    if (bit == 0 || pass.levelTableSelect > 3) return 0;
    const uint8_t(&table)[kLevelRows][kKeyValues] = pass.splitLevelTables[pass.levelTableSelect];
    // Tables 1 and 3 take dots 1 and 3 of the byte, tables 0 and 2 dots 0 and 2.
    const bool odd = pass.levelTableSelect == 1 || pass.levelTableSelect == 3;
    const int codeA = odd ? (source >> 4) & 3 : (source >> 6) & 3;
    const int codeB = odd ? source & 3 : (source >> 2) & 3;
    int n = 0;
    if (codeA != 0 && table[codeA][keys[0]] == 1) {
        output = static_cast<uint8_t>(output | bit);
        ++n;
    }
    if (codeB != 0 && table[codeB][keys[1]] == 1) {
        output = static_cast<uint8_t>(output | (bit >> 1));
        ++n;
    }
    return n;
}

int SelectDots4(uint8_t& output, uint8_t source, const uint8_t* keys, int type, const PassDescriptor& pass) {
    const uint8_t bit = TypeBit(type);
    if (bit == 0) return 0;
    // Codes 9..15 have no level row: no dot.
    const int codeA = source >> 4;
    const int codeB = source & 0x0F;
    int n = 0;
    if (codeA != 0 && codeA < kLevelRows && pass.levelTable[codeA][keys[0]] == 1) {
        output = static_cast<uint8_t>(output | bit);
        ++n;
    }
    if (codeB != 0 && codeB < kLevelRows && pass.levelTable[codeB][keys[1]] == 1) {
        output = static_cast<uint8_t>(output | (bit >> 1));
        ++n;
    }
    return n;
}

void CountDots(OutputInstance& inst, int n, int32_t byteIndex, int32_t bytesPerBucket, int row, int32_t bandRow,
               int plane, uint8_t countFlags) {
    int32_t bucket = byteIndex / bytesPerBucket;
    if (bucket >= kColumnBuckets) bucket = kColumnBuckets - 1;
    if (bucket < 0) bucket = 0;
    if ((countFlags & 1) && row >= 0 && row < kColumnRows) inst.columnDotCounts[row][bucket] += n;
    if ((countFlags & 2) && plane == 3 && bandRow >= 0 && bandRow < kBandRows) inst.bandDotCounts[bandRow][bucket] += n;
}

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
