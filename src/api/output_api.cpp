#include "rasterout/output.h"
extern "C" {
uint16_t OutputOpen(void**) { return 0x8106; }
uint16_t OutputInitTwo(void**, const PrintParams*, uint16_t) { return 0xFF94; }
uint16_t OutputInitPart(void**, const PrintParams*) { return 0xFF94; }
uint16_t OutputProduceTwo(void**, const PlaneRasterSet*, OutputBufferList**) { return 0xFF94; }
uint16_t OutputComplete(void**) { return 0xFF94; }
uint16_t OutputFlush(void**, OutputBufferList**) { return 0xFF94; }
uint16_t OutputFormFeed(void**) { return 0; }
void OutputClose(void**) {}
uint16_t OutputProduce(void) { return 0xFF80; }
uint16_t OutputInit(void) { return 0xFF80; }
}
