// Per-page derived tables: page-edge limits, sheet rectangle, feed and
// offset sequences, lead lines and the first pass interval.
#ifndef RASTEROUT_MODE_SEQUENCES_H
#define RASTEROUT_MODE_SEQUENCES_H

#include "core/instance.h"

namespace rasterout {

void DeriveEdgeLimits(OutputInstance& inst);
void SetPaperRect(OutputInstance& inst);
void LoadFeedSequences(OutputInstance& inst);
void SetLeadLines(OutputInstance& inst);

}  // namespace rasterout

#endif
