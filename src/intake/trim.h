// Line trimming: the inked span of a line and its stored byte form.
#ifndef RASTEROUT_INTAKE_TRIM_H
#define RASTEROUT_INTAKE_TRIM_H

#include <cstdint>

namespace rasterout {

// In: a pixel span (start, count). Out: start = first non-blank pixel,
// count = one past the last non-blank pixel minus start; count 0 (start
// unchanged) when blank. 0, or 0xFFFF for an invalid span.
uint16_t FindInkSpan(const uint8_t* data, int bitsPerPixel, int16_t* start, int16_t* count);

// In: a pixel span. Out: start = byte index of the first inked byte, count =
// whole bytes after it stored unchanged, edges[0] = first inked byte masked
// to the span, edges[1] = last partial byte masked to the span or 0.
uint16_t TrimLine(const uint8_t* data, int bitsPerPixel, int16_t* start, int16_t* count, uint8_t* edges);

// Writes the horizontally doubled trimmed line (two bytes per byte, plus two
// trailing zero bytes when edges[1] is 0).
void DoubleLineDots(const uint8_t* data, int16_t start, int16_t count, const uint8_t* edges, uint8_t* destination);

}  // namespace rasterout

#endif
