// Reading a whole input file into memory, bounded by a limit whatever the
// file is: a regular file is measured first and read into one block of its
// size (refused from its size when it is larger); a pipe, device or
// endless stream is read in pieces and refused as soon as it passes the
// limit.
#ifndef RASTEROUT_TOOLS_INPUT_FILE_H
#define RASTEROUT_TOOLS_INPUT_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace rasterout::tool {

// The whole of `path` in `bytes`. False with a short reason (the system's
// message, "file too large (more than N bytes)", "is a directory") when
// it cannot be read or holds more than `limit` bytes.
bool ReadBoundedFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, std::string& reason);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_INPUT_FILE_H
