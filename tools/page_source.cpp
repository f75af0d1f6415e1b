#include "page_source.h"

#include <algorithm>
#include <cmath>

#include "colour/ink_model.h"

namespace rasterout::tool {

namespace {

// What a decoded row may hold: ink 0..1, XYZ 0..2 (filters ring past it).
float HighestValue(RowEncoding encoding) { return encoding == RowEncoding::Xyz ? 2.0f : 1.0f; }

// A page of `image`: each source row decoded and filtered across once, into
// a window of the rows the output rows still need, then filtered down.
class ImageSource : public PageSource {
public:
    ImageSource(Image image, int width, int height, RowDecoding decoding)
        : image_(std::move(image)),
          decode_(decoding.decode ? decoding.decode : InkDecoder(image_.space)) {  // copied: encoding_ below tests it
        width_ = width;
        height_ = height;
        hasBlack_ = image_.space == ColourSpace::Cmyk;
        encoding_ = decoding.decode ? decoding.encoding : RowEncoding::Ink;
        const ResampleFilter filter = ChooseFilter(
            CountDistinctValues(image_.pixels.data(), static_cast<std::size_t>(image_.width) * image_.height,
                                image_.channels()),
            image_.width, image_.height, width, height);
        xTaps_ = BuildTaps(image_.width, width, filter);
        yTaps_ = BuildTaps(image_.height, height, filter);
        std::size_t window = 1;
        for (const Taps& t : yTaps_) window = std::max(window, t.weights.size());
        slots_ = static_cast<int>(window);
        rowFloats_ = static_cast<std::size_t>(width) * 4;
        rows_.assign(static_cast<std::size_t>(slots_) * rowFloats_, 0.0f);
        slotRow_.assign(static_cast<std::size_t>(slots_), -1);
        decoded_.assign(static_cast<std::size_t>(image_.width) * 4, 0.0f);
        window_.resize(window);
    }

    void Row(int y, float* out) override {
        const Taps& t = yTaps_[static_cast<std::size_t>(y)];
        for (std::size_t k = 0; k < t.weights.size(); ++k) window_[k] = Filtered(t.first + static_cast<int>(k));
        FilterDown(t, window_.data(), rowFloats_, 0.0f, HighestValue(encoding_), out);
    }

private:
    // Source row sy decoded and filtered across, made when first needed.
    const float* Filtered(int sy) {
        const std::size_t slot = static_cast<std::size_t>(sy % slots_);
        float* row = rows_.data() + slot * rowFloats_;
        if (slotRow_[slot] != sy) {
            decode_(image_.row(sy), image_.width, decoded_.data());
            FilterAcross(xTaps_, decoded_.data(), row);
            slotRow_[slot] = sy;
        }
        return row;
    }

    Image image_;
    RowDecoder decode_;
    std::vector<Taps> xTaps_;
    std::vector<Taps> yTaps_;
    int slots_ = 1;
    std::size_t rowFloats_ = 0;
    std::vector<float> rows_;
    std::vector<int> slotRow_;
    std::vector<float> decoded_;
    std::vector<const float*> window_;
};

// The test page: colour ramps, a grey wedge, solid patches, fine lines and
// rings, laid out in fractions of the page so it fits any size.
class TestPage : public PageSource {
public:
    TestPage(int width, int height, int dpiX, int dpiY) : dpiX_(dpiX), dpiY_(dpiY) {
        width_ = width;
        height_ = height;
        hasBlack_ = true;
    }

    void Row(int y, float* out) override {
        const double fy = (y + 0.5) / height_;
        for (int x = 0; x < width_; ++x) {
            float* o = out + 4 * x;
            o[0] = o[1] = o[2] = o[3] = 0;
            Pixel(x, y, (x + 0.5) / width_, fy, o);
        }
    }

private:
    // Primaries and mixes as CMYK ink: C, M, Y, K, red, green, blue, and
    // black made of the three colours.
    static void Colour(int index, float amount, float* o) {
        static const float kInks[8][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1},
                                          {0, 1, 1, 0}, {1, 0, 1, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}};
        for (int c = 0; c < 4; ++c) o[c] = kInks[index][c] * amount;
    }

