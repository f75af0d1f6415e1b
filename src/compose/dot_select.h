// Dot selection of the multi-bit placements: which dots of a stored line
// the pass prints, as a bit stream in the line's dot order. Placement turns
// the stream into the column-group layout afterwards.
//
// One portable path and, on x86-64, two vector paths that must give the
// same stream for every input (tests run them side by side).
#ifndef RASTEROUT_COMPOSE_DOT_SELECT_H
#define RASTEROUT_COMPOSE_DOT_SELECT_H

#include <cstdint>

#include "core/simd.h"

namespace rasterout {

// How the dots of a stored byte are found and selected.
enum class DotSelectKind : uint8_t {
    TwoBit,       // four 2-bit codes, from the top bits down; four keys per byte
    TwoBitSplit,  // two of the four 2-bit codes (doubled feed units); two keys per byte
    FourBit,      // two 4-bit codes, the high nibble first; two keys per byte
    FourBitPhase, // two dots whose pattern bits the pass phase fires (masked planes); no keys
};

// Dots a stored byte gives in the stream.
constexpr int32_t DotsPerByte(DotSelectKind kind) { return kind == DotSelectKind::TwoBit ? 4 : 2; }

struct DotSelectInput {
    const uint8_t* source;       // the stored bytes
    int32_t count;               // how many
    // Keyed kinds: the selection byte of the first byte's first key, the
    // following keys' bytes after it (levelSelectBytes: bit c - 1 set when
    // a dot of code c with that key prints; codes 0 and 9..15 never do).
    const uint8_t* selectBytes;
    uint8_t shiftA;  // TwoBitSplit: right shift of the first code used
    uint8_t shiftB;  // and of the second
    uint8_t maskA;   // FourBitPhase: the pattern bits that fire dot 0
    uint8_t maskB;   // and dot 1
};

// ORs into `stream` a 1 for every dot the pass prints: dot d (dot d mod n
// of byte d / n, n = DotsPerByte) is bit 7 - d mod 8 of stream byte d / 8,
// so that each stream byte reads as an output byte. Writes only the bytes
// that hold the input's dots.
void SelectDotsPortable(DotSelectKind kind, const DotSelectInput& in, uint8_t* stream);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define RASTEROUT_X86_PATHS 1
void SelectDotsSse42(DotSelectKind kind, const DotSelectInput& in, uint8_t* stream);
void SelectDotsAvx2(DotSelectKind kind, const DotSelectInput& in, uint8_t* stream);
#endif

// The path's selection (the portable one where the path has none).
void SelectDots(SimdPath path, DotSelectKind kind, const DotSelectInput& in, uint8_t* stream);

}  // namespace rasterout

#endif  // RASTEROUT_COMPOSE_DOT_SELECT_H
