/*
 * Data pointer and length of a slot change together: obtaining reuses a large enough block or
 * releases it before allocating, so a failed allocation leaves length 0.
 */
#include "core/kept_blocks.h"

#include <cstring>

#include "core/alloc.h"

namespace rasterout {

uint8_t* ObtainKeptBlock(OutputInstance& inst, int slot, int64_t size) {
    if (slot < 0 || slot >= kKeptBlocks) return nullptr;
    PassBuffer& kept = inst.keptBlocks[slot];
    // The length is kept in 32 bits; a size of 2^32 + 16 would be recorded as 16.
    if (size <= 0 || size > UINT32_MAX) {
        ReleaseKeptBlock(inst, slot);
        return nullptr;
    }
    if (kept.data != nullptr && kept.length >= size) {
        // Only the requested bytes are cleared, and length keeps the full capacity: a 4096-byte
        // block lent for 1000 can still serve 4096 later.
        std::memset(kept.data, 0, static_cast<size_t>(size));
        return kept.data;
    }
    ReleaseKeptBlock(inst, slot);
    kept.data = static_cast<uint8_t*>(AllocateBlock(size));
    if (kept.data != nullptr) kept.length = static_cast<uint32_t>(size);
    return kept.data;
}

bool IsKeptBlock(const OutputInstance& inst, const uint8_t* block) {
    // Without this, null would match any empty slot.
    if (block == nullptr) return false;
    for (const PassBuffer& kept : inst.keptBlocks) {
        if (kept.data == block) return true;
    }
    return false;
}

void ReleaseKeptBlock(OutputInstance& inst, int slot) {
    if (slot < 0 || slot >= kKeptBlocks) return;
    FreeAndClear(&inst.keptBlocks[slot].data);
    inst.keptBlocks[slot].length = 0;
}

void ReleaseKeptBlocks(OutputInstance& inst) {
    for (int slot = 0; slot < kKeptBlocks; ++slot) ReleaseKeptBlock(inst, slot);
}

}  // namespace rasterout