    void Pixel(int x, int y, double fx, double fy, float* o) const {
        const double left = 0.05, right = 0.95;
        if (fx < left || fx >= right) return;
        const double u = (fx - left) / (right - left);  // 0..1 across the drawn area
        if (fy >= 0.04 && fy < 0.25) {
            // Seven ramps, light to full ink from left to right.
            const int strip = static_cast<int>((fy - 0.04) / 0.03);
            const double within = (fy - 0.04) / 0.03 - strip;
            if (strip < 7 && within < 0.85) Colour(strip, static_cast<float>(u), o);
        } else if (fy >= 0.27 && fy < 0.33) {
            // Grey wedge of eleven steps, 0 to 100 %, as neutral grey.
            const int step = std::min(10, static_cast<int>(u * 11));
            o[0] = o[1] = o[2] = static_cast<float>(step / 10.0);
        } else if (fy >= 0.36 && fy < 0.48) {
            // Eight solid patches with gaps.
            const int patch = std::min(7, static_cast<int>(u * 8));
            if (u * 8 - patch < 0.85) Colour(patch, 1.0f, o);
        } else if (fy >= 0.52 && fy < 0.75) {
            FineLines(x, y, u, (fy - 0.52) / 0.23, o);
        } else if (fy >= 0.78 && fy < 0.96) {
            Rings(x, y, o);
        }
    }

    // Left half: vertical black lines 1..4 pixels wide; right half:
    // horizontal lines in the four inks, 1..4 pixels high.
    void FineLines(int x, int y, double u, double v, float* o) const {
        if (u < 0.48) {
            const int group = static_cast<int>(v * 4);  // line width 1..4 from top to bottom
            const int widthPx = group + 1;
            const int period = widthPx * 4;
            if (x % period < widthPx) o[3] = 1;
        } else if (u >= 0.52) {
            const int ink = static_cast<int>((u - 0.52) / 0.48 * 4);
            const int heightPx = static_cast<int>(v * 4) + 1;
            const int period = heightPx * 4;
            if (y % period < heightPx) o[std::min(3, ink)] = 1;
        }
    }

    // Eight concentric one-pixel rings around the centre of the area, in
    // black, with a diagonal cross in cyan and magenta.
    void Rings(int x, int y, float* o) const {
        const double cx = width_ * 0.5 / dpiX_, cy = height_ * 0.87 / dpiY_;
        const double px = static_cast<double>(x) / dpiX_, py = static_cast<double>(y) / dpiY_;
        const double r = std::hypot(px - cx, py - cy);
        const double radiusLimit = height_ * 0.09 / dpiY_;
        const double pitch = radiusLimit / 8;
        const double line = 1.0 / std::min(dpiX_, dpiY_);
        if (r > radiusLimit) return;
        if (std::fmod(r, pitch) < line) o[3] = 1;
        if (std::fabs((px - cx) - (py - cy)) < line) o[0] = 1;
        if (std::fabs((px - cx) + (py - cy)) < line) o[1] = 1;
    }

    int dpiX_;
    int dpiY_;
};

// Another source placed on a larger page.
class PlacedSource : public PageSource {
public:
    PlacedSource(std::unique_ptr<PageSource> inner, int left, int top, int clipLeft, int clipTop, int clipRight,
                 int clipBottom)
        : inner_(std::move(inner)),
          left_(left),
          top_(top),
          clipLeft_(std::max(0, clipLeft)),
          clipTop_(std::max(0, clipTop)),
          clipRight_(clipRight),
          clipBottom_(clipBottom),
          row_(static_cast<std::size_t>(std::max(0, inner_->width())) * 4) {
        width_ = std::max(0, clipRight);
        height_ = std::max(0, clipBottom);
        hasBlack_ = inner_->hasBlack();
        encoding_ = inner_->encoding();
    }

    void Row(int y, float* out) override {
        // Around the image lies bare paper: no ink, or the medium white.
        float blank[4] = {0, 0, 0, 0};
        if (encoding_ == RowEncoding::Xyz) {
            blank[0] = static_cast<float>(colour::kD50.X);
            blank[1] = static_cast<float>(colour::kD50.Y);
            blank[2] = static_cast<float>(colour::kD50.Z);
        }
        for (int x = 0; x < width_; ++x) std::copy_n(blank, 4, out + 4 * static_cast<std::size_t>(x));
        const int inner = y - top_;
        if (y < clipTop_ || y >= clipBottom_ || inner < 0 || inner >= inner_->height()) return;
        inner_->Row(inner, row_.data());
        const int from = std::max(clipLeft_, left_);
        const int to = std::min(clipRight_, left_ + inner_->width());
        for (int x = from; x < to; ++x)
            std::copy_n(row_.data() + 4 * static_cast<std::size_t>(x - left_), 4, out + 4 * static_cast<std::size_t>(x));
    }

private:
    std::unique_ptr<PageSource> inner_;
    int left_, top_, clipLeft_, clipTop_, clipRight_, clipBottom_;
    std::vector<float> row_;
};

}  // namespace

