// The output chunk chain and the buffer list handed to the caller.
#ifndef RASTEROUT_COMMAND_CHUNKS_H
#define RASTEROUT_COMMAND_CHUNKS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Start of OutputProduceTwo and OutputFlush: one empty first chunk. Chunks
// left behind the first one by a call that failed are released here.
void ResetChunkChain(OutputInstance& inst);

// Appends a new chunk (record and 32 KiB buffer, zero-filled) behind
// `current`; null when either cannot be obtained (nothing stays linked).
OutputChunk* AppendOutputChunk(OutputChunk* current);

// Room rule of every writer: when the current chunk cannot take k more
// bytes (write - start + k + 1 >= 32767), a new chunk is appended and made
// current. Returns the chunk to write into, or null (current unchanged).
OutputChunk* ChunkWithRoom(OutputInstance& inst, int32_t k);

// Describes the chain in the list and writes the list header's address into
// *list. On failure to obtain the entry array: 0xFF94, *list = null,
// outputPending left clear.
uint16_t BuildOutputList(OutputInstance& inst, OutputBufferList** list);

// After BuildOutputList: marks the chunks as handed over.
void DetachChunks(OutputInstance& inst);

// OutputComplete: releases every chunk behind the first and the entry array.
void ReleaseChunks(OutputInstance& inst);

}  // namespace rasterout

#endif
