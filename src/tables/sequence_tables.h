// Constant tables of the per-page derived values: feed and offset
// sequences per mode, page-edge sequences, mode and paper classes with
// their edge thresholds, sheet rectangles, lead lines and ring extra lines.
#ifndef RASTEROUT_TABLES_SEQUENCE_TABLES_H
#define RASTEROUT_TABLES_SEQUENCE_TABLES_H

#include <cstdint>

#include "tables/mode_tables.h"

namespace rasterout {

constexpr int kSequenceEntries = 16;  // entries of one feed or offset sequence
constexpr int kEdgeModes = 7;         // modes that have page-edge sequences
constexpr int kModeClasses = 5;       // mode classes 0..4
constexpr int kPaperClasses = 12;     // paper classes 0..11
constexpr int kSheetRectCount = 15;      // paper codes with their own sheet rectangle

// Normal feed and offset sequences by print mode (feed units, two per ring line).
extern const int16_t kFeedSequence[kModeCount][kSequenceEntries];
extern const int16_t kOffsetSequence[kModeCount][kSequenceEntries];

// Page-edge sequences of one mode: index 0 top, 1 bottom A, 2 final bottom (B).
struct EdgeSequences {
    int16_t mode;
    int16_t feed[3][kSequenceEntries];
    int16_t offset[3][kSequenceEntries];
};
// The modes with page-edge sequences; every other mode has all of them zero.
extern const EdgeSequences kEdgeSequences[kEdgeModes];

// printMode -> mode class (other modes: none).
extern const CodeMapping kModeClassMap[7];
// paperSizeCode -> paper class (other codes: none).
extern const CodeMapping kPaperClassMap[13];

// Threshold of the top-edge phase by mode class.
extern const int32_t kTopEdgeLimit[kModeClasses];
// Bottom bases B1 and B2 by paper class.
extern const int32_t kBottomBaseB1[kPaperClasses];
extern const int32_t kBottomBaseB2[kPaperClasses];

// Sheet rectangle of a paper code: left and top are kSheetRectOrigin.
struct SheetRect {
    int16_t code;
    int16_t right;
    int16_t bottom;
};
constexpr int16_t kSheetRectOrigin = 47;
constexpr int16_t kSheetRectDefaultExtent = 5400;  // right and bottom of other codes
extern const SheetRect kSheetRects[kSheetRectCount];

// Lead lines by print mode: {planes 0..2, plane 3, planes 4..6}.
extern const int16_t kLeadLines[kModeCount][3];

// Extra ring lines by print mode: {registrationAdjust even, odd}.
extern const int16_t kRingExtraLines[kModeCount][2];

}  // namespace rasterout

#endif  // RASTEROUT_TABLES_SEQUENCE_TABLES_H
