// Page start: the commands written on the page's first inked line, the
// first feed and the head placement.
#include <ostream>

#include "pass/pass_loop.h"
#include "pass_fixture.h"

namespace rasterout {
namespace passtest {
namespace {

struct StartCase {
    const char* name;
    Codes codes;
    int mode;
    int32_t currentLine;
    int16_t registrationAdjust;
    int16_t paperSizeCode;
    // expected
    int32_t pendingFeed;
    int32_t headLine;
    int16_t passInterval;  // -1: keeps the page's initial value
    int32_t topEdgeLimit;
    int16_t registrationAfter;
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartPageTest : public PassTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartPageTest, FeedAndHeadPlacement) {
    const StartCase& c = GetParam();
    Codes codes = c.codes;
    codes.paperSizeCode = c.paperSizeCode;
    StartMode(codes, c.mode);
    inst.registrationAdjust = c.registrationAdjust;
    inst.currentLine = c.currentLine;
    inst.passPhase = 3;
    inst.feedIndex = 3;
    const int16_t initialInterval = inst.passInterval;

    EXPECT_EQ(StartPage(inst, nullptr), 0);

    EXPECT_EQ(inst.pendingFeed, c.pendingFeed);
    EXPECT_EQ(inst.headLine, c.headLine);
    EXPECT_EQ(inst.passHeadLine, c.headLine);
    EXPECT_EQ(inst.passInterval, c.passInterval < 0 ? initialInterval : c.passInterval);
    EXPECT_EQ(inst.topEdgeLimit, c.topEdgeLimit);
    EXPECT_EQ(inst.registrationAdjust, c.registrationAfter);
    EXPECT_EQ(inst.lastDataLine, c.currentLine);
    EXPECT_EQ(inst.pageHeaderPending, 0);
    const bool topStart = c.passInterval >= 0;
    EXPECT_EQ(inst.passPhase, topStart ? 0 : 3);
    EXPECT_EQ(inst.feedIndex, topStart ? 0 : 3);
}

// Hand-derived:
// - mode 3 at line 0: (0 + 16) * 2 + 236 = 268; head 192/2 - 192 = -96.
// - paper 46 adds another 236.
// - a black-only page (mode 12) takes the registration into the feed and
//   clears it: (16 - 5) * 2 + 236 = 258; head 0 - 320 + 320 = 0.
// - a colour page of family 7 (mode 4) keeps it and raises the head by it:
//   feed 258, head 0 - 192 + 48 - 5 = -149; a negative value only stays.
// - borderless mode 5 (top limit 416) at ring line 20: (20 + 208) * 2 + 256
//   = 712, limit 416 + 40, head 20 + 32/2 - 192 + 128 = -28, interval 16.
// - borderless mode 5 at line 272 = 416/2 + 64 is past the top zone:
//   (272 + 208) * 2 = 960, head 272 - 192 + 48 = 128.
// - borderless mode 6 on a media class without page-edge phases (top limit
//   0) at line 20, above 0 / 2 + 64: no top start, (20 + 208) * 2 = 456,
//   head 20 - 192 + 32 = -140; mode 17 likewise from line 0: 416, head
//   0 - 192 + 192 = 0, its interval stays 192.
// - borderless mode 10 (doubled units, top limit 868) at line 520, inside
//   868/2 + 128: (260 + 208) * 2 + 256 = 1192, limit 868 + 1040, head
//   520 + 34/2 + 2 * (128 - 192) = 409, interval 17.
const StartCase kStartCases[] = {
    {"mode3_line0", ModeCodes(1, 1), 3, 0, 0, 1, 268, -96, -1, 0, 0},
    {"mode3_paper46", ModeCodes(1, 1), 3, 0, 0, 46, 504, -96, -1, 0, 0},
    {"mode12_black_only_registration", ModeCodes(0, 1, 2, 0, 1), 12, 0, 5, 1, 258, 0, -1, 0, 0},
    {"mode4_colour_registration", ModeCodes(0, 3), 4, 0, 5, 1, 258, -149, -1, 0, 5},
    {"mode4_negative_registration", ModeCodes(0, 3), 4, 0, -7, 1, 268, -144, -1, 0, -7},
    {"mode5_borderless_top_zone", ModeCodes(1, 2, 2, 1), 5, 20, 0, 3, 712, -28, 16, 456, 0},
    {"mode5_borderless_below_top_zone", ModeCodes(1, 2, 2, 1), 5, 272, 0, 3, 960, 128, -1, 416, 0},
    {"mode6_borderless_without_top_phase", ModeCodes(3, 2, 1, 1), 6, 20, 0, 3, 456, -140, -1, 0, 0},
    {"mode17_borderless_without_top_phase", ModeCodes(0, 1, 1, 1), 17, 0, 0, 3, 416, 0, -1, 0, 0},
    {"mode10_borderless_doubled_top_zone", ModeCodes(6, 4, 2, 1), 10, 520, 0, 3, 1192, 409, 17, 1908, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, StartPageTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return info.param.name; });

using PageStartCommands = PassTest;

TEST_F(PageStartCommands, WrittenInOrder) {
    StartMode(ModeCodes(1, 1), 3);
    StartPage(inst, nullptr);
    EXPECT_EQ(Letters(), LettersOf("Hadhbrf"));

    // A page with the final bottom phase also announces its threshold.
    ResetChunkChain(inst);
    ReleaseRings(inst);
    StartMode(ModeCodes(1, 2, 2, 1), 5);
    ASSERT_NE(inst.edgeFlags & 4, 0);
    StartPage(inst, nullptr);
    EXPECT_EQ(Letters(), LettersOf("Hadhbrfx"));
}

}  // namespace
}  // namespace passtest
}  // namespace rasterout
