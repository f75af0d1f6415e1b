#include "colour/source_colour.h"

#include <lcms2.h>

namespace rasterout::tool {

namespace {

// sRGB's tone curve (IEC 61966-2-1) as LittleCMS parametric type 4.
cmsToneCurve* SrgbCurve() {
    const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, params);
}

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
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    // Four floats out, the fourth an extra channel LittleCMS leaves alone.
    const cmsUInt32Number out = FLOAT_SH(1) | COLORSPACE_SH(PT_XYZ) | CHANNELS_SH(3) | BYTES_SH(4) | EXTRA_SH(1);
    const cmsUInt32Number lcmsIntent =
        intent == RenderingIntent::Perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
    transform_ = std::make_unique<Transform>();
    // No cache: the transform is then safe to share between threads.
    transform_->handle = cmsCreateTransform(input, InputFormat(space), xyz, out, lcmsIntent, cmsFLAGS_NOCACHE);
    cmsCloseProfile(xyz);
    cmsCloseProfile(input);
    if (transform_->handle == nullptr && !icc.empty() && warning_.empty()) {
        // The profile opened but LittleCMS cannot use it (no usable tags).
        warning_ = "the embedded ICC profile cannot be used; ignored";
        input = DefaultProfile(space);
        if (space == ColourSpace::Cmyk) {
            encoding_ = RowEncoding::Ink;
            transform_.reset();
            cmsCloseProfile(input);
            return;
        }
        xyz = cmsCreateXYZProfile();
        transform_->handle = cmsCreateTransform(input, InputFormat(space), xyz, out, lcmsIntent, cmsFLAGS_NOCACHE);
        cmsCloseProfile(xyz);
        cmsCloseProfile(input);
    }
}

SourceDecoder::~SourceDecoder() = default;

void SourceDecoder::Decode(const uint8_t* row, int pixels, float* out4) const {
    if (pixels <= 0) return;
    if (encoding_ == RowEncoding::Ink || transform_ == nullptr || transform_->handle == nullptr) {
        const int channels = space_ == ColourSpace::Cmyk ? 4 : 0;
        for (int x = 0; x < pixels; ++x) {
            for (int c = 0; c < 4; ++c) out4[4 * x + c] = channels != 0 ? row[4 * x + c] / 255.0f : 0.0f;
        }
        return;
    }
    cmsDoTransform(transform_->handle, row, out4, static_cast<cmsUInt32Number>(pixels));
    for (int x = 0; x < pixels; ++x) out4[4 * x + 3] = 0.0f;
}

}  // namespace rasterout::tool
