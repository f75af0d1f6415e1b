#include "compose/placement.h"

#include <cstring>

#include "compose/dot_select.h"
#include "core/arith.h"
#include "core/simd.h"
#include "core/words.h"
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
// kDotsPerByte: dot columns a byte covers; kShare: bytes per output byte.
enum class Variant { OneBit, TwoBit, TwoBitSplit, FourBit };

template <Variant V>
struct Traits;
template <>
struct Traits<Variant::OneBit> {
    static constexpr int32_t kD = 2, kKeysPerByte = 8, kBytesPerBucket = 20, kDotsPerByte = 8, kShare = 1;
};
template <>
struct Traits<Variant::TwoBit> {
    static constexpr int32_t kD = 4, kKeysPerByte = 4, kBytesPerBucket = 40, kDotsPerByte = 4, kShare = 2;
};
template <>
struct Traits<Variant::TwoBitSplit> {
    static constexpr int32_t kD = 8, kKeysPerByte = 2, kBytesPerBucket = 40, kDotsPerByte = 2, kShare = 4;
};
template <>
struct Traits<Variant::FourBit> {
    static constexpr int32_t kD = 8, kKeysPerByte = 2, kBytesPerBucket = 80, kDotsPerByte = 2, kShare = 4;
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

// Where a line goes in its target and which of its bytes are placed: the
// bytes m = mBegin .. mEnd - 1 in placing order (from the last byte in
// reverse) lie inside the target, the first of them at column u + mBegin.
struct LineLayout {
    int32_t count;
    int32_t first;
    int32_t stride;     // bytes from one column group to the next
    int32_t rowOffset;  // the line's two bytes within a column group
    int32_t u;          // column of the byte placed first (may be negative)
    int32_t mBegin;
    int32_t mEnd;
};

template <Variant V, bool Reverse>
LineLayout LayoutOf(const PassDescriptor& pass, const LineRecord& record, int j, int plane, int16_t columnOffset,
                    int32_t columnGroups) {
    using T = Traits<V>;
    LineLayout l{};
    l.count = record.byteCount;
    l.first = record.firstByte;
    // Every column group holds 2 bytes per pass line; plane 3's halves hold
    // every other line.
    const int32_t height = pass.bandHeight;
    l.stride = 2 * height;
    l.rowOffset = 2 * j;
    if (plane == 3) {
        l.stride = height;
        l.rowOffset = 2 * (j / 2);
    }
    l.u = StartColumn<V, Reverse>(pass, record, columnOffset);
    const int64_t limit = static_cast<int64_t>(columnGroups) * T::kD - l.u;
    l.mBegin = static_cast<int32_t>(l.u < 0 ? (-static_cast<int64_t>(l.u) < l.count ? -l.u : l.count) : 0);
    l.mEnd = static_cast<int32_t>(limit < l.mBegin ? l.mBegin : (limit < l.count ? limit : l.count));
    return l;
}

// Statistics of a line's placed dots, added to the instance after the line.
struct LineCounts {
    int32_t bucketDots[kColumnBuckets];
    int64_t volumeDots;  // dots that add to the page's dot volume
};

void AddLineCounts(OutputInstance& inst, const LineCounts& counts, int plane, int j, uint8_t countFlags) {
    const int row = ColumnRow(plane);
    const int32_t bandRow = static_cast<int32_t>((static_cast<int64_t>(inst.headLine) + j) / kBandRowLines);
    // Whole rows of buckets, empty ones included: a branch per bucket on
    // its count would cost more than adding its zero.
    if ((countFlags & 1) && row >= 0 && row < kColumnRows) {
        int32_t* sums = inst.columnDotCounts[row];
        for (int bucket = 0; bucket < kColumnBuckets; ++bucket) sums[bucket] += counts.bucketDots[bucket];
    }
    if ((countFlags & 2) && plane == 3 && bandRow >= 0 && bandRow < kBandRows) {
        int32_t* sums = inst.bandDotCounts[bandRow];
        for (int bucket = 0; bucket < kColumnBuckets; ++bucket) sums[bucket] += counts.bucketDots[bucket];
    }
    // Every addition is a multiple of a quarter dot far below 2^50, so the
    // sum is exact whether it is taken per byte or per line.
    if (counts.volumeDots != 0) {
        inst.dotVolumeTotal += plane < 3 ? static_cast<double>(counts.volumeDots) * 2.25
                                         : static_cast<double>(counts.volumeDots);
    }
}

// Statistics bucket of the byte at byteIndex: 160 dots each, the ones past
// the last bucket counted into it.
template <Variant V>
inline int32_t BucketOf(int32_t byteIndex) {
    int32_t bucket = byteIndex / Traits<V>::kBytesPerBucket;
    if (bucket >= kColumnBuckets) bucket = kColumnBuckets - 1;
    if (bucket < 0) bucket = 0;
    return bucket;
}

// ---------------------------------------------------------------------------
// Two- and four-bit planes: the dots a pass prints are selected for a
// stretch of stored bytes at once into a bit stream in dot order
// (compose/dot_select), and the stream's bytes are then laid out in the
// column groups. With D dots per stored byte and S stored bytes per output
// byte (D x S = 8), output byte q of the line's row holds the 8 stream dots
// from dot
//   forward: 8q - D (u + i0)
//   reverse: D (E - i0 + 1) - 8q - 8, E = u + count - 1,
// where i0 is the stream's first stored byte; in reverse the output bytes
// take the stored bytes from the last, each output byte's dots still in
// stream order.

// Stored bytes per step: one step's stream fits on the stack.
constexpr int32_t kStepBytes = 1024;
// The stream of a step (at most 4 dots per byte), with a zero word before
// it and two after, which the window loads below may read.
constexpr int32_t kStreamLead = 8;
constexpr int32_t kStreamBytes = kStreamLead + kStepBytes * 4 / 8 + 16;

inline uint64_t LoadBig64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline uint64_t ToLittle64(uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// 64 stream dots from dot s (s >= -8), dot s in the top bit.
inline uint64_t StreamWindow(const uint8_t* stream, int32_t s) {
    const int32_t r = s & 7;
    const int32_t k = (s - r) >> 3;  // exact: s - r is a multiple of 8
    const uint64_t v = LoadBig64(stream + k);
    if (r == 0) return v;
    return (v << r) | (stream[k + 8] >> (8 - r));
}

inline int32_t SwarBitCount(uint64_t w) {
    w = w - ((w >> 1) & 0x5555555555555555ull);
    w = (w & 0x3333333333333333ull) + ((w >> 2) & 0x3333333333333333ull);
    w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int32_t>((w * 0x0101010101010101ull) >> 56);
}

// Dots of a step's stream before a given dot, asked for rising dots: each
// whole 64-dot word is counted once, and of the word the dot falls in only
// the dots before it. Inlined into a function built for POPCNT, the count
// is the processor's own instruction.
template <bool Hardware>
struct DotPrefix {
    const uint8_t* stream;
    int32_t words = 0;    // whole words counted
    int32_t counted = 0;  // their dots

    __attribute__((always_inline)) static int32_t Count(uint64_t w) {
        return Hardware ? static_cast<int32_t>(__builtin_popcountll(w)) : SwarBitCount(w);
    }
    __attribute__((always_inline)) int32_t Before(int32_t dot) {
        for (; 64 * (words + 1) <= dot; ++words) counted += Count(Load64(stream + 8 * words));
        const int32_t r = dot - 64 * words;
        return r == 0 ? counted : counted + Count(LoadBig64(stream + 8 * words) >> (64 - r));
    }
};

// Adds the dots of a step's stream, the selected dots of the stored bytes
// b0 .. b1 - 1 of the line (D dots each, in stored order), to the line's
// statistics buckets and, when volume, those outside the paper to the dots
// of the page's dot volume (the line is page line y). The stream is
// readable (and zero) for 8 bytes past its dots.
template <Variant V, bool Reverse, bool Hardware>
__attribute__((always_inline)) inline void CountStepDotsWith(const OutputInstance& inst, const uint8_t* stream,
                                                             int32_t b0, int32_t b1, int32_t y, bool volume,
                                                             LineCounts& counts) {
    using T = Traits<V>;
    constexpr int32_t D = T::kDotsPerByte;
    DotPrefix<Hardware> prefix{stream};
    int32_t total = 0;
    for (int32_t b = b0; b < b1;) {
        const int32_t bucket = BucketOf<V>(b);
        int32_t end = b1;
        if (bucket < kColumnBuckets - 1) {
            const int32_t bucketEnd = (bucket + 1) * T::kBytesPerBucket;
            if (bucketEnd < end) end = bucketEnd;
        }
        const int32_t upTo = prefix.Before(D * (end - b0));
        counts.bucketDots[bucket] += upTo - total;
        total = upTo;
        b = end;
    }
    if (!volume) return;
    int32_t n = total;
    const int16_t* rect = inst.paperRect;  // left, right, top, bottom
    if (rect[2] <= y && y <= rect[3]) {
        // Bytes whose x lies inside the left and right edges do not count.
        const int32_t offset = Reverse ? D - 1 : 0;
        auto ceilDiv = [](int32_t a, int32_t d) { return a >= 0 ? (a + d - 1) / d : -((-a) / d); };
        auto floorDiv = [](int32_t a, int32_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); };
        int32_t lo = ceilDiv(rect[0] - offset, D);
        int32_t hi = floorDiv(rect[1] - offset, D) + 1;
        if (lo < b0) lo = b0;
        if (hi > b1) hi = b1;
        if (lo < hi) {
            DotPrefix<Hardware> inside{stream};
            const int32_t before = inside.Before(D * (lo - b0));
            n -= inside.Before(D * (hi - b0)) - before;
        }
    }
    counts.volumeDots += n;
}

template <Variant V, bool Reverse>
void CountStepDotsPortable(const OutputInstance& inst, const uint8_t* stream, int32_t b0, int32_t b1, int32_t y,
                           bool volume, LineCounts& counts) {
    CountStepDotsWith<V, Reverse, false>(inst, stream, b0, b1, y, volume, counts);
}

#if defined(RASTEROUT_X86_PATHS)
template <Variant V, bool Reverse>
__attribute__((target("popcnt"))) void CountStepDotsPopcnt(const OutputInstance& inst, const uint8_t* stream,
                                                           int32_t b0, int32_t b1, int32_t y, bool volume,
                                                           LineCounts& counts) {
    CountStepDotsWith<V, Reverse, true>(inst, stream, b0, b1, y, volume, counts);
}
#endif

template <Variant V, bool Reverse>
void CountStepDots(const OutputInstance& inst, SimdPath path, const uint8_t* stream, int32_t b0, int32_t b1,
                   int32_t y, bool volume, LineCounts& counts) {
#if defined(RASTEROUT_X86_PATHS)
    if (path >= kSimdSse42) return CountStepDotsPopcnt<V, Reverse>(inst, stream, b0, b1, y, volume, counts);
#endif
    (void)path;
    CountStepDotsPortable<V, Reverse>(inst, stream, b0, b1, y, volume, counts);
}

// The instance's level selection bytes for the key table and the level
// table rows of codes 1 .. lastCode, rebuilt only when the key table or a
// byte read from the level table differs from what they were built from
// (in a pass: once per plane). Keys of 240 and above (never in the
// built-in key table) read on into the following row, as the flat table
// lies in memory; those of the last row read `next`.
void EnsureLevelSelect(OutputInstance& inst, const uint8_t* keyTable, const uint8_t (&table)[kLevelRows][kKeyValues],
                       const uint8_t* next, int lastCode) {
    const size_t rowBytes = static_cast<size_t>(lastCode) * kKeyValues;
    const uint8_t* rows = table[1];
    const uint8_t* after = lastCode + 1 < kLevelRows ? table[lastCode + 1] : next;
    uint8_t* copy = inst.levelSelectRows;
    if (inst.levelSelectTable == keyTable && inst.levelSelectCodes == lastCode &&
        std::memcmp(copy, rows, rowBytes) == 0 && std::memcmp(copy + rowBytes, after, 16) == 0) {
        return;
    }
    std::memcpy(copy, rows, rowBytes);
    std::memcpy(copy + rowBytes, after, 16);
    // Code bits of every key value: bit c - 1 when [c][key] is 1.
    uint8_t codes[256] = {};
    for (int code = 1; code <= lastCode; ++code) {
        const uint8_t bit = static_cast<uint8_t>(1u << (code - 1));
        const uint8_t* row = copy + (code - 1) * kKeyValues;
        for (int key = 0; key < 256; ++key) codes[key] = static_cast<uint8_t>(codes[key] | (row[key] == 1 ? bit : 0));
    }
    uint8_t* select = inst.levelSelectBytes;
    for (int32_t p = 0; p < kPassKeyCount; ++p) select[p] = codes[keyTable[p]];
    std::memcpy(select + kPassKeyCount, select, kLevelSelectSpare);
    inst.levelSelectTable = keyTable;
    inst.levelSelectCodes = static_cast<int16_t>(lastCode);
}

// ORs stream dots into the output bytes qFirst .. qLast of the line's row;
// dotAt(q) is the stream dot that output byte q starts at.
template <bool Reverse, typename DotAt>
void LayOut(uint8_t* row, int32_t stride, const uint8_t* stream, int32_t qFirst, int32_t qLast, DotAt dotAt) {
    auto one = [&](int32_t q) { row[(q >> 1) * stride + (q & 1)] |= static_cast<uint8_t>(StreamWindow(stream, dotAt(q)) >> 56); };
    int32_t q = qFirst;
    if (q <= qLast && (q & 1) != 0) one(q++);
    // Eight output bytes (four column groups) per step, output byte q in
    // the low byte.
    for (; q + 7 <= qLast; q += 8) {
        uint64_t w;
        if (!Reverse) {
            w = ToLittle64(__builtin_bswap64(StreamWindow(stream, dotAt(q))));
        } else {
            // The window from output byte q + 7's first dot holds q + 7 down to q.
            w = ToLittle64(StreamWindow(stream, dotAt(q + 7)));
        }
        uint8_t* out = row + (q >> 1) * stride;
        for (int k = 0; k < 4; ++k) {
            uint16_t pair;
            std::memcpy(&pair, out, sizeof pair);
            pair = static_cast<uint16_t>(pair | w);
            std::memcpy(out, &pair, sizeof pair);
            w >>= 16;
            out += stride;
        }
    }
    for (; q <= qLast; ++q) one(q);
}

// Any nonzero byte among the first count. Asked of every line in every
// pass, so a line with ink answers at its first 32 bytes that hold some.
bool AnyInk(const uint8_t* line, int32_t count) {
    int32_t i = 0;
    for (; i + 32 <= count; i += 32) {
        if ((Load64(line + i) | Load64(line + i + 8) | Load64(line + i + 16) | Load64(line + i + 24)) != 0) return true;
    }
    uint64_t any = 0;
    for (; i + 8 <= count; i += 8) any |= Load64(line + i);
    for (; i < count; ++i) any |= line[i];
    return any != 0;
}

template <Variant V, bool Reverse>
int16_t PlaceLevels(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                    const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset,
                    uint8_t countFlags, int32_t columnGroups) {
    using T = Traits<V>;
    if (target == nullptr || line == nullptr || record.byteCount <= 0) return 0;
    // The result: whether the stored bytes hold ink, placed or not.
    if (!AnyInk(line, record.byteCount)) return 0;
    const LineLayout l = LayoutOf<V, Reverse>(pass, record, j, plane, columnOffset, columnGroups);
    if (l.mBegin >= l.mEnd) return 1;

    // How the bytes' dots are selected: through the level tables by pass
    // key, or (masked 4-bit planes) by the pattern bits of the pass phase.
    const bool maskedPlane = plane >= 0 && plane < kPlaneEntryCount && inst.maskedPlane[plane] != 0;
    DotSelectKind kind = DotSelectKind::FourBit;
    DotSelectInput in{};
    bool keyed = true;
    const uint8_t* keyTable = inst.passKeys != nullptr ? inst.passKeys : passKeyTable;
    switch (V) {
        case Variant::OneBit:
            return 1;
        case Variant::TwoBit:
            kind = DotSelectKind::TwoBit;
            EnsureLevelSelect(inst, keyTable, pass.levelTable, pass.splitLevelTables[0][0], 3);
            break;
        case Variant::TwoBitSplit: {
            const uint32_t t = pass.levelTableSelect;
            if (t > 3) return 1;  // no such table: no dot prints
            kind = DotSelectKind::TwoBitSplit;
            // Tables 1 and 3 take dots 1 and 3 of the byte, tables 0 and 2 dots 0 and 2.
            const bool odd = t == 1 || t == 3;
            in.shiftA = odd ? 4 : 6;
            in.shiftB = odd ? 0 : 2;
            EnsureLevelSelect(inst, keyTable, pass.splitLevelTables[t],
                              t < 3 ? pass.splitLevelTables[t + 1][0] : pass.splitLevelTables[t][0], 3);
            break;
        }
        case Variant::FourBit:
            if (!maskedPlane) {
                EnsureLevelSelect(inst, keyTable, pass.levelTable, pass.splitLevelTables[0][0], kLevelRows - 1);
            } else {
                kind = DotSelectKind::FourBitPhase;
                keyed = false;
                const int phase = pass.passPhase;
                if (phase < 0 || phase >= 16) return 1;  // an invalid phase fires none
                in.maskA = phaseNibbleMasks[phase][0];
                in.maskB = phaseNibbleMasks[phase][1];
            }
            break;
    }
    // Multi-bit planes always select through the level tables; without the
    // pass mask switch the keys are read from the table's start.
    const int32_t keyStart = maskEnable != 0 ? record.keyOffset : 0;
    const SimdPath path = ChosenSimdPath(inst);

    constexpr int32_t D = T::kDotsPerByte;
    constexpr int32_t S = T::kShare;
    static_assert(D * S == 8, "an output byte holds 8 dots");
    // The placed stored bytes i (from the line's start): i = m forward,
    // count - 1 - m in reverse.
    const int32_t iBegin = Reverse ? l.count - l.mEnd : l.mBegin;
    const int32_t iEnd = Reverse ? l.count - l.mBegin : l.mEnd;
    const int32_t lastColumn = l.u + l.count - 1;  // E: the column of byte 0 in reverse
    uint8_t* row = target + l.rowOffset;
    const bool count = countFlags != 0;
    const bool volume = (countFlags & 4) != 0 && plane != 3;
    const int32_t y = V == Variant::TwoBitSplit ? pass.headLine / 2 + j : pass.headLine + j;
    LineCounts counts{};

    uint8_t space[kStreamBytes];
    uint8_t* stream = space + kStreamLead;
    for (int32_t i0 = iBegin; i0 < iEnd;) {
        int32_t i1 = iEnd - i0 < kStepBytes ? iEnd : i0 + kStepBytes;
        if (keyed) {
            // The bytes whose first key lies before the key table's end;
            // their other keys read the repeated bytes after it.
            const int32_t p0 = FloorMod(static_cast<int64_t>(keyStart) + static_cast<int64_t>(D) * i0, kPassKeyCount);
            const int32_t fit = (kPassKeyCount - p0 + D - 1) / D;
            if (i1 - i0 > fit) i1 = i0 + fit;
            in.selectBytes = inst.levelSelectBytes + p0;
        }
        in.source = line + i0;
        in.count = i1 - i0;
        const int32_t dots = D * in.count;
        std::memset(space, 0, static_cast<size_t>(kStreamLead + (dots + 7) / 8 + 16));
        SelectDots(path, kind, in, stream);

        if (!Reverse) {
            const int32_t base = D * (l.u + i0);
            LayOut<false>(row, l.stride, stream, base / 8, (D * (l.u + i1) - 1) / 8,
                          [base](int32_t q) { return 8 * q - base; });
        } else {
            const int32_t base = D * (lastColumn - i0 + 1) - 8;
            LayOut<true>(row, l.stride, stream, (lastColumn - (i1 - 1)) / S, (lastColumn - i0) / S,
                         [base](int32_t q) { return base - 8 * q; });
        }

        if (count) CountStepDots<V, Reverse>(inst, path, stream, l.first + i0, l.first + i1, y, volume, counts);
        i0 = i1;
    }
    if (count) AddLineCounts(inst, counts, plane, j, countFlags);
    return 1;
}

// ---------------------------------------------------------------------------
// One-bit planes: each stored byte is one output byte. A pass prints the
// dots of a byte whose keys are its phase: the byte masked with the
// selection byte of its first key. A step of stored bytes is selected into
// a block in stored order by whole words, then laid out in the column
// groups two output bytes (one group) at a time.

inline int Fires(const uint8_t* fires, uint8_t key) { return fires[key]; }

constexpr int32_t kKeyColumns = kPassKeyCount / 8;  // selection bytes per residue row

// The instance's one-bit selection bytes for the key table, pass count and
// phase, rebuilt only when one of them differs from what they were built for.
void EnsureKeySelect(OutputInstance& inst, const uint8_t* table, int passes, int phase) {
    if (inst.keySelectTable == table && inst.keySelectPasses == passes && inst.keySelectPhase == phase) return;
    // fires[key]: 1 when key mod passes is the phase. Keys of 240 and above
    // never occur in the built-in table.
    uint8_t fires[256];
    int remainder = 0;
    for (int key = 0; key < 256; ++key) {
        fires[key] = remainder == phase ? 1 : 0;
        if (++remainder == passes) remainder = 0;
    }
    uint8_t window = 0;  // keys p .. p + 7, key p in the top bit
    for (int k = 0; k < 7; ++k) window = static_cast<uint8_t>((window << 1) | Fires(fires, table[k]));
    for (int32_t p = 0; p < kPassKeyCount; ++p) {
        const int32_t next = p + 7 < kPassKeyCount ? p + 7 : p + 7 - kPassKeyCount;
        window = static_cast<uint8_t>((window << 1) | Fires(fires, table[next]));
        inst.keySelectBytes[p % 8][p / 8] = window;
    }
    inst.keySelectTable = table;
    inst.keySelectPasses = static_cast<int16_t>(passes);
    inst.keySelectPhase = static_cast<int16_t>(phase);
}

// 0xFF in every byte of v that is not zero, 0x00 in the others.
inline uint64_t NonZeroBytes(uint64_t v) { return (NonZeroMarks(v) >> 7) * 0xFF; }

// Lays out the n bytes of a step: output byte q (q = 0 .. n - 1, at column
// firstColumn + q) takes selected[k], k = q forward and n - 1 - q in
// reverse, when stored[k] is not zero; under a blank stored byte the
// output byte stays as it is. Returns the OR of the stored bytes.
template <bool Reverse>
uint64_t LayOutOneBit(uint8_t* row, int32_t stride, int32_t firstColumn, const uint8_t* stored,
                      const uint8_t* selected, int32_t n) {
    uint64_t seen = 0;
    auto one = [&](int32_t q) {
        const int32_t k = Reverse ? n - 1 - q : q;
        const uint8_t b = stored[k];
        seen |= b;
        const int32_t column = firstColumn + q;
        if (b != 0) row[(column >> 1) * stride + (column & 1)] = selected[k];
    };
    int32_t q = 0;
    if ((firstColumn & 1) != 0 && q < n) one(q++);
    // Eight output bytes (four column groups) per step, output byte q in
    // the low byte.
    for (; q + 8 <= n; q += 8) {
        uint64_t s, v;
        if (!Reverse) {
            s = ToLittle64(Load64(stored + q));
            v = ToLittle64(Load64(selected + q));
        } else {
            s = __builtin_bswap64(ToLittle64(Load64(stored + n - 8 - q)));
            v = __builtin_bswap64(ToLittle64(Load64(selected + n - 8 - q)));
        }
        if (s == 0) continue;
        seen |= s;
        const uint64_t take = NonZeroBytes(s);
        uint8_t* out = row + ((firstColumn + q) >> 1) * stride;
        // Every group is blended, a blank one with an empty mask: a branch
        // on the group's bytes is mispredicted often enough in dithered
        // data to cost more than the store.
        for (int g = 0; g < 4; ++g, out += stride) {
            const uint32_t mask = static_cast<uint32_t>(take >> (16 * g)) & 0xFFFFu;
            const uint32_t bytes = static_cast<uint32_t>(v >> (16 * g));
            const uint32_t pair = ((out[0] | (static_cast<uint32_t>(out[1]) << 8)) & ~mask) | (bytes & mask);
            out[0] = static_cast<uint8_t>(pair);
            out[1] = static_cast<uint8_t>(pair >> 8);
        }
    }
    for (; q < n; ++q) one(q);
    return seen;
}

// Places the bytes m = mBegin .. mEnd - 1 and returns 1 when one of them is
// nonzero. keyRows null: the bytes go out as they are; otherwise stored
// byte i is masked with the selection byte of key keyOffset + 8 i.
// counts null: no statistics.
template <bool Reverse>
int16_t PlaceOneBitRange(OutputInstance& inst, const LineLayout& l, uint8_t* target, const uint8_t* line,
                         const uint8_t (*keyRows)[kKeyColumns], int32_t keyOffset, int32_t y, bool volume,
                         LineCounts* counts) {
    if (l.mBegin >= l.mEnd) return 0;  // no byte falls inside the target
    const int32_t count = l.count;
    // The placed stored bytes i (from the line's start).
    const int32_t iBegin = Reverse ? count - l.mEnd : l.mBegin;
    const int32_t iEnd = Reverse ? count - l.mBegin : l.mEnd;
    const int32_t lastColumn = l.u + count - 1;  // the column of byte 0 in reverse
    uint8_t* row = target + l.rowOffset;
    const SimdPath path = counts != nullptr ? ChosenSimdPath(inst) : kSimdPortable;
    // Key keyOffset + 8 i lies in the residue row of keyOffset, at column
    // firstKeyColumn + i (mod kKeyColumns).
    const int32_t residue = FloorMod(keyOffset, 8);
    const int32_t firstKeyColumn = FloorMod((static_cast<int64_t>(keyOffset) - residue) / 8, kKeyColumns);

    // The selected bytes of a step, with room before and after them for
    // the word loads of the dot count.
    uint8_t space[kStreamLead + kStepBytes + 16];
    uint8_t* selected = space + kStreamLead;
    uint64_t seen = 0;
    for (int32_t i0 = iBegin; i0 < iEnd;) {
        const int32_t i1 = iEnd - i0 < kStepBytes ? iEnd : i0 + kStepBytes;
        const int32_t n = i1 - i0;
        const uint8_t* stored = line + i0;
        const uint8_t* out = stored;
        if (keyRows != nullptr) {
            const uint8_t* keys = keyRows[residue];
            int32_t t = static_cast<int32_t>((static_cast<int64_t>(firstKeyColumn) + i0) % kKeyColumns);
            for (int32_t k = 0; k < n;) {
                const int32_t run = n - k < kKeyColumns - t ? n - k : kKeyColumns - t;
                for (int32_t e = 0; e < run; ++e) selected[k + e] = static_cast<uint8_t>(stored[k + e] & keys[t + e]);
                k += run;
                t = 0;
            }
            out = selected;
        } else if (counts != nullptr) {
            std::memcpy(selected, stored, static_cast<size_t>(n));
            out = selected;
        }
        const int32_t firstColumn = Reverse ? lastColumn - (i1 - 1) : l.u + i0;
        seen |= LayOutOneBit<Reverse>(row, l.stride, firstColumn, stored, out, n);
        if (counts != nullptr) {
            std::memset(selected + n, 0, 16);
            CountStepDots<Variant::OneBit, Reverse>(inst, path, selected, l.first + i0, l.first + i1, y, volume,
                                                    *counts);
        }
        i0 = i1;
    }
    return seen != 0 ? 1 : 0;
}

template <bool Reverse>
int16_t PlaceOneBit(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
                    const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset,
                    uint8_t countFlags, int32_t columnGroups) {
    if (target == nullptr || line == nullptr || record.byteCount <= 0) return 0;
    const LineLayout l = LayoutOf<Variant::OneBit, Reverse>(pass, record, j, plane, columnOffset, columnGroups);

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
    const bool useKeys = maskEnable != 0 && !maskedPlane;
    const uint8_t* keyTable = inst.passKeys != nullptr ? inst.passKeys : passKeyTable;
    const uint8_t(*keyRows)[kKeyColumns] = nullptr;
    if (useKeys) {
        EnsureKeySelect(inst, keyTable, passes, phase);
        keyRows = inst.keySelectBytes;
    }
    const int32_t y = pass.headLine + j;

    int16_t result;
    if (countFlags == 0) {
        result = PlaceOneBitRange<Reverse>(inst, l, target, line, keyRows, record.keyOffset, y, false, nullptr);
    } else {
        LineCounts counts{};
        result = PlaceOneBitRange<Reverse>(inst, l, target, line, keyRows, record.keyOffset, y,
                                           (countFlags & 4) != 0 && plane != 3, &counts);
        AddLineCounts(inst, counts, plane, j, countFlags);
    }
    if (result == 0) {
        // Bytes outside the target are not placed but still count as ink.
        for (int32_t m = 0; m < l.count && result == 0; ++m) {
            if (m == l.mBegin) m = l.mEnd;
            if (m < l.count && line[Reverse ? l.count - 1 - m : m] != 0) result = 1;
        }
    }
    return result;
}

template <Variant V, bool Reverse>
int16_t Place(OutputInstance& inst, uint8_t* target, const uint8_t* line, const PassDescriptor& pass,
              const LineRecord& record, int j, int plane, int16_t maskEnable, int16_t columnOffset, uint8_t countFlags,
              int32_t columnGroups) {
    if (V == Variant::OneBit) {
        return PlaceOneBit<Reverse>(inst, target, line, pass, record, j, plane, maskEnable, columnOffset, countFlags,
                                    columnGroups);
    }
    return PlaceLevels<V, Reverse>(inst, target, line, pass, record, j, plane, maskEnable, columnOffset, countFlags,
                                   columnGroups);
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
