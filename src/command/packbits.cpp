#include "command/packbits.h"

namespace rasterout {

namespace {

// Bytes of one 16-dot column group of an entry with w lines per pass.
int32_t GroupBytes(int32_t w, bool masked) { return masked ? w : 2 * w; }

}  // namespace

int32_t PackBitsEncode(const uint8_t* in, int32_t n, uint8_t* out) {
    uint8_t* o = out;
    uint8_t* literal = nullptr;  // header byte of the open literal, if any
    int32_t i = 0;
    while (i < n) {
        const uint8_t b = in[i];
        int32_t j = i + 1;
        while (j < n && in[j] == b) ++j;
        int32_t r = j - i;
        i = j;

        if (literal != nullptr) {
            if (r == 1) {
                ++*literal;
                *o++ = b;
                if (*literal == 0x7F) literal = nullptr;  // 128 bytes: full
                continue;
            }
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
