#include "command/packbits.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/words.h"

namespace rasterout {

namespace {

// Bytes of one 16-dot column group of an entry with w lines per pass.
int32_t GroupBytes(int32_t w, bool masked) { return masked ? w : 2 * w; }

// Marks the zero bytes of v: the lowest marked byte is always a zero byte
// (bytes above it may be marked falsely, which the callers never look at).
inline uint64_t ZeroBytes(uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// Index, in memory order, of the first byte marked in a nonzero mark word.
inline int32_t FirstMarked(uint64_t marks) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_clzll(marks) / 8;
#else
    return __builtin_ctzll(marks) / 8;
#endif
}

// Two ways to find the tokens' ends: the vector scans (SSE2, part of every
// x86-64 processor) and word scans for processors without it. The tests
// hold the two to each other.
//
// The word scans: the first index p >= i that starts a run of three or
// more (in[p] == in[p + 1] == in[p + 2], p + 2 < n), or n ...
int32_t NextRunOfThreeWords(const uint8_t* in, int32_t i, int32_t n) {
    int32_t q = i;
    while (q + 10 <= n) {
        const uint64_t middle = Load64(in + q + 1);
        const uint64_t marks = ZeroBytes((Load64(in + q) ^ middle) | (middle ^ Load64(in + q + 2)));
        if (marks != 0) return q + FirstMarked(marks);
        q += 8;
    }
    for (; q + 2 < n; ++q) {
        if (in[q] == in[q + 1] && in[q] == in[q + 2]) return q;
    }
    return n;
}

// ... and the end (one past) of the run of byte b that goes on at least up
// to j.
int32_t RunEndWords(const uint8_t* in, int32_t j, int32_t n, uint8_t b) {
    if (j >= n || in[j] != b) return j;
    const uint64_t pattern = kOnes * b;
    while (j + 8 <= n) {
        const uint64_t differ = Load64(in + j) ^ pattern;
        if (differ != 0) {
            return j + FirstMarked(NonZeroMarks(differ));
        }
        j += 8;
    }
    while (j < n && in[j] == b) ++j;
    return j;
}

struct WordScans {
    const uint8_t* in;
    int32_t n;
    int32_t NextRunOfThree(int32_t i) const { return NextRunOfThreeWords(in, i, n); }
    int32_t RunEnd(int32_t j, uint8_t b) const { return RunEndWords(in, j, n, b); }
};

#if defined(__SSE2__)
// The vector scans answer both questions from marks of a 64-byte window of
// the input, made once for every token in it: bit k of `same` is set when
// bytes base + k and base + k + 1 are equal, of `three` when a run of three
// starts at base + k (positions past the input have neither). Tokens are
// mostly shorter than a window, so finding the next one is a shift and a
// bit scan, and the branch that leaves the window is rarely taken.
struct VectorScans {
    const uint8_t* in;
    int32_t n;
    int32_t base = -64;  // no window yet
    uint64_t same = 0;
    uint64_t three = 0;

