#include "colour/separation.h"

#include "colour/interpolate.h"
#include "colour/separation_row.h"
#include "usable_cores.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

namespace rasterout::tool {

using colour::InkModel;
using colour::kD50;
using colour::kInks;
using colour::Lab;
using colour::Xyz;

namespace {

// The table's grid over media-relative CIELAB.
constexpr int kGridL = 21;      // L* 0, 5, ..., 100
constexpr int kGridAb = 33;     // a*, b* -128, -120, ..., 128
constexpr double kStepL = 100.0 / (kGridL - 1);
constexpr double kStepAb = 256.0 / (kGridAb - 1);
// Black begins below this lightness (darker midtones: never in highlights
// or skin) and only in colours of little chroma; it is full at the
// printer's black.
constexpr double kBlackStartL = 50.0;
constexpr double kBlackChroma = 40.0;
// The relative intent's black-point compensation lifts only colours darker
// than this many L* above the printer's black (see Tables::Target).
constexpr double kRelativeKnee = 12.0;
// The share of the compensation's curve that is linear in Y: the slope it
// keeps at the source's black, so the deepest shadows stay apart.
constexpr double kRelativeToe = 0.3;
// Amounts below this print nothing (rounding noise, not a tint).
constexpr float kLeastAmount = 1e-4f;
// Source colours this close to the white print as bare paper: the white of
// a profile decodes within rounding of D50, and the rest of the error
// diffusion would scatter stray dots over blank paper.
constexpr double kPaperL = 99.8;
constexpr double kPaperChroma = 0.3;

using colour::LabCurve;
using colour::Curve;

}  // namespace

struct Separator::Tables {
    InkModel model;
    int plane[kInks] = {-1, -1, -1, -1};  // the caller plane that carries each ink
    bool colour = false;                  // cyan, magenta and yellow planes
    bool black = false;                   // a black plane
    bool halfBlack = false;               // black fires on half the dot positions
    double most[kInks] = {};              // coverage at each ink's most volume
    Xyz paper;
    double blackL = 0;                    // media-relative L* of the darkest colour
    double inkBlackL = 0;                 // the same of the darkest CMYK source (see Pixel)
    // kGridL x kGridAb x kGridAb x kInks fractions, each node written once
    // by whoever builds it (see BuildColour).
    mutable std::vector<float> lut;
    std::vector<float> greyLut;           // black-only: amount of black by L* (0.5 steps)
    RenderingIntent intent_ = RenderingIntent::Perceptual;
    double weightL_ = 1.0;
    std::unique_ptr<std::atomic<uint8_t>[]> nodeState;  // per node: kNotBuilt, kBuilding, kBuilt
    std::unique_ptr<std::atomic<bool>[]> cellReady;     // per cell: its eight corners built
    mutable std::atomic<int> nodesLeft{0};
    std::atomic<int> nextAhead{0};
    std::atomic<bool> stopAhead{false};
    std::vector<std::thread> ahead;

    explicit Tables(const ModeInfo& info) : model(info) {
        for (int p = 0; p < kPlanes; ++p) {
            if (info.inputBits[p] != 0 && plane[p % 4] < 0) plane[p % 4] = p;
        }
        colour = plane[0] >= 0 && plane[1] >= 0 && plane[2] >= 0;
        black = plane[3] >= 0;
        halfBlack = black && info.lineStep == 2;
        const colour::MediaModel& media = model.media();
        for (int i = 0; i < kInks; ++i) {
            if (plane[i] < 0) continue;
            const double volume = std::min({media.inkLimit, model.TopVolume(plane[i]), media.saturation});
            most[i] = 1.0 - std::exp(-media.spread * volume);
        }
        paper = colour::LabToXyz(media.paper);
        const double all[kInks] = {colour ? 1.0 : 0.0, colour ? 1.0 : 0.0, colour ? 1.0 : 0.0, 1.0};
        inkBlackL = Relative(model.XyzOfCoverage(all)).L;
        // Per ink: fraction -> volume, and volume -> amount, tabulated for
        // the per-pixel path.
        for (int i = 0; i < kInks; ++i) {
            volumeOf[i].assign(kCurve + 1, 0.0f);
            amountOf[i].assign(kCurve + 1, 0.0f);
            if (plane[i] < 0) continue;
            most_volume[i] = -std::log1p(-most[i]) / media.spread;
            amountOfFraction[i].assign(kCurve + 1, 0.0f);
            for (int k = 0; k <= kCurve; ++k) {
                const double a = most[i] * k / kCurve;
                const double v = k == 0 ? 0.0 : -std::log1p(-a) / media.spread;
                volumeOf[i][k] = static_cast<float>(v);
                amountOf[i][k] = static_cast<float>(model.AmountOfVolume(plane[i], most_volume[i] * k / kCurve));
                amountOfFraction[i][k] = static_cast<float>(model.AmountOfVolume(plane[i], v));
            }
        }
    }

