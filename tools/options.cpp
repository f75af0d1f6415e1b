/*
 * Converts between the text of the command line and 16-bit codes, and fills the parameter record
 * of a job. Static tables hold the names: the parsers search them forwards, after trying the text
 * as a number, and the name functions search them backwards from a code. BuildParams then copies
 * the chosen codes into a ParamsRecord and, when registration is set, links the setup text stored
 * in that same record.
 */
#include "options.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace rasterout::tool {

namespace {

// The table names are all lower case, so only the typed text needs folding. The cast to unsigned
// char matters because std::tolower is undefined for negative values, which a signed char gives
// for bytes above 127.
std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A whole decimal number (optionally signed) that fits 16 bits.
bool ParseNumber(const std::string& text, int16_t& value) {
    // Without this test an empty text would pass as 0, since strtol would stop at once on the
    // terminator.
    if (text.empty()) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Text left after the digits, as in "12x", fails on *end. A number too big for long comes back
    // as the largest or smallest long; either is outside the 16-bit range or at its rejected side,
    // and value stays unchanged.
    if (end == nullptr || *end != '\0' || v < -32768 || v > 32767) return false;
    value = static_cast<int16_t>(v);
    return true;
}

}  // namespace

const std::vector<NamedCode>& QualityNames() {
    static const std::vector<NamedCode> names = {
        {"draft", 20, "class 0: 300 dpi, plain media only"},
        {"standard", 15, "class 1"},
        {"high", 10, "class 2"},
        {"highest", 5, "class 3"},
        {"photo", 0, "class 4: media class 6 only"},
    };
    return names;
}

const std::vector<NamedCode>& MediaNames() {
    static const std::vector<NamedCode> names = {
        {"plain", 0, "class 0 (also every code not listed)"},
        {"class1", 7, "class 1"},
        {"class2", 1, "class 2"},
        {"class3", 18, "class 3"},
        {"class4", 15, "class 4 (also codes 22 and 24)"},
        {"class5", 16, "class 5"},
        {"class6", 26, "class 6"},
        {"class7", 27, "class 7"},
        {"class8", 28, "class 8"},
        {"class9", 29, "class 9"},
        {"class10", 8, "class 10"},
        {"class11", 36, "class 11"},
        {"class12", 37, "class 12"},
    };
    return names;
}

const std::vector<NamedCode>& SliceNames() {
    static const std::vector<NamedCode> names = {
        {"standard", 0, "black and colour planes where the media allows"},
        {"composite", 1, "colour planes only; black is made of colour; never black-only"},
        {"borderless-only", 2, "no colour mode except the borderless ones"},
    };
    return names;
}

// The sizes are rounded to whole units: 210 mm / 25.4 * 600 = 4960.6, stored as 4961. Landscape
// sheets are separate codes with width and height swapped.
const std::vector<PaperSize>& PaperSizes() {
    // Sheet rectangles of the module (right - left, bottom - top, 1/600 inch).
    static const std::vector<PaperSize> sizes = {
        {3, "210x297mm", "a4", 4961, 7016},      {4, "297x210mm", "a4-landscape", 7016, 4961},
        {13, "8.5x11in", "letter", 5100, 6600},  {14, "11x8.5in", "letter-landscape", 6600, 5100},
        {20, "100x148mm", "", 2363, 3497},       {21, "148x100mm", "", 3497, 2363},
        {50, "89x127mm", "", 2103, 3000},        {51, "127x178mm", "", 3000, 4205},
        {52, "4x6in", "", 2400, 3600},           {54, "55x91mm", "", 1299, 2149},
        {55, "5x7in", "", 3000, 4200},           {56, "89x254mm", "", 2103, 6000},
        {65, "54x86mm", "", 1275, 2031},         {70, "4x8in", "", 2400, 4800},
        {73, "8x10in", "", 4800, 6000},
    };
    return sizes;
}

