#include "compose/dot_select.h"

#include <cstring>

#if defined(RASTEROUT_X86_PATHS)
#include <immintrin.h>
#endif

namespace rasterout {

namespace {

// The selection-byte bit of each code: codes 1..8 have a level row, code 0
// is no dot and codes 9..15 have no row, so they never print.
constexpr uint8_t kCodeBit[16] = {0, 1, 2, 4, 8, 16, 32, 64, 128, 0, 0, 0, 0, 0, 0, 0};

inline unsigned Fires(unsigned code, uint8_t select) { return (kCodeBit[code & 15] & select) != 0 ? 1u : 0u; }

// The dots of stored byte i that the pass prints, dot 0 in bit 0.
inline unsigned ByteDots(DotSelectKind kind, const DotSelectInput& in, int32_t i) {
    const unsigned v = in.source[i];
    switch (kind) {
        case DotSelectKind::TwoBit: {
            const uint8_t* s = in.selectBytes + 4 * i;
            return Fires(v >> 6, s[0]) | Fires((v >> 4) & 3, s[1]) << 1 | Fires((v >> 2) & 3, s[2]) << 2 |
                   Fires(v & 3, s[3]) << 3;
        }
        case DotSelectKind::TwoBitSplit: {
            const uint8_t* s = in.selectBytes + 2 * i;
            return Fires((v >> in.shiftA) & 3, s[0]) | Fires((v >> in.shiftB) & 3, s[1]) << 1;
        }
        case DotSelectKind::FourBit: {
            const uint8_t* s = in.selectBytes + 2 * i;
            return Fires(v >> 4, s[0]) | Fires(v & 15, s[1]) << 1;
        }
        case DotSelectKind::FourBitPhase:
            return ((v & in.maskA) != 0 ? 1u : 0u) | ((v & in.maskB) != 0 ? 2u : 0u);
    }
    return 0;
}

// Each byte value with its bits in reverse order.
struct ReversedBytes {
    uint8_t values[256];
    constexpr ReversedBytes() : values() {
        for (unsigned v = 0; v < 256; ++v) {
            unsigned r = 0;
            for (int bit = 0; bit < 8; ++bit) r |= ((v >> bit) & 1u) << (7 - bit);
            values[v] = static_cast<uint8_t>(r);
        }
    }
};
constexpr ReversedBytes kReversed;

// Bytes from..count - 1, one at a time. A byte's dots never straddle two
// stream bytes (2 or 4 dots per byte).
void SelectTail(DotSelectKind kind, const DotSelectInput& in, int32_t from, uint8_t* stream) {
    const int32_t n = DotsPerByte(kind);
    for (int32_t i = from; i < in.count; ++i) {
        const int32_t d = n * i;
        stream[d >> 3] = static_cast<uint8_t>(stream[d >> 3] | kReversed.values[ByteDots(kind, in, i) << (d & 7)]);
    }
}

}  // namespace

void SelectDotsPortable(DotSelectKind kind, const DotSelectInput& in, uint8_t* stream) {
    // Whole stream bytes first (8 dots: 4 or 2 stored bytes), then the rest.
    const int32_t perByte = 8 / DotsPerByte(kind);
    int32_t i = 0;
    for (; i + perByte <= in.count; i += perByte) {
        unsigned bits = 0;
        for (int32_t k = 0; k < perByte; ++k) bits |= ByteDots(kind, in, i + k) << (DotsPerByte(kind) * k);
        stream[i / perByte] = static_cast<uint8_t>(stream[i / perByte] | kReversed.values[bits]);
    }
    SelectTail(kind, in, i, stream);
}

#if defined(RASTEROUT_X86_PATHS)

namespace {

inline void OrStream32(uint8_t* p, uint32_t bits) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    v |= bits;
    std::memcpy(p, &v, sizeof v);
}

inline void OrStream64(uint8_t* p, uint64_t bits) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    v |= bits;
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

// 16 stored bytes per step: the codes are spread to one byte per dot in dot
// order, each code turned into its selection-byte bit (a byte shuffle),
// tested against the selection bytes of the dots' keys, and the results
// gathered one bit per dot (byte masks).
#define RASTEROUT_TARGET_SSE42 __attribute__((target("ssse3,sse4.1,sse4.2,popcnt")))
#define RASTEROUT_TARGET_AVX2 __attribute__((target("avx2,bmi2,popcnt")))

namespace {

// The top bits of 16 bytes, each group of 8 in reverse order: the first
// byte's bit goes to bit 7, as the stream holds its dots.
RASTEROUT_TARGET_SSE42 inline uint32_t Mask16(__m128i v) {
    const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_shuffle_epi8(v, reverse)));
}

