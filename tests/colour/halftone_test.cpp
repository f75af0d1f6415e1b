// Halftoning measured on the patterns where plain error diffusion fails:
// the start of a light tint, the lattices of 50 % and 33 %, gradients
// across an exact level of a multi-level plane, and black placed among
// colour dots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "colour/halftone.h"
#include "options.h"
#include "support/mode_cases.h"

namespace {

using rasterout::tool::Halftoner;
using rasterout::tool::kPlanes;
using rasterout::tool::Level;
using rasterout::tool::ModeInfo;
using rasterout::tool::PlaneLevels;

ModeInfo Mode(int printMode, std::initializer_list<int> bits) {
    ModeInfo info;
    info.status = 0;
    info.printMode = printMode;
    info.colorPrinting = 1;
    int p = 0;
    for (int b : bits) info.inputBits[p++] = b;
    return info;
}

// The printed amount (the level's share of the top level) of every pixel of
// every plane, row-major per plane.
struct Printed {
    int width = 0, height = 0;
    std::vector<float> planes[kPlanes];
    float at(int p, int x, int y) const { return planes[p][static_cast<std::size_t>(y) * width + x]; }
};

using Field = std::function<float(int plane, int x, int y)>;

Printed Halftone(const ModeInfo& info, int width, int height, const Field& field) {
    Halftoner halftoner(info, width);
    Printed out;
    out.width = width;
    out.height = height;
    std::vector<float> amounts(static_cast<std::size_t>(kPlanes) * width);
    std::vector<Level> levels[kPlanes];
    for (int p = 0; p < kPlanes; ++p) {
        if (info.inputBits[p] == 0) continue;
        levels[p] = PlaneLevels(info, p);
        out.planes[p].resize(static_cast<std::size_t>(width) * height);
    }
    for (int y = 0; y < height; ++y) {
        for (int p = 0; p < kPlanes; ++p)
            for (int x = 0; x < width; ++x) amounts[static_cast<std::size_t>(p) * width + x] = field(p, x, y);
        halftoner.Row(amounts.data());
        for (int p = 0; p < kPlanes; ++p) {
            const int bits = info.inputBits[p];
            if (bits == 0) continue;
            const std::vector<uint8_t>& line = halftoner.Line(p);
            for (int x = 0; x < width; ++x) {
                const int bitPos = x * bits;
                const int code = (line[static_cast<std::size_t>(bitPos / 8)] >> (8 - bits - bitPos % 8)) & ((1 << bits) - 1);
                float amount = -1;
                for (const Level& l : levels[p])
                    if (l.code == code) amount = l.amount;
                EXPECT_GE(amount, 0.0f) << "plane " << p << " printed code " << code << ", which is no level";
                out.planes[p][static_cast<std::size_t>(y) * width + x] = amount;
            }
        }
    }
    return out;
}

// The mean printed amount of plane p over rows [top, bottom).
double Mean(const Printed& printed, int p, int top, int bottom) {
    double sum = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < printed.width; ++x) sum += printed.at(p, x, y);
    return sum / (static_cast<double>(bottom - top) * printed.width);
}

// The largest share of the pattern's varying power in one frequency of
// its 2-D spectrum (a frequency and its mirror counted together). A lattice
// or stripes put nearly all of it in a few frequencies (a checkerboard all
// of it in one); a dispersed pattern spreads it over hundreds.
double StrongestFrequencyShare(const Printed& printed, int p, int top, int size) {
    const double pi = std::acos(-1.0);
    std::vector<std::complex<double>> rows(static_cast<std::size_t>(size) * size), spectrum(rows.size());
    double mean = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) mean += printed.at(p, x, top + y);
    mean /= size * size;
    // Separable DFT: along the rows, then along the columns.
    for (int y = 0; y < size; ++y)
        for (int u = 0; u < size; ++u) {
            std::complex<double> s = 0;
            for (int x = 0; x < size; ++x) s += (printed.at(p, x, top + y) - mean) * std::polar(1.0, -2 * pi * u * x / size);
            rows[static_cast<std::size_t>(y) * size + u] = s;
        }
    double total = 0, strongest = 0;
    for (int u = 0; u < size; ++u)
        for (int v = 0; v < size; ++v) {
            std::complex<double> s = 0;
            for (int y = 0; y < size; ++y) s += rows[static_cast<std::size_t>(y) * size + u] * std::polar(1.0, -2 * pi * v * y / size);
            const double power = std::norm(s);
            total += power;
            // A real pattern's power at (u, v) equals that at (-u, -v): count
            // the pair, except where the two are the same frequency.
            const bool selfMirrored = (u == 0 || 2 * u == size) && (v == 0 || 2 * v == size);
            strongest = std::max(strongest, selfMirrored ? power : 2 * power);
        }
    return total > 0 ? strongest / total : 0;
}

