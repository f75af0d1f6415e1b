// The tool's job options: the codes of the parameter record, the friendly
// names the command line accepts for them, the sheet sizes, and the
// parameter record (with its setup text) built from them.
#ifndef RASTEROUT_TOOLS_OPTIONS_H
#define RASTEROUT_TOOLS_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

#include "rasterout/output.h"

namespace rasterout::tool {

// A friendly name of a code.
struct NamedCode {
    const char* name;
    int16_t code;
    const char* meaning;
};

// Quality: the five quality classes.
const std::vector<NamedCode>& QualityNames();
// Media: the codes the module tells apart, one per media class.
const std::vector<NamedCode>& MediaNames();
// Colour table slices.
const std::vector<NamedCode>& SliceNames();

// A sheet size with a known rectangle, in 1/600 inch.
struct PaperSize {
    int16_t code;
    const char* name;   // its dimensions, e.g. "210x297mm"
    const char* alias;  // a common name, or ""
    int width;
    int height;
};
const std::vector<PaperSize>& PaperSizes();
// The sheet of a paper code: the table's size, or the module's 9 x 9 inch
// default rectangle for a code without one (known = false).
PaperSize SheetOf(int16_t paperCode, bool& known);

// Parses a code given as a number or as one of `names` (case-insensitive).
// Returns false with a message listing the names when it is neither.
bool ParseCode(const std::string& text, const std::vector<NamedCode>& names, const char* what, int16_t& code,
               std::string& error);
bool ParsePaper(const std::string& text, int16_t& code, std::string& error);

// Name of a code in `names`, or the number.
std::string CodeName(int16_t code, const std::vector<NamedCode>& names);
std::string PaperName(int16_t code);

// The caller's choices for a job.
struct JobOptions {
    int16_t mediaCode = 0;
    int16_t qualityCode = 15;
    int16_t paperSizeCode = 3;
    int16_t modeSliceCode = 0;
    int16_t planeMaskOption = 0;
    bool borderless = false;
    bool blackOnly = false;
    bool alternateCallOrder = false;
    bool hasRegistration = false;
    int registration = 0;  // -99..99 lines, sent as setup text
};

// The parameter record of a job, and the setup blob it points to. Keep the
// record where it is built: the record points into it.
struct ParamsRecord {
    ParamsRecord() = default;
    ParamsRecord(const ParamsRecord&) = delete;
    ParamsRecord& operator=(const ParamsRecord&) = delete;
    PrintParams params{};
    SetupBlob blob{};
    std::string setupText;
};
void BuildParams(const JobOptions& options, ParamsRecord& record);

// The setup text that sets the vertical registration: "REG:Y0600L", a sign
// and two digits.
std::string RegistrationText(int lines);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_OPTIONS_H