// The same for 32 bytes.
RASTEROUT_TARGET_AVX2 inline uint32_t Mask32(__m256i v) {
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                             1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_shuffle_epi8(v, reverse)));
}

// Which of 16 dots print: their codes in dot order, one per byte, and the
// selection bytes of their keys.
RASTEROUT_TARGET_SSE42 inline uint32_t Fired16(__m128i codes, const uint8_t* select) {
    const __m128i codeBits = _mm_setr_epi8(0, 1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 0, 0, 0, 0, 0, 0, 0);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(select));
    const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(_mm_shuffle_epi8(codeBits, codes), s), _mm_setzero_si128());
    return static_cast<uint32_t>(Mask16(none)) ^ 0xFFFFu;
}

// The same for 32 dots.
RASTEROUT_TARGET_AVX2 inline uint64_t Fired32(__m256i codes, const uint8_t* select) {
    const __m256i codeBits = _mm256_setr_epi8(0, 1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 0, 0, 0, 0, 0, 0, 0,
                                              0, 1, 2, 4, 8, 16, 32, 64, static_cast<char>(128), 0, 0, 0, 0, 0, 0, 0);
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(select));
    const __m256i none =
        _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(codeBits, codes), s), _mm256_setzero_si256());
    return ~Mask32(none);
}

// 64 dots from two registers of codes that an interleave left as
// [dots 0-15 | dots 32-47] and [dots 16-31 | dots 48-63].
RASTEROUT_TARGET_AVX2 inline uint64_t Fired64(__m256i lo, __m256i hi, const uint8_t* select) {
    return Fired32(_mm256_permute2x128_si256(lo, hi, 0x20), select) |
           Fired32(_mm256_permute2x128_si256(lo, hi, 0x31), select + 32) << 32;
}

// The whole steps of 16 stored bytes; returns the bytes they took.
RASTEROUT_TARGET_SSE42 int32_t SelectStepsSse42(DotSelectKind kind, const DotSelectInput& in, uint8_t* stream) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i low2 = _mm_set1_epi8(0x03);
    const uint8_t* src = in.source;
    const uint8_t* sel = in.selectBytes;
    int32_t i = 0;
    switch (kind) {
        case DotSelectKind::FourBit:
            for (; i + 16 <= in.count; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
                const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low4);
                const __m128i lo = _mm_and_si128(v, low4);
                const uint32_t bits = Fired16(_mm_unpacklo_epi8(hi, lo), sel + 2 * i) |
                                      Fired16(_mm_unpackhi_epi8(hi, lo), sel + 2 * i + 16) << 16;
                OrStream32(stream + i / 4, bits);
            }
            break;
        case DotSelectKind::TwoBitSplit: {
            const __m128i shiftA = _mm_cvtsi32_si128(in.shiftA);
            const __m128i shiftB = _mm_cvtsi32_si128(in.shiftB);
            for (; i + 16 <= in.count; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
                const __m128i a = _mm_and_si128(_mm_srl_epi16(v, shiftA), low2);
                const __m128i b = _mm_and_si128(_mm_srl_epi16(v, shiftB), low2);
                const uint32_t bits = Fired16(_mm_unpacklo_epi8(a, b), sel + 2 * i) |
                                      Fired16(_mm_unpackhi_epi8(a, b), sel + 2 * i + 16) << 16;
                OrStream32(stream + i / 4, bits);
            }
            break;
        }
        case DotSelectKind::TwoBit:
            for (; i + 16 <= in.count; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
                const __m128i c0 = _mm_and_si128(_mm_srli_epi16(v, 6), low2);
                const __m128i c1 = _mm_and_si128(_mm_srli_epi16(v, 4), low2);
                const __m128i c2 = _mm_and_si128(_mm_srli_epi16(v, 2), low2);
                const __m128i c3 = _mm_and_si128(v, low2);
                const __m128i lo01 = _mm_unpacklo_epi8(c0, c1), lo23 = _mm_unpacklo_epi8(c2, c3);
                const __m128i hi01 = _mm_unpackhi_epi8(c0, c1), hi23 = _mm_unpackhi_epi8(c2, c3);
                const uint8_t* s = sel + 4 * i;
                const uint64_t bits = static_cast<uint64_t>(Fired16(_mm_unpacklo_epi16(lo01, lo23), s)) |
                                      static_cast<uint64_t>(Fired16(_mm_unpackhi_epi16(lo01, lo23), s + 16)) << 16 |
                                      static_cast<uint64_t>(Fired16(_mm_unpacklo_epi16(hi01, hi23), s + 32)) << 32 |
                                      static_cast<uint64_t>(Fired16(_mm_unpackhi_epi16(hi01, hi23), s + 48)) << 48;
                OrStream64(stream + i / 2, bits);
            }
            break;
        case DotSelectKind::FourBitPhase: {
            const __m128i maskA = _mm_set1_epi8(static_cast<char>(in.maskA));
            const __m128i maskB = _mm_set1_epi8(static_cast<char>(in.maskB));
            for (; i + 16 <= in.count; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
                const __m128i a = _mm_cmpeq_epi8(_mm_and_si128(v, maskA), zero);
                const __m128i b = _mm_cmpeq_epi8(_mm_and_si128(v, maskB), zero);
                const uint32_t none = Mask16(_mm_unpacklo_epi8(a, b)) | Mask16(_mm_unpackhi_epi8(a, b)) << 16;
                OrStream32(stream + i / 4, ~none);
            }
            break;
        }
    }
    return i;
}

