#include "intake/trim.h"

#include "core/arith.h"
#include "core/status.h"
#include "core/words.h"
#include "tables/expansion_tables.h"

namespace rasterout {
namespace {

// Mask of a byte's first pixel (top bits) and of its last pixel.
inline uint8_t TopPixelMask(int bits) { return static_cast<uint8_t>(0xFF << (8 - bits)); }
inline uint8_t BottomPixelMask(int bits) { return static_cast<uint8_t>(0xFF >> (8 - bits)); }

}  // namespace

uint16_t FindInkSpan(const uint8_t* data, int bitsPerPixel, int16_t* start, int16_t* count) {
    if (data == nullptr || start == nullptr || count == nullptr) return kStatusBadRaster;
    const int b = bitsPerPixel;
    if (b <= 0 || b > 8 || 8 % b != 0) return kStatusBadRaster;
    const int32_t first = *start;
    const int32_t span = *count;
    if (first < 0 || span < 0 || first + span > INT16_MAX) return kStatusBadRaster;
    if (span == 0) {
        *count = 0;
        return kStatusOk;
    }
    const int32_t n = 8 / b;
    const int32_t end = first + span;
    const uint8_t top = TopPixelMask(b);
    const uint8_t bottom = BottomPixelMask(b);

    // Forward: the first pixel of the partial first byte, then whole zero
    // bytes skipped, then the pixels of the byte reached.
    int32_t d = first;
    bool found = false;
    if (d % n != 0) {
        const uint8_t byte = data[d / n];
        uint8_t mask = static_cast<uint8_t>(top >> (b * (d % n)));
        while (d < end) {
            if ((byte & mask) != 0) {
                found = true;
                break;
            }
            ++d;
            if (d % n == 0) break;
            mask = static_cast<uint8_t>(mask >> b);
        }
    }
    if (!found && d < end) {
        // Whole blank bytes, 32 and then eight at a time while they lie in
        // the span (blank lines and margins are most of what is skipped).
        const int32_t lastByte = end / n;
        int32_t byteIndex = d / n;
        while (byteIndex + 32 <= lastByte && (Load64(data + byteIndex) | Load64(data + byteIndex + 8) |
                                              Load64(data + byteIndex + 16) | Load64(data + byteIndex + 24)) == 0) {
            byteIndex += 32;
        }
        while (byteIndex + 8 <= lastByte && Load64(data + byteIndex) == 0) byteIndex += 8;
        while (byteIndex < lastByte && data[byteIndex] == 0) ++byteIndex;
        d = byteIndex * n;
        if (d < end) {
            const uint8_t byte = data[d / n];
            uint8_t mask = top;
            while (d < end && (byte & mask) == 0) {
                ++d;
                mask = static_cast<uint8_t>(mask >> b);
            }
        }
    }
    if (d >= end) {
        *count = 0;
        return kStatusOk;
    }

    // Backward: the pixels of the partial last byte from end - 1 down, then
    // whole zero bytes, then the inked byte from its last pixel up. The
    // pixel found at d stops the search at the latest.
    int32_t e = end;
    bool foundEnd = false;
    if (end % n != 0) {
        const uint8_t byte = data[end / n];
        uint8_t mask = static_cast<uint8_t>(top >> (b * (end % n - 1)));
        while (true) {
            if ((byte & mask) != 0) {
                foundEnd = true;
                break;
            }
            --e;
            if (e % n == 0) break;
            mask = static_cast<uint8_t>(mask << b);
        }
    }
    if (!foundEnd) {
        int32_t byteIndex = e / n - 1;
        // Eight blank bytes at a time while they lie above the inked byte
        // found forward (which ends the search at the latest).
        const int32_t inkedByte = d / n;
        while (byteIndex - 31 > inkedByte && (Load64(data + byteIndex - 31) | Load64(data + byteIndex - 23) |
                                              Load64(data + byteIndex - 15) | Load64(data + byteIndex - 7)) == 0) {
            byteIndex -= 32;
            e -= 32 * n;
        }
        while (byteIndex - 7 > inkedByte && Load64(data + byteIndex - 7) == 0) {
            byteIndex -= 8;
            e -= 8 * n;
        }
        while (data[byteIndex] == 0) {
            --byteIndex;
            e -= n;
        }
        const uint8_t byte = data[byteIndex];
        uint8_t mask = bottom;
        while ((byte & mask) == 0) {
            --e;
            mask = static_cast<uint8_t>(mask << b);
        }
    }
    *start = static_cast<int16_t>(d);
    *count = static_cast<int16_t>(e - d);
    return kStatusOk;
}

uint16_t TrimLine(const uint8_t* data, int bitsPerPixel, int16_t* start, int16_t* count, uint8_t* edges) {
    if (data == nullptr || start == nullptr || count == nullptr || edges == nullptr) return kStatusBadRaster;
    edges[0] = 0;
    edges[1] = 0;
    if (FindInkSpan(data, bitsPerPixel, start, count) != kStatusOk) return kStatusBadRaster;
    if (*count == 0) {
        *start = 0;
        return kStatusOk;
    }
    const int b = bitsPerPixel;
    const int32_t n = 8 / b;
    const int32_t first = *start;
    const int32_t end = first + *count;  // at most 32767: FindInkSpan checked the span
    int32_t middle = end / n - first / n - 1;
    *start = static_cast<int16_t>(first / n);
    edges[0] = data[first / n];
    if (first % n != 0) edges[0] &= static_cast<uint8_t>(0xFF >> ((first % n) * b));
    if (end % n != 0) edges[1] = static_cast<uint8_t>(data[end / n] & (0xFF << (8 - (end % n) * b)));
    if (middle < 0) {
        // First and last inked pixel share one byte.
        middle = 0;
        edges[0] &= edges[1];
        edges[1] = 0;
    }
    *count = static_cast<int16_t>(middle);
    return kStatusOk;
}

void DoubleLineDots(const uint8_t* data, int16_t start, int16_t count, const uint8_t* edges, uint8_t* destination) {
    uint8_t* out = destination;
    out[0] = kNibbleDoubling[edges[0] >> 4];
    out[1] = kNibbleDoubling[edges[0] & 0x0F];
    out += 2;
    const uint8_t* middle = data + start + 1;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t v = middle[i];
        out[0] = kNibbleDoubling[v >> 4];
        out[1] = kNibbleDoubling[v & 0x0F];
        out += 2;
    }
    out[0] = kNibbleDoubling[edges[1] >> 4];
    out[1] = kNibbleDoubling[edges[1] & 0x0F];
}

}  // namespace rasterout
