#include "core/alloc.h"

#include <cstdlib>
#include <cstring>

namespace rasterout {
namespace {

// Each block carries its size in front, so the live byte count can be kept
// without a table. 16 bytes keep the block aligned for any type.
constexpr size_t kHeader = 16;

// Counters of the test hook. They are plain globals: the hook is for tests,
// which drive one instance at a time.
int64_t gAttempts = 0;
int64_t gFailAt = 0;      // attempt number that fails (FailNth), 0 = none
int64_t gFailFrom = 0;    // first attempt number that fails (FailFrom), 0 = none
int64_t gLiveBlocks = 0;
int64_t gLiveBytes = 0;

}  // namespace

void* AllocateBlock(int64_t size) {
    ++gAttempts;
    if (gFailAt != 0 && gAttempts == gFailAt) return nullptr;
    if (gFailFrom != 0 && gAttempts >= gFailFrom) return nullptr;
    if (size <= 0) return nullptr;
    void* raw = std::calloc(1, kHeader + static_cast<size_t>(size));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &size, sizeof size);
    ++gLiveBlocks;
    gLiveBytes += size;
    return static_cast<uint8_t*>(raw) + kHeader;
}

void ReleaseBlock(void* block) {
    if (block == nullptr) return;
    uint8_t* raw = static_cast<uint8_t*>(block) - kHeader;
    int64_t size = 0;
    std::memcpy(&size, raw, sizeof size);
    --gLiveBlocks;
    gLiveBytes -= size;
    std::free(raw);
}

namespace alloc_hook {
void FailNth(int64_t n) { gFailAt = n > 0 ? gAttempts + n : 0; }
void FailFrom(int64_t n) { gFailFrom = n > 0 ? gAttempts + n : 0; }
int64_t Attempts() { return gAttempts; }
int64_t LiveBlocks() { return gLiveBlocks; }
int64_t LiveBytes() { return gLiveBytes; }
void Reset() {
    gAttempts = 0;
    gFailAt = 0;
    gFailFrom = 0;
}
}  // namespace alloc_hook

}  // namespace rasterout
