#include "mode/column_shift.h"
namespace rasterout {
int16_t PlaneColumnShift(const OutputInstance&, int, int, int32_t) { return 0; }
}
