// Fixed-width arithmetic helpers. The pass arithmetic is signed 16-bit and
// 32-bit with division truncating toward zero (C++'s own); these helpers
// make the places where a value wraps to 16 bits explicit.
#ifndef RASTEROUT_CORE_ARITH_H
#define RASTEROUT_CORE_ARITH_H

#include <cstdint>

namespace rasterout {

// The low 16 bits of v, as a signed value.
constexpr int16_t Wrap16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu)); }

// The low 16 bits of v, as an unsigned value.
constexpr uint16_t Low16(int64_t v) { return static_cast<uint16_t>(static_cast<uint64_t>(v) & 0xFFFFu); }

// The low 32 bits of v, as a signed value.
constexpr int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu)); }

// v modulo m in 0..m-1 for m > 0, whatever the sign of v. Ring slots use it
// so that a slot is never negative; it equals v % m whenever v >= 0.
constexpr int32_t FloorMod(int64_t v, int32_t m) {
    int64_t r = v % m;
    return static_cast<int32_t>(r < 0 ? r + m : r);
}

}  // namespace rasterout

#endif  // RASTEROUT_CORE_ARITH_H