    static constexpr int kCurve = 1024;
    std::vector<float> volumeOf[kInks];
    std::vector<float> amountOf[kInks];
    std::vector<float> amountOfFraction[kInks];  // fraction -> amount, for fractions within the limits
    double most_volume[kInks] = {};

    static float Table(const std::vector<float>& table, float x) { return Table(table.data(), x); }
    static float Table(const float* table, float x) {
        const float f = std::clamp(x, 0.0f, 1.0f) * kCurve;
        const int k = std::min(static_cast<int>(f), kCurve - 1);
        return table[k] + (f - k) * (table[k + 1] - table[k]);
    }

    // Amounts (Amounts, through the tables) for the per-pixel path.
    void FastAmounts(const float d[kInks], float out[kInks]) const {
        const colour::MediaModel& media = model.media();
        float volume[kInks];
        float colourSum = 0;
        for (int i = 0; i < kInks; ++i) {
            volume[i] = plane[i] < 0 ? 0.0f : Table(volumeOf[i], d[i]);
            if (i < 3) colourSum += volume[i];
        }
        const float limit = static_cast<float>(media.totalLimit);
        volume[3] = std::min(volume[3], limit);
        if (volume[3] + colourSum > limit && colourSum > 0) {
            const float scale = (limit - volume[3]) / colourSum;
            for (int i = 0; i < 3; ++i) volume[i] *= scale;
        }
        for (int i = 0; i < kInks; ++i) {
            out[i] = plane[i] < 0 || most_volume[i] <= 0
                         ? 0.0f
                         : Table(amountOf[i], volume[i] / static_cast<float>(most_volume[i]));
            if (out[i] < kLeastAmount) out[i] = 0.0f;
        }
    }

    // Volume per mm^2 of each ink for coverage fractions `d` (0..1 of each
    // ink's range), within the limits: colour gives way to black when all
    // of them together pass the total limit.
    void Volumes(const double d[kInks], double volume[kInks]) const {
        const colour::MediaModel& media = model.media();
        double colourSum = 0;
        for (int i = 0; i < kInks; ++i) {
            const double a = std::clamp(d[i], 0.0, 1.0) * most[i];
            volume[i] = plane[i] < 0 || a <= 0 ? 0.0 : -std::log1p(-a) / media.spread;
            if (i < 3) colourSum += volume[i];
        }
        volume[3] = std::min(volume[3], media.totalLimit);
        if (volume[3] + colourSum > media.totalLimit && colourSum > 0) {
            const double scale = (media.totalLimit - volume[3]) / colourSum;
            for (int i = 0; i < 3; ++i) volume[i] *= scale;
        }
    }

    void Amounts(const double d[kInks], float out[kInks]) const {
        double volume[kInks];
        Volumes(d, volume);
        for (int i = 0; i < kInks; ++i) {
            out[i] = plane[i] < 0 ? 0.0f : static_cast<float>(model.AmountOfVolume(plane[i], volume[i]));
            if (out[i] < kLeastAmount) out[i] = 0.0f;
        }
    }

    // Media-relative CIELAB: the paper is L* 100, a* = b* = 0.
    Lab Relative(const Xyz& xyz) const {
        return colour::XyzToLab({xyz.X * kD50.X / paper.X, xyz.Y * kD50.Y / paper.Y, xyz.Z * kD50.Z / paper.Z});
    }

    Lab PrintedLab(const double d[kInks]) const {
        double volume[kInks];
        Volumes(d, volume);
        double coverage[kInks];
        model.Coverage(volume, coverage);
        return Relative(model.XyzOfCoverage(coverage));
    }

    // The four fractions for three colours and black `k`.
    void WithBlack(const double c[3], double k, double d[kInks]) const {
        d[0] = c[0];
        d[1] = c[1];
        d[2] = c[2];
        d[3] = black ? k : 0.0;
    }

    Lab ColourLab(const double c[3], double k) const {
        double d[kInks];
        WithBlack(c, k, d);
        return PrintedLab(d);
    }

    // Black for a (mapped) target: none above kBlackStartL, rising to full
    // at the printer's black, less as chroma grows.
    double BlackFor(const Lab& target) const {
        if (!black) return 0.0;
        const double full = std::min(kBlackStartL - 1.0, blackL + 5.0);
        const double depth = std::clamp((kBlackStartL - target.L) / (kBlackStartL - full), 0.0, 1.0);
        const double neutral = std::clamp(1.0 - std::hypot(target.a, target.b) / kBlackChroma, 0.0, 1.0);
        return std::pow(depth, 1.5) * neutral;
    }

