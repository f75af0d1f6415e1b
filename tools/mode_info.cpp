#include "mode_info.h"

namespace rasterout::tool {

ModeInfo DescribeMode(const PrintParams& params) {
    ModeInfo info;
    DescribeModeFacts(params, info);
    if (!info.supported()) return info;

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