const ModeInfo kBilevelWithBlack = Mode(0, {1, 1, 1, 1});
const ModeInfo kFourBit = Mode(5, {4, 4, 4, 0});     // levels 0, 1/4, 1/2, 3/4, 1
const ModeInfo kEightLevels = Mode(16, {4, 4, 4, 0});  // two dot sets, levels 1/8 apart

TEST(Halftoner, EveryModePrintsPaperAndSolidsWithItsOwnCodes) {
    // Each print mode's planes as the module resolves them: paper prints
    // code 0 and a solid the code of the plane's top level at every pixel,
    // packed at the plane's depth (a plane of two levels may still be two
    // bits deep), whatever the other planes do.
    for (const testsupport::ModeCase& c : testsupport::kModeCases) {
        SCOPED_TRACE(c.name);
        rasterout::tool::JobOptions options;
        options.mediaCode = c.media;
        options.qualityCode = c.quality;
        options.modeSliceCode = c.slice;
        options.paperSizeCode = 3;
        options.blackOnly = c.colourMode == 1;
        options.borderless = c.borderless != 0;
        options.planeMaskOption = c.planeMask;
        rasterout::tool::ParamsRecord record;
        rasterout::tool::BuildParams(options, record);
        const ModeInfo info = rasterout::tool::DescribeMode(record.params);
        ASSERT_TRUE(info.supported());
        const int width = 45, height = 6;
        for (int solid = 0; solid < kPlanes; ++solid) {
            if (info.inputBits[solid] == 0) continue;
            SCOPED_TRACE("solid plane " + std::to_string(solid));
            // The solid plane at 1 (and beyond), a stripe of 30 % on the others.
            const Printed printed = Halftone(info, width, height, [&](int p, int x, int) {
                return p == solid ? (x % 2 ? 1.0f : 1.5f) : (x % 9 < 3 ? 0.3f : 0.0f);
            });
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(printed.at(solid, x, y), 1.0f) << x << "," << y;
                    for (int p = 0; p < kPlanes; ++p) {
                        if (p != solid && info.inputBits[p] != 0 && x % 9 >= 3) {
                            ASSERT_EQ(printed.at(p, x, y), 0.0f) << "plane " << p << " at " << x << "," << y;
                        }
                    }
                }
        }
    }
}

TEST(Halftoner, AHelperThreadChangesNoByte) {
    // Wide rows of the shapes that take a helper thread (one-bit colour
    // with black, three levels with black, three levels without, evenly
    // and unevenly spaced levels with black, eight levels without): the
    // lines are those of the same rows halftoned on one thread.
    const ModeInfo shapes[] = {Mode(0, {1, 1, 1, 1}),   Mode(2, {2, 2, 2, 1}), Mode(10, {0, 0, 0, 0, 2, 2, 2}),
                               Mode(4, {4, 4, 4, 1}),   Mode(7, {2, 2, 2, 1}), Mode(16, {4, 4, 4})};
    const int width = Halftoner::kThreadedWidth + 333, height = 40;
    for (const ModeInfo& info : shapes) {
        SCOPED_TRACE("mode " + std::to_string(info.printMode));
        Halftoner threaded(info, width, Halftoner::Helper::On), alone(info, width, Halftoner::Helper::Off);
        std::vector<float> amounts(static_cast<std::size_t>(kPlanes) * width);
        for (int y = 0; y < height; ++y) {
            for (int p = 0; p < kPlanes; ++p)
                for (int x = 0; x < width; ++x)
                    amounts[static_cast<std::size_t>(p) * width + x] =
                        0.5f + 0.5f * std::sin(0.013f * x * (p + 1) + 0.07f * y) * std::cos(0.002f * x + p);
            threaded.Row(amounts.data());
            alone.Row(amounts.data());
            for (int p = 0; p < kPlanes; ++p) {
                if (info.inputBits[p] == 0) continue;
                ASSERT_EQ(threaded.Line(p), alone.Line(p)) << "plane " << p << " row " << y;
            }
        }
    }
}

