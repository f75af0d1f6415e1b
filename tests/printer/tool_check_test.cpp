// The tool's side of the virtual printer: what `preview` takes from a
// stream about the job, and what `print --verify` reports.

// The printer is built with the command-line tool; without it these tests
// are absent.
#ifdef RASTEROUT_PRINTER

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "options.h"
#include "preview.h"
#include "printer/print_job.h"

using namespace rasterout::printer;
using rasterout::tool::JobOptions;

namespace {

// A small page of mode 16 with masked planes: levels 1..8 across a few
// lines of planes 0..2.
PreparedPage LevelsPage(const ModeFacts& mode) {
    PreparedPage page;
    page.width = 64;
    for (int n = 10; n < 60; ++n) {
        for (int p = 0; p < 3; ++p) {
            if (mode.inputBits[p] == 0) continue;
            uint8_t bytes[32] = {};
            for (int x = 0; x < 64; ++x) bytes[x / 2] |= static_cast<uint8_t>(((x + n + p) % 9) << (x % 2 == 0 ? 4 : 0));
            page.SetLine(p, n, bytes, sizeof bytes);
        }
    }
    return page;
}

TEST(ToolCheck, StreamTellsTheJobAndVerifyFindsAMissingPixel) {
    JobOptions job;
    job.mediaCode = 15;
    job.qualityCode = 10;
    job.modeSliceCode = 1;
    job.planeMaskOption = 1;
    rasterout::tool::ParamsRecord record;
    rasterout::tool::BuildParams(job, record);
    const PrinterGeometry g = printertest::FirstPageGeometry(record.params);
    ASSERT_EQ(g.printMode, 16);
    const std::vector<PreparedPage> pages = {LevelsPage(g.mode)};
    uint16_t status = 0;
    const std::vector<uint8_t> stream = printertest::PrintJob(record.params, g.mode, pages, status);
    ASSERT_EQ(status, 0);

    // From default options, the page commands and the mask commands give
    // the media, quality and plane-mask option back, with a slice that
    // resolves to the same mode.
    JobOptions taken;
    std::string note;
    ASSERT_TRUE(rasterout::tool::OptionsFromStream(stream, taken, note));
    EXPECT_EQ(taken.mediaCode, 15);
    EXPECT_EQ(taken.qualityCode, 10);
    EXPECT_EQ(taken.planeMaskOption, 1);
    EXPECT_NE(note.find("print mode 16"), std::string::npos) << note;

    std::string report;
    EXPECT_TRUE(rasterout::tool::VerifyJob(taken, stream, pages, report)) << report;

    // The same stream checked against planes with one pixel fewer: the drops
    // of that pixel (level 8 of plane 0 at line 10, pixel 7: three primary
    // drops on plane 0, two secondary on plane 4) are the only difference.
    std::vector<PreparedPage> fewer = pages;
    fewer[0].lines[0][10][3] &= 0xF0;
    report.clear();
    EXPECT_FALSE(rasterout::tool::VerifyJob(taken, stream, fewer, report));
    EXPECT_NE(report.find("page 0, plane 0 (cyan), line 10, column 7: 3 drops, expected 0"), std::string::npos)
        << report;
    EXPECT_NE(report.find("page 0, plane 4 (light cyan), line 10, column 7: 2 drops, expected 0"), std::string::npos)
        << report;
    EXPECT_NE(report.find("verify: 2 dot positions differ"), std::string::npos) << report;
}

}  // namespace

#endif  // RASTEROUT_PRINTER
