// A page as rows of ink at the print mode's resolution: an image file
// resampled to the page, or the built-in test page drawn in code.
#ifndef RASTEROUT_TOOLS_PAGE_SOURCE_H
#define RASTEROUT_TOOLS_PAGE_SOURCE_H

#include <memory>
#include <vector>

#include "image/image_io.h"

namespace rasterout::tool {

// Ink values 0..1 per pixel, four interleaved channels: cyan, magenta,
// yellow, black. A grey or RGB source leaves black at 0 (its grey lives in
// the three colours and the separation decides where it goes); a CMYK
// source gives its four inks as they are (`hasBlack`).
class PageSource {
public:
    virtual ~PageSource() = default;
    int width() const { return width_; }
    int height() const { return height_; }
    bool hasBlack() const { return hasBlack_; }
    // Fills out[0 .. 4 * width) with row y (0 <= y < height).
    virtual void Row(int y, float* out) = 0;

protected:
    int width_ = 0;
    int height_ = 0;
    bool hasBlack_ = false;
};

// `image` resampled to width x height (area filter when shrinking, linear
// when enlarging). The source keeps its own copy of the image.
std::unique_ptr<PageSource> MakeImageSource(Image image, int width, int height);

// A page that arrives one row at a time (a raster stream), resampled with
// the filter of MakeImageSource while only the source rows that later
// output rows still need are kept. Rows are 8 bits per channel in `space`,
// laid out as Image keeps them. After every Push the caller makes the rows
// that became ready (Row(y) for y < ready(), in order).
class RowStreamSource : public PageSource {
public:
    RowStreamSource(ColourSpace space, int sourceWidth, int sourceHeight, int width, int height);
    ~RowStreamSource() override;

    // Takes the next source row. False when every row has arrived already,
    // or when the rows ready before were not made first.
    bool Push(const uint8_t* row);
    // Output rows 0 .. ready() - 1 have all their source rows.
    int ready() const { return ready_; }
    int received() const { return received_; }
    void Row(int y, float* out) override;

private:
    struct TapList;
    int FirstRowNeeded(int y) const;
    int LastRowNeeded(int y) const;
    std::size_t Slot(int row) const { return static_cast<std::size_t>(row % slots_) * rowBytes_; }

    ColourSpace space_;
    int sourceWidth_;
    int sourceHeight_;
    int channels_;
    std::unique_ptr<TapList> taps_;
    std::size_t rowBytes_ = 0;
    int slots_ = 1;
    std::vector<uint8_t> rows_;
    std::vector<float> accumulated_;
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
