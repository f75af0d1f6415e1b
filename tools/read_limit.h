// Reading a whole input up to a size limit, for the sub-commands that hold
// a stream in memory (`inspect`, `preview`).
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

enum class ReadOutcome {
    kRead,        // `bytes` holds the whole input
    kUnreadable,  // it could not be opened or read
    kTooLarge,    // it holds more than `limit` bytes
};

// The whole of file `name`, or of standard input for "-", when it is at
// most `limit` bytes. A regular file larger than that is refused from its
// size before it is read; any other input (a pipe, a device such as
// /dev/zero) is read until it ends or passes the limit, so memory never
// grows past about `limit` bytes (the buffer grows by doubling, clamped to
// the limit). `error` names the input and the cause on failure ("NAME: too
// large: more than N bytes (--max-bytes)" or "cannot read NAME: reason").
ReadOutcome ReadAtMost(const std::string& name, uint64_t limit, std::vector<uint8_t>& bytes, std::string& error);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_READ_LIMIT_H
