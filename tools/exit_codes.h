// Exit codes of the tool and the names of the module's statuses, shared by
// every sub-command. A failed run leaves every file as it was: outputs are
// replaced only when whole (output_file.h), and a run ended by SIGINT,
// SIGTERM or SIGHUP ends by that signal with its temporary removed.
#ifndef RASTEROUT_TOOLS_EXIT_CODES_H
#define RASTEROUT_TOOLS_EXIT_CODES_H

#include <cstdint>
#include <string>
#include <vector>

namespace rasterout::tool {

enum ExitCode {
    kExitOk = 0,
    kExitUsage = 2,          // bad command line or option value (also: inputs that do not
                             // match each other, such as preview's stream and its images)
    kExitUnreadable = 3,     // an input cannot be read or decoded, or passes a limit
    kExitUnsupported = 4,    // no print mode for the parameter combination
    kExitLibrary = 5,        // an entry point of the module failed
    kExitOutput = 6,         // the output cannot be written
    kExitVerify = 7,         // --verify: the drops of the stream differ from the planes
    kExitNoMemory = 8,       // the tool ran out of memory (or met a failure of its own it
                             // did not foresee); the message says which
};

// Name of a module status ("StatusNoMemory", ...), or its hex value.
std::string StatusName(uint16_t status);

// The whole of a file, or of standard input for "-". On failure `error`
// says why ("cannot read NAME: reason").
bool ReadAll(const std::string& name, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_EXIT_CODES_H
