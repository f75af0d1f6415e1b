// The output chunk chain and the buffer list handed to the caller.
//
// Everything one OutputProduceTwo or OutputFlush writes goes into a chain of
// 32 KiB chunks: the first chunk is embedded in the instance and reused by
// every call, further chunks are appended as the current one fills. At the
// end of the call the chain is described in the list the caller reads; it
// stays valid until OutputComplete releases every chunk but the first. The
// instance keeps up to kSpareChunks released chunks and appends them again,
// zero-filled, before it obtains new ones: a page's output would otherwise
// go through the heap chunk by chunk at every pass.
#ifndef RASTEROUT_COMMAND_CHUNKS_H
#define RASTEROUT_COMMAND_CHUNKS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// A chunk never holds more than this many bytes: a writer that would bring
// it to 32766 bytes or more (write - start + k + 1 >= 32767) moves on to a
// new chunk.
constexpr int32_t kChunkRoomLimit = 0x7FFF;

// One empty first chunk. Chunks left behind the first one by a call that
// failed are released here.
void ResetChunkChain(OutputInstance& inst);

// Whether the chain holds bytes that a failed OutputProduceTwo or
// OutputFlush wrote and never handed out.
bool HoldsUnreturnedBytes(const OutputInstance& inst);

// Start of OutputProduceTwo and OutputFlush. Bytes a failed call wrote stay
// at the front of the chain and this call writes behind them, so that its
// list hands them out first; otherwise the chain starts afresh
// (ResetChunkChain). Then obtains the list's entry array for the chain, so
// that once the call's work is done its list can always be described.
// StatusNoMemory when the array cannot be obtained; nothing has changed then.
uint16_t StartCallOutput(OutputInstance& inst);

// A point in the chain: the current chunk and its write position.
struct ChunkMark {
    OutputChunk* chunk;
    uint8_t* write;
};

ChunkMark MarkChunks(const OutputInstance& inst);

// Cuts the chain back to `mark`: the bytes written since are dropped and
// the chunks appended since are released.
void RewindChunks(OutputInstance& inst, const ChunkMark& mark);

// Appends a new chunk (record and 32 KiB buffer, zero-filled) behind
// `current`; null when either cannot be obtained (nothing stays linked).
OutputChunk* AppendOutputChunk(OutputChunk* current);

// Room rule of every writer: when the current chunk cannot take k more
// bytes (write - start + k + 1 >= 32767), a new chunk is appended and made
// current, the entry array growing with the chain. Returns the chunk to
// write into, or null (current unchanged) when no chunk with room, or no
// entry array for it, can be obtained.
OutputChunk* ChunkWithRoom(OutputInstance& inst, int32_t k);

// Describes the chain in the list and writes the list header's address into
// *list; sets outputPending. Uses the entry array ResetChunkChain and
// ChunkWithRoom obtained; without one, obtains it, and on failure: StatusNoMemory,
// *list = null, outputPending left clear.
uint16_t BuildOutputList(OutputInstance& inst, OutputBufferList** list);

// After BuildOutputList: marks the chunks as handed over.
void DetachChunks(OutputInstance& inst);

// OutputComplete: releases every chunk behind the first (into the spare
// chunks, up to kSpareChunks) and the entry array. Afterwards the first
// chunk is the only chunk and the current one.
void ReleaseChunks(OutputInstance& inst);

// OutputClose: releases every chunk behind the first, the spare chunks, the
// entry array and the first chunk's buffer.
void ReleaseAllChunks(OutputInstance& inst);

}  // namespace rasterout

#endif
