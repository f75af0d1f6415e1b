#include "command/chunks.h"
namespace rasterout {
void ResetChunkChain(OutputInstance&) {}
OutputChunk* AppendOutputChunk(OutputChunk*) { return nullptr; }
OutputChunk* ChunkWithRoom(OutputInstance& inst, int32_t) { return inst.currentChunk; }
uint16_t BuildOutputList(OutputInstance&, OutputBufferList**) { return 0; }
void DetachChunks(OutputInstance&) {}
void ReleaseChunks(OutputInstance&) {}
}
