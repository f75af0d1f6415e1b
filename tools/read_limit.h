// Reading a whole stream up to a size limit, for the sub-commands that hold
// one in memory (`inspect`, `preview`).
#ifndef RASTEROUT_TOOLS_READ_LIMIT_H
#define RASTEROUT_TOOLS_READ_LIMIT_H

#include <cstdint>
#include <string>
#include <vector>

namespace rasterout::tool {

// What `inspect` and `preview` read at most unless --max-bytes says
// otherwise: 256 MiB, some twenty times the densest page the module makes
// on the largest paper.
constexpr uint64_t kDefaultStreamLimit = uint64_t{256} << 20;
// The most --max-bytes takes, 16 GiB: the stream is held in memory with
// its packet list (up to five times its size), and page and pass counts
// stay within an int.
constexpr uint64_t kMaxStreamLimit = uint64_t{16} << 30;

// The whole of file `name`, or of standard input for "-", when it is at
// most `limit` bytes, read as input_file.h reads (a regular file refused
// from its size, anything else read in pieces until it ends or passes the
// limit). False with `error` naming the input and the cause: "NAME: file
// too large (more than N bytes); --max-bytes raises the limit" or "cannot
// read NAME: reason".
bool ReadStream(const std::string& name, uint64_t limit, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_READ_LIMIT_H
