#include "mode_info.h"

namespace rasterout::tool {

namespace {

bool Resolves(const JobOptions& options) {
    ParamsRecord record;
    BuildParams(options, record);
    return DescribeMode(record.params).supported();
}

std::string Describe(const JobOptions& o) {
    std::string text = "media " + CodeName(o.mediaCode, MediaNames()) + " at quality " +
                       CodeName(o.qualityCode, QualityNames());
    text += o.blackOnly ? ", black only" : ", colour";
    if (o.borderless) text += ", borderless";
    if (o.modeSliceCode != 0) text += ", mode slice " + CodeName(o.modeSliceCode, SliceNames());
    return text;
}

}  // namespace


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

std::string UnsupportedMessage(const JobOptions& options, const ModeInfo& info) {
    std::string text = "no print mode for " + Describe(options) + " (media class " + std::to_string(info.mediaClass) +
                       ", quality class " + std::to_string(info.qualityClass) + ")";
    std::string qualities, media;
    for (const NamedCode& q : QualityNames()) {
        JobOptions o = options;
        o.qualityCode = q.code;
        if (Resolves(o)) qualities += std::string(qualities.empty() ? "" : ", ") + q.name;
    }
    for (const NamedCode& m : MediaNames()) {
        JobOptions o = options;
        o.mediaCode = m.code;
        if (Resolves(o)) media += std::string(media.empty() ? "" : ", ") + m.name;
    }
    text += "; this media prints at quality: " + (qualities.empty() ? std::string("none with these options") : qualities);
    text += "; this quality prints on media: " + (media.empty() ? std::string("none with these options") : media);
    if (qualities.empty()) {
        // Some options leave a media no mode but the borderless ones.
        std::string other;
        for (const NamedCode& q : QualityNames()) {
            JobOptions o = options;
            o.qualityCode = q.code;
            o.borderless = !options.borderless;
            if (Resolves(o)) other += std::string(other.empty() ? "" : ", ") + q.name;
        }
        if (!other.empty()) {
            text += std::string("; ") + (options.borderless ? "with borders" : "borderless") +
                    " this media prints at quality: " + other;
        }
    }
    return text;
}

}  // namespace rasterout::tool
