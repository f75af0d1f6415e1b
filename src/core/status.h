// Internal names of the status values, and the rule that keeps the first
// unreported failure of an entry-point call.
#ifndef RASTEROUT_CORE_STATUS_H
#define RASTEROUT_CORE_STATUS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

constexpr uint16_t kStatusOk = 0x0000;
constexpr uint16_t kStatusOutOfOrder = 0xFF00;
constexpr uint16_t kStatusNotSupported = 0xFF80;
constexpr uint16_t kStatusNoMemory = 0xFF94;
constexpr uint16_t kStatusBadRaster = 0xFFFF;
constexpr uint16_t kOpenSucceeded = 0x0106;
constexpr uint16_t kOpenFailed = 0x8106;

// Remembers a failure that the specified steps go on past (a control
// packet without a chunk, a pass without buffers); the entry point reports
// the first one of its call instead of success.
inline void NoteFailure(OutputInstance& inst, uint16_t status) {
    if (status != kStatusOk && inst.callStatus == kStatusOk) inst.callStatus = status;
}

}  // namespace rasterout

#endif  // RASTEROUT_CORE_STATUS_H
