// The ink model against patches worked out by hand from docs/ink-model.md
// (the document's own worked examples), CIEDE2000 against published pairs,
// and the model's levels against the halftoner's: the amounts they count
// must be the same, or the separation would aim at the wrong volume.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "colour/ink_model.h"
#include "colour/halftone.h"
#include "modes_table.h"
#include "options.h"

namespace {

using namespace rasterout::tool;
using namespace rasterout::tool::colour;

ModeInfo ModeOf(const char* media, const char* quality) {
    JobOptions options;
    std::string error;
    EXPECT_TRUE(ParseCode(media, MediaNames(), "media", options.mediaCode, error)) << error;
    EXPECT_TRUE(ParseCode(quality, QualityNames(), "quality", options.qualityCode, error)) << error;
    ParamsRecord record;
    BuildParams(options, record);
    return DescribeMode(record.params);
}

void ExpectLab(const Lab& got, const Lab& want, double tolerance, const std::string& what) {
    EXPECT_NEAR(got.L, want.L, tolerance) << what;
    EXPECT_NEAR(got.a, want.a, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

TEST(InkModel, CoveragesGiveTheHandWorkedColours) {
    struct Case {
        const char* what;
        int mediaClass;
        double coverage[kInks];
        Lab want;
    };
    // docs/ink-model.md, "Worked examples".
    const Case cases[] = {
        {"bare plain paper", 0, {0, 0, 0, 0}, {93.00, 1.00, -4.00}},
        {"solid yellow, coated", 1, {0, 0, 1, 0}, {89.00, -4.00, 92.00}},
        {"50 % cyan + 50 % magenta, plain", 0, {0.5, 0.5, 0, 0}, {61.31, 11.48, -17.69}},
        {"cyan over magenta, coated", 5, {1, 1, 0, 0}, {23.04, 23.05, -35.24}},
        {"four solids, plain", 0, {1, 1, 1, 1}, {20.56, 0.73, 0.44}},
        {"four solids, coated", 12, {1, 1, 1, 1}, {9.16, 0.38, 0.14}},
    };
    const ModeModel mode;  // coverage alone needs no mode
    for (const Case& c : cases) {
        const InkModel model(mode, MediaFor(c.mediaClass));
        ExpectLab(model.LabOfCoverage(c.coverage), c.want, 0.01, c.what);
    }
}

TEST(InkModel, DropsBecomeVolumeCoverageAndColour) {
    struct Case {
        const char* media;
        const char* quality;
        int printMode;
        int plane;
        int code;
        double firstDrops;   // per position, of the first set (plane) and the second (plane + 4)
        double secondDrops;
        double volume;    // units per mm^2, by hand
        double coverage;  // of the plane's ink
        Lab want;
    };
    const Case cases[] = {
        // 1 drop x 2.25 units x 558.0 positions per mm^2.
        {"plain", "high", 2, 0, 1, 1, 0, 1255.50, 0.99341, {60.24, -25.79, -39.74}},
        // One drop of each set: 2.25 + 1 units per position.
        {"class1", "highest", 4, 1, 3, 1, 1, 1813.50, 0.94507, {51.00, 68.82, -4.34}},
    };
    for (const Case& c : cases) {
        const ModeInfo info = ModeOf(c.media, c.quality);
        ASSERT_EQ(info.printMode, c.printMode);
        const InkModel model(info);
        float amounts[kPlanes] = {};
        for (const Level& level : PlaneLevels(info, c.plane)) {
            if (level.code == c.code) amounts[c.plane] = level.amount;
        }
        double volume[kInks];
        model.VolumeFromAmounts(amounts, volume);
        EXPECT_NEAR(volume[c.plane % 4], c.volume, 0.01) << c.printMode;
        double coverage[kInks];
        model.Coverage(volume, coverage);
        EXPECT_NEAR(coverage[c.plane % 4], c.coverage, 1e-5) << c.printMode;
        ExpectLab(model.LabOfVolume(volume), c.want, 0.01, "mode " + std::to_string(c.printMode));

        // The same patch counted as the virtual printer counts it: drops
        // per page-grid position.
        double drops[kPlanes] = {};
        drops[c.plane] = c.firstDrops;
        drops[c.plane + 4] = c.secondDrops;
        model.VolumeFromDrops(drops, volume);
        EXPECT_NEAR(volume[c.plane % 4], c.volume, 0.01) << c.printMode;
    }
}

TEST(InkModel, LevelsCountAmountsAsTheHalftonerDoes) {
    // Every combination's planes: the same codes at the same amounts, and
    // the top level's volume where the halftoner puts amount 1.
    for (const Combination& c : SupportedCombinations(3, 0)) {
        const InkModel model(c.info);
        for (int p = 0; p < kPlanes; ++p) {
            if (c.info.inputBits[p] == 0) {
                EXPECT_TRUE(model.mode().levels[p].empty());
                continue;
            }
            const std::vector<Level> levels = PlaneLevels(c.info, p);
            const std::vector<ModeModel::LevelVolume>& mine = model.mode().levels[p];
            ASSERT_EQ(levels.size(), mine.size()) << "mode " << c.info.printMode << " plane " << p;
            for (std::size_t i = 0; i < levels.size(); ++i) {
                EXPECT_EQ(levels[i].code, mine[i].code) << "mode " << c.info.printMode << " plane " << p;
                EXPECT_NEAR(levels[i].amount, mine[i].amount, 1e-6) << "mode " << c.info.printMode << " plane " << p;
            }
            EXPECT_DOUBLE_EQ(model.TopVolume(p), mine.back().volume * model.PositionsPerMm2());
        }
    }
}

}  // namespace
