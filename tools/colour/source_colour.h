// Decoding source pixels to linear light: 8-bit grey, RGB or CMYK rows,
// through the image's embedded ICC profile (LittleCMS 2), to CIE XYZ D50
// floats, or for CMYK without a profile to its inks as given.
//
// Without a profile, RGB is taken as sRGB and grey as a grey of sRGB's
// tone curve on the D50 white. A profile that LittleCMS cannot read, or
// whose colour space is not the image's, is ignored with a warning and the
// default is used instead.
#ifndef RASTEROUT_TOOLS_COLOUR_SOURCE_COLOUR_H
#define RASTEROUT_TOOLS_COLOUR_SOURCE_COLOUR_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colour/row_encoding.h"
#include "image/image_io.h"

namespace rasterout::tool {

// How colours the printer cannot reach are brought into its gamut.
// Perceptual (the default) compresses the shadows onto the printer's black
// and keeps lightness before chroma; relative colorimetric with black-point
// compensation reproduces the colours it can print as they are, lifting
// only the shadows so that the source's black lands on the printer's.
enum class RenderingIntent { Perceptual, RelativeColorimetric };

class SourceDecoder {
public:
    // `icc`: the image's embedded profile, empty when it has none.
    SourceDecoder(ColourSpace space, const std::vector<uint8_t>& icc, RenderingIntent intent = RenderingIntent::Perceptual);
    ~SourceDecoder();
    SourceDecoder(const SourceDecoder&) = delete;
    SourceDecoder& operator=(const SourceDecoder&) = delete;

    RowEncoding encoding() const { return encoding_; }
    // Whether the embedded profile is used ("" when it is, or when there is
    // none); else why not.
    const std::string& warning() const { return warning_; }

    // Decodes `pixels` pixels of 8-bit source samples (laid out as Image
    // keeps them) into 4 floats per pixel. Safe to call from several
    // threads at once.
    void Decode(const uint8_t* row, int pixels, float* out4) const;

private:
    struct Transform;
    ColourSpace space_;
    RowEncoding encoding_ = RowEncoding::Xyz;
    std::string warning_;
    std::unique_ptr<Transform> transform_;
    std::unique_ptr<Transform> floatTransform_;  // the same from float samples
    // Grey and RGB go through a table of the transform: per code for
    // 8-bit grey, a 33^3 grid for RGB (interpolated; far faster than
    // evaluating the profile's curves per pixel).
    std::vector<float> grid_;
    void Sample(const float* encoded, float* xyz) const;
};

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_COLOUR_SOURCE_COLOUR_H
