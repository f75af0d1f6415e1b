// How many bytes a PWG or Apple raster stream must have held for the pages
// and rows it delivered. PAPPL reads such a stream from the client itself
// and prints it as it arrives, without a spooled file and without telling
// how many bytes it read; the rows it hands over bound that number from
// below, so a stream is known to be larger than a limit once the bound
// passes it.
//
// Each page costs its header. Its rows come in groups of up to 256 equal
// rows, each group one line-repeat byte and one row of records; a record
// covers up to 128 pixels with a header byte and either one pixel (a run)
// or every pixel (a literal), and a single byte may end a row with blank
// pixels. A row therefore costs at least one header byte per 128 pixels
// before its last run of equal pixels, one pixel's bytes per 128 pixels of
// each run of equal pixels before that last run, and one byte for the last
// run.
#ifndef RASTEROUT_PRINTERAPP_RASTER_SIZE_H
#define RASTEROUT_PRINTERAPP_RASTER_SIZE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rasterout::app {

class RasterStreamSize {
public:
    enum class Kind { Pwg, Apple };
    explicit RasterStreamSize(Kind kind);

    // A page header: `width` pixels of `bytesPerPixel` bytes a row.
    void StartPage(int64_t width, int64_t bytesPerPixel);
    // The page's next row, width x bytesPerPixel bytes.
    void Row(const uint8_t* row);
    // The fewest bytes the stream held up to here.
    int64_t bytes() const { return bytes_; }

private:
    int64_t pageHeader_;
    int64_t bytes_;
    int64_t width_ = 0;
    int64_t pixelBytes_ = 1;
    std::vector<uint8_t> previous_;
    int groupRows_ = 0;  // rows of the group `previous_` stands for
};

// The fewest bytes one row of `width` pixels of `pixelBytes` bytes takes,
// without its line-repeat byte.
int64_t MinRowBytes(const uint8_t* row, int64_t width, int64_t pixelBytes);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_RASTER_SIZE_H
