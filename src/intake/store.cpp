#include "intake/store.h"
namespace rasterout {
int16_t LineStep(const OutputInstance&) { return 1; }
uint16_t StoreRasterLines(OutputInstance&, const PlaneRasterSet*, int16_t) { return 0; }
}