    // The intent's mapping of a media-relative source colour onto what the
    // printer reaches: lightness onto [blackL, 100], the colour kept.
    Lab Target(const Lab& source, RenderingIntent intent) const {
        Lab t = source;
        if (intent == RenderingIntent::Perceptual) {
            // Shadows compressed onto the printer's black by a curve that
            // meets the identity, with its slope, at the knee: colours
            // above the knee print as they are.
            // The curve g(u) = 0.3 u + 0.7 u^q (u = L / knee) keeps a slope
            // all the way down, so the darkest shadows stay apart.
            const double knee = std::min(95.0, blackL + 12.0);
            if (t.L < knee) {
                const double u = std::max(0.0, t.L) / knee;
                const double m = knee / (knee - blackL);  // g'(1) that meets the identity's slope
                const double q = (m - 0.3) / 0.7;
                t.L = blackL + (knee - blackL) * (0.3 * u + 0.7 * std::pow(u, q));
            }
            return t;
        }
        // Relative colorimetric: colours as they are, with black-point
        // compensation confined to the shadows. Scaling all of XYZ from the
        // source's black (0) to the printer's, as the linear compensation
        // does, lifts every colour by the printer's black: with a black of
        // L* 32 (the coated modes without a black plane) a mid grey prints
        // 6 L* light and a dark one 10, colours the printer could have
        // matched. So only luminance below a knee is lifted, along a curve
        // from the printer's black that meets the identity with its slope
        // at the knee (as the perceptual curve does, in Y instead of L*);
        // the lift adds white (X, Y, Z in D50's proportions), as the
        // linear compensation does, so neutrals stay neutral.
        const Xyz x = colour::LabToXyz(source);
        const double kneeY = colour::LabToXyz({std::min(95.0, blackL + kRelativeKnee), 0, 0}).Y;
        const double k = colour::LabToXyz({blackL, 0, 0}).Y;
        if (x.Y >= kneeY || k <= 0) return source;
        const double u = std::max(0.0, x.Y) / kneeY;
        const double m = kneeY / (kneeY - k);  // h'(1) that meets the identity's slope
        const double q = (m - kRelativeToe) / (1 - kRelativeToe);
        const double lift =
            k + (kneeY - k) * (kRelativeToe * u + (1 - kRelativeToe) * std::pow(u, q)) - std::max(0.0, x.Y);
        return colour::XyzToLab({x.X + lift * kD50.X, x.Y + lift, x.Z + lift * kD50.Z});
    }

    // The three-colour parameter whose print comes closest to `target`,
    // lightness weighted by `weightL` (projected Levenberg-Marquardt from
    // `c`).
    void Solve(const Lab& target, double weightL, double k, double c[3], int iterations = 12) const {
        auto residual = [&](const double p[3], double r[3]) {
            const Lab lab = ColourLab(p, k);
            r[0] = weightL * (lab.L - target.L);
            r[1] = lab.a - target.a;
            r[2] = lab.b - target.b;
            return r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        };
        double r[3];
        double cost = residual(c, r);
        double lambda = 1e-3;
        for (int iteration = 0; iteration < iterations && cost > 1e-6; ++iteration) {
            double jac[3][3];  // jac[k][j] = d r_k / d c_j
            for (int j = 0; j < 3; ++j) {
                double p[3] = {c[0], c[1], c[2]};
                const double h = p[j] > 0.5 ? -1e-4 : 1e-4;
                p[j] += h;
                double rj[3];
                residual(p, rj);
                for (int k = 0; k < 3; ++k) jac[k][j] = (rj[k] - r[k]) / h;
            }
            // (J^T J + lambda diag) step = -J^T r
            double a[3][3], g[3];
            for (int i = 0; i < 3; ++i) {
                g[i] = 0;
                for (int k = 0; k < 3; ++k) g[i] += jac[k][i] * r[k];
                for (int j = 0; j < 3; ++j) {
                    a[i][j] = 0;
                    for (int k = 0; k < 3; ++k) a[i][j] += jac[k][i] * jac[k][j];
                }
            }
            bool improved = false;
            for (int attempt = 0; attempt < 8 && !improved; ++attempt) {
                double m[3][3];
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) m[i][j] = a[i][j] + (i == j ? lambda * (a[i][i] + 1e-9) : 0.0);
                double step[3];
                if (!Solve3(m, g, step)) {
                    lambda *= 10;
                    continue;
                }
                double next[3];
                for (int i = 0; i < 3; ++i) next[i] = std::clamp(c[i] - step[i], 0.0, 1.0);
                double rn[3];
                const double nextCost = residual(next, rn);
                if (nextCost < cost) {
                    const double moved = std::fabs(next[0] - c[0]) + std::fabs(next[1] - c[1]) + std::fabs(next[2] - c[2]);
                    std::memcpy(c, next, sizeof next);
                    std::memcpy(r, rn, sizeof rn);
                    cost = nextCost;
                    lambda = std::max(1e-7, lambda * 0.3);
                    improved = true;
                    if (moved < 1e-6) return;
                } else {
                    lambda *= 10;
                }
            }
            if (!improved) return;
        }
    }

