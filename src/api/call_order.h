// Folder api: the ten exported entry points, the instance lifecycle and the
// call-order state machine. It may use every other folder; nothing in the
// module uses it. It must never hold page state of its own outside the
// instance, nor let a failure pass as success to the caller.
//
// The call-order state machine: every stateful entry point asks it whether
// its call is allowed now (CheckCallOrder) and, once its work succeeded,
// moves it on (AdvanceCallOrder). Two transition tables, the normal one and
// the alternate one selected by CallOrderState::alternate.
#ifndef RASTEROUT_API_CALL_ORDER_H
#define RASTEROUT_API_CALL_ORDER_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

// Events raised by the entry points.
constexpr int16_t kEventInitTwo = 1;
constexpr int16_t kEventInitPart = 3;
constexpr int16_t kEventProduce = 4;
constexpr int16_t kEventComplete = 5;
constexpr int16_t kEventFlush = 6;
constexpr int16_t kEventFormFeed = 8;

// Check result of the row matching the current state (0 = allowed), or the
// negative result of the event's terminator row; -1 when *callOrder is null.
int16_t CheckCallOrder(CallOrderState* const* callOrder, int16_t event);

// Same search; on a match sets the state to the row's to-state and returns
// 0, else returns -1 and changes nothing.
int16_t AdvanceCallOrder(CallOrderState* const* callOrder, int16_t event);

}  // namespace rasterout

#endif
