/*
 * Finds, for each pixel of a turned row, the source pixel that lands there, so turning needs one
 * row of memory, not a second image.
 */
#include "image_turn.h"

#include <cstring>

namespace rasterout::app {

TurnedImage::TurnedImage(const tool::Image& image, Turn turn)
    : image_(image), turn_(turn), channels_(static_cast<std::size_t>(image.channels())) {
    const bool quarter = turn == Turn::Anticlockwise || turn == Turn::Clockwise;
    width_ = quarter ? image.height : image.width;
    height_ = quarter ? image.width : image.height;
    // Unturned rows are returned straight from the image, so the buffer stays empty.
    if (turn != Turn::None) row_.resize(static_cast<std::size_t>(width_) * channels_);
}

const uint8_t* TurnedImage::Row(int y) {
    if (turn_ == Turn::None) return image_.row(y);
    const int w = image_.width, h = image_.height;
    for (int x = 0; x < width_; ++x) {
        // The source pixel that lands at (x, y).
        int sx = w - 1 - x, sy = h - 1 - y;  // half a turn
        // In a 3x2 image, (0, 0) comes from (2, 0) anticlockwise and from (0, 1) clockwise.
        if (turn_ == Turn::Anticlockwise) {
            sx = w - 1 - y;
            sy = x;
        } else if (turn_ == Turn::Clockwise) {
            sx = y;
            sy = h - 1 - x;
        }
        // Widened before multiplying, so a large image's offset cannot overflow int.
        std::memcpy(row_.data() + static_cast<std::size_t>(x) * channels_,
                    image_.pixels.data() + (static_cast<std::size_t>(sy) * w + sx) * channels_, channels_);
    }
    return row_.data();
}

}  // namespace rasterout::app
