// Keeps the module's large blocks mapped between executions of the
// interface target, so that a run spends its time in the module and not in
// the kernel.
//
// Every pass obtains zero-filled pass buffers of 138 KiB and more. Blocks of
// that size are beyond AddressSanitizer's size classes: each one is a fresh
// mapping, faulted in page by page and unmapped again on release, and on
// this machine that cost ten times the module's own work. Linked with
// -Wl,--wrap=calloc -Wl,--wrap=free (fuzz/CMakeLists.txt), calloc and free
// come here first. Requests from kLargeBytes up are served from mappings
// kept per size; everything else goes on to the sanitizer's allocator.
//
// The checks stay: a block handed out is unpoisoned for exactly its bytes,
// the 64 bytes before it and everything after it up to the mapping's end
// stay poisoned, and a released block is poisoned whole and reused last
// (oldest released first), so reads past either end and reads after release
// are reported as they are for the sanitizer's own blocks. Blocks that are
// not released are caught by the target's own count of live blocks.
//
// The same file sets the sanitizer's quarantine to 16 MiB (from 256): the
// module's ring groups and chunks of up to 32 KiB are then reused while
// still in cache, and a read after release is still caught as long as the
// block has not gone round the quarantine.
#include <pthread.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" void* __real_calloc(std::size_t count, std::size_t size);
extern "C" void __real_free(void* block);

namespace {

constexpr std::size_t kLargeBytes = 96 * 1024;
constexpr std::size_t kFront = 64;      // poisoned bytes before each block
constexpr std::size_t kMaxBlocks = 256;  // mappings kept at most
constexpr std::size_t kPage = 4096;

struct Mapping {
    uint8_t* base = nullptr;
    std::size_t mapped = 0;  // bytes of the mapping
    std::size_t size = 0;    // bytes handed out (0 while free)
    uint64_t released = 0;   // release order, for reuse oldest first
};

// Only the thread that runs the target uses the cache (libFuzzer's other
// threads allocate too).
pthread_t gOwner;
bool gOwned = false;
Mapping gMappings[kMaxBlocks];
std::size_t gCount = 0;
std::size_t gLive = 0;  // mappings handed out
uint64_t gReleases = 0;

bool OwnThread() {
    if (!gOwned) {
        gOwner = pthread_self();
        gOwned = true;
    }
    return pthread_equal(gOwner, pthread_self()) != 0;
}

uint8_t* BlockOf(const Mapping& m) { return m.base + kFront; }

void* Take(std::size_t size) {
    const std::size_t mapped = (kFront + size + kPage - 1) / kPage * kPage;
    Mapping* pick = nullptr;
    for (std::size_t k = 0; k < gCount; ++k) {
        Mapping& m = gMappings[k];
        if (m.size == 0 && m.mapped == mapped && (pick == nullptr || m.released < pick->released)) pick = &m;
    }
    if (pick == nullptr && gCount == kMaxBlocks) {
        // Full: the free mapping released longest ago goes back to the system.
        for (std::size_t k = 0; k < gCount; ++k) {
            Mapping& m = gMappings[k];
            if (m.size == 0 && (pick == nullptr || m.released < pick->released)) pick = &m;
        }
        if (pick == nullptr) return nullptr;
        ASAN_UNPOISON_MEMORY_REGION(pick->base, pick->mapped);
        munmap(pick->base, pick->mapped);
        *pick = gMappings[--gCount];
        pick = nullptr;
    }
    if (pick == nullptr) {
        void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        pick = &gMappings[gCount++];
        pick->base = static_cast<uint8_t*>(base);
        pick->mapped = mapped;
        ASAN_POISON_MEMORY_REGION(pick->base, mapped);
    }
    pick->size = size;
    ++gLive;
    uint8_t* block = BlockOf(*pick);
    ASAN_UNPOISON_MEMORY_REGION(block, size);
    std::memset(block, 0, size);
    return block;
}

bool Give(void* block) {
    if (gLive == 0 || block == nullptr || !OwnThread()) return false;
    for (std::size_t k = 0; k < gCount; ++k) {
        Mapping& m = gMappings[k];
        if (m.size == 0 || BlockOf(m) != block) continue;
        ASAN_POISON_MEMORY_REGION(block, m.size);
        m.size = 0;
        m.released = ++gReleases;
        --gLive;
        return true;
    }
    return false;
}

}  // namespace

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count <= SIZE_MAX / size && count * size >= kLargeBytes && OwnThread()) {
        if (void* block = Take(count * size)) return block;
    }
    return __real_calloc(count, size);
}

extern "C" void __wrap_free(void* block) {
    if (!Give(block)) __real_free(block);
}

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
