// A page as rows of ink at the print mode's resolution: an image file
// resampled to the page, or the built-in test page drawn in code.
#ifndef RASTEROUT_TOOLS_PAGE_SOURCE_H
#define RASTEROUT_TOOLS_PAGE_SOURCE_H

#include <memory>
#include <vector>

#include "image_io.h"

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

// The test page, width x height pixels with pixels dpiX x dpiY per inch.
std::unique_ptr<PageSource> MakeTestPage(int width, int height, int dpiX, int dpiY);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_PAGE_SOURCE_H
