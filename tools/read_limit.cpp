/*
 * Loads a whole input into memory through ReadBoundedFile and rewords a failure so that it names
 * the input.
 */
#include "read_limit.h"

#include "input_file.h"

namespace rasterout::tool {

bool ReadStream(const std::string& name, uint64_t limit, std::vector<uint8_t>& bytes, std::string& error) {
    const bool standardInput = name == "-";
    std::string reason;
    if (ReadBoundedFile(standardInput ? "/dev/stdin" : name, limit, bytes, reason)) return true;
    const std::string shown = standardInput ? "standard input" : name;
    // The size case is recognised by ReadBoundedFile's wording, so the two texts must stay in
    // step.
    if (reason.find("too large") != std::string::npos) {
        error = shown + ": " + reason + "; --max-bytes raises the limit";
    } else {
        error = "cannot read " + shown + ": " + reason;
    }
    return false;
}

}  // namespace rasterout::tool
