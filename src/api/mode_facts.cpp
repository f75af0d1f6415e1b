/*
 * Runs job mapping and mode resolution on a temporary instance and copies the outcome into a plain
 * record, without a handle, call-order state or rings.
 */
#include "api/mode_facts.h"

#include "core/alloc.h"
#include "core/instance.h"
#include "core/status.h"
#include "mode/params.h"
#include "mode/resolve.h"

namespace rasterout {

uint16_t DescribeModeFacts(const PrintParams& params, ModeFacts& facts) {
    // Drops results of an earlier call, so a failed allocation leaves mode 21 and zero counts
    // beside its status.
    facts = ModeFacts{};
    // A zero-filled instance is the state OutputOpen gives a job.
    OutputInstance* inst = static_cast<OutputInstance*>(AllocateBlock(sizeof(OutputInstance)));
    if (inst == nullptr) {
        facts.status = kStatusNoMemory;
        return facts.status;
    }
    // Mapping precedes resolving, as OutputInitTwo runs before OutputInitPart.
    MapJobParameters(*inst, params);
    facts.status = ResolvePrintMode(*inst, params);
    facts.printMode = inst->printMode;
    facts.colorPrinting = inst->colorPrinting;
    facts.mediaClass = inst->mediaClass;
    facts.qualityClass = inst->qualityClass;
    facts.modeSlice = inst->modeSlice;
    // After a failed resolution the fields above are still copied, while pass count, band height
    // and plane bits keep their zeros from the reset.
    if (facts.status == kStatusOk) {
        facts.passCount = inst->passCount;
        facts.bandHeight = inst->bandHeight;
        for (int p = 0; p < kModeFactPlanes; ++p) {
            facts.inputBits[p] = inst->inputBitsPerPixel[p];
            facts.storedBits[p] = inst->storedBitsPerPixel[p];
        }
        for (int k = 0; k < kPlaneEntryCount; ++k) facts.maskedPlane[k] = inst->maskedPlane[k];
        facts.edgeFlags = inst->edgeFlags;
        facts.unidirectional = inst->unidirectional;
        facts.doubleFeedUnits = inst->doubleFeedUnits;
        facts.splitPlaneMode = inst->splitPlaneMode;
    }
    FreeAndClear(&inst);
    return facts.status;
}

}  // namespace rasterout
