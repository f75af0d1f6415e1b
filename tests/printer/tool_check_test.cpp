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
#include "verify_job.h"
#include "printer/print_job.h"
#include "stream/stream.h"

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
    EXPECT_NE(report.find("verify: every dot got its drops (1 page, "), std::string::npos) << report;

    // The same stream checked against planes with one pixel fewer: the drops
    // of that pixel (level 8 of plane 0 at line 10, pixel 7: three primary
    // drops on plane 0, two secondary on plane 4) are the only difference,
    // and nothing else accounts for them.
    std::vector<PreparedPage> fewer = pages;
    fewer[0].lines[0][10][3] &= 0xF0;
    report.clear();
    EXPECT_FALSE(rasterout::tool::VerifyJob(taken, stream, fewer, report));
    for (const char* line : {"page 1, plane 0 (cyan), line 10, column 7: 3 drops, expected 0",
                             "page 1, plane 4 (light cyan), line 10, column 7: 2 drops, expected 0",
                             "; 3 where no dot asked for them\n", "; 2 where no dot asked for them\n",
                             "verify: 2 dot positions differ"})
        EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

// A random page of print mode 3 (2-bit colour, 1-bit black, two passes).
PreparedPage RandomPage(const ModeFacts& mode, int lines) {
    PreparedPage page;
    page.width = 160;
    uint32_t seed = 12345;
    auto next = [&seed]() { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int n = 0; n < lines; ++n) {
        for (int p = 0; p < kPlanes; ++p) {
            const int bits = mode.inputBits[p];
            if (bits == 0) continue;
            std::vector<uint8_t> bytes(static_cast<std::size_t>(160 * bits / 8));
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(next() & next() & 0xFF);
            page.SetLine(p, n, bytes.data(), bytes.size());
        }
    }
    return page;
}

// A feed that runs 32 units (16 lines) long moves every later pass: the
// check names the drops those passes fire as 16 lines below their dots,
// and finds none missing or extra.
TEST(ToolCheck, AFeedTooLongIsNamedWithItsOffset) {
    JobOptions job;
    job.mediaCode = 7;
    job.qualityCode = 15;
    rasterout::tool::ParamsRecord record;
    rasterout::tool::BuildParams(job, record);
    const PrinterGeometry g = printertest::FirstPageGeometry(record.params);
    ASSERT_EQ(g.printMode, 3);
    const std::vector<PreparedPage> pages = {RandomPage(g.mode, 900)};
    uint16_t status = 0;
    std::vector<uint8_t> stream = printertest::PrintJob(record.params, g.mode, pages, status);
    ASSERT_EQ(status, 0);

    std::vector<rasterout::stream::Packet> packets;
    rasterout::stream::StreamError error;
    ASSERT_TRUE(rasterout::stream::ParsePackets(stream.data(), stream.size(), packets, error));
    int feeds = 0;
    for (const rasterout::stream::Packet& p : packets) {
        if (p.letter != 'n' || ++feeds != 4) continue;
        uint8_t* bytes = stream.data() + p.offset + rasterout::stream::kEnvelopeBytes;
        const int units = bytes[0] + 256 * bytes[1] + 32;
        bytes[0] = static_cast<uint8_t>(units & 0xFF);
        bytes[1] = static_cast<uint8_t>(units >> 8);
    }
    ASSERT_EQ(feeds > 4, true);

    std::string report;
    EXPECT_FALSE(rasterout::tool::VerifyJob(job, stream, pages, report));
    for (const char* plane : {"cyan", "magenta", "yellow", "black"}) {
        const std::size_t at = report.find(std::string("verify: ") + plane + ": ");
        ASSERT_NE(at, std::string::npos) << report;
        const std::string line = report.substr(at, report.find('\n', at) - at);
        EXPECT_NE(line.find(" on other lines of their columns ("), std::string::npos) << line;
        EXPECT_NE(line.find(" 16 lines below their dots)"), std::string::npos) << line;
        EXPECT_EQ(line.find("other offsets"), std::string::npos) << line;
        EXPECT_EQ(line.find("missing"), std::string::npos) << line;
        EXPECT_EQ(line.find("where no dot"), std::string::npos) << line;
    }
}

}  // namespace

#endif  // RASTEROUT_PRINTER
