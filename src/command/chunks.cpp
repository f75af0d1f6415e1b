#include "command/chunks.h"

#include <cstring>

#include "core/alloc.h"
#include "core/arith.h"
#include "core/status.h"

namespace rasterout {
namespace {

// Empties a chunk and links it behind `current` as the chain's last.
OutputChunk* LinkEmptyChunk(OutputChunk* current, OutputChunk* chunk) {
    chunk->start = chunk->buffer;
    chunk->write = chunk->buffer;
    chunk->next = nullptr;
    chunk->listNext = nullptr;
    current->next = chunk;
    current->listNext = chunk;
    return chunk;
}

void FreeChunk(OutputChunk* chunk) {
    FreeAndClear(&chunk->buffer);
    ReleaseBlock(chunk);
}

// Releases a chunk behind the first: it joins the spare chunks while they
// are fewer than kSpareChunks, otherwise it goes back to the heap.
void LetGoOfChunk(OutputInstance& inst, OutputChunk* chunk) {
    chunk->start = nullptr;
    chunk->write = nullptr;
    chunk->listNext = nullptr;
    if (inst.spareChunkCount < kSpareChunks && chunk->buffer != nullptr) {
        chunk->next = inst.spareChunks;
        inst.spareChunks = chunk;
        ++inst.spareChunkCount;
        return;
    }
    FreeChunk(chunk);
}

// A spare chunk, emptied and zero-filled as a new one, linked behind
// `current`; null when there is none.
OutputChunk* ReuseSpareChunk(OutputInstance& inst, OutputChunk* current) {
    OutputChunk* chunk = inst.spareChunks;
    if (chunk == nullptr) return nullptr;
    inst.spareChunks = chunk->next;
    --inst.spareChunkCount;
    std::memset(chunk->buffer, 0, kChunkBytes);
    return LinkEmptyChunk(current, chunk);
}

// Releases the chunks linked behind the first one along `next`, and
// unlinks them, so no pointer to a released record stays behind.
void ReleaseChunksBehindFirst(OutputInstance& inst) {
    OutputChunk* chunk = inst.firstChunk.next;
    while (chunk != nullptr) {
        OutputChunk* following = chunk->next;
        LetGoOfChunk(inst, chunk);
        chunk = following;
    }
    inst.firstChunk.next = nullptr;
    inst.firstChunk.listNext = nullptr;
    inst.currentChunk = &inst.firstChunk;
}

// Chunks in the chain, the first included.
int32_t ChainLength(const OutputInstance& inst) {
    int32_t count = 1;
    for (const OutputChunk* c = inst.firstChunk.listNext; c != nullptr; c = c->listNext) ++count;
    return count;
}

// Makes the entry array hold `chunks` entries and the terminator. A larger
// array is kept; a new one replaces the old only once it is obtained.
uint16_t ReserveListEntries(OutputInstance& inst, int32_t chunks) {
    const int32_t room = chunks + 1;
    if (inst.listEntries != nullptr && inst.listEntryRoom >= room) return kStatusOk;
    auto* entries = static_cast<OutputBufferEntry*>(AllocateBlock(int64_t{room} * 16));
    if (entries == nullptr) return kStatusNoMemory;
    FreeAndClear(&inst.listEntries);
    inst.listEntries = entries;
    inst.listEntryRoom = room;
    return kStatusOk;
}

}  // namespace

void ResetChunkChain(OutputInstance& inst) {
    // A call that failed after appending chunks built no list; its chunks
    // are still linked here and are released now.
    ReleaseChunksBehindFirst(inst);
    OutputChunk& first = inst.firstChunk;
    first.start = first.buffer;
    first.write = first.buffer;
    inst.currentChunk = &first;
}

bool HoldsUnreturnedBytes(const OutputInstance& inst) {
    // A list handed out clears the first chunk's start (DetachChunks), and
    // so does OutputComplete; a failed call leaves it set.
    const OutputChunk& first = inst.firstChunk;
    return first.start != nullptr && (first.write != first.start || first.next != nullptr);
}

uint16_t StartCallOutput(OutputInstance& inst) {
    if (!HoldsUnreturnedBytes(inst)) ResetChunkChain(inst);
    return ReserveListEntries(inst, ChainLength(inst));
}

ChunkMark MarkChunks(const OutputInstance& inst) {
    OutputChunk* chunk = inst.currentChunk;
    return ChunkMark{chunk, chunk != nullptr ? chunk->write : nullptr};
}

void RewindChunks(OutputInstance& inst, const ChunkMark& mark) {
    if (mark.chunk == nullptr) return;
    OutputChunk* chunk = mark.chunk->next;
    while (chunk != nullptr) {
        OutputChunk* following = chunk->next;
        LetGoOfChunk(inst, chunk);
        chunk = following;
    }
    mark.chunk->next = nullptr;
    mark.chunk->listNext = nullptr;
    mark.chunk->write = mark.write;
    inst.currentChunk = mark.chunk;
}

OutputChunk* AppendOutputChunk(OutputChunk* current) {
    if (current == nullptr) return nullptr;
    auto* chunk = static_cast<OutputChunk*>(AllocateBlock(sizeof(OutputChunk)));
    if (chunk == nullptr) return nullptr;
    chunk->buffer = static_cast<uint8_t*>(AllocateBlock(kChunkBytes));
    if (chunk->buffer == nullptr) {
        // A record without a buffer is never linked: the list could
        // otherwise hand out an entry with no data behind it.
        ReleaseBlock(chunk);
        return nullptr;
    }
    return LinkEmptyChunk(current, chunk);
}

OutputChunk* ChunkWithRoom(OutputInstance& inst, int32_t k) {
    OutputChunk* chunk = inst.currentChunk;
    if (chunk == nullptr || chunk->buffer == nullptr || k < 0) return nullptr;
    const int64_t filled = chunk->write - chunk->start;
    if (filled + k + 1 < kChunkRoomLimit) return chunk;
    // Not even an empty chunk could take k bytes.
    if (k > kChunkBytes) return nullptr;
    // A call that holds its entry array keeps it large enough for the
    // chain, so that its list can be described whatever was written.
    if (inst.listEntries != nullptr && ReserveListEntries(inst, ChainLength(inst) + 1) != kStatusOk) return nullptr;
    OutputChunk* fresh = ReuseSpareChunk(inst, chunk);
    if (fresh == nullptr) fresh = AppendOutputChunk(chunk);
    if (fresh == nullptr) return nullptr;
    inst.currentChunk = fresh;
    return fresh;
}

uint16_t BuildOutputList(OutputInstance& inst, OutputBufferList** list) {
    if (list == nullptr) return kStatusNotSupported;
    OutputListHolder* holder = inst.listHolder;
    if (holder == nullptr || holder->header == nullptr) {
        *list = nullptr;
        return kStatusNoMemory;
    }
    const int32_t count = ChainLength(inst);
    if (ReserveListEntries(inst, count) != kStatusOk) {
        // No list: the caller's pointer must not describe entries that were
        // released, and the instance must not wait for an OutputComplete.
        *list = nullptr;
        inst.outputPending = 0;
        return kStatusNoMemory;
    }
    OutputBufferEntry* entries = inst.listEntries;
    std::memset(entries, 0, static_cast<size_t>(inst.listEntryRoom) * sizeof(OutputBufferEntry));
    inst.outputPending = 1;
    OutputBufferList* header = holder->header;
    holder->current = header;

    const OutputChunk& first = inst.firstChunk;
    entries[0].data = first.buffer;
    entries[0].length = Low16(first.write - first.start);
    if (entries[0].length == 0) {
        header->count = 0;
    } else {
        uint16_t filled = 1;
        for (const OutputChunk* c = first.listNext; c != nullptr; c = c->listNext) {
            entries[filled].data = c->buffer;
            entries[filled].length = Low16(c->write - c->start);
            ++filled;
        }
        header->count = filled;
    }
    header->entries = entries;
    *list = header;
    return kStatusOk;
}

void DetachChunks(OutputInstance& inst) {
    OutputChunk& first = inst.firstChunk;
    first.start = nullptr;
    if (first.next == nullptr) return;
    OutputChunk* chunk = first.listNext;
    while (chunk != nullptr) {
        OutputChunk* following = chunk->listNext;
        chunk->start = nullptr;
        chunk->listNext = nullptr;
        if (chunk->next == nullptr) break;
        chunk = following;
    }
}

void ReleaseChunks(OutputInstance& inst) {
    OutputChunk& first = inst.firstChunk;
    for (OutputChunk* c = &first; c != nullptr; c = c->next) {
        c->start = c->buffer;
        c->listNext = c->next;
    }
    first.start = nullptr;
    ReleaseChunksBehindFirst(inst);
    FreeAndClear(&inst.listEntries);
}

void ReleaseAllChunks(OutputInstance& inst) {
    ReleaseChunksBehindFirst(inst);
    while (inst.spareChunks != nullptr) {
        OutputChunk* chunk = inst.spareChunks;
        inst.spareChunks = chunk->next;
        FreeChunk(chunk);
    }
    inst.spareChunkCount = 0;
    FreeAndClear(&inst.listEntries);
    FreeAndClear(&inst.firstChunk.buffer);
    inst.firstChunk.start = nullptr;
    inst.firstChunk.write = nullptr;
}

}  // namespace rasterout
