/*
 * Lists the option sets that have a print mode, as a text table or JSON. SupportedCombinations
 * tries the values of the name tables against each other and asks DescribeMode about each result,
 * so no list of modes is kept here. RunModes prints one row per remaining Combination, with small
 * helpers turning the mode's numbers into short columns.
 */
#include "modes_table.h"

#include "options.h"

namespace rasterout::tool {

namespace {

// Indexed by plane number, so the order is fixed: capitals for planes 0 to 3, small letters for
// the second dot set on planes 4 to 6.
const char* const kPlaneLetters[kPlanes] = {"C", "M", "Y", "K", "c", "m", "y"};

// Joins the names of the set bits: 0 gives "-", and 5 (1 + 4) gives "top,bottom-b".
std::string EdgeList(int flags) {
    if (flags == 0) return "-";
    std::string text;
    if (flags & 1) text += "top";
    if (flags & 2) text += std::string(text.empty() ? "" : ",") + "bottom-a";
    if (flags & 4) text += std::string(text.empty() ? "" : ",") + "bottom-b";
    return text;
}

// Lists entry numbers, not plane letters: entries 0 and 3 set give "0,3", and none set gives "-".
std::string MaskedList(const ModeInfo& info) {
    std::string text;
    for (int k = 0; k < 8; ++k) {
        if (info.maskedPlane[k] != 0) text += (text.empty() ? "" : ",") + std::to_string(k);
    }
    return text.empty() ? "-" : text;
}

}  // namespace

// Planes with 0 bits are left out, so 2 bits on planes 0 to 2 and 1 bit on plane 3 give "C2 M2 Y2
// K1"; in mode 4 " +cmy" follows.
std::string PlaneList(const ModeInfo& info) {
    std::string text;
    for (int p = 0; p < kPlanes; ++p) {
        if (info.inputBits[p] == 0) continue;
        text += (text.empty() ? "" : " ") + std::string(kPlaneLetters[p]) + std::to_string(info.inputBits[p]);
    }
    if (info.printMode == 4 || info.printMode == 8 || info.printMode == 16) text += " +cmy";
    return text;
}

std::vector<Combination> SupportedCombinations(int16_t paperSizeCode, int16_t planeMaskOption) {
    std::vector<Combination> out;
    for (const NamedCode& media : MediaNames()) {
        for (const NamedCode& quality : QualityNames()) {
            for (int black = 0; black <= 1; ++black) {
                for (const NamedCode& slice : SliceNames()) {
                    for (int borderless = 0; borderless <= 1; ++borderless) {
                        Combination c;
                        JobOptions& o = c.options;
                        o.mediaCode = media.code;
                        o.qualityCode = quality.code;
                        o.blackOnly = black != 0;
                        o.modeSliceCode = slice.code;
                        o.borderless = borderless != 0;
                        o.paperSizeCode = paperSizeCode;
                        o.planeMaskOption = planeMaskOption;
                        ParamsRecord record;
                        BuildParams(o, record);
                        c.info = DescribeMode(record.params);
                        if (!c.info.supported()) continue;
                        // A black request that the mode still prints in colour does not count as a
                        // black row.
                        if (black && c.info.colorPrinting != 0) continue;
                        // For black, the first slice stands for all and is labelled "any" below,
                        // which leaves at most two black rows per media and quality: with and
                        // without borders.
                        if (black && slice.code != SliceNames().front().code) continue;
                        c.media = media.name;
                        c.quality = quality.name;
                        c.slice = black ? "any" : slice.name;
                        out.push_back(c);
                    }
                }
            }
        }
    }
    return out;
}

ExitCode RunModes(const ModesRequest& request, std::FILE* out) {
    if (request.json) {
        std::fprintf(out, "[");
    } else {
        // The widths here must match those of the row format below, or the headings no longer
        // stand over their columns.
        std::fprintf(out, "%-8s %-9s %-6s %-15s %-10s | %4s %6s %4s %-20s %-9s %-22s %s\n", "media", "quality",
                     "ink", "slice", "borderless", "mode", "passes", "band", "planes(bits)", "dpi", "edge phases",
                     "masked");
    }
    bool first = true;
    for (const Combination& c : SupportedCombinations(request.paperSizeCode, request.planeMaskOption)) {
        const ModeInfo& info = c.info;
        const bool black = c.options.blackOnly;
        const bool borderless = c.options.borderless;
        const std::string dpi = std::to_string(info.dpiX) + "x" + std::to_string(info.dpiY);
        if (request.json) {
            // Strings are written without escaping, so the names in the tables must not contain
            // quotes or backslashes. The comma goes before each row but the first, which avoids a
            // trailing one.
            std::fprintf(out,
                         "%s\n{\"media\": \"%s\", \"mediaCode\": %d, \"quality\": \"%s\", "
                         "\"qualityCode\": %d, \"ink\": \"%s\", \"slice\": \"%s\", \"borderless\": %s, "
                         "\"mode\": %d, \"passes\": %d, \"band\": %d, \"planes\": \"%s\", "
                         "\"dpiX\": %d, \"dpiY\": %d, \"edgeFlags\": %d, \"masked\": \"%s\"}",
                         first ? "" : ",", c.media, c.options.mediaCode, c.quality, c.options.qualityCode,
                         black ? "black" : "colour", c.slice, borderless ? "true" : "false", info.printMode,
                         info.passCount, info.bandHeight, PlaneList(info).c_str(), info.dpiX, info.dpiY,
                         info.edgeFlags, MaskedList(info).c_str());
        } else {
            std::fprintf(out, "%-8s %-9s %-6s %-15s %-10s | %4d %6d %4d %-20s %-9s %-22s %s\n", c.media, c.quality,
                         black ? "black" : "colour", c.slice, borderless ? "yes" : "no", info.printMode,
                         info.passCount, info.bandHeight, PlaneList(info).c_str(), dpi.c_str(),
                         EdgeList(info.edgeFlags).c_str(), MaskedList(info).c_str());
        }
        first = false;
    }
    if (request.json) std::fprintf(out, "\n]\n");
    // first is still true only when no row was written. JSON then shows an empty array, and the
    // exit code stays kExitOk.
    if (first && !request.json) std::fprintf(out, "(no combination resolves)\n");
    return kExitOk;
}

}  // namespace rasterout::tool
