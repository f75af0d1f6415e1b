// An image's rows turned as a job's orientation asks, made one row at a
// time as they are sent, so that a large image is not held twice.
#ifndef RASTEROUT_PRINTERAPP_IMAGE_TURN_H
#define RASTEROUT_PRINTERAPP_IMAGE_TURN_H

#include <cstdint>
#include <vector>

#include "image/image_io.h"

namespace rasterout::app {

// How the image is turned on the page: a quarter turn anticlockwise
// (IPP's landscape: the image's top edge along the sheet's left side), a
// quarter turn clockwise (reverse landscape), or half a turn (reverse
// portrait).
enum class Turn { None, Anticlockwise, Clockwise, Half };

class TurnedImage {
public:
    // `image` must outlive this.
    TurnedImage(const tool::Image& image, Turn turn);

    int width() const { return width_; }
    int height() const { return height_; }

    // Row y of the turned image (0 <= y < height()), laid out as Image keeps
    // rows; valid until the next call.
    const uint8_t* Row(int y);

private:
    const tool::Image& image_;
    Turn turn_;
    std::size_t channels_;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint8_t> row_;
};

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_IMAGE_TURN_H
