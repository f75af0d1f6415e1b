#include "command/packbits.h"

#include <cstring>

namespace rasterout {

namespace {

// Bytes of one 16-dot column group of an entry with w lines per pass.
int32_t GroupBytes(int32_t w, bool masked) { return masked ? w : 2 * w; }

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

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

// The first index p >= i with in[p] == in[p + 1] (p + 1 < n), or n: the
// bytes from i up to p each form a run of one.
int32_t NextPair(const uint8_t* in, int32_t i, int32_t n) {
    // Short literals are common in dithered data: look at the first
    // neighbours before scanning by words.
    if (i + 1 < n && in[i] == in[i + 1]) return i;
    if (i + 2 < n && in[i + 1] == in[i + 2]) return i + 1;
    int32_t q = i;
    while (q + 9 <= n) {
        const uint64_t marks = ZeroBytes(Load64(in + q) ^ Load64(in + q + 1));
        if (marks != 0) return q + FirstMarked(marks);
        q += 8;
    }
    for (; q + 1 < n; ++q) {
        if (in[q] == in[q + 1]) return q;
    }
    return n;
}

// End (one past) of the run of byte b that goes on at least up to j.
int32_t RunEnd(const uint8_t* in, int32_t j, int32_t n, uint8_t b) {
    if (j >= n || in[j] != b) return j;  // a run of two
    const uint64_t pattern = kOnes * b;
    while (j + 8 <= n) {
        const uint64_t differ = Load64(in + j) ^ pattern;
        if (differ != 0) {
            // Marks exactly the nonzero bytes: no carry crosses a byte.
            const uint64_t low = kOnes * 0x7F;
            return j + FirstMarked((((differ & low) + low) | differ) & kHighs);
        }
        j += 8;
    }
    while (j < n && in[j] == b) ++j;
    return j;
}

}  // namespace

int32_t PackBitsEncode(const uint8_t* in, int32_t n, uint8_t* out) {
    uint8_t* o = out;
    uint8_t* literal = nullptr;  // header byte of the open literal, if any
    int32_t i = 0;
    while (i < n) {
        // Runs of one byte go into literals of at most 128 bytes: the open
        // literal first, then new ones.
        const int32_t pair = NextPair(in, i, n);
        while (i < pair) {
            int32_t held = 0;
            if (literal == nullptr) {
                literal = o++;
            } else {
                held = *literal + 1;
            }
            int32_t take = pair - i;
            if (take > 128 - held) take = 128 - held;
            std::memcpy(o, in + i, static_cast<size_t>(take));
            o += take;
            i += take;
            *literal = static_cast<uint8_t>(held + take - 1);
            if (held + take == 128) literal = nullptr;  // full
        }
        if (i >= n) break;

        // A run of two or more.
        const uint8_t b = in[i];
        const int32_t j = RunEnd(in, i + 2, n, b);
        int32_t r = j - i;
        i = j;

        if (literal != nullptr) {
            if (r == 2) {
                if (*literal + 1 + 2 < 128) {
                    *literal = static_cast<uint8_t>(*literal + 2);
                } else {
                    literal = o;
                    *o++ = 0x01;
                }
                *o++ = b;
                *o++ = b;
                continue;
            }
            literal = nullptr;  // a run of three or more closes the literal
        }

        if (r > 128) {
            const int32_t q = (r - 129) / 128 + 1;
            for (int32_t k = 0; k < q; ++k) {
                *o++ = 0x81;
                *o++ = b;
            }
            r -= 128 * q;
        }
        if (r >= 2) {
            *o++ = static_cast<uint8_t>(1 - r);
            *o++ = b;
        } else {
            literal = o;
            *o++ = 0x00;
            *o++ = b;
        }
    }
    return static_cast<int32_t>(o - out);
}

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