    // Bit k: bytes p + k and p + k + 1 equal (p[0 .. 64] readable).
    static uint64_t SameMarks(const uint8_t* p) {
        uint64_t marks = 0;
        for (int g = 0; g < 4; ++g) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g + 1));
            marks |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)))) << (16 * g);
        }
        return marks;
    }
    void Load(int32_t b) {
        base = b;
        uint64_t next = 0;  // whether bytes b + 64 and b + 65 are equal
        if (b + 66 <= n) {
            same = SameMarks(in + b);
            next = in[b + 64] == in[b + 65] ? 1 : 0;
        } else {
            // The input's last window: its bytes copied out, so nothing is
            // read past n, and the marks past the last pair cleared.
            uint8_t tail[80] = {};
            const int32_t left = n - b;  // 1 .. 65
            std::memcpy(tail, in + b, static_cast<size_t>(left));
            const int32_t pairs = left - 1;
            same = SameMarks(tail) & (pairs >= 64 ? ~uint64_t{0} : (uint64_t{1} << pairs) - 1);
        }
        three = same & ((same >> 1) | (next << 63));
    }
    void Reach(int32_t p) {
        const int32_t b = p & ~63;
        if (b != base) Load(b);
    }
    int32_t NextRunOfThree(int32_t i) {
        while (i < n) {
            Reach(i);
            const uint64_t m = three >> (i - base);
            if (m != 0) return i + __builtin_ctzll(m);
            i = base + 64;
        }
        return n;
    }
    // The run of b covers j - 3 .. j - 1: it ends after the first byte from
    // j - 1 on that differs from its successor (or at n).
    int32_t RunEnd(int32_t j, uint8_t) {
        int32_t k = j - 1;
        while (k < n) {
            Reach(k);
            const uint64_t m = ~same >> (k - base);
            if (m != 0) {
                const int32_t e = k + __builtin_ctzll(m) + 1;
                return e < n ? e : n;
            }
            k = base + 64;
        }
        return n;
    }
};
#endif

// Copies n bytes (n >= 1) without writing past them: literals are short,
// and a call to the library's copy costs more than the bytes.
inline uint8_t* CopyLiteral(uint8_t* o, const uint8_t* from, int32_t n) {
    if (n >= 8) {
        int32_t k = 0;
        for (; k + 8 <= n; k += 8) std::memcpy(o + k, from + k, 8);
        if (k < n) std::memcpy(o + n - 8, from + n - 8, 8);  // the last word again, overlapping
        return o + n;
    }
    for (int32_t k = 0; k < n; ++k) o[k] = from[k];
    return o + n;
}

// Writes a run of r >= 2 bytes b (runs past 128 as 128-byte repeats first).
// A remainder of one byte opens a literal.
inline uint8_t* EmitRun(uint8_t* o, uint8_t b, int32_t r, uint8_t*& literal) {
    if (r > 128) {
        const int32_t q = (r - 129) / 128 + 1;
        for (int32_t k = 0; k < q; ++k) {
            *o++ = 0x81;
            *o++ = b;
        }
        r -= 128 * q;
    }
    if (r >= 2) {
        literal = nullptr;
        *o++ = static_cast<uint8_t>(1 - r);
        *o++ = b;
    } else {
        literal = o;
        *o++ = 0x00;
        *o++ = b;
    }
    return o;
}

// Encodes in[i .. end - 1], bytes with no run of three or more in them
// (every run of equal bytes is one or two long, and one starts at i), as
// the encoder's rule takes them block by block:
//  - a single byte joins the open literal or opens one, and a literal of
//    128 bytes is full and closes;
//  - a pair joins the open literal while it holds at most 125 bytes, starts
//    a literal of its own when it holds 126 or 127, and is a run of two
//    when no literal is open.
// So a literal holding h <= 125 bytes takes every block up to its 126th
// byte at once (127th, when a pair covers the 126th); only around a full
// literal do the blocks go one at a time.
uint8_t* EncodeStretch(const uint8_t* in, int32_t i, int32_t end, uint8_t* o, uint8_t*& literal) {
    while (i < end) {
        const bool pair = i + 1 < end && in[i] == in[i + 1];
        int32_t held = 0;
        if (literal == nullptr) {
            if (pair) {
                *o++ = 0xFF;
                *o++ = in[i];
                i += 2;
                continue;
            }
            literal = o++;
        } else {
            held = *literal + 1;
        }
        if (held >= 126) {
            if (pair) {
                literal = o;
                *o++ = 0x01;
                *o++ = in[i];
                *o++ = in[i];
                i += 2;
            } else {
                *o++ = in[i++];
                *literal = static_cast<uint8_t>(held);
                if (held + 1 == 128) literal = nullptr;  // full
            }
            continue;
        }
        int32_t take = end - i;
        if (take > 127 - held) {
            // The byte after the 126th lies inside the stretch: a pair
            // across the two joins as well (no run of three, so it is a
            // pair of its own).
            take = 126 - held;
            if (in[i + take - 1] == in[i + take]) ++take;
        }
        o = CopyLiteral(o, in + i, take);
        i += take;
        *literal = static_cast<uint8_t>(held + take - 1);
    }
    return o;
}

