// Line trimming: the inked span of a line and its stored byte form.
#ifndef RASTEROUT_INTAKE_TRIM_H
#define RASTEROUT_INTAKE_TRIM_H

#include <cstdint>

namespace rasterout {

// In: a pixel span (start, count) of a line with bitsPerPixel bits per
// pixel (1, 2, 4 or 8), packed most significant bits first. Out: start =
// first non-blank pixel, count = one past the last non-blank pixel minus
// start; count 0 (start unchanged) when every pixel of the span is blank.
// StatusOk, or StatusBadRaster for an invalid span (null data, a depth that does not divide
// 8, a negative start or count, start + count past 32767). Reads only the
// bytes holding pixels of the span.
uint16_t FindInkSpan(const uint8_t* data, int bitsPerPixel, int16_t* start, int16_t* count);

// In: a pixel span. Out: start = byte index of the first inked byte, count =
// whole bytes after it stored unchanged, edges[0] = first inked byte masked
// to the span, edges[1] = last partial byte masked to the span or 0. A blank
// span gives start 0 and edges[0] 0. StatusOk, or StatusBadRaster (null pointer or invalid
// span).
uint16_t TrimLine(const uint8_t* data, int bitsPerPixel, int16_t* start, int16_t* count, uint8_t* edges);

// Writes the horizontally doubled trimmed line (start, count, edges as
// TrimLine gives them): every byte becomes two, each bit repeated twice.
// Always writes 2 * (count + 2) bytes: when edges[1] is 0 its two bytes are
// zeros beyond the stored length.
void DoubleLineDots(const uint8_t* data, int16_t start, int16_t count, const uint8_t* edges, uint8_t* destination);

}  // namespace rasterout

#endif