TEST(Halftoner, LightTintsStartAtTheirEdge) {
    struct Case {
        const char* name;
        const ModeInfo* mode;
        float tint;
    };
    const Case cases[] = {
        {"1 % one-bit", &kBilevelWithBlack, 0.01f}, {"2 % one-bit", &kBilevelWithBlack, 0.02f},
        {"3 % one-bit", &kBilevelWithBlack, 0.03f}, {"1 % four-bit", &kFourBit, 0.01f},
        {"3 % eight levels", &kEightLevels, 0.03f},
    };
    const int width = 256, top = 16, height = 160;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // White paper, then the tint from row `top` down, on plane 0.
        const Printed printed = Halftone(*c.mode, width, height, [&](int p, int, int y) {
            return p == 0 && y >= top ? c.tint : 0.0f;
        });
        int first = -1;
        for (int y = 0; y < height && first < 0; ++y)
            for (int x = 0; x < width; ++x)
                if (printed.at(0, x, y) > 0) {
                    first = y;
                    break;
                }
        EXPECT_GE(first, top) << "a dot on the paper above the tint";
        EXPECT_LE(first, top + 2) << "the first dot " << first - top << " lines below the edge";
        EXPECT_NEAR(Mean(printed, 0, top, height), c.tint, 0.15 * c.tint);
    }
}

TEST(Halftoner, HalfAndThirdTintsShowNoLattice) {
    struct Case {
        const char* name;
        const ModeInfo* mode;
        float tint;
    };
    const Case cases[] = {
        {"50 % one-bit", &kBilevelWithBlack, 0.5f},
        {"33 % one-bit", &kBilevelWithBlack, 1.0f / 3},
        {"67 % one-bit", &kBilevelWithBlack, 2.0f / 3},
        {"halfway between two levels", &kFourBit, 0.375f},
        {"a third of a step", &kFourBit, 0.25f + 0.25f / 3},
    };
    const int size = 64, top = 32;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Printed printed = Halftone(*c.mode, size, top + size, [&](int p, int, int) { return p == 0 ? c.tint : 0.0f; });
        EXPECT_NEAR(Mean(printed, 0, top, top + size), c.tint, 0.01);
        // Plain error diffusion gives 0.5 to 1.0 here (the checkerboard of
        // 50 %, the diagonal lattices of 33 %).
        EXPECT_LT(StrongestFrequencyShare(printed, 0, top, size), 0.05);
    }
}