    static bool Solve3(const double m[3][3], const double g[3], double x[3]) {
        const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (std::fabs(det) < 1e-18) return false;
        for (int col = 0; col < 3; ++col) {
            double t[3][3];
            std::memcpy(t, m, sizeof t);
            for (int row = 0; row < 3; ++row) t[row][col] = g[row];
            x[col] = (t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) - t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
                      t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0])) /
                     det;
        }
        return true;
    }

    // Starting points for the solver: a coarse grid of the three colours,
    // printed with black at kSeedBlacks levels.
    static constexpr int kSeedBlacks = 5;
    std::vector<std::pair<Lab, std::array<double, 3>>> seeds[kSeedBlacks];

    void MakeSeeds() {
        constexpr int kSeeds = 9;
        for (int level = 0; level < kSeedBlacks; ++level) {
            seeds[level].clear();
            if (!black && level > 0) continue;
            for (int i = 0; i < kSeeds; ++i)
                for (int j = 0; j < kSeeds; ++j)
                    for (int k = 0; k < kSeeds; ++k) {
                        const std::array<double, 3> c{i / (kSeeds - 1.0), j / (kSeeds - 1.0), k / (kSeeds - 1.0)};
                        seeds[level].push_back({ColourLab(c.data(), level / (kSeedBlacks - 1.0)), c});
                    }
        }
    }

    // The closest seed to `target`, then solved with black `k`.
    void SolveFromSeeds(const Lab& target, double weightL, double k, double c[3], int iterations = 12) const {
        const int level = black ? static_cast<int>(std::lround(k * (kSeedBlacks - 1))) : 0;
        double best = 1e300;
        for (const auto& seed : seeds[level]) {
            const double dl = weightL * (seed.first.L - target.L), da = seed.first.a - target.a,
                         db = seed.first.b - target.b;
            const double e = dl * dl + da * da + db * db;
            if (e < best) {
                best = e;
                std::memcpy(c, seed.second.data(), 3 * sizeof(double));
            }
        }
        Solve(target, weightL, k, c, iterations);
    }

    // The table's nodes are solved when a page first needs them: most of
    // the grid lies outside any source's gamut, and a page touches only
    // the cells of its own colours, while solving all of them costs more
    // processor time than a whole draft page. Each node is solved on its
    // own from the seeds and the printer's black, so the order (and which
    // thread does it) does not change a value.
    static constexpr int kNodes = kGridL * kGridAb * kGridAb;
    static constexpr int kCellsAb = kGridAb - 1;
    static constexpr uint8_t kNotBuilt = 0, kBuilding = 1, kBuilt = 2;

    // What BuildColour makes before the table is shared: the seeds, the
    // printer's black, and every node not built.
    void BuildColour(RenderingIntent intent) {
        MakeSeeds();
        // The printer's black: the darkest neutral it prints with full
        // black (full colour is not neutral in every mode).
        double dark[3];
        SolveFromSeeds({0, 0, 0}, 0.05, 1.0, dark, 200);
        blackL = ColourLab(dark, 1.0).L;
        intent_ = intent;
        weightL_ = intent == RenderingIntent::Perceptual ? 2.0 : 1.0;
        lut.assign(static_cast<std::size_t>(kNodes) * kInks, 0.0f);
        nodeState.reset(new std::atomic<uint8_t>[kNodes]);
        for (int n = 0; n < kNodes; ++n) nodeState[n].store(kNotBuilt, std::memory_order_relaxed);
        const int cells = (kGridL - 1) * kCellsAb * kCellsAb;
        cellReady.reset(new std::atomic<bool>[cells]);
        for (int c = 0; c < cells; ++c) cellReady[c].store(false, std::memory_order_relaxed);
        nodesLeft.store(kNodes, std::memory_order_relaxed);
    }

    void BuildNode(int n) const {
        const int l = n / (kGridAb * kGridAb), ia = (n / kGridAb) % kGridAb, ib = n % kGridAb;
        const Lab source{l * kStepL, -128.0 + ia * kStepAb, -128.0 + ib * kStepAb};
        const Lab target = Target(source, intent_);
        const double k = BlackFor(target);
        double c[3] = {0, 0, 0};
        // The paper itself stays blank.
        if (l != kGridL - 1 || ia != kGridAb / 2 || ib != kGridAb / 2) SolveFromSeeds(target, weightL_, k, c);
        double d[kInks];
        WithBlack(c, k, d);
        // Fractions of coverage, which interpolate between the nodes far
        // more evenly than amounts, taken within the limits: the volume of a
        // fraction is convex, so what lies between nodes within the limits
        // stays within.
        double volume[kInks];
        Volumes(d, volume);
        float* node = &lut[static_cast<std::size_t>(n) * kInks];
        for (int i = 0; i < kInks; ++i) {
            node[i] = most[i] > 0 ? static_cast<float>(-std::expm1(-model.media().spread * volume[i]) / most[i]) : 0.0f;
        }
    }

    // Builds node `n` if nobody has claimed it; true when this call built it.
    bool TryBuild(int n) const {
        uint8_t expected = kNotBuilt;
        if (!nodeState[n].compare_exchange_strong(expected, kBuilding, std::memory_order_acquire,
                                                  std::memory_order_relaxed)) {
            return false;
        }
        BuildNode(n);
        nodeState[n].store(kBuilt, std::memory_order_release);
        nodesLeft.fetch_sub(1, std::memory_order_acq_rel);
        return true;
    }

    // Node `n` built when this returns (by this thread, or waited for).
    void EnsureNode(int n) const {
        if (nodeState[n].load(std::memory_order_acquire) == kBuilt || TryBuild(n)) return;
        // Another thread solves it: a node takes microseconds.
        while (nodeState[n].load(std::memory_order_acquire) != kBuilt) std::this_thread::yield();
    }

    // Whether every node is built (and visible to this thread): LookUp
    // then skips its check.
    bool AllBuilt() const { return nodesLeft.load(std::memory_order_acquire) == 0; }

    void EnsureCell(int i, int j, int k) const {
        std::atomic<bool>& ready = cellReady[(i * kCellsAb + j) * kCellsAb + k];
        if (ready.load(std::memory_order_acquire)) return;
        for (int di = 0; di < 2; ++di)
            for (int dj = 0; dj < 2; ++dj)
                for (int dk = 0; dk < 2; ++dk) EnsureNode(((i + di) * kGridAb + j + dj) * kGridAb + k + dk);
        ready.store(true, std::memory_order_release);
    }

    // Builds the corners of the cells that LookUp's interpolation at grid
    // coordinates (g0, g1, g2) reads, found as colour::Tetrahedral finds
    // them (clamped; not a number: cell 0), with a little slack either side
    // so that a coordinate a rounding away from a cell's face builds both
    // cells. (The XYZ rows check the very cell they read, in
    // colour/separation_row.cpp.)
    void EnsureAround(float g0, float g1, float g2) const {
        constexpr float kSlack = 1e-3f;
        auto span = [](float g, int n, int& lo, int& hi) {
            if (!(g == g)) {
                lo = hi = 0;
                return;
            }
            auto cell = [n](float x) {
                return std::min(static_cast<int>(std::clamp(x, 0.0f, static_cast<float>(n - 1))), n - 2);
            };
            lo = cell(g - kSlack);
            hi = cell(g + kSlack);
        };
        int lo[3], hi[3];
        span(g0, kGridL, lo[0], hi[0]);
        span(g1, kGridAb, lo[1], hi[1]);
        span(g2, kGridAb, lo[2], hi[2]);
        for (int i = lo[0]; i <= hi[0]; ++i)
            for (int j = lo[1]; j <= hi[1]; ++j)
                for (int k = lo[2]; k <= hi[2]; ++k) EnsureCell(i, j, k);
    }

    // colour::XyzRowTables's ensure: cell (i * kCellsAb + j) * kCellsAb + k.
    static void EnsureCellOf(const void* owner, int cell) {
        static_cast<const Tables*>(owner)->EnsureCell(cell / (kCellsAb * kCellsAb), (cell / kCellsAb) % kCellsAb,
                                                      cell % kCellsAb);
    }

    // Where processors are plenty, a few threads solve the nodes ahead of
    // the rows, those of ordinary (sRGB) colours first, so that a page of
    // a new mode seldom waits for one; with few processors they would
    // only take turns with the page's own work, which builds what it
    // needs.
    void StartAhead() {
        const int cores = UsableCores();
        if (cores < 4) return;
        const int threads = std::min(8, cores) - 2;
        try {
            for (int t = 0; t < threads; ++t) {
                ahead.emplace_back([this] {
                    const std::vector<int>& order = AheadOrder();
                    for (int p = nextAhead++; p < kNodes && !stopAhead.load(std::memory_order_relaxed); p = nextAhead++) {
                        TryBuild(order[static_cast<std::size_t>(p)]);
                    }
                });
            }
        } catch (const std::system_error&) {
            // Fewer (or no) threads ahead: the rows build the rest.
        }
    }

    // Every node once: those whose colour lies in (or near) the sRGB gamut
    // first, darkest lightness slice first, then the rest.
    static const std::vector<int>& AheadOrder() {
        static const std::vector<int> order = [] {
            std::vector<int> near, far;
            for (int n = 0; n < kNodes; ++n) {
                const int l = n / (kGridAb * kGridAb), ia = (n / kGridAb) % kGridAb, ib = n % kGridAb;
                const Xyz x = colour::LabToXyz({l * kStepL, -128.0 + ia * kStepAb, -128.0 + ib * kStepAb});
                // XYZ D50 to linear sRGB (the Bradford-adapted matrix's inverse).
                const double r = 3.1338561 * x.X - 1.6168667 * x.Y - 0.4906146 * x.Z;
                const double g = -0.9787684 * x.X + 1.9161415 * x.Y + 0.0334540 * x.Z;
                const double b = 0.0719453 * x.X - 0.2289914 * x.Y + 1.4052427 * x.Z;
                constexpr double kMargin = 0.2;
                const bool inside = r > -kMargin && r < 1 + kMargin && g > -kMargin && g < 1 + kMargin &&
                                    b > -kMargin && b < 1 + kMargin;
                (inside ? near : far).push_back(n);
            }
            near.insert(near.end(), far.begin(), far.end());
            return near;
        }();
        return order;
    }

    ~Tables() {
        stopAhead.store(true, std::memory_order_relaxed);
        for (std::thread& t : ahead) t.join();
    }

    void BuildGrey(RenderingIntent intent) {
        const double full[kInks] = {0, 0, 0, 1};
        blackL = PrintedLab(full).L;
        greyLut.assign(201, 0.0f);
        for (int i = 0; i <= 200; ++i) {
            const double target = Target({i * 0.5, 0, 0}, intent).L;
            double lo = 0, hi = 1;  // L* falls as black rises
            for (int step = 0; step < 40; ++step) {
                const double mid = (lo + hi) / 2;
                const double d[kInks] = {0, 0, 0, mid};
                (PrintedLab(d).L > target ? lo : hi) = mid;
            }
            const double d[kInks] = {0, 0, 0, i == 200 ? 0.0 : (lo + hi) / 2};
            float out[kInks];
            Amounts(d, out);
            greyLut[static_cast<std::size_t>(i)] = out[3];
        }
    }

    void LookUp(const Lab& lab, float out[kInks]) const {
        const float g0 = static_cast<float>(lab.L / kStepL), g1 = static_cast<float>((lab.a + 128.0) / kStepAb),
                    g2 = static_cast<float>((lab.b + 128.0) / kStepAb);
        if (!AllBuilt()) EnsureAround(g0, g1, g2);
        float d[kInks];
        colour::Tetrahedral(lut.data(), kGridL, kGridAb, kGridAb, kInks, g0, g1, g2, kInks, d);
        for (int i = 0; i < kInks; ++i) {
            out[i] = plane[i] < 0 ? 0.0f : Table(amountOfFraction[i], d[i]);
            if (out[i] < kLeastAmount) out[i] = 0.0f;
        }
    }

    float GreyAmount(double L) const {
        const double f = std::clamp(L * 2.0, 0.0, 200.0);
        const int i = std::min(static_cast<int>(f), 199);
        const double t = f - i;
        const float v = static_cast<float>(greyLut[i] + t * (greyLut[i + 1] - greyLut[i]));
        return v < kLeastAmount ? 0.0f : v;
    }
};

