#include "colour/ink_model.h"

#include <algorithm>
#include <cmath>

namespace rasterout::tool::colour {

namespace {

// Linear ROMM RGB (D50): the inks filter broad bands of the spectrum,
// which these primaries follow far better than X, Y and Z do (cyan takes
// the red band, magenta the green, yellow the blue); every surface colour
// has all three positive.
constexpr double kToRomm[3][3] = {{1.3459433, -0.2556075, -0.0511118},
                                  {-0.5445989, 1.5081673, 0.0205351},
                                  {0.0, 0.0, 1.2118128}};
constexpr double kFromRomm[3][3] = {{0.7976749, 0.1351917, 0.0313534},
                                    {0.2880402, 0.7118741, 0.0000857},
                                    {0.0, 0.0, 0.8252100}};

// Reflectance factors per ROMM channel: the channel over the D50 white's.
void ToBands(const Xyz& v, double r[3]) {
    const double in[3] = {v.X, v.Y, v.Z};
    const double white[3] = {kD50.X, kD50.Y, kD50.Z};
    for (int c = 0; c < 3; ++c) {
        double x = 0, w = 0;
        for (int k = 0; k < 3; ++k) {
            x += kToRomm[c][k] * in[k];
            w += kToRomm[c][k] * white[k];
        }
        r[c] = x / w;
    }
}

Xyz FromBands(const double r[3]) {
    const double white[3] = {kD50.X, kD50.Y, kD50.Z};
    double rgb[3];
    for (int c = 0; c < 3; ++c) {
        double w = 0;
        for (int k = 0; k < 3; ++k) w += kToRomm[c][k] * white[k];
        rgb[c] = r[c] * w;
    }
    double out[3];
    for (int c = 0; c < 3; ++c) out[c] = kFromRomm[c][0] * rgb[0] + kFromRomm[c][1] * rgb[1] + kFromRomm[c][2] * rgb[2];
    return {out[0], out[1], out[2]};
}

// The media sets (docs/ink-model.md, "Paper and inks"). Only plain paper
// is known; every other media class shares the coated set.
const MediaModel kPlain{"plain",
                        {93.0, 1.0, -4.0},
                        {{60.0, -26.0, -40.0}, {54.0, 55.0, -2.0}, {87.0, -3.0, 72.0}, {28.0, 0.5, -2.0}},
                        0.004,
                        2000.0,
                        2.0,
                        0.03,
                        2600.0,
                        1600.0};
const MediaModel kCoated{"coated",
                         {95.0, 0.0, -2.0},
                         {{55.0, -37.0, -50.0}, {48.0, 74.0, -4.0}, {89.0, -4.0, 92.0}, {14.0, 0.3, -1.0}},
                         0.0016,
                         5000.0,
                         1.6,
                         0.01,
                         7000.0,
                         3600.0};

// Drops of the first dot set (planes 0..3) and of the second (planes 4..6)
// that one dot position receives over the feed cycle for `code` on caller
// plane `plane` (docs/ink-model.md, "Drops per level").
void DropsOfCode(const ModeInfo& info, int plane, int code, double& first, double& second) {
    first = second = 0;
    const int bits = info.inputBits[plane];
    if (bits == 0 || code == 0) return;
    if (bits == 1) {
        // The 300-dpi modes fire black on half the dot positions of their
        // 300 x 600 grid.
        const double drops = (plane == 3 && info.lineStep == 2) ? 0.5 : 1.0;
        (plane < 4 ? first : second) = code == 1 ? drops : 0;
        return;
    }
    double drops = 0;
    switch (info.printMode) {
        case 2: case 3: case 15: case 18:
            drops = plane == 2 ? (code == 1 ? 2 : 0) : (code <= 2 ? code : 0);
            break;
        case 7:
            drops = code == 3 ? 4 : code;
            break;
        case 6:
            drops = bits == 2 ? (code == 3 ? 4 : code) : (code <= 4 ? code : 0);
            break;
        case 5:
            drops = code <= 4 ? code : 0;
            break;
        case 9:
            drops = code <= 8 ? code : 0;
            break;
        case 10:
            drops = code <= 2 ? code : 0;
            break;
        case 4: case 8: case 16:
            // Each level prints with both dot sets.
            if (code <= 8) {
                first = (code - 1) / 2;
                second = 1 + (code - 1) % 2;
            }
            return;
        default:
            drops = 0;
    }
    (plane < 4 ? first : second) = drops;
}

}  // namespace

const MediaModel& MediaFor(int mediaClass) { return mediaClass == 0 ? kPlain : kCoated; }

ModeModel ModeFor(const ModeInfo& info) {
    ModeModel m;
    m.printMode = info.printMode;
    for (int p = 0; p < kPlanes; ++p) m.dropVolume[p] = p < 3 ? 2.25 : (p == 3 ? 2.25 : 1.0);
    // Quality class 1 on plain paper doubles every caller pixel across: two
    // page columns of 1/600 inch per 1/300-inch pixel.
    const bool doubledAcross = info.qualityClass == 1 && info.mediaClass == 0;
    m.gridXmm = 25.4 / (info.dpiX * (doubledAcross ? 2 : 1));
    m.gridYmm = 25.4 / (static_cast<double>(info.dpiY) * info.lineStep);
    for (int p = 0; p < kPlanes; ++p) {
        const int bits = info.inputBits[p];
        if (bits == 0) continue;
        // Amounts as the halftoner counts them: drops over the feed cycle,
        // a drop of the second set as half a drop, the top level as 1.
        std::vector<ModeModel::LevelVolume> levels{{0, 0, 0}};
        double most = 0;
        const int maxCode = (1 << bits) - 1;
        for (int code = 1; code <= maxCode; ++code) {
            double first, second;
            DropsOfCode(info, p, code, first, second);
            if (first + second <= 0) continue;
            const double count = first + 0.5 * second;
            const int secondPlane = p < 3 ? p + 4 : p;
            const double volume = (p < 4 ? first * m.dropVolume[p] : 0) + second * m.dropVolume[secondPlane];
            levels.push_back({count, volume, code});
            most = std::max(most, count);
        }
        for (ModeModel::LevelVolume& l : levels) l.amount /= most;
        std::stable_sort(levels.begin(), levels.end(),
                         [](const ModeModel::LevelVolume& a, const ModeModel::LevelVolume& b) { return a.amount < b.amount; });
        m.levels[p] = levels;
        // The top level's drops per position, counted on the plane that
        // fires them (for both sets' planes alike, as the printer counts).
        const ModeModel::LevelVolume& top = levels.back();
        double first, second;
        DropsOfCode(info, p, top.code, first, second);
        m.topDrops[p] = first + second;
    }
    return m;
}

InkModel::InkModel(const ModeModel& mode, const MediaModel& media) : mode_(mode), media_(media) {
    // Each overprint's reflectance per band: the surface reflection, plus
    // the paper's body reflection filtered by every ink in it, each ink
    // with the transmittance its solid shows on this paper.
    const double rs = media_.surface;
    double paper[3];
    ToBands(LabToXyz(media_.paper), paper);
    double solid[kInks][3];
    for (int i = 0; i < kInks; ++i) ToBands(LabToXyz(media_.solid[i]), solid[i]);
    for (int s = 0; s < 16; ++s) {
        for (int c = 0; c < 3; ++c) {
            const double body = paper[c] - rs;
            double filtered = body;
            for (int i = 0; i < kInks; ++i) {
                if (s & (1 << i)) filtered *= std::max(0.0, solid[i][c] - rs) / body;
            }
            primaries_[s][c] = rs + filtered;
            roots_[s][c] = std::pow(primaries_[s][c], 1.0 / media_.yuleNielsen);
        }
    }
}

InkModel::InkModel(const ModeInfo& info) : InkModel(ModeFor(info), MediaFor(info.mediaClass)) {}

double InkModel::PositionsPerMm2() const { return 1.0 / (mode_.gridXmm * mode_.gridYmm); }

void InkModel::VolumeFromDrops(const double drops[kPlanes], double volume[kInks]) const {
    for (int i = 0; i < kInks; ++i) volume[i] = 0;
    const double perMm2 = PositionsPerMm2();
    for (int p = 0; p < kPlanes; ++p) volume[p % 4] += drops[p] * mode_.dropVolume[p] * perMm2;
}

double InkModel::PlaneVolume(int plane, double amount) const {
    const std::vector<ModeModel::LevelVolume>& levels = mode_.levels[plane];
    if (levels.size() < 2 || amount <= 0) return 0;
    // Between two levels the halftoner mixes them, so the volume follows the
    // straight line between theirs.
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (amount <= levels[i].amount) {
            const double span = levels[i].amount - levels[i - 1].amount;
            const double t = span > 0 ? (amount - levels[i - 1].amount) / span : 1.0;
            return (levels[i - 1].volume + t * (levels[i].volume - levels[i - 1].volume)) * PositionsPerMm2();
        }
    }
    return levels.back().volume * PositionsPerMm2();
}

