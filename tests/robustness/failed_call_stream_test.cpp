// What a failed call leaves in the stream. A caller that is told 0xFF94
// drops or repeats its call and goes on printing; the bytes it receives
// afterwards must still form the page it would have got without the
// failure.
//
// Disabled: OutputProduceTwo of a page's first inked line writes the page's
// set-up commands (H a d h b r f) before it obtains its list; when that
// allocation fails the call reports 0xFF94, the next call starts the chunks
// afresh and drops those bytes, and the page counts as started. Every list
// after it carries passes with no page set-up before them. Found by the
// interface fuzz target; enable once the module keeps the page opening of a
// failed call.
#include <gtest/gtest.h>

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

// One job of one page: two inked lines and the flush. With `failAt` > 0
// the failAt-th allocation of the first OutputProduceTwo fails and the
// call is made again. Returns the job's stream; `failed` tells whether the
// first call met the failure.
Bytes Job(const Combination& c, int failAt, bool& failed) {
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
    for (int32_t line = 0; line < 2; ++line) {
        PlaneRasterSet set = {};
        set.lineNumber = line;
        for (int k = 0; k < c.planes; ++k) set.planes[k] = PlaneRaster{pixels.data(), 64, 0, 0, {0, 0}};
        if (line == 0 && failAt > 0) {
            hook::FailNth(failAt);
            const uint16_t status = OutputProduceTwo(&handle, &set, &list);
            hook::FailNth(0);
            failed = status != StatusOk;
            if (failed) {
                EXPECT_EQ(status, StatusNoMemory);
            }
        }
        if (!(line == 0 && failAt > 0) || failed) {
            EXPECT_EQ(OutputProduceTwo(&handle, &set, &list), StatusOk);
        }
        const Bytes bytes = CollectList(list);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
        EXPECT_EQ(OutputComplete(&handle), StatusOk);
    }
    EXPECT_EQ(OutputFlush(&handle, &list), StatusOk);
    const Bytes bytes = CollectList(list);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(OutputComplete(&handle), StatusOk);
    OutputClose(&handle);
    return stream;
}

std::string Letters(const Bytes& stream) {
    std::string letters;
    for (const Bytes& packet : SplitPackets(stream)) letters += static_cast<char>(packet.size() > 8 ? packet[8] : '?');
    return letters;
}

TEST(FailedCall, DISABLED_FirstLineOfAPageKeepsThePageOpening) {
    for (const Combination& c : kCombinations) {
        SCOPED_TRACE(c.name);
        bool failed = false;
        const Bytes undisturbed = Job(c, 0, failed);
        ASSERT_EQ(Letters(undisturbed).substr(0, 7), "Hadhbrf");
        // Each allocation of the page's first inked call in turn.
        for (int n = 1; n < 64; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            const Bytes stream = Job(c, n, failed);
            if (!failed) break;
            ASSERT_EQ(Letters(stream), Letters(undisturbed));
            EXPECT_TRUE(stream == undisturbed) << Hex(stream);
        }
    }
}

}  // namespace