namespace {

std::shared_ptr<const Separator::Tables> TablesFor(const ModeInfo& info, RenderingIntent intent) {
    using Key = std::tuple<int, int, int, int, int, int, int, int, int, int, int>;
    const Key key{info.printMode,     info.mediaClass,    info.lineStep,      info.dpiX,
                  info.dpiY,          static_cast<int>(intent), info.colorPrinting,
                  info.inputBits[0] * 16 + info.inputBits[1], info.inputBits[2] * 16 + info.inputBits[3],
                  info.inputBits[4] * 16 + info.inputBits[5], info.inputBits[6]};
    // The threads ahead read the order until the cache's tables stop them
    // as the process ends: it is made before the cache, so it is destroyed
    // after it.
    Separator::Tables::AheadOrder();
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const Separator::Tables>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto found = cache.find(key);
    if (found != cache.end()) return found->second;
    auto tables = std::make_shared<Separator::Tables>(info);
    if (tables->colour) {
        tables->BuildColour(intent);
        tables->StartAhead();
    } else {
        tables->BuildGrey(intent);
    }
    cache.emplace(key, tables);
    return tables;
}

}  // namespace

// A measured printer profile: XYZ D50 to its device values.
struct Separator::Profile {
    cmsHTRANSFORM handle = nullptr;
    bool cmyk = true;
    // The profile's inks (cyan, magenta, yellow, black 0..1) over the
    // separation's CIELAB grid: the transform is evaluated once per node,
    // not per pixel.
    std::vector<float> grid;
    ~Profile() {
        if (handle != nullptr) cmsDeleteTransform(handle);
    }
};