template <typename Scans>
int32_t Encode(const uint8_t* in, int32_t n, uint8_t* out) {
    Scans scan{in, n};
    uint8_t* o = out;
    uint8_t* literal = nullptr;  // header byte of the open literal, if any
    // Wide copies stay inside 2n bytes of output, less than the room the
    // caller gives.
    const uint8_t* const wideLimit = out + 2 * static_cast<int64_t>(n);
    int32_t i = 0;
    while (i < n) {
        // The bytes up to the next run of three or more, then that run,
        // which closes any open literal.
        const int32_t end = scan.NextRunOfThree(i);
        if (literal == nullptr) {
            // The usual stretch, right after a run: its leading pairs are
            // runs of two, and the rest, when it fits in one literal, goes
            // at once, as EncodeStretch would take it.
            while (i + 1 < end && in[i] == in[i + 1]) {
                *o++ = 0xFF;
                *o++ = in[i];
                i += 2;
            }
            const int32_t rest = end - i;
            if (rest > 0 && rest <= 127) {
                literal = o;
                *o++ = static_cast<uint8_t>(rest - 1);
                if (rest <= 16 && i + 16 <= n && o + 16 <= wideLimit) {
                    // Most literals are short: one 16-byte copy, whose bytes
                    // past the literal the next tokens overwrite, or lie past
                    // the output's end, inside the room it is given.
                    std::memcpy(o, in + i, 16);
                    o += rest;
                } else {
                    o = CopyLiteral(o, in + i, rest);
                }
                i = end;
            }
        }
        if (i < end) o = EncodeStretch(in, i, end, o, literal);
        i = end;
        if (i >= n) break;
        const int32_t j = scan.RunEnd(i + 3, in[i]);
        o = EmitRun(o, in[i], j - i, literal);
        i = j;
    }
    return static_cast<int32_t>(o - out);
}

}  // namespace

int32_t PackBitsEncode(const uint8_t* in, int32_t n, uint8_t* out) {
#if defined(__SSE2__)
    return Encode<VectorScans>(in, n, out);
#else
    return Encode<WordScans>(in, n, out);
#endif
}

int32_t PackBitsEncodeWords(const uint8_t* in, int32_t n, uint8_t* out) { return Encode<WordScans>(in, n, out); }

int32_t CompressBlock(OutputChunk& chunk, const uint8_t* source, int32_t w, bool masked, bool lastBlock) {
    static const uint8_t kEmptyInput = 0x00;
    const uint8_t* in = &kEmptyInput;
    int32_t n = 1;
    if (source != nullptr) {
        in = source;
        if (!lastBlock) {
            n = 8 * w;
            if (masked) n /= 2;
        } else {
            // Drop the trailing column groups that hold no dot: find the
            // last non-zero byte of the four groups, keep the groups up to it.
            const int32_t group = GroupBytes(w, masked);
            int32_t last = 4 * group - 1;
            while (last >= 7 && Load64(source + last - 7) == 0) last -= 8;
            while (last >= 0 && source[last] == 0) --last;
            if (group <= 0) {
                n = 0;
            } else if (last < 0) {
                n = 1;  // an all-zero block sends its first byte
            } else {
                const int32_t columns = 16 * (last / group + 1);
                n = columns * w / 8;
                if (masked) n /= 2;
            }
        }
    }
    const int32_t written = PackBitsEncode(in, n, chunk.write);
    chunk.write += written;
    return written;
}

}  // namespace rasterout
