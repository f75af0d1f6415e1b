/*
 * Turns the drops fired per plane into XYZ through an ink model, tabulates which Lab colours a set
 * of planes can reach, and converts between Lab, XYZ and 8-bit sRGB with LittleCMS. AreaXyz is the
 * common path from drops to volume to coverage to colour; AreaColours puts a paper shortcut and a
 * cache in front of it and keeps a reference to the model, which must outlive it. InkGamut does
 * its sampling in the constructor, so Contains only reads finished tables. The encoder and the
 * decoder each own one transform from constructor to destructor.
 */
#include "printer/soft_proof.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace rasterout::printer {

namespace {

namespace colour = tool::colour;

colour::Xyz AreaXyz(const colour::InkModel& model, const double (&drops)[kPlanes]) {
    double volume[colour::kInks] = {};
    double coverage[colour::kInks] = {};
    model.VolumeFromDrops(drops, volume);
    model.Coverage(volume, coverage);
    const colour::Xyz xyz = model.XyzOfCoverage(coverage);
    return colour::Xyz{xyz.X, xyz.Y, xyz.Z};
}

}  // namespace

AreaColours::AreaColours(const colour::InkModel& model) : model_(model) {
    const double none[kPlanes] = {};
    paper_ = AreaXyz(model_, none);
}

const colour::Xyz& AreaColours::Of(const uint32_t (&sums)[kPlanes], uint64_t dots) {
    // The sums as a key while each fits in 9 bits (a pixel of a few dozen
    // dots); larger ones are computed each time.
    uint64_t key = 0;
    bool small = true;
    for (int p = 0; p < kPlanes; ++p) {
        small = small && sums[p] < 512;
        // Seven planes of 9 bits take 63 bits of the key: 3 drops on plane 0 and 1 on plane 1 give
        // 3 + 512 = 515. Larger sums are cut by the mask, so the key counts only while `small`
        // holds.
        key |= static_cast<uint64_t>(sums[p] & 511) << (9 * p);
    }
    // `small` matters here: a single sum of 512 also masks to key 0, yet is not bare paper.
    if (key == 0 && small) return paper_;
    // The key leaves out the dot count, and equal sums over another count mean another colour, so
    // a new count empties the cache.
    if (dots != dots_) {
        seen_.clear();
        dots_ = dots;
    }
    if (small) {
        auto found = seen_.find(key);
        if (found != seen_.end()) return found->second;
    }
    double mean[kPlanes];
    for (int p = 0; p < kPlanes; ++p) mean[p] = static_cast<double>(sums[p]) / (dots == 0 ? 1 : dots);
    // A page has a few thousand distinct sums; a stream made to have
    // millions gets them computed each time rather than kept.
    if (!small || seen_.size() >= kMostRemembered) {
        scratch_ = AreaXyz(model_, mean);
        return scratch_;
    }
    // References into an unordered_map survive its growth; only the clear() above ends them.
    return seen_.emplace(key, AreaXyz(model_, mean)).first->second;
}

colour::Xyz AreaColours::OfMean(const double (&meanDrops)[kPlanes]) const { return AreaXyz(model_, meanDrops); }

namespace {

// Bands of 4 L*: 37 falls in band 9, and 100 would give 25, clamped to 24.
int LightBand(double L, int bands) { return std::clamp(static_cast<int>(L / 4.0), 0, bands - 1); }
// atan2 gives -180 to 180 degrees, so a = 0, b = -5 turns from -90 into 270, band 27.
int HueBand(const colour::Lab& lab, int bands) {
    double h = std::atan2(lab.b, lab.a) * 180.0 / 3.14159265358979323846;
    if (h < 0) h += 360.0;
    return std::clamp(static_cast<int>(h / 10.0), 0, bands - 1);
}

}  // namespace

