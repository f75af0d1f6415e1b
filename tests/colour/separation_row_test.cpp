// The separation's row in vector lanes against its plain version: the same
// floats to the bit for every pixel, on rows that reach every branch of the
// plain path (paper, runs, colours off the table's edges, ties between the
// fractions that choose the tetrahedron, a row's last pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "colour/separation_row.h"

namespace {

using rasterout::tool::colour::AmountCurve;
using rasterout::tool::colour::SeparateXyzRow;
using rasterout::tool::colour::SeparateXyzRowPlain;
using rasterout::tool::colour::XyzRowTables;

constexpr float kWhiteX = 0.9642f, kWhiteZ = 0.8249f;

// A small grid (so that many colours fall off its edges) of random
// fractions, some exactly 0, and random curves.
struct Fixture {
    std::vector<float> lut;
    std::vector<float> curves[4];
    XyzRowTables t;

    explicit Fixture(unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        t.nL = 5;
        t.nAb = 7;
        lut.resize(static_cast<std::size_t>(t.nL) * t.nAb * t.nAb * 4);
        for (float& v : lut) v = unit(random) < 0.2f ? 0.0f : 1.2f * unit(random);
        t.lut = lut.data();
        t.toGridL = static_cast<float>(1.0 / 25.0);
        t.toGridAb = static_cast<float>(1.0 / (256.0 / 6));
        t.toX = static_cast<float>(1.0 / kWhiteX);
        t.toZ = static_cast<float>(1.0 / kWhiteZ);
        for (auto& c : curves) {
            c.resize(AmountCurve::kCurve + 1);
            float sum = 0;
            for (float& v : c) v = (sum += 0.002f * unit(random));
            c[0] = 0;
        }
        for (int i = 0; i < 4; ++i) t.amount[i].Set(curves[i].data());
        t.paperL = 99.8;
        t.paperChroma = 0.3;
        t.leastAmount = 1e-4f;
    }
};

// XYZ rows with every kind of pixel, `width` wide.
std::vector<float> Row(int width, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> wide(-0.2f, 2.6f), unit(0.0f, 1.0f);
    std::vector<float> row(4 * static_cast<std::size_t>(width), 0.0f);
    for (int x = 0; x < width;) {
        float xyz[3];
        const int kind = static_cast<int>(unit(random) * 6);
        switch (kind) {
            case 0:  // the white, and within rounding of it: paper
                xyz[0] = kWhiteX * (1 + 1e-4f * (unit(random) - 0.5f));
                xyz[1] = 1.0f;
                xyz[2] = kWhiteZ;
                break;
            case 1:  // black, and a negative zero
                xyz[0] = -0.0f;
                xyz[1] = 0.0f;
                xyz[2] = 0.0f;
                break;
            case 2:  // a grey: a* and b* on grid lines, so fractions tie
                xyz[1] = unit(random);
                xyz[0] = xyz[1] * kWhiteX;
                xyz[2] = xyz[1] * kWhiteZ;
                break;
            default:  // anything, far off the curve's and the grid's ends too
                for (float& v : xyz) v = wide(random);
        }
        // Runs of 1 to 20 pixels of the colour: within a block of eight,
        // across blocks, and whole blocks.
        const int run = 1 + static_cast<int>(unit(random) * 20);
        for (int k = 0; k < run && x < width; ++k, ++x) std::memcpy(&row[4 * static_cast<std::size_t>(x)], xyz, sizeof xyz);
    }
    return row;
}

TEST(SeparationRow, VectorLanesGiveThePlainPathsFloats) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        Fixture f(seed);
        for (int width : {1, 7, 8, 13, 64, 1001}) {
            const std::vector<float> row = Row(width, seed * 100 + static_cast<unsigned>(width));
            // All four inks, and three (a mode without black): a plane the
            // mode does not take is never written.
            for (bool black : {true, false}) {
                std::vector<float> plain(4 * static_cast<std::size_t>(width), -1.0f), lanes = plain;
                float* plainPlanes[4];
                float* lanePlanes[4];
                for (int i = 0; i < 4; ++i) {
                    const bool used = black || i < 3;
                    plainPlanes[i] = used ? plain.data() + static_cast<std::size_t>(i) * width : nullptr;
                    lanePlanes[i] = used ? lanes.data() + static_cast<std::size_t>(i) * width : nullptr;
                }
                SeparateXyzRowPlain(f.t, row.data(), width, plainPlanes);
                SeparateXyzRow(f.t, row.data(), width, lanePlanes);
                for (std::size_t k = 0; k < plain.size(); ++k) {
                    uint32_t a, b;
                    std::memcpy(&a, &plain[k], 4);
                    std::memcpy(&b, &lanes[k], 4);
                    ASSERT_EQ(a, b) << "seed " << seed << ", width " << width << ", ink " << k / width << ", pixel "
                                    << k % width << ": " << plain[k] << " against " << lanes[k];
                }
                if (!black) {
                    for (int x = 0; x < width; ++x) ASSERT_EQ(lanes[3 * static_cast<std::size_t>(width) + x], -1.0f);
                }
            }
        }
    }
}

// The plain path itself on a table it must reproduce: fractions that are
// a linear function of L*, a*, b* are interpolated exactly at the grid's
// nodes and between them, and an identity curve hands them on as amounts.
TEST(SeparationRow, ALinearTableIsReadBack) {
    Fixture f(9);
    for (int l = 0; l < f.t.nL; ++l)
        for (int a = 0; a < f.t.nAb; ++a)
            for (int b = 0; b < f.t.nAb; ++b) {
                float* node = &f.lut[((static_cast<std::size_t>(l) * f.t.nAb + a) * f.t.nAb + b) * 4];
                node[0] = 0.25f * l / (f.t.nL - 1);
                node[1] = 0.5f * a / (f.t.nAb - 1);
                node[2] = 0.5f * b / (f.t.nAb - 1);
                node[3] = 0.25f * l / (f.t.nL - 1) + 0.25f * b / (f.t.nAb - 1);
            }
    for (auto& c : f.curves)
        for (int k = 0; k <= AmountCurve::kCurve; ++k) c[static_cast<std::size_t>(k)] = static_cast<float>(k) / AmountCurve::kCurve;
    for (int i = 0; i < 4; ++i) f.t.amount[i].Set(f.curves[i].data());
    // A mid grey (L* 50: X, Y, Z at 0.184 of the white) sits at the grid's
    // middle node in a* and b* (index 3 of 0..6).
    const float y = 0.18418651f;
    std::vector<float> row;
    for (int x = 0; x < 8; ++x) row.insert(row.end(), {y * kWhiteX, y, y * kWhiteZ, 0.0f});
    for (auto separate : {SeparateXyzRowPlain, SeparateXyzRow}) {
        float out[4][8];
        float* planes[4] = {out[0], out[1], out[2], out[3]};
        separate(f.t, row.data(), 8, planes);
        EXPECT_NEAR(out[0][7], 0.125f, 1e-4f);  // L* 50 of 100, a quarter at most
        EXPECT_NEAR(out[1][7], 0.25f, 1e-4f);   // a* 0: half of a half
        EXPECT_NEAR(out[2][7], 0.25f, 1e-4f);
        EXPECT_NEAR(out[3][7], 0.25f, 1e-4f);
    }
}

}  // namespace
