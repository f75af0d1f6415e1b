// PackBits compression of pass data, with the encoder's choices fixed so the
// output is exactly determined.
#ifndef RASTEROUT_COMMAND_PACKBITS_H
#define RASTEROUT_COMMAND_PACKBITS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Encodes n input bytes into out (room for 2n + 2 bytes is always enough);
// returns the number of bytes written.
int32_t PackBitsEncode(const uint8_t* in, int32_t n, uint8_t* out);

// The same encoder with its scans on 64-bit words only, as processors
// without SSE2 run it; the tests hold the two to each other.
int32_t PackBitsEncodeWords(const uint8_t* in, int32_t n, uint8_t* out);

// Compresses one block of one plane entry at the chunk's write position and
// advances it. source null: the input is the single byte 0x00. w = lines of
// the entry; masked halves the input; the last block drops trailing all-zero
// 16-dot column groups. Returns the bytes written.
int32_t CompressBlock(OutputChunk& chunk, const uint8_t* source, int32_t w, bool masked, bool lastBlock);

}  // namespace rasterout

#endif
