// Separated amounts through the halftoner: a tint beside blank paper keeps
// its dots inside its own pixels (the diffused error of its edge would
// otherwise put dots on the paper, and past a borderless picture's edge
// off the sheet), and keeps its tone.

#include <gtest/gtest.h>

#include <vector>

#include "colour/halftone.h"
#include "options.h"

namespace {

using namespace rasterout::tool;

TEST(HalftoneAmounts, BlankPaperBesideATintStaysBlank) {
    JobOptions options;
    options.mediaCode = 1;    // media class 2
    options.qualityCode = 5;  // highest: mode 7, 2-bit planes of 1, 2 and 4 drops
    ParamsRecord record;
    BuildParams(options, record);
    const ModeInfo info = DescribeMode(record.params);
    ASSERT_EQ(info.printMode, 7);
    const std::vector<Level> levels = PlaneLevels(info, 0);
    struct Case {
        const char* what;
        int first, last;  // the tint covers [first, last)
        float tint;
        // Of the tone laid. A line has no inked neighbours to pass its error
        // to, and the paper beside it takes none: it keeps the nearest
        // level's tone (0.5 here; the levels are 0.25, 0.5 and 1).
        double tolerance;
    };
    const Case cases[] = {{"a patch", 16, 48, 0.37f, 0.03}, {"a hairline", 32, 33, 0.6f, 0.15}, {"a line", 32, 35, 0.55f, 0.1}};
    const int width = 64, rows = 96;
    for (const Case& c : cases) {
        std::vector<float> amounts(static_cast<std::size_t>(kPlanes) * width, 0.0f);
        for (int x = c.first; x < c.last; ++x) amounts[static_cast<std::size_t>(x)] = c.tint;  // plane 0
        Halftoner halftoner(info, width);
        double laid = 0;
        int stray = 0;
        for (int row = 0; row < rows; ++row) {
            halftoner.Row(amounts.data());
            const std::vector<uint8_t>& line = halftoner.Line(0);
            for (int x = 0; x < width; ++x) {
                const int code = (line[static_cast<std::size_t>(x / 4)] >> (6 - 2 * (x % 4))) & 3;
                if (x < c.first || x >= c.last) {
                    stray += code != 0;
                    continue;
                }
                for (const Level& level : levels) {
                    if (level.code == code) laid += level.amount;
                }
            }
            for (int p = 1; p < kPlanes; ++p) {
                if (info.inputBits[p] == 0) continue;
                for (uint8_t byte : halftoner.Line(p)) EXPECT_EQ(byte, 0) << c.what << ", plane " << p;
            }
        }
        EXPECT_EQ(stray, 0) << c.what << ": dots on the blank paper beside it";
        EXPECT_NEAR(laid / (static_cast<double>(rows) * (c.last - c.first)), c.tint, c.tolerance) << c.what;
    }
}

}  // namespace
