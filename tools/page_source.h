// A page as rows of ink at the print mode's resolution: an image file
// resampled to the page, or the built-in test page drawn in code.
#ifndef RASTEROUT_TOOLS_PAGE_SOURCE_H
#define RASTEROUT_TOOLS_PAGE_SOURCE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "colour/row_encoding.h"
#include "image/image_io.h"
#include "image/resample.h"

namespace rasterout::tool {

// Four interleaved floats per pixel, as encoding() says: by default ink
// values 0..1 (cyan, magenta, yellow, black). A grey or RGB source leaves
// black at 0 (its grey lives in the three colours and the separation
// decides where it goes); a CMYK source gives its four inks as they are
// (`hasBlack`).
class PageSource {
public:
    virtual ~PageSource() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    bool hasBlack() const { return hasBlack_; }
    RowEncoding encoding() const { return encoding_; }
    // Fills out[0 .. 4 * width) with row y (0 <= y < height).
    virtual void Row(int y, float* out) = 0;

protected:
    int width_ = 0;
    int height_ = 0;
    bool hasBlack_ = false;
    RowEncoding encoding_ = RowEncoding::Ink;
};

// Turns `pixels` pixels of one source row (8 bits per channel, laid out as
// Image keeps them) into 4 floats per pixel, which the resampling filters.
using RowDecoder = std::function<void(const uint8_t* row, int pixels, float* out4)>;

// How the rows of an image are decoded before they are resampled. Without
// a decoder, ink = 1 - value / 255 for grey and RGB (black 0) and
// value / 255 for CMYK, encoded as ink.
struct RowDecoding {
    RowDecoder decode;
    RowEncoding encoding = RowEncoding::Ink;
};

// The decoding above, for `space`.
RowDecoder InkDecoder(ColourSpace space);

// `image` decoded and resampled to width x height: Box for an image of few
// values at integer factors (text and line art keep hard edges), Lanczos-3
// otherwise (see ChooseFilter). The source keeps its own copy of the image.
std::unique_ptr<PageSource> MakeImageSource(Image image, int width, int height, RowDecoding decoding = {});

// A page that arrives one row at a time (a raster stream), decoded and
// resampled with `filter` while only the source rows that later output
// rows still need are kept; with the filter MakeImageSource chose, its rows
// are those of MakeImageSource exactly. Rows are 8 bits per channel in
// `space`, laid out as Image keeps them. After every Push the caller makes
// the rows that became ready (Row(y) for y < ready(), in order).
class RowStreamSource : public PageSource {
public:
    RowStreamSource(ColourSpace space, int sourceWidth, int sourceHeight, int width, int height,
                    ResampleFilter filter = ResampleFilter::Lanczos3, RowDecoding decoding = {});
    ~RowStreamSource() override;

    // Takes the next source row. False when every row has arrived already,
    // or when the rows ready before were not made first.
    bool Push(const uint8_t* row);
    // Output rows 0 .. ready() - 1 have all their source rows.
    int ready() const { return ready_; }
    int received() const { return received_; }
    void Row(int y, float* out) override;

private:
    int FirstRowNeeded(int y) const;
    int LastRowNeeded(int y) const;
    float* Slot(int row) { return rows_.data() + static_cast<std::size_t>(row % slots_) * rowFloats_; }

    int sourceWidth_;
    int sourceHeight_;
    RowDecoder decode_;
    std::vector<Taps> xTaps_;
    std::vector<Taps> yTaps_;
    std::size_t rowFloats_ = 0;  // a filtered source row: width x 4
    int slots_ = 1;
    std::vector<float> rows_;     // slots_ filtered source rows
    std::vector<float> decoded_;  // one source row, decoded
    std::vector<const float*> window_;
    int received_ = 0;
    int ready_ = 0;
    int next_ = 0;
};

// The test page, width x height pixels with pixels dpiX x dpiY per inch.
std::unique_ptr<PageSource> MakeTestPage(int width, int height, int dpiX, int dpiY);

// `inner` placed on a page with its top-left pixel at (left, top) (either
// may be negative), showing only what lies inside the clip rectangle
// [clipLeft, clipRight) x [clipTop, clipBottom); the page is clipRight
// pixels wide and clipBottom high, blank outside the clip.
std::unique_ptr<PageSource> MakePlacedSource(std::unique_ptr<PageSource> inner, int left, int top, int clipLeft,
                                             int clipTop, int clipRight, int clipBottom);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_PAGE_SOURCE_H
