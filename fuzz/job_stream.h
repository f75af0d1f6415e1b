// Checks that the bytes a job handed out form a well-formed printer stream,
// page by page, using the tool's stream decoder (tools/stream). Written from
// the command formats alone: it knows nothing of the module's state.
//
//   - every byte belongs to a packet with the job's identifier (0x2220) and
//     the class its letter takes;
//   - every page opens with H and its set-up commands (a d h b r f, with x
//     after them where the page has a bottom-edge phase; h b r f m N for a
//     blank page without a d), feeds with m first and n after it;
//   - in the normal call order each page is closed by N before the next one
//     opens and nothing but a new page follows an N; in the alternate order
//     pages end with OutputFormFeed (no bytes) and a single N ends the job;
//   - every pass carries as many s blocks as its header declares and as its
//     span needs (one per 64 dot columns), and every plane entry of every
//     block decompresses to exactly the size its lines give it: 8 x lines
//     bytes in a full block (half in a masked pass entry), whole 16-column
//     groups in the last block, or the single byte of an empty entry; the
//     number of masked entries is the one the mask commands announce.
#ifndef RASTEROUT_FUZZ_JOB_STREAM_H
#define RASTEROUT_FUZZ_JOB_STREAM_H

#include <cstdint>
#include <string>
#include <vector>

namespace fuzzcheck {

struct JobFacts {
    bool alternateOrder = false;  // the job's OutputInitTwo switched to the alternate call order
    int flushes = 0;              // OutputFlush calls that succeeded (each ended its list with N)
};

// True when `stream` is well formed; otherwise `why` names the first fault.
bool CheckJobStream(const std::vector<uint8_t>& stream, const JobFacts& facts, std::string& why);

}  // namespace fuzzcheck

#endif  // RASTEROUT_FUZZ_JOB_STREAM_H