TEST(Halftoner, GradientsKeepTheirTextureAcrossExactLevels) {
    // A slow ramp across the second level of each multi-level plane: plain
    // error diffusion prints that level alone where the ramp meets it (no
    // texture) and a growing sprinkle of the neighbouring levels on either
    // side, a band in a smooth gradient. Here the share of pixels printed
    // off the level nearest the ramp stays of one size all along it.
    struct Case {
        const char* name;
        const ModeInfo* mode;
        float level;  // a level of plane 0
        float step;   // the distance to the levels beside it
    };
    const Case cases[] = {
        {"four-bit", &kFourBit, 0.5f, 0.25f},
        {"eight levels", &kEightLevels, 0.25f, 0.125f},
    };
    const int width = 480, height = 96, top = 32, windows = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float from = c.level - 0.3f * c.step, to = c.level + 0.3f * c.step;
        const auto ramp = [&](int x) { return from + (to - from) * (x + 0.5f) / width; };
        const Printed printed = Halftone(*c.mode, width, height, [&](int p, int x, int) { return p == 0 ? ramp(x) : 0.0f; });
        std::vector<double> offLevel;
        for (int w = 0; w < windows; ++w) {
            int off = 0, count = 0;
            for (int y = top; y < height; ++y)
                for (int x = w * width / windows; x < (w + 1) * width / windows; ++x, ++count) {
                    const float nearest = c.level + c.step * std::round((ramp(x) - c.level) / c.step);
                    if (std::fabs(printed.at(0, x, y) - nearest) > 1e-4f) ++off;
                }
            offLevel.push_back(static_cast<double>(off) / count);
        }
        const double least = *std::min_element(offLevel.begin(), offLevel.end());
        const double most = *std::max_element(offLevel.begin(), offLevel.end());
        EXPECT_GT(least, 0.5 * most) << "pixels off the nearest level: from " << least << " to " << most;
        EXPECT_NEAR(Mean(printed, 0, top, height), c.level, 0.01);
    }
}

TEST(Halftoner, BlackGoesWhereTheColoursLeftPaper) {
    // While the colours leave paper bare, black lands on a colour dot far
    // less often than chance (which is the colours' coverage), and no ink
    // loses its amount to the arrangement.
    struct Case {
        const char* name;
        float c, m, y, k;
    };
    const Case cases[] = {
        {"cyan and black", 0.3f, 0, 0, 0.3f},
        {"three colours and black", 0.2f, 0.15f, 0.1f, 0.25f},
        {"light black over a mid tint", 0.5f, 0, 0, 0.1f},
    };
    const int width = 128, height = 160, top = 32;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float inks[kPlanes] = {c.c, c.m, c.y, c.k, 0, 0, 0};
        const Printed printed = Halftone(kBilevelWithBlack, width, height, [&](int p, int, int) { return inks[p]; });
        int colour = 0, black = 0, blackOnColour = 0;
        for (int y = top; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const bool coloured = printed.at(0, x, y) + printed.at(1, x, y) + printed.at(2, x, y) > 0;
                const bool inked = printed.at(3, x, y) > 0;
                colour += coloured;
                black += inked;
                blackOnColour += coloured && inked;
            }
        const double chance = static_cast<double>(colour) / (width * (height - top));
        const double share = static_cast<double>(blackOnColour) / black;
        EXPECT_LT(share, 0.25 * chance) << black << " black dots, " << blackOnColour << " on colour";
        for (int p = 0; p < 4; ++p) EXPECT_NEAR(Mean(printed, p, top, height), inks[p], 0.01) << "plane " << p;
    }
}

TEST(Halftoner, BarePaperBesideInkStaysBare) {
    // Text and line art: a solid and a mid grey bar on white, in a one-bit
    // and a multi-level plane. The diffused error never prints beside them.
    for (const ModeInfo* mode : {&kBilevelWithBlack, &kFourBit}) {
        const int width = 96, height = 64;
        const auto inside = [](int x, int y) {
            if (y < 16 || y >= 48) return -1.0f;
            if (x >= 16 && x < 24) return 1.0f;
            if (x >= 40 && x < 70) return 0.6f;
            return -1.0f;
        };
        const Printed printed =
            Halftone(*mode, width, height, [&](int p, int x, int y) { return p == 0 ? std::max(0.0f, inside(x, y)) : 0.0f; });
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (inside(x, y) < 0) {
                    ASSERT_EQ(printed.at(0, x, y), 0.0f) << "a dot at " << x << "," << y;
                } else if (inside(x, y) == 1.0f) {
                    ASSERT_EQ(printed.at(0, x, y), 1.0f) << "a gap in the solid at " << x << "," << y;
                }
            }
    }
}

}  // namespace
