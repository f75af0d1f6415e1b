#include "core/alloc.h"

#include <cstdint>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace rasterout {
namespace {

// The platform's zero-filled blocks: GlobalAlloc(GMEM_ZEROINIT) and
// GlobalFree on Windows (a fixed block, so the handle is the address),
// calloc and free elsewhere.
void* ObtainZeroed(size_t bytes) {
#if defined(_WIN32)
    return static_cast<void*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes));
#else
    return std::calloc(1, bytes);
#endif
}

void GiveBack(void* raw) {
#if defined(_WIN32)
    GlobalFree(static_cast<HGLOBAL>(raw));
#else
    std::free(raw);
#endif
}

// Sizes the platform cannot be asked for without the byte count wrapping.
constexpr int64_t kLargestBlock = static_cast<int64_t>(SIZE_MAX / 2 < INT64_MAX ? SIZE_MAX / 2 : INT64_MAX);

}  // namespace

#if !defined(RASTEROUT_ALLOC_HOOK)

// The shipped allocation layer: straight to the platform, no state of its
// own, so instances on different threads never share anything.

void* AllocateBlock(int64_t size) {
    if (size <= 0 || size > kLargestBlock) return nullptr;
    return ObtainZeroed(static_cast<size_t>(size));
}

void ReleaseBlock(void* block) {
    if (block != nullptr) GiveBack(block);
}

#else  // RASTEROUT_ALLOC_HOOK

// The counting layer of the builds for tests, fuzzers and benchmarks. Each
// block carries its size in front, so the live byte count can be kept
// without a table; 16 bytes keep the block aligned for any type. The
// counters are plain globals: the programs that use the hook drive one
// instance at a time.

namespace {

constexpr size_t kHeader = 16;

int64_t gAttempts = 0;
int64_t gFailAt = 0;  // attempt number that fails (FailNth), 0 = none
int64_t gLiveBlocks = 0;
int64_t gLiveBytes = 0;

}  // namespace

void* AllocateBlock(int64_t size) {
    ++gAttempts;
    if (gFailAt != 0 && gAttempts == gFailAt) return nullptr;
    if (size <= 0 || size > kLargestBlock - static_cast<int64_t>(kHeader)) return nullptr;
    void* raw = ObtainZeroed(kHeader + static_cast<size_t>(size));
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
    GiveBack(raw);
}

namespace alloc_hook {
void FailNth(int64_t n) { gFailAt = n > 0 ? gAttempts + n : 0; }
int64_t Attempts() { return gAttempts; }
int64_t LiveBlocks() { return gLiveBlocks; }
int64_t LiveBytes() { return gLiveBytes; }
void Reset() {
    gAttempts = 0;
    gFailAt = 0;
}
}  // namespace alloc_hook

#endif  // RASTEROUT_ALLOC_HOOK

}  // namespace rasterout