// As the SSE4.2 path, 32 stored bytes per step. The byte and word
// interleaves work within each 128-bit half, so the halves are put back in
// dot order before the test.
RASTEROUT_TARGET_AVX2 int32_t SelectStepsAvx2(DotSelectKind kind, const DotSelectInput& in, uint8_t* stream) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i low2 = _mm256_set1_epi8(0x03);
    const uint8_t* src = in.source;
    const uint8_t* sel = in.selectBytes;
    int32_t i = 0;
    switch (kind) {
        case DotSelectKind::FourBit:
            for (; i + 32 <= in.count; i += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
                const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low4);
                const __m256i lo = _mm256_and_si256(v, low4);
                OrStream64(stream + i / 4,
                           Fired64(_mm256_unpacklo_epi8(hi, lo), _mm256_unpackhi_epi8(hi, lo), sel + 2 * i));
            }
            break;
        case DotSelectKind::TwoBitSplit: {
            const __m128i shiftA = _mm_cvtsi32_si128(in.shiftA);
            const __m128i shiftB = _mm_cvtsi32_si128(in.shiftB);
            for (; i + 32 <= in.count; i += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
                const __m256i a = _mm256_and_si256(_mm256_srl_epi16(v, shiftA), low2);
                const __m256i b = _mm256_and_si256(_mm256_srl_epi16(v, shiftB), low2);
                OrStream64(stream + i / 4,
                           Fired64(_mm256_unpacklo_epi8(a, b), _mm256_unpackhi_epi8(a, b), sel + 2 * i));
            }
            break;
        }
        case DotSelectKind::TwoBit:
            for (; i + 32 <= in.count; i += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
                const __m256i c0 = _mm256_and_si256(_mm256_srli_epi16(v, 6), low2);
                const __m256i c1 = _mm256_and_si256(_mm256_srli_epi16(v, 4), low2);
                const __m256i c2 = _mm256_and_si256(_mm256_srli_epi16(v, 2), low2);
                const __m256i c3 = _mm256_and_si256(v, low2);
                const __m256i lo01 = _mm256_unpacklo_epi8(c0, c1), lo23 = _mm256_unpacklo_epi8(c2, c3);
                const __m256i hi01 = _mm256_unpackhi_epi8(c0, c1), hi23 = _mm256_unpackhi_epi8(c2, c3);
                // Per half: bytes 0-3, 4-7 (from lo), 8-11, 12-15 (from hi).
                const __m256i x0 = _mm256_unpacklo_epi16(lo01, lo23), x1 = _mm256_unpackhi_epi16(lo01, lo23);
                const __m256i x2 = _mm256_unpacklo_epi16(hi01, hi23), x3 = _mm256_unpackhi_epi16(hi01, hi23);
                const uint8_t* s = sel + 4 * i;
                OrStream64(stream + i / 2,
                           Fired32(_mm256_permute2x128_si256(x0, x1, 0x20), s) |
                               Fired32(_mm256_permute2x128_si256(x2, x3, 0x20), s + 32) << 32);
                OrStream64(stream + i / 2 + 8,
                           Fired32(_mm256_permute2x128_si256(x0, x1, 0x31), s + 64) |
                               Fired32(_mm256_permute2x128_si256(x2, x3, 0x31), s + 96) << 32);
            }
            break;
        case DotSelectKind::FourBitPhase: {
            const __m256i maskA = _mm256_set1_epi8(static_cast<char>(in.maskA));
            const __m256i maskB = _mm256_set1_epi8(static_cast<char>(in.maskB));
            for (; i + 32 <= in.count; i += 32) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
                const __m256i a = _mm256_cmpeq_epi8(_mm256_and_si256(v, maskA), zero);
                const __m256i b = _mm256_cmpeq_epi8(_mm256_and_si256(v, maskB), zero);
                const __m256i lo = _mm256_unpacklo_epi8(a, b), hi = _mm256_unpackhi_epi8(a, b);
                const uint64_t none = Mask32(_mm256_permute2x128_si256(lo, hi, 0x20)) |
                                      static_cast<uint64_t>(Mask32(_mm256_permute2x128_si256(lo, hi, 0x31))) << 32;
                OrStream64(stream + i / 4, ~none);
            }
            break;
        }
    }
    return i;
}

