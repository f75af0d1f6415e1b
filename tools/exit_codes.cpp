/*
 * Turns module status values into readable names and loads a file or standard input whole into
 * memory for the tool's commands.
 */
#include "exit_codes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rasterout/output.h"

namespace rasterout::tool {

std::string StatusName(uint16_t status) {
    switch (status) {
        case StatusOk: return "StatusOk";
        case StatusOutOfOrder: return "StatusOutOfOrder";
        case StatusNotSupported: return "StatusNotSupported";
        case StatusNoMemory: return "StatusNoMemory";
        case StatusBadRaster: return "StatusBadRaster";
        case OpenSucceeded: return "OpenSucceeded";
        case OpenFailed: return "OpenFailed";
        default: {
            char text[16];
            // A uint16_t needs at most four hex digits, so with 0x and the terminator seven bytes
            // are enough.
            std::snprintf(text, sizeof text, "0x%04X", status);
            return text;
        }
    }
}

// What is read is appended to bytes, so a caller that wants the input alone passes an empty
// vector.
bool ReadAll(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    // The error flag is read before fclose, after which the stream may not be used.
    const bool failed = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (failed) {
        error = "cannot read " + name;
        return false;
    }
    return true;
}

}  // namespace rasterout::tool