RowDecoder InkDecoder(ColourSpace space) {
    return [space](const uint8_t* row, int pixels, float* out) {
        constexpr float kScale = 1.0f / 255.0f;
        for (int x = 0; x < pixels; ++x) {
            float* o = out + 4 * static_cast<std::size_t>(x);
            switch (space) {
                case ColourSpace::Grey:
                    o[0] = o[1] = o[2] = 1.0f - row[x] * kScale;
                    o[3] = 0;
                    break;
                case ColourSpace::Rgb:
                    for (int c = 0; c < 3; ++c) o[c] = 1.0f - row[3 * x + c] * kScale;
                    o[3] = 0;
                    break;
                case ColourSpace::Cmyk:
                    for (int c = 0; c < 4; ++c) o[c] = row[4 * x + c] * kScale;
                    break;
            }
        }
    };
}

RowStreamSource::RowStreamSource(ColourSpace space, int sourceWidth, int sourceHeight, int width, int height,
                                 ResampleFilter filter, RowDecoding decoding)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      decode_(decoding.decode ? decoding.decode : InkDecoder(space)),  // copied: encoding_ below tests it
      xTaps_(BuildTaps(sourceWidth, width, filter)),
      yTaps_(BuildTaps(sourceHeight, height, filter)) {
    width_ = width;
    height_ = height;
    hasBlack_ = space == ColourSpace::Cmyk;
    encoding_ = decoding.decode ? decoding.encoding : RowEncoding::Ink;
    // Output row y needs source rows first .. first + taps - 1; it can be
    // made once the last of them has arrived.
    std::size_t window = 1;
    for (const Taps& t : yTaps_) window = std::max(window, t.weights.size());
    rowFloats_ = static_cast<std::size_t>(width) * 4;
    slots_ = static_cast<int>(window) + 1;
    rows_.assign(static_cast<std::size_t>(slots_) * rowFloats_, 0.0f);
    decoded_.assign(static_cast<std::size_t>(std::max(0, sourceWidth)) * 4, 0.0f);
    window_.resize(window);
}

RowStreamSource::~RowStreamSource() = default;

int RowStreamSource::LastRowNeeded(int y) const {
    const Taps& t = yTaps_[static_cast<std::size_t>(y)];
    return std::clamp(t.first + static_cast<int>(t.weights.size()) - 1, 0, sourceHeight_ - 1);
}

int RowStreamSource::FirstRowNeeded(int y) const {
    return std::clamp(yTaps_[static_cast<std::size_t>(y)].first, 0, sourceHeight_ - 1);
}

bool RowStreamSource::Push(const uint8_t* row) {
    if (received_ >= sourceHeight_) return false;
    // The slot taken holds row received_ - slots_, which the next output
    // row must no longer need.
    if (next_ < height_ && FirstRowNeeded(next_) <= received_ - slots_) return false;
    decode_(row, sourceWidth_, decoded_.data());
    FilterAcross(xTaps_, decoded_.data(), Slot(received_));
    ++received_;
    while (ready_ < height_ && LastRowNeeded(ready_) < received_) ++ready_;
    return true;
}

void RowStreamSource::Row(int y, float* out) {
    const int lowest = std::max(0, received_ - slots_);
    const Taps& t = yTaps_[static_cast<std::size_t>(y)];
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const int sy = std::clamp(t.first + static_cast<int>(k), lowest, received_ - 1);
        window_[k] = Slot(sy);
    }
    FilterDown(t, window_.data(), rowFloats_, 0.0f, HighestValue(encoding_), out);
    if (y >= next_) next_ = y + 1;
}

std::unique_ptr<PageSource> MakePlacedSource(std::unique_ptr<PageSource> inner, int left, int top, int clipLeft,
                                             int clipTop, int clipRight, int clipBottom) {
    return std::make_unique<PlacedSource>(std::move(inner), left, top, clipLeft, clipTop, clipRight, clipBottom);
}

std::unique_ptr<PageSource> MakeImageSource(Image image, int width, int height, RowDecoding decoding) {
    return std::make_unique<ImageSource>(std::move(image), width, height, std::move(decoding));
}

std::unique_ptr<PageSource> MakeTestPage(int width, int height, int dpiX, int dpiY) {
    return std::make_unique<TestPage>(width, height, dpiX, dpiY);
}

}  // namespace rasterout::tool
