#include "mode_info.h"

#include <cstdlib>
#include <memory>

#include "core/instance.h"
#include "mode/params.h"
#include "mode/resolve.h"

namespace rasterout::tool {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

ModeInfo DescribeMode(const PrintParams& params) {
    ModeInfo info;
    // The instance is a plain record; a zero-filled block is the state the
    // module's own allocation gives it.
    std::unique_ptr<OutputInstance, FreeDeleter> inst(
        static_cast<OutputInstance*>(std::calloc(1, sizeof(OutputInstance))));
    if (!inst) {
        info.status = 0xFF94;
        return info;
    }
    MapJobParameters(*inst, params);
    info.status = ResolvePrintMode(*inst, params);
    info.printMode = inst->printMode;
    info.colorPrinting = inst->colorPrinting;
    info.mediaClass = inst->mediaClass;
    info.qualityClass = inst->qualityClass;
    info.modeSlice = inst->modeSlice;
    if (!info.supported()) return info;

    info.passCount = inst->passCount;
    info.bandHeight = inst->bandHeight;
    for (int p = 0; p < kPlanes; ++p) {
        info.inputBits[p] = inst->inputBitsPerPixel[p];
        info.storedBits[p] = inst->storedBitsPerPixel[p];
    }
    for (int k = 0; k < 8; ++k) info.maskedPlane[k] = inst->maskedPlane[k];
    info.edgeFlags = inst->edgeFlags;
    info.unidirectional = inst->unidirectional;
    info.doubleFeedUnits = inst->doubleFeedUnits;
    info.splitPlaneMode = inst->splitPlaneMode;

    // Every caller line becomes two ring lines in the 300-dpi class and in
    // class 1 on media class 0 (where the intake doubles each dot across).
    const bool doubledDots = info.qualityClass == 1 && info.mediaClass == 0;
    info.lineStep = (info.qualityClass == 0 || doubledDots) ? 2 : 1;

    // A ring line is 1/600 inch (1/1200 in doubled feed units, where two
    // caller pixels share one dot column). The 300-dpi class and the doubled
    // dots of class 1 take caller pixels at 300 per inch; mode 16 at 1200.
    if (info.qualityClass == 0 || doubledDots) {
        info.dpiX = 300;
    } else if (info.splitPlaneMode != 0 || info.doubleFeedUnits != 0) {
        info.dpiX = 1200;
    } else {
        info.dpiX = 600;
    }
    info.dpiY = (info.doubleFeedUnits != 0 ? 1200 : 600) / info.lineStep;

    // A ring slot holds bits x 768 bytes (twice that in doubled feed units):
    // 6144 pixels at any depth. Doubled dots need twice the bytes plus two
    // spare bytes. One byte is kept free for a line that starts mid-byte.
    const int slotPixels = info.doubleFeedUnits != 0 ? 12288 : 6144;
    info.maxLinePixels = doubledDots ? ((768 - 2) / 2 - 1) * 8 : slotPixels - 8;
    return info;
}

}  // namespace rasterout::tool
