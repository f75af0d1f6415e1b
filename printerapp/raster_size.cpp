#include "raster_size.h"

#include <cstring>

namespace rasterout::app {

namespace {

// Sync word and page header of a PWG raster stream; file header (signature
// and page count) and page header of an Apple raster stream.
constexpr int64_t kPwgSync = 4, kPwgPageHeader = 1796;
constexpr int64_t kAppleFileHeader = 12, kApplePageHeader = 32;
// Pixels a record covers at most; rows a line-repeat byte covers at most.
constexpr int64_t kRecordPixels = 128;
constexpr int kGroupRows = 256;

int64_t Records(int64_t pixels) { return (pixels + kRecordPixels - 1) / kRecordPixels; }

}  // namespace

int64_t MinRowBytes(const uint8_t* row, int64_t width, int64_t pixelBytes) {
    if (width <= 0) return 0;
    const std::size_t size = static_cast<std::size_t>(pixelBytes);
    int64_t runStart = 0, bytes = 0;
    for (int64_t x = 1; x < width; ++x) {
        if (std::memcmp(row + x * pixelBytes, row + (x - 1) * pixelBytes, size) == 0) continue;
        bytes += Records(x - runStart) * pixelBytes;
        runStart = x;
    }
    // Header bytes for the pixels before the last run, one byte for the run.
    return bytes + Records(runStart) + 1;
}

RasterStreamSize::RasterStreamSize(Kind kind)
    : pageHeader_(kind == Kind::Pwg ? kPwgPageHeader : kApplePageHeader),
      bytes_(kind == Kind::Pwg ? kPwgSync : kAppleFileHeader) {}

void RasterStreamSize::StartPage(int64_t width, int64_t bytesPerPixel) {
    bytes_ += pageHeader_;
    width_ = width > 0 ? width : 0;
    pixelBytes_ = bytesPerPixel > 0 ? bytesPerPixel : 1;
    previous_.clear();
    groupRows_ = 0;
}

void RasterStreamSize::Row(const uint8_t* row) {
    const std::size_t size = static_cast<std::size_t>(width_ * pixelBytes_);
    if (groupRows_ > 0 && groupRows_ < kGroupRows && std::memcmp(row, previous_.data(), size) == 0) {
        ++groupRows_;
        return;
    }
    bytes_ += 1 + MinRowBytes(row, width_, pixelBytes_);
    previous_.assign(row, row + size);
    groupRows_ = 1;
}

}  // namespace rasterout::app