double InkModel::AmountOfVolume(int plane, double volume) const {
    const std::vector<ModeModel::LevelVolume>& levels = mode_.levels[plane];
    if (levels.size() < 2 || volume <= 0) return 0;
    const double perPosition = volume / PositionsPerMm2();
    for (std::size_t i = 1; i < levels.size(); ++i) {
        if (perPosition <= levels[i].volume) {
            const double span = levels[i].volume - levels[i - 1].volume;
            const double t = span > 0 ? (perPosition - levels[i - 1].volume) / span : 1.0;
            return levels[i - 1].amount + t * (levels[i].amount - levels[i - 1].amount);
        }
    }
    return 1.0;
}

double InkModel::TopVolume(int plane) const { return PlaneVolume(plane, 1.0); }

void InkModel::VolumeFromAmounts(const float amounts[kPlanes], double volume[kInks]) const {
    for (int i = 0; i < kInks; ++i) volume[i] = 0;
    for (int p = 0; p < kPlanes; ++p) volume[p % 4] += PlaneVolume(p, std::clamp(static_cast<double>(amounts[p]), 0.0, 1.0));
}

void InkModel::Coverage(const double volume[kInks], double coverage[kInks]) const {
    for (int i = 0; i < kInks; ++i) {
        const double v = std::clamp(volume[i], 0.0, media_.saturation);
        coverage[i] = 1.0 - std::exp(-media_.spread * v);
    }
}

Xyz InkModel::XyzOfCoverage(const double coverage[kInks]) const {
    const double n = media_.yuleNielsen;
    double sum[3] = {0, 0, 0};
    for (int s = 0; s < 16; ++s) {
        double w = 1;
        for (int i = 0; i < kInks; ++i) {
            const double a = std::clamp(coverage[i], 0.0, 1.0);
            w *= (s & (1 << i)) ? a : 1.0 - a;
        }
        if (w == 0) continue;
        for (int c = 0; c < 3; ++c) sum[c] += w * roots_[s][c];
    }
    const double r[3] = {std::pow(sum[0], n), std::pow(sum[1], n), std::pow(sum[2], n)};
    return FromBands(r);
}

Lab InkModel::RelativeLab(const Xyz& xyz) const {
    const Xyz paper = LabToXyz(media_.paper);
    return XyzToLab({xyz.X * kD50.X / paper.X, xyz.Y * kD50.Y / paper.Y, xyz.Z * kD50.Z / paper.Z});
}

Lab InkModel::LabOfVolume(const double volume[kInks]) const {
    double coverage[kInks];
    Coverage(volume, coverage);
    return LabOfCoverage(coverage);
}

}  // namespace rasterout::tool::colour