Separator::Separator(const ModeInfo& info, const SeparationSettings& settings, int width)
    : info_(info), width_(width), tables_(TablesFor(info, settings.intent)) {
    const Tables& t = *tables_;
    if (t.colour) {
        xyzRow_.lut = t.lut.data();
        xyzRow_.nL = kGridL;
        xyzRow_.nAb = kGridAb;
        xyzRow_.toGridL = static_cast<float>(1.0 / kStepL);
        xyzRow_.toGridAb = static_cast<float>(1.0 / kStepAb);
        xyzRow_.toX = static_cast<float>(1.0 / kD50.X);
        xyzRow_.toZ = static_cast<float>(1.0 / kD50.Z);
        for (int i = 0; i < kInks; ++i) {
            if (t.plane[i] >= 0) xyzRow_.amount[i].Set(t.amountOfFraction[i].data());
        }
        xyzRow_.paperL = kPaperL;
        xyzRow_.paperChroma = kPaperChroma;
        xyzRow_.leastAmount = kLeastAmount;
        xyzRow_.cellReady = t.cellReady.get();
        xyzRow_.ensure = &Tables::EnsureCellOf;
        xyzRow_.owner = &t;
    }
    if (settings.printerProfile.empty()) return;
    cmsHPROFILE device =
        cmsOpenProfileFromMem(settings.printerProfile.data(), static_cast<cmsUInt32Number>(settings.printerProfile.size()));
    if (device == nullptr) {
        warning_ = "the printer profile cannot be read; the ink model's separation is used";
        return;
    }
    const cmsColorSpaceSignature space = cmsGetColorSpace(device);
    if (space != cmsSigCmykData && space != cmsSigRgbData) {
        warning_ = "the printer profile is neither CMYK nor RGB; the ink model's separation is used";
        cmsCloseProfile(device);
        return;
    }
    auto profile = std::make_unique<Profile>();
    profile->cmyk = space == cmsSigCmykData;
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    const cmsUInt32Number in = FLOAT_SH(1) | COLORSPACE_SH(PT_XYZ) | CHANNELS_SH(3) | BYTES_SH(4) | EXTRA_SH(1);
    const cmsUInt32Number out = profile->cmyk ? TYPE_CMYK_FLT : TYPE_RGB_FLT;
    const bool perceptual = settings.intent == RenderingIntent::Perceptual;
    profile->handle =
        cmsCreateTransform(xyz, in, device, out, perceptual ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC,
                           cmsFLAGS_NOCACHE | (perceptual ? 0 : cmsFLAGS_BLACKPOINTCOMPENSATION));
    cmsCloseProfile(xyz);
    cmsCloseProfile(device);
    if (profile->handle == nullptr) {
        warning_ = "the printer profile cannot be used; the ink model's separation is used";
        return;
    }
    const std::size_t nodes = static_cast<std::size_t>(kGridL) * kGridAb * kGridAb;
    std::vector<float> nodeXyz(4 * nodes, 0.0f), nodeDevice(4 * nodes, 0.0f);
    for (std::size_t n = 0; n < nodes; ++n) {
        const int l = static_cast<int>(n / (kGridAb * kGridAb)), ia = static_cast<int>((n / kGridAb) % kGridAb),
                  ib = static_cast<int>(n % kGridAb);
        const Xyz x = colour::LabToXyz({l * kStepL, -128.0 + ia * kStepAb, -128.0 + ib * kStepAb});
        nodeXyz[4 * n] = static_cast<float>(x.X);
        nodeXyz[4 * n + 1] = static_cast<float>(x.Y);
        nodeXyz[4 * n + 2] = static_cast<float>(x.Z);
    }
    cmsDoTransform(profile->handle, nodeXyz.data(), nodeDevice.data(), static_cast<cmsUInt32Number>(nodes));
    profile->grid.assign(4 * nodes, 0.0f);
    for (std::size_t n = 0; n < nodes; ++n) {
        float* ink = &profile->grid[4 * n];
        const float* d = &nodeDevice[(profile->cmyk ? 4 : 3) * n];
        if (profile->cmyk) {
            for (int i = 0; i < 4; ++i) ink[i] = std::clamp(d[i] / 100.0f, 0.0f, 1.0f);
        } else {
            for (int i = 0; i < 3; ++i) ink[i] = std::clamp(1.0f - d[i], 0.0f, 1.0f);
        }
    }
    profile_ = std::move(profile);
}

