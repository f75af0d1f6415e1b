// The soft proof: what the drops the virtual printer counts look like on
// the paper, through the ink model (colour/ink_model.h), and that colour
// written as sRGB through LittleCMS 2.
//
// The drops each plane fired on the dot positions of an output pixel (as
// the virtual printer counts them) become, as mean drops per position,
// the model's volume per area of each ink, its coverage and its
// Demichel/Yule-Nielsen mix: the pixel's colour in CIE XYZ, which is what
// light does over an area the eye does not resolve (never an average of
// code values). At one dot position per pixel that is each dot's own
// colour. Then CIELAB D50 goes to sRGB (IEC 61966-2-1: its tone curve, D65
// white) through LittleCMS with the chosen intent.
#ifndef RASTEROUT_TOOLS_PRINTER_SOFT_PROOF_H
#define RASTEROUT_TOOLS_PRINTER_SOFT_PROOF_H

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "colour/ink_model.h"
#include "printer/geometry.h"

namespace rasterout::printer {

// The colour of an area of the page by the drops each plane fired on its
// dot positions: the ink model's colour of their mean drops per position.
// The model's Yule-Nielsen mixing is its account of how the light of
// neighbouring dots adds up in the paper, so the dots of a pixel are
// combined through it, not by averaging each dot's reflectance (which
// would show a grey of cyan, magenta and yellow dots as blue, and differ
// from what an instrument reads off the same area).
class AreaColours {
public:
    explicit AreaColours(const tool::colour::InkModel& model);

    // XYZ (D50, the perfect diffuser Y = 1) of `dots` dot positions that
    // received `sums[p]` drops of plane p in all (valid until the next
    // call). Remembers the sums it has seen, up to a bound.
    const tool::colour::Xyz& Of(const uint32_t (&sums)[kPlanes], uint64_t dots);
    const tool::colour::Xyz& paper() const { return paper_; }

    // XYZ of an area whose dot positions get `meanDrops[p]` drops of plane
    // p on average.
    tool::colour::Xyz OfMean(const double (&meanDrops)[kPlanes]) const;

private:
    static constexpr std::size_t kMostRemembered = 1 << 16;
    const tool::colour::InkModel& model_;
    tool::colour::Xyz paper_;
    tool::colour::Xyz scratch_;
    uint64_t dots_ = 0;  // the dots of the remembered sums
    std::unordered_map<uint64_t, tool::colour::Xyz> seen_;
};

// The colours a print mode can lay on its media, as segment maxima: the
// most chroma the ink model reaches per band of 4 L* and 10 degrees of
// hue (media-relative: the paper is L* 100), sampled over even steps of
// each ink's coverage within the media's ink limits.
class InkGamut {
public:
    // `planes[p]`: whether the mode prints plane p.
    InkGamut(const tool::colour::InkModel& model, const bool (&planes)[kPlanes]);

    // A media-relative colour lies inside: its chroma is below 97 % of its
    // band's (within 2 of neutral: its lightness band's colours surround
    // the neutral axis), and its L* is above the darkest reached.
    bool Contains(const tool::colour::Lab& lab) const;
    // The darkest L* reached.
    double minL() const { return minL_; }
    // Whether the mode has any ink besides black.
    bool colour() const { return colour_; }

private:
    static constexpr int kLightBands = 25;
    static constexpr int kHueBands = 36;
    void Add(const tool::colour::Lab& lab);
    double best_[kLightBands * kHueBands] = {};
    bool neutral_[kLightBands] = {};
    double minL_ = 100;
    bool colour_ = false;
};

// How CIELAB D50 maps onto sRGB.
enum class ProofIntent {
    // The colours as measured (the paper shows as the paper's colour
    // against the screen's white); out-of-gamut colours clipped.
    RelativeColorimetric,
    // LittleCMS's perceptual mapping (for a matrix sRGB profile it is the
    // colorimetric one with black-point compensation).
    Perceptual,
};

// Lab D50 -> 8-bit sRGB through LittleCMS (a Lab v4 profile to the built-in
// sRGB profile).
class SrgbEncoder {
public:
    explicit SrgbEncoder(ProofIntent intent = ProofIntent::RelativeColorimetric);
    ~SrgbEncoder();
    SrgbEncoder(const SrgbEncoder&) = delete;
    SrgbEncoder& operator=(const SrgbEncoder&) = delete;

    // False when LittleCMS could not build the transform.
    bool ok() const { return transform_ != nullptr; }
    // `pixels` colours, 3 doubles each (L*, a*, b*), to 3 bytes each.
    void Encode(const double* lab, int pixels, uint8_t* rgb) const;
    // `pixels` colours as XYZ (3 floats each, Y = 1 the perfect diffuser).
    void EncodeXyz(const float* xyz, int pixels, uint8_t* rgb) const;

private:
    void* transform_ = nullptr;
};

// 8-bit sRGB -> XYZ D50 (the sRGB white at Y = 1), through LittleCMS.
class SrgbDecoder {
public:
    SrgbDecoder();
    ~SrgbDecoder();
    SrgbDecoder(const SrgbDecoder&) = delete;
    SrgbDecoder& operator=(const SrgbDecoder&) = delete;
    tool::colour::Xyz Of(const uint8_t (&rgb)[3]) const;

private:
    void* transform_ = nullptr;
};

}  // namespace rasterout::printer

#endif  // RASTEROUT_TOOLS_PRINTER_SOFT_PROOF_H
