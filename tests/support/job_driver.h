// Drives the C interface the way a driver does and collects the bytes of
// every returned buffer list, for end-to-end tests.
#ifndef RASTEROUT_TESTS_JOB_DRIVER_H
#define RASTEROUT_TESTS_JOB_DRIVER_H

#include <cstdint>
#include <string>
#include <vector>

#include "rasterout/output.h"

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// A parameter record with the given codes and everything else zero.
PrintParams MakeParams(int16_t mediaCode, int16_t qualityCode, int16_t modeSliceCode, int16_t paperSizeCode,
                       int16_t borderless = 0, int16_t colorModeCode = 0);

// Concatenation of the buffers of one list.
Bytes CollectList(const OutputBufferList* list);

// One raster line set of a page: the line number and, per used plane in
// plane order, the pixel bytes (empty = null pointer) and the line width.
struct LineSet {
    int32_t lineNumber;
    std::vector<Bytes> planes;
    std::vector<int16_t> widths;
};

// Result of a whole single-page job.
struct JobResult {
    uint16_t status = 0;           // first non-zero status, or 0
    std::vector<Bytes> lists;      // bytes of every list, in call order
    Bytes stream;                  // all bytes
};

// Opens, initialises for the job and one page, produces every line set,
// flushes, completes and closes.
JobResult RunPage(const PrintParams& params, const std::vector<LineSet>& lines);

// Splits a stream into packets (ESC ( z L ...), returning each packet's
// bytes; stops at the first byte that is not a packet start.
std::vector<Bytes> SplitPackets(const Bytes& stream);

// Hex text of bytes, "1B 28 7A ...", for readable failures.
std::string Hex(const Bytes& bytes);

// Parses hex text into bytes (whitespace ignored).
Bytes FromHex(const std::string& text);

}  // namespace testsupport

#endif
