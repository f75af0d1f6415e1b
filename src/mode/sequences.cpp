#include "mode/sequences.h"
namespace rasterout {
void DeriveEdgeLimits(OutputInstance&) {}
void SetPaperRect(OutputInstance&) {}
void LoadFeedSequences(OutputInstance&) {}
void SetLeadLines(OutputInstance&) {}
}