Separator::~Separator() = default;

double GamutDistance(const ModeInfo& info, const Lab& mediaRelative) {
    const Separator::Tables t(info);
    if (!t.colour) {
        const double full[kInks] = {0, 0, 0, 1};
        const Lab darkest = t.PrintedLab(full);
        const Lab grey{std::clamp(mediaRelative.L, darkest.L, 100.0), 0, 0};
        return colour::DeltaE00(mediaRelative, grey);
    }
    Separator::Tables& tables = const_cast<Separator::Tables&>(t);
    tables.MakeSeeds();
    double dark[3];
    t.SolveFromSeeds({0, 0, 0}, 0.05, 1.0, dark, 200);
    tables.blackL = t.ColourLab(dark, 1.0).L;
    const double k = t.BlackFor(mediaRelative);
    double c[3];
    t.SolveFromSeeds(mediaRelative, 1.0, k, c);
    return colour::DeltaE00(t.ColourLab(c, k), mediaRelative);
}

Lab PrintedColour(const ModeInfo& info, const float amounts[kPlanes]) {
    const Separator::Tables t(info);
    double volume[kInks];
    t.model.VolumeFromAmounts(amounts, volume);
    double coverage[kInks];
    t.model.Coverage(volume, coverage);
    return t.Relative(t.model.XyzOfCoverage(coverage));
}

