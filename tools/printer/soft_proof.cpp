#include "printer/soft_proof.h"

#include <lcms2.h>

namespace rasterout::printer {

namespace {

namespace colour = tool::colour;

Xyz AreaXyz(const colour::InkModel& model, const double (&drops)[kPlanes]) {
    double volume[colour::kInks] = {};
    double coverage[colour::kInks] = {};
    model.VolumeFromDrops(drops, volume);
    model.Coverage(volume, coverage);
    const colour::Xyz xyz = model.XyzOfCoverage(coverage);
    return Xyz{xyz.X, xyz.Y, xyz.Z};
}

}  // namespace

DotColours::DotColours(const colour::InkModel& model) : model_(model) {
    const double none[kPlanes] = {};
    paper_ = AreaXyz(model_, none);
}

const Xyz& DotColours::Of(const uint8_t (&drops)[kPlanes]) {
    uint64_t key = 0;
    for (int p = 0; p < kPlanes; ++p) key |= static_cast<uint64_t>(drops[p]) << (8 * p);
    if (key == 0) return paper_;
    auto found = seen_.find(key);
    if (found != seen_.end()) return found->second;
    double mean[kPlanes];
    for (int p = 0; p < kPlanes; ++p) mean[p] = drops[p];
    return seen_.emplace(key, AreaXyz(model_, mean)).first->second;
}

Xyz DotColours::OfArea(const double (&meanDrops)[kPlanes]) const { return AreaXyz(model_, meanDrops); }

SrgbEncoder::SrgbEncoder(ProofIntent intent) {
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);  // D50
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (lab != nullptr && srgb != nullptr) {
        const cmsUInt32Number how =
            intent == ProofIntent::Perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC;
        const cmsUInt32Number flags =
            (intent == ProofIntent::Perceptual ? cmsFLAGS_BLACKPOINTCOMPENSATION : 0) | cmsFLAGS_NOCACHE;
        transform_ = cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8, how, flags);
    }
    if (lab != nullptr) cmsCloseProfile(lab);
    if (srgb != nullptr) cmsCloseProfile(srgb);
}

SrgbEncoder::~SrgbEncoder() {
    if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

void SrgbEncoder::Encode(const double* lab, int pixels, uint8_t* rgb) const {
    if (transform_ == nullptr || pixels <= 0) return;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), lab, rgb, static_cast<cmsUInt32Number>(pixels));
}

void SrgbEncoder::EncodeXyz(const float* xyz, int pixels, uint8_t* rgb) const {
    std::vector<double> lab(static_cast<std::size_t>(pixels > 0 ? pixels : 0) * 3);
    for (int k = 0; k < pixels; ++k) {
        const float* v = xyz + 3 * k;
        const Lab c = LabOf(Xyz{v[0], v[1], v[2]});
        lab[3 * k] = c.L;
        lab[3 * k + 1] = c.a;
        lab[3 * k + 2] = c.b;
    }
    Encode(lab.data(), pixels, rgb);
}

}  // namespace rasterout::printer
