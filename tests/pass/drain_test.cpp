// The end of a page: OutputFlush runs passes until the head is one band
// past the last line received (two bands' worth of ring lines in doubled
// feed units), and no further.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "core/instance.h"
#include "rasterout/output.h"
#include "support/job_driver.h"

namespace rasterout {
namespace {

struct DrainCase {
    const char* name;
    int16_t mediaCode, qualityCode;
    int32_t lineNumber;
    int32_t bound;    // currentLine + ringLeadLines[2] + 192 (384 doubled)
    int32_t maxStep;  // the largest head step of the mode's sequence
};

void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }

class Drain : public ::testing::TestWithParam<DrainCase> {};

TEST_P(Drain, StopsOneBandPastTheLastLine) {
    const DrainCase& c = GetParam();
    const PrintParams params = testsupport::MakeParams(c.mediaCode, c.qualityCode, 0, 3);
    void* handle = nullptr;
    ASSERT_EQ(OutputOpen(&handle), OpenSucceeded);
    ASSERT_EQ(OutputInitTwo(&handle, &params, 284), 0);
    ASSERT_EQ(OutputInitPart(&handle, &params), 0);

    static const uint8_t pixels[1] = {0xC0};
    PlaneRasterSet set;
    std::memset(&set, 0, sizeof set);
    set.lineNumber = c.lineNumber;
    set.planes[0].pixels = pixels;
    set.planes[0].lineWidth = 4;
    OutputBufferList* list = nullptr;
    ASSERT_EQ(OutputProduceTwo(&handle, &set, &list), 0);
    ASSERT_EQ(OutputComplete(&handle), 0);
    ASSERT_EQ(OutputFlush(&handle, &list), 0);

    const auto* inst = static_cast<const OutputInstance*>(handle);
    EXPECT_GE(inst->headLine, c.bound);
    EXPECT_LT(inst->headLine, c.bound + c.maxStep);
    EXPECT_EQ(OutputComplete(&handle), 0);
    OutputClose(&handle);
}

// Mode 3 (media 7, quality 15): plane 2 leads by 192 lines, head steps of
// 96. Mode 10 (media 26, quality 0): doubled feed units, no lead, head
// steps of at most 32.
const DrainCase kDrainCases[] = {
    {"mode3", 7, 15, 100, 100 + 192 + 192, 96},
    {"mode10_doubled_units", 26, 0, 100, 100 + 0 + 384, 32},
};

INSTANTIATE_TEST_SUITE_P(Cases, Drain, ::testing::ValuesIn(kDrainCases),
                         [](const ::testing::TestParamInfo<DrainCase>& info) { return info.param.name; });

}  // namespace
}  // namespace rasterout