PaperSize SheetOf(int16_t paperCode, bool& known) {
    for (const PaperSize& size : PaperSizes()) {
        if (size.code == paperCode) {
            known = true;
            return size;
        }
    }
    known = false;
    // The fallback is 5400 / 600 = 9 inches a side. It keeps the code asked for but has empty
    // names, so callers must look at `known`.
    return PaperSize{paperCode, "", "", 5400, 5400};
}

bool ParseCode(const std::string& text, const std::vector<NamedCode>& names, const char* what, int16_t& code,
               std::string& error) {
    // A number wins and is not compared with the table, so a code without a name passes too.
    // Otherwise "HIGH" with QualityNames gives 10. On failure code keeps its old value.
    if (ParseNumber(text, code)) return true;
    const std::string wanted = Lower(text);
    for (const NamedCode& named : names) {
        if (wanted == named.name) {
            code = named.code;
            return true;
        }
    }
    error = std::string("unknown ") + what + " '" + text + "': give a code or one of";
    for (const NamedCode& named : names) error += std::string(" ") + named.name;
    return false;
}

bool ParsePaper(const std::string& text, int16_t& code, std::string& error) {
    if (ParseNumber(text, code)) return true;
    const std::string wanted = Lower(text);
    for (const PaperSize& size : PaperSizes()) {
        // Sizes without an alias store "". Without the length test, empty text would match the
        // first of them, code 20.
        if (wanted == size.name || (size.alias[0] != '\0' && wanted == size.alias)) {
            code = size.code;
            return true;
        }
    }
    error = "unknown paper '" + text + "': give a code or one of";
    for (const PaperSize& size : PaperSizes()) {
        error += std::string(" ") + size.name;
        if (size.alias[0] != '\0') error += std::string(" (") + size.alias + ")";
    }
    return false;
}

std::string CodeName(int16_t code, const std::vector<NamedCode>& names) {
    for (const NamedCode& named : names) {
        if (named.code == code) return named.name;
    }
    // The digits returned for an unnamed code can be given to ParseCode again and yield the same
    // code.
    return std::to_string(code);
}

std::string PaperName(int16_t code) {
    for (const PaperSize& size : PaperSizes()) {
        if (size.code == code) return size.name;
    }
    return std::to_string(code);
}

std::string RegistrationText(int lines) {
    const int magnitude = lines < 0 ? -lines : lines;
    std::string text = "REG:Y0600L";
    text += lines < 0 ? '-' : '+';
    // Only the last two digits of the magnitude are kept, so the range -99..99 is up to the
    // caller. -7 gives "REG:Y0600L-07" and 0 gives "+00".
    text += static_cast<char>('0' + (magnitude / 10) % 10);
    text += static_cast<char>('0' + magnitude % 10);
    return text;
}

void BuildParams(const JobOptions& options, ParamsRecord& record) {
    // Clearing first lets a record be filled again: nothing of an earlier job remains in fields
    // that are not set below.
    std::memset(&record.params, 0, sizeof(record.params));
    record.blob = SetupBlob{};
    record.setupText.clear();

    PrintParams& p = record.params;
    p.mediaCode = options.mediaCode;
    p.planeMaskOption = options.planeMaskOption;
    p.colorModeCode = options.blackOnly ? 1 : 0;
    p.callOrderOption = options.alternateCallOrder ? 1 : 0;
    p.paperSizeCode = options.paperSizeCode;
    p.qualityCode = options.qualityCode;
    p.modeSliceCode = options.modeSliceCode;
    p.borderless = options.borderless ? 1 : 0;
    p.setupBlobs = nullptr;
    if (options.hasRegistration) {
        record.setupText = RegistrationText(options.registration);
        record.blob.type = 2;
        record.blob.length = static_cast<int32_t>(record.setupText.size());
        // The pointer goes straight into setupText, so the text must be complete before this line
        // and must not change while params is in use. The length is 13 and leaves out the
        // terminator.
        record.blob.data = reinterpret_cast<const uint8_t*>(record.setupText.data());
        record.blob.next = nullptr;
        p.setupBlobs = &record.blob;
    }
}

}  // namespace rasterout::tool