InkGamut::InkGamut(const colour::InkModel& model, const bool (&planes)[kPlanes]) {
    const colour::MediaModel& media = model.media();
    const colour::Xyz paper = colour::LabToXyz(media.paper);
    double top[colour::kInks] = {};
    // Planes 4..6 carry the same inks as planes 0..2, so their volumes add up before the ink limit
    // applies.
    for (int p = 0; p < kPlanes; ++p)
        if (planes[p]) top[p % 4] += model.TopVolume(p);
    for (int i = 0; i < colour::kInks; ++i)
        if (media.inkLimit > 0) top[i] = std::min(top[i], media.inkLimit);
    colour_ = top[0] > 0 || top[1] > 0 || top[2] > 0;
    double most[colour::kInks];
    model.Coverage(top, most);
    // Even steps of coverage, not of volume (which would crowd the dark
    // end): coverage a takes the volume -ln(1 - a) / spread.
    const int steps = 20;
    // With a most coverage of 0.8, step 10 asks for 0.4, a volume of 0.51 / spread. Full coverage
    // would need an infinite volume and a spread of 0 would divide by zero, so both fall back to
    // even steps of volume.
    auto volumeOf = [&](int ink, int step) {
        const double a = most[ink] * step / steps;
        return a >= 1.0 || media.spread <= 0 ? top[ink] * step / steps
                                             : std::min(top[ink], -std::log(1.0 - a) / media.spread);
    };
    double v[colour::kInks];
    // An absent ink gets step 0 alone; with all four inks the loops visit 21^4 = 194481 mixtures.
    for (int c = 0; c <= (top[0] > 0 ? steps : 0); ++c)
        for (int m = 0; m <= (top[1] > 0 ? steps : 0); ++m)
            for (int y = 0; y <= (top[2] > 0 ? steps : 0); ++y)
                for (int k = 0; k <= (top[3] > 0 ? steps : 0); ++k) {
                    v[0] = volumeOf(0, c);
                    v[1] = volumeOf(1, m);
                    v[2] = volumeOf(2, y);
                    v[3] = volumeOf(3, k);
                    if (media.totalLimit > 0 && v[0] + v[1] + v[2] + v[3] > media.totalLimit * 1.0001) continue;
                    const colour::Lab lab = model.LabOfVolume(v);
                    Add(colour::XyzToLab(colour::AdaptToD50(colour::LabToXyz(lab), paper)));
                }
    // A band reaches neutral when its colours surround the neutral axis:
    // no half turn of hue without one. The darkest colours of a mode are
    // seldom neutral (without a black ink, the darkest neutral of the
    // coated modes is L* 32, their darkest colour 26), so the darkest L*
    // reached alone would take unprintable dark greys for printable ones.
    for (int l = 0; l < kLightBands; ++l) {
        // Going round the hue circle twice measures a gap across 0 degrees whole: empty bands
        // 30..35 and 0..12 count as 19, not 13, and 19 is too wide for neutral.
        int gap = 0, longest = 0;
        for (int h = 0; h < 2 * kHueBands; ++h) {
            gap = best_[l * kHueBands + h % kHueBands] > 0 ? 0 : gap + 1;
            longest = std::max(longest, gap);
        }
        neutral_[l] = longest < kHueBands / 2;
    }
}

void InkGamut::Add(const colour::Lab& lab) {
    minL_ = std::min(minL_, lab.L);
    double& b = best_[LightBand(lab.L, kLightBands) * kHueBands + HueBand(lab, kHueBands)];
    b = std::max(b, colour::Chroma(lab));
}

bool InkGamut::Contains(const colour::Lab& lab) const {
    if (lab.L < minL_ + 1.0 || lab.L > 100.5) return false;
    const double c = colour::Chroma(lab);
    // Hue is unstable this close to the axis, so the hue bands are not consulted.
    if (c < 2.0) return neutral_[LightBand(lab.L, kLightBands)];
    // A band no sample reached holds 0 and so refuses every colour that gets here.
    return c <= 0.97 * best_[LightBand(lab.L, kLightBands) * kHueBands + HueBand(lab, kHueBands)];
}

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
    // The transform does not need its profiles once built; closing each separately also covers the
    // case where only one opened.
    if (lab != nullptr) cmsCloseProfile(lab);
    if (srgb != nullptr) cmsCloseProfile(srgb);
}

SrgbEncoder::~SrgbEncoder() {
    if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// Without a transform, or with no pixels, `rgb` is left as it was.
void SrgbEncoder::Encode(const double* lab, int pixels, uint8_t* rgb) const {
    if (transform_ == nullptr || pixels <= 0) return;
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), lab, rgb, static_cast<cmsUInt32Number>(pixels));
}

void SrgbEncoder::EncodeXyz(const float* xyz, int pixels, uint8_t* rgb) const {
    // A negative count becomes 0 before the cast, which would otherwise ask for a huge buffer.
    std::vector<double> lab(static_cast<std::size_t>(pixels > 0 ? pixels : 0) * 3);
    for (int k = 0; k < pixels; ++k) {
        const float* v = xyz + 3 * k;
        const colour::Lab c = colour::XyzToLab(colour::Xyz{v[0], v[1], v[2]});
        lab[3 * k] = c.L;
        lab[3 * k + 1] = c.a;
        lab[3 * k + 2] = c.b;
    }
    Encode(lab.data(), pixels, rgb);
}

SrgbDecoder::SrgbDecoder() {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    if (srgb != nullptr && xyz != nullptr)
        transform_ = cmsCreateTransform(srgb, TYPE_RGB_8, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (srgb != nullptr) cmsCloseProfile(srgb);
    if (xyz != nullptr) cmsCloseProfile(xyz);
}

SrgbDecoder::~SrgbDecoder() {
    if (transform_ != nullptr) cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_));
}

// Without a transform the result is XYZ 0, 0, 0.
colour::Xyz SrgbDecoder::Of(const uint8_t (&rgb)[3]) const {
    cmsCIEXYZ out{0, 0, 0};
    if (transform_ != nullptr) cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), rgb, &out, 1);
    return colour::Xyz{out.X, out.Y, out.Z};
}

}  // namespace rasterout::printer