void Separator::Pixel(const float* v, RowEncoding encoding, float out[kInks]) const {
    const Tables& t = *tables_;
    if (profile_ != nullptr && encoding == RowEncoding::Xyz) {
        const Lab lab = colour::XyzToLab({v[0], v[1], v[2]});
        float ink[4];
        colour::Tetrahedral(profile_->grid.data(), kGridL, kGridAb, kGridAb, 4, static_cast<float>(lab.L / kStepL),
                            static_cast<float>((lab.a + 128.0) / kStepAb), static_cast<float>((lab.b + 128.0) / kStepAb),
                            4, ink);
        Pixel(ink, RowEncoding::Ink, out);
        return;
    }
    Lab lab;
    if (encoding == RowEncoding::Ink) {
        if (t.colour && t.black) {
            // Inks as given, within the limits.
            double d[kInks];
            for (int i = 0; i < kInks; ++i) d[i] = std::clamp(static_cast<double>(v[i]), 0.0, 1.0);
            if (t.halfBlack && d[3] > 0.5) {
                // Black on half the dot positions is grey: dark black gets
                // colour under it.
                const double under = (d[3] - 0.5) / 0.5;
                for (int i = 0; i < 3; ++i) d[i] = std::max(d[i], under * under);
            }
            const float f[kInks] = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2]),
                                    static_cast<float>(d[3])};
            t.FastAmounts(f, out);
            return;
        }
        // Without a black plane (or with black alone) the inks become the
        // colour they would print as full-range inks on this paper, their
        // lightness stretched so that the darkest such ink (all four in
        // colour, black alone in black-only modes) is the source's black.
        double coverage[kInks];
        for (int i = 0; i < kInks; ++i) coverage[i] = std::clamp(static_cast<double>(v[i]), 0.0, 1.0);
        lab = t.Relative(t.model.XyzOfCoverage(coverage));
        lab.L = std::max(0.0, 100.0 - (100.0 - lab.L) * 100.0 / (100.0 - t.inkBlackL));
    } else {
        // Media-relative already: the source white is D50.
        const LabCurve& f = Curve();
        const float fx = f(v[0] / static_cast<float>(kD50.X));
        const float fy = f(v[1]);
        const float fz = f(v[2] / static_cast<float>(kD50.Z));
        lab = {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
    }
    if (lab.L >= kPaperL && std::fabs(lab.a) < kPaperChroma && std::fabs(lab.b) < kPaperChroma) {
        for (int i = 0; i < kInks; ++i) out[i] = 0.0f;
        return;
    }
    if (t.colour) {
        t.LookUp(lab, out);
    } else {
        out[0] = out[1] = out[2] = 0;
        out[3] = t.GreyAmount(lab.L);
    }
}

void Separator::Row(const float* row4, RowEncoding encoding, float* amounts) {
    const Tables& t = *tables_;
    float* planeOf[kInks];
    bool written[kPlanes] = {};
    for (int i = 0; i < kInks; ++i) {
        planeOf[i] = t.plane[i] >= 0 ? amounts + static_cast<std::size_t>(t.plane[i]) * width_ : nullptr;
        if (t.plane[i] >= 0) written[t.plane[i]] = true;
    }
    // Every pixel of the inks' planes is written below; the rest are 0.
    for (int p = 0; p < kPlanes; ++p) {
        if (!written[p]) std::fill_n(amounts + static_cast<std::size_t>(p) * width_, width_, 0.0f);
    }
    float last[4] = {-1, -1, -1, -1};
    float out[kInks] = {0, 0, 0, 0};
    if (encoding == RowEncoding::Xyz && profile_ == nullptr && t.colour) {
        // The common case, in a loop of its own (colour/separation_row.h).
        colour::SeparateXyzRow(xyzRow_, row4, width_, planeOf);
        return;
    }
    if (encoding == RowEncoding::Xyz && profile_ == nullptr && !t.colour && planeOf[3] != nullptr) {
        // Black alone: Pixel's lightness and paper test, in a loop of their
        // own; a* and b* are made only where the lightness is the paper's.
        const LabCurve& f = Curve();
        float* black = planeOf[3];
        for (int x = 0; x < width_; ++x) {
            const float* v = row4 + 4 * x;
            if (v[0] != last[0] || v[1] != last[1] || v[2] != last[2]) {
                last[0] = v[0];
                last[1] = v[1];
                last[2] = v[2];
                const float fy = f(v[1]);
                const double L = 116.0 * fy - 16.0;
                out[3] = t.GreyAmount(L);
                if (L >= kPaperL) {
                    const float fx = f(v[0] / static_cast<float>(kD50.X));
                    const float fz = f(v[2] / static_cast<float>(kD50.Z));
                    if (std::fabs(500.0 * (fx - fy)) < kPaperChroma && std::fabs(200.0 * (fy - fz)) < kPaperChroma) out[3] = 0.0f;
                }
            }
            black[x] = out[3];
        }
        return;
    }
    for (int x = 0; x < width_; ++x) {
        const float* v = row4 + 4 * x;
        if (std::memcmp(v, last, sizeof last) != 0) {
            Pixel(v, encoding, out);
            std::memcpy(last, v, sizeof last);
        }
        for (int i = 0; i < kInks; ++i) {
            if (planeOf[i] != nullptr) planeOf[i][x] = out[i];
        }
    }
}

}  // namespace rasterout::tool
