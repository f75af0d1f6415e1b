// Reading the caller's parameter record: job-level code mapping, head
// column offsets, setup blob scanning, and the f command byte.
#ifndef RASTEROUT_MODE_PARAMS_H
#define RASTEROUT_MODE_PARAMS_H

#include <cstdint>

#include "core/instance.h"

namespace rasterout {

void MapJobParameters(OutputInstance& inst, const PrintParams& params);
void SetHeadColumnOffsets(OutputInstance& inst);
// True when the setup blob list comes back to a node it has passed (a
// walk along it would never end). Reads only the nodes' next pointers.
bool SetupBlobsLoop(const PrintParams& params);
// Reads the setup blobs of a list that ends (SetupBlobsLoop false).
void ScanSetupBlobs(OutputInstance& inst, const PrintParams& params);

int32_t MediaClassOf(int16_t mediaCode);
int32_t QualityClassOf(int16_t qualityCode);
int32_t ModeSliceOf(int16_t modeSliceCode);
int MediaColumn(int16_t mediaCode);
uint8_t FCommandByte(int16_t paperSizeCode, int16_t mediaCode);

}  // namespace rasterout

#endif
