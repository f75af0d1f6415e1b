#include "mode/params.h"
namespace rasterout {
void MapJobParameters(OutputInstance&, const PrintParams&) {}
void SetHeadColumnOffsets(OutputInstance&) {}
void ScanSetupBlobs(OutputInstance&, const PrintParams&) {}
int32_t MediaClassOf(int16_t) { return 0; }
int32_t QualityClassOf(int16_t) { return 0; }
int32_t ModeSliceOf(int16_t) { return 0; }
int MediaColumn(int16_t) { return 15; }
uint8_t FCommandByte(int16_t, int16_t) { return 0; }
}
