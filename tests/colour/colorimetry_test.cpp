// CIEDE2000 against the published test pairs, and CIELAB's inversion: the
// one colorimetry the separation, the soft proof and the quality
// measurement share.
#include <gtest/gtest.h>

#include "colour/colorimetry.h"

using namespace rasterout::tool::colour;

namespace {

struct Pair {
    Lab one, two;
    double expected;
};

// Sharma, Wu and Dalal (2005), table 1: the pairs that exercise the mean
// hue across 0/360 degrees, the hue difference near +-180, a chroma of 0,
// and the large and the very dark differences.
const Pair kPairs[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

TEST(Colorimetry, DeltaE00MatchesThePublishedPairsBothWays) {
    for (const Pair& p : kPairs) {
        EXPECT_NEAR(DeltaE00(p.one, p.two), p.expected, 5e-5) << p.one.L << " " << p.one.a << " " << p.one.b;
        EXPECT_NEAR(DeltaE00(p.two, p.one), p.expected, 5e-5) << p.two.L << " " << p.two.a << " " << p.two.b;
    }
    EXPECT_EQ(DeltaE00(Lab{40, 10, -20}, Lab{40, 10, -20}), 0.0);
}

TEST(Colorimetry, LabOfMiddleGreyAndBack) {
    // L* 50 is Y = (66/116)^3 of the white; the white itself is L* 100, no chroma.
    const Xyz grey = LabToXyz(Lab{50, 0, 0});
    EXPECT_NEAR(grey.Y, 0.184187, 1e-6);
    EXPECT_NEAR(grey.X, 0.184187 * kD50.X, 1e-6);
    const Lab white = XyzToLab(kD50);
    EXPECT_NEAR(white.L, 100.0, 1e-9);
    EXPECT_NEAR(Chroma(white), 0.0, 1e-9);
    // Below the cube root's knee (Y < 0.008856) the linear part holds.
    for (const Lab& lab : {Lab{62.5, 30.0, -41.0}, Lab{3.0, 1.0, -2.0}}) {
        const Lab back = XyzToLab(LabToXyz(lab));
        EXPECT_NEAR(back.L, lab.L, 1e-9);
        EXPECT_NEAR(back.a, lab.a, 1e-9);
        EXPECT_NEAR(back.b, lab.b, 1e-9);
    }
    EXPECT_NEAR(Density(0.01), 2.0, 1e-12);
    // Adapted to D50, a paper white becomes D50 itself, and a grey half
    // as light as the paper half of D50.
    const Xyz paper = LabToXyz(Lab{93, 1, -4});
    const Xyz adapted = AdaptToD50(paper, paper);
    const Xyz half = AdaptToD50(Xyz{paper.X / 2, paper.Y / 2, paper.Z / 2}, paper);
    EXPECT_NEAR(adapted.X, kD50.X, 1e-6);
    EXPECT_NEAR(adapted.Y, kD50.Y, 1e-6);
    EXPECT_NEAR(adapted.Z, kD50.Z, 1e-6);
    EXPECT_NEAR(half.Y, 0.5, 1e-6);
}

}  // namespace
