// The module's allocation layer: every block the module uses comes from
// AllocateBlock zero-filled, and goes back through FreeAndClear, which also
// clears the pointer that held it. Nothing in the module allocates any
// other way. Blocks come from GlobalAlloc/GlobalFree on Windows and from
// calloc/free elsewhere.
//
// Builds for tests, fuzzers and benchmarks compile this layer with
// RASTEROUT_ALLOC_HOOK, which adds the hook below: it can make the N-th
// allocation fail and counts the blocks that are live, so tests can prove
// every failure path is handled. The shipped libraries have no hook and
// keep no state outside their instances.
#ifndef RASTEROUT_CORE_ALLOC_H
#define RASTEROUT_CORE_ALLOC_H

#include <cstddef>
#include <cstdint>

namespace rasterout {

// A zero-filled block of size bytes, or null when none can be obtained
// (size 0 or less counts as a failure, as the platform's does).
void* AllocateBlock(int64_t size);

// Releases a block obtained from AllocateBlock; null is ignored.
void ReleaseBlock(void* block);

// Releases the block that *pointer holds (if any) and clears *pointer.
template <typename T>
inline void FreeAndClear(T** pointer) {
    if (pointer != nullptr && *pointer != nullptr) {
        ReleaseBlock(static_cast<void*>(*pointer));
        *pointer = nullptr;
    }
}

// Test hook: defined only in builds with RASTEROUT_ALLOC_HOOK, and not
// used by the module itself.
namespace alloc_hook {
// Fail the n-th allocation counted from this call (1 = the next one);
// 0 switches failing off. Every allocation after the failed one succeeds.
void FailNth(int64_t n);
// Allocations attempted since the last Reset (failed ones included).
int64_t Attempts();
// Blocks obtained and not yet released, and their total bytes.
int64_t LiveBlocks();
int64_t LiveBytes();
// Clears the counters of attempts and the failure setting (live counts stay).
void Reset();
}  // namespace alloc_hook

}  // namespace rasterout

#endif  // RASTEROUT_CORE_ALLOC_H
