/*
 * Turns rows of 8-bit grey, RGB or CMYK pixels into four floats a pixel, either XYZ with a zero
 * fourth value or the four inks as fractions. The constructor settles the route once: it takes the
 * given ICC profile or falls back to a default, builds the LittleCMS transforms, and for grey and
 * RGB samples the float transform into a grid. Decode then only reads that state, interpolating in
 * the grid, calling the transform for each pixel, or passing the inks through.
 */
#include "colour/source_colour.h"

#include "colour/interpolate.h"

#include <lcms2.h>

#include <algorithm>

namespace rasterout::tool {

namespace {

// An 8-bit value of 128 lands at 128 / 255 * 4096 = 2056.03, so it is read almost wholly from
// entry 2056.
constexpr int kGreySteps = 4096;  // grey: table entries over 0..1
// 33 nodes make 32 intervals, about 8 byte codes each, and 33 * 33 * 33 = 35937 nodes in the grid.
constexpr int kRgbGrid = 33;      // RGB: grid nodes per channel

// sRGB's tone curve (IEC 61966-2-1) as LittleCMS parametric type 4.
cmsToneCurve* SrgbCurve() {
    // In the order gamma, a, b, c, d: from d upwards the curve is (a * x + b) ^ gamma, below it c
    // * x. The caller frees the curve.
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

// The caller owns the profile returned. CMYK must not get here, as it would receive the grey
// profile; the constructor turns it to the ink route first.
cmsHPROFILE DefaultProfile(ColourSpace space) {
    if (space == ColourSpace::Rgb) return cmsCreate_sRGBProfile();
    cmsToneCurve* curve = SrgbCurve();
    cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return grey;
}

cmsColorSpaceSignature SignatureOf(ColourSpace space) {
    switch (space) {
        case ColourSpace::Grey: return cmsSigGrayData;
        case ColourSpace::Rgb: return cmsSigRgbData;
        case ColourSpace::Cmyk: return cmsSigCmykData;
    }
    return cmsSigRgbData;
}

// Four floats per pixel in, the channels first and the rest extra.
cmsUInt32Number FloatFormat(ColourSpace space) {
    switch (space) {
        case ColourSpace::Grey:
            return FLOAT_SH(1) | COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(4) | EXTRA_SH(3);
        case ColourSpace::Rgb:
            return FLOAT_SH(1) | COLORSPACE_SH(PT_RGB) | CHANNELS_SH(3) | BYTES_SH(4) | EXTRA_SH(1);
        case ColourSpace::Cmyk:
            return FLOAT_SH(1) | COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(4);
    }
    return 0;
}

cmsUInt32Number InputFormat(ColourSpace space) {
    switch (space) {
        case ColourSpace::Grey: return TYPE_GRAY_8;
        case ColourSpace::Rgb: return TYPE_RGB_8;
        case ColourSpace::Cmyk: return TYPE_CMYK_8;
    }
    return TYPE_RGB_8;
}

}  // namespace

struct SourceDecoder::Transform {
    cmsHTRANSFORM handle = nullptr;
    ~Transform() {
        if (handle != nullptr) cmsDeleteTransform(handle);
    }
};

SourceDecoder::SourceDecoder(ColourSpace space, const std::vector<uint8_t>& icc, RenderingIntent intent) : space_(space) {
    cmsHPROFILE input = nullptr;
    // No profile at all is a normal case and gives no warning. A profile that is unreadable or of
    // the wrong colour space leaves input null, so both join the same fallback below.
    if (!icc.empty()) {
        input = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
        if (input == nullptr) {
            warning_ = "the embedded ICC profile cannot be read; ignored";
        } else if (cmsGetColorSpace(input) != SignatureOf(space)) {
            warning_ = "the embedded ICC profile is not for the image's colour space; ignored";
            cmsCloseProfile(input);
            input = nullptr;
        }
    }
    if (input == nullptr && space == ColourSpace::Cmyk) {
        // A CMYK image without a usable profile keeps its inks.
        encoding_ = RowEncoding::Ink;
        return;
    }
    if (input == nullptr) input = DefaultProfile(space);
    const cmsUInt32Number lcmsIntent =
        intent == RenderingIntent::Perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    // Takes ownership of the profile and closes it even on failure, so a caller must not use the
    // handle again.
    auto build = [&](cmsHPROFILE profile) {
        cmsHPROFILE xyz = cmsCreateXYZProfile();
        // Four floats out, the fourth an extra channel LittleCMS leaves alone.
        const cmsUInt32Number out = FLOAT_SH(1) | COLORSPACE_SH(PT_XYZ) | CHANNELS_SH(3) | BYTES_SH(4) | EXTRA_SH(1);
        transform_ = std::make_unique<Transform>();
        floatTransform_ = std::make_unique<Transform>();
        // No cache: the transforms are then safe to share between threads.
        transform_->handle = cmsCreateTransform(profile, InputFormat(space), xyz, out, lcmsIntent, cmsFLAGS_NOCACHE);
        floatTransform_->handle = cmsCreateTransform(profile, FloatFormat(space), xyz, out, lcmsIntent, cmsFLAGS_NOCACHE);
        cmsCloseProfile(xyz);
        cmsCloseProfile(profile);
        return transform_->handle != nullptr && floatTransform_->handle != nullptr;
    };
    auto tabulate = [&]() {
        // CMYK gets no grid, and the empty grid_ is what sends Decode to the transform itself.
        if (space == ColourSpace::Cmyk || floatTransform_ == nullptr || floatTransform_->handle == nullptr) return;
        const int nodes = space == ColourSpace::Grey ? kGreySteps + 1 : kRgbGrid * kRgbGrid * kRgbGrid;
        std::vector<float> samples(4 * static_cast<std::size_t>(nodes), 0.0f);
        for (int n = 0; n < nodes; ++n) {
            float* s = &samples[4 * static_cast<std::size_t>(n)];
            if (space == ColourSpace::Grey) {
                s[0] = static_cast<float>(n) / kGreySteps;
            } else {
                // The first channel varies slowest and the third fastest, the order in which
                // Sample reads the grid. Node 1090 = 1 * 1089 + 0 * 33 + 1 is (1/32, 0, 1/32).
                s[0] = static_cast<float>(n / (kRgbGrid * kRgbGrid)) / (kRgbGrid - 1);
                s[1] = static_cast<float>((n / kRgbGrid) % kRgbGrid) / (kRgbGrid - 1);
                s[2] = static_cast<float>(n % kRgbGrid) / (kRgbGrid - 1);
            }
        }
        grid_.assign(samples.size(), 0.0f);
        cmsDoTransform(floatTransform_->handle, samples.data(), grid_.data(), static_cast<cmsUInt32Number>(nodes));
    };
    if (build(input)) {
        tabulate();
        return;
    }
    // The profile opened but LittleCMS cannot use it (no usable tags).
    warning_ = "the embedded ICC profile cannot be used; ignored";
    transform_.reset();
    floatTransform_.reset();
    if (space == ColourSpace::Cmyk) {
        encoding_ = RowEncoding::Ink;
        return;
    }
    // The failed build has already closed input, so the default needs a new profile.
    build(DefaultProfile(space));
    tabulate();
}

void SourceDecoder::Sample(const float* encoded, float* xyz) const {
    if (space_ == ColourSpace::Grey) {
        const float f = std::clamp(encoded[0], 0.0f, 1.0f) * kGreySteps;
        // The cap keeps a[4 + c] inside the table: 1.0 gives f = 4096, i = 4095 and t = 1, which
        // is exactly the last entry.
        const int i = std::min(static_cast<int>(f), kGreySteps - 1);
        const float t = f - static_cast<float>(i);
        const float* a = &grid_[4 * static_cast<std::size_t>(i)];
        for (int c = 0; c < 3; ++c) xyz[c] = a[c] + t * (a[4 + c] - a[c]);
        xyz[3] = 0.0f;
        return;
    }
    constexpr float scale = kRgbGrid - 1;
    colour::Tetrahedral(grid_.data(), kRgbGrid, kRgbGrid, kRgbGrid, 4, encoded[0] * scale, encoded[1] * scale,
                        encoded[2] * scale, 3, xyz);
    xyz[3] = 0.0f;
}

SourceDecoder::~SourceDecoder() = default;

// Reads tightly packed pixels of 1, 3 or 4 bytes and needs room for 4 * pixels floats in out4.
void SourceDecoder::Decode(const uint8_t* row, int pixels, float* out4) const {
    if (pixels <= 0) return;
    if (encoding_ == RowEncoding::Ink || transform_ == nullptr || transform_->handle == nullptr) {
        const int channels = space_ == ColourSpace::Cmyk ? 4 : 0;
        for (int x = 0; x < pixels; ++x) {
            for (int c = 0; c < 4; ++c) out4[4 * x + c] = channels != 0 ? row[4 * x + c] / 255.0f : 0.0f;
        }
        return;
    }
    if (!grid_.empty()) {
        const int channels = space_ == ColourSpace::Grey ? 1 : 3;
        for (int x = 0; x < pixels; ++x) {
            float encoded[3];
            for (int c = 0; c < channels; ++c) encoded[c] = row[channels * x + c] / 255.0f;
            Sample(encoded, out4 + 4 * x);
        }
        return;
    }
    cmsDoTransform(transform_->handle, row, out4, static_cast<cmsUInt32Number>(pixels));
    // The transform leaves the extra channel unwritten, so it is cleared here to match the other
    // XYZ route.
    for (int x = 0; x < pixels; ++x) out4[4 * x + 3] = 0.0f;
}

}  // namespace rasterout::tool
