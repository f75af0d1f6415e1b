// What a failed call leaves in the stream. A caller that is told 0xFF94
// drops or repeats its call and goes on printing; the bytes it receives
// afterwards must still form the page it would have got without the
// failure.
//
// OutputProduceTwo of a page's first inked line writes the page's set-up
// commands (H a d h b r f) and counts the page as started. It used to
// obtain its list's entries only afterwards: when that failed, the next
// call started its chunks afresh and every later list carried passes with
// no page set-up before them. Found by the interface fuzz target.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "support/job_driver.h"

using namespace testsupport;
namespace hook = rasterout::alloc_hook;

namespace {

struct Combination {
    const char* name;
    int16_t media, quality, slice, colourMode, planeMask;
    int planes;  // entries the caller sends, all at the widest depth its mode takes
    int bits;
};

const Combination kCombinations[] = {
    {"mode13_black", 7, 10, 0, 1, 0, 1, 1},
    {"mode5_colour", 7, 10, 1, 0, 0, 3, 4},
    {"mode16_masked", 15, 10, 1, 0, 1, 3, 4},
};

std::string Letters(const Bytes& stream) {
    std::string letters;
    for (const Bytes& packet : SplitPackets(stream)) letters += static_cast<char>(packet.size() > 8 ? packet[8] : '?');
    return letters;
}

// One job of one page: `lines` inked lines and the flush. With `failAt` > 0
// the failAt-th allocation of call `failCall` (a line's OutputProduceTwo,
// or the flush when failCall == lines) fails and the call is made again.
// Returns the job's stream; `failed` tells whether the call met the failure.
Bytes Job(const Combination& c, int lines, int failCall, int failAt, bool& failed,
          std::vector<std::string>* lists = nullptr) {
    PrintParams params = MakeParams(c.media, c.quality, c.slice, 3, 0, c.colourMode);
    params.planeMaskOption = c.planeMask;
    void* handle = nullptr;
    Bytes stream;
    OutputBufferList* list = nullptr;
    EXPECT_EQ(OutputOpen(&handle), OpenSucceeded);
    EXPECT_EQ(OutputInitTwo(&handle, &params, sizeof params), StatusOk);
    EXPECT_EQ(OutputInitPart(&handle, &params), StatusOk);
    const Bytes pixels((64 * c.bits + 7) / 8, 0x5A);
    failed = false;
    // Runs `call`, with the armed failure when it is the failing one.
    const auto run = [&](int index, const auto& call) {
        if (index == failCall && failAt > 0) {
            hook::FailNth(failAt);
            const uint16_t status = call();
            hook::FailNth(0);
            failed = status != StatusOk;
            if (!failed) return;
            EXPECT_EQ(status, StatusNoMemory);
        }
        EXPECT_EQ(call(), StatusOk);
    };
    for (int32_t line = 0; line < lines; ++line) {
        PlaneRasterSet set = {};
        set.lineNumber = line;
        for (int k = 0; k < c.planes; ++k) set.planes[k] = PlaneRaster{pixels.data(), 64, 0, 0, {0, 0}};
        run(line, [&] { return OutputProduceTwo(&handle, &set, &list); });
        const Bytes bytes = CollectList(list);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        if (lists != nullptr) lists->push_back(Letters(bytes));
        EXPECT_EQ(OutputComplete(&handle), StatusOk);
    }
    run(lines, [&] { return OutputFlush(&handle, &list); });
    const Bytes bytes = CollectList(list);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(OutputComplete(&handle), StatusOk);
    OutputClose(&handle);
    return stream;
}


// The allocations of the page's first inked call all come before anything
// is written: whichever fails, the call made again gives the page as it
// would have been.
TEST(FailedCall, FirstLineOfAPageKeepsThePageOpening) {
    for (const Combination& c : kCombinations) {
        SCOPED_TRACE(c.name);
        bool failed = false;
        const Bytes undisturbed = Job(c, 2, 0, 0, failed);
        ASSERT_EQ(Letters(undisturbed).substr(0, 7), "Hadhbrf");
        // Each allocation of the page's first inked call in turn.
        for (int n = 1; n < 64; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            const Bytes stream = Job(c, 2, 0, n, failed);
            if (!failed) break;
            ASSERT_EQ(Letters(stream), Letters(undisturbed));
            EXPECT_TRUE(stream == undisturbed) << Hex(stream);
        }
    }
}

// A call that fails in the middle of its passes (a pass buffer, a mask, a
// chunk) keeps what it had written for the next list, and a pass that met
// the failure is left out whole; a flush made again closes the page once.
// What the page prints after such a failure is not the undisturbed page (a
// pass that could not be composed leaves its lines in the rings), but its
// bytes still read as one page. Each allocation of a line that runs passes,
// and of the flush that drains the page, fails in turn.
TEST(FailedCall, FailedPassesLeaveOnePageOfWholePasses) {
    constexpr int kLines = 200;
    // The page's opening, then passes (feed, o, planes, i, masks, blocks),
    // then the closing commands, N last.
    const std::regex onePage("Hadhbrfx?m?(?:n?op+i?(?:LKM)?s+)*l*v?N");
    for (const Combination& c : kCombinations) {
        SCOPED_TRACE(c.name);
        bool failed = false;
        std::vector<std::string> lists;
        ASSERT_TRUE(std::regex_match(Letters(Job(c, kLines, 0, 0, failed, &lists)), onePage));
        // The last line whose call ran a pass, and the flush.
        int line = kLines - 1;
        while (line > 0 && lists[static_cast<size_t>(line)].find('o') == std::string::npos) --line;
        for (const int call : {line, kLines}) {
            SCOPED_TRACE(call == kLines ? "flush" : "line " + std::to_string(call));
            int failures = 0;
            for (int n = 1; n < 400; ++n) {
                SCOPED_TRACE("allocation " + std::to_string(n));
                const std::string letters = Letters(Job(c, kLines, call, n, failed));
                if (!failed) break;
                ++failures;
                EXPECT_TRUE(std::regex_match(letters, onePage)) << letters;
            }
            EXPECT_GT(failures, 1) << "no pass ran";
        }
    }
}

}  // namespace