// The whole steps, then the last bytes as one more step: the bytes padded
// with zero bytes (code 0 and no pattern bit: no dot prints), selected into
// a stream of their own, of which the bytes that hold the input's dots are
// ORed in. A line's last bytes (and those before the key table wraps) are
// then no slower than the rest.
template <int32_t Step>
void SelectWithTail(int32_t (*steps)(DotSelectKind, const DotSelectInput&, uint8_t*), DotSelectKind kind,
                    const DotSelectInput& in, uint8_t* stream) {
    const int32_t i = steps(kind, in, stream);
    const int32_t left = in.count - i;
    if (left <= 0) return;
    const int32_t n = DotsPerByte(kind);
    const int32_t keys = kind == DotSelectKind::FourBitPhase ? 0 : n;  // selection bytes per stored byte
    uint8_t source[Step] = {};
    uint8_t select[4 * Step] = {};
    uint8_t out[Step / 2] = {};
    std::memcpy(source, in.source + i, static_cast<size_t>(left));
    if (keys != 0) std::memcpy(select, in.selectBytes + keys * i, static_cast<size_t>(keys * left));
    DotSelectInput tail = in;
    tail.source = source;
    tail.selectBytes = select;
    tail.count = Step;
    steps(kind, tail, out);
    uint8_t* to = stream + n * i / 8;  // i is whole steps: a whole stream byte
    for (int32_t k = 0; k < (n * left + 7) / 8; ++k) to[k] = static_cast<uint8_t>(to[k] | out[k]);
}

}  // namespace

void SelectDotsSse42(DotSelectKind kind, const DotSelectInput& in, uint8_t* stream) {
    SelectWithTail<16>(SelectStepsSse42, kind, in, stream);
}

void SelectDotsAvx2(DotSelectKind kind, const DotSelectInput& in, uint8_t* stream) {
    SelectWithTail<32>(SelectStepsAvx2, kind, in, stream);
}

#endif  // RASTEROUT_X86_PATHS

void SelectDots(SimdPath path, DotSelectKind kind, const DotSelectInput& in, uint8_t* stream) {
#if defined(RASTEROUT_X86_PATHS)
    if (path >= kSimdAvx2) return SelectDotsAvx2(kind, in, stream);
    if (path == kSimdSse42) return SelectDotsSse42(kind, in, stream);
#endif
    (void)path;
    SelectDotsPortable(kind, in, stream);
}

}  // namespace rasterout
