#include "api/call_order.h"
namespace rasterout {
int16_t CheckCallOrder(CallOrderState* const*, int16_t) { return -1; }
int16_t AdvanceCallOrder(CallOrderState* const*, int16_t) { return -1; }
}
