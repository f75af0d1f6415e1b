// Allocation failures everywhere: a job of several pages in every print
// mode, in both call orders, with each of its allocations failed in turn.
// The call that meets the failure reports 0xFF94 (0x8106 from OutputOpen),
// every call that does not meet it succeeds, the caller keeps driving the
// job (repeating a failed page start or flush, dropping a failed line),
// OutputClose frees everything, and the run without a failure gives the
// same stream as an undisturbed job.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>

#include "core/alloc.h"
#include "support/job_driver.h"
#include "support/mode_cases.h"

using namespace testsupport;
namespace hook = rasterout::alloc_hook;

namespace {

// A short page: four inked lines, a blank gap and one more line. The lines
// are few and narrow so that a job has few passes: the sweep runs the job
// once per allocation. Levels stay within 0..8.
std::vector<LineSet> SmallPage(const ModeCase& c, std::mt19937& rng, int firstLine) {
    std::vector<LineSet> lines;
    for (int n = firstLine; n < firstLine + 14; n += (n < firstLine + 3 ? 1 : 10)) {
        LineSet ls;
        ls.lineNumber = n;
        for (int plane = 0; plane < 7; ++plane) {
            if (c.bits[plane] == 0) continue;
            const int pixels = 64 + static_cast<int>(rng() % 120);
            Bytes data((pixels * c.bits[plane] + 7) / 8, 0);
            for (uint8_t& b : data) {
                if (rng() % 3 == 0) b = static_cast<uint8_t>(rng());
                if (c.bits[plane] == 4) b = static_cast<uint8_t>(((b >> 4) % 9) << 4 | ((b & 15) % 9));
            }
            ls.planes.push_back(data);
            ls.widths.push_back(static_cast<int16_t>(pixels));
        }
        lines.push_back(ls);
    }
    return lines;
}

struct SweepRun {
    bool failed = false;  // the failing allocation was reached
    Bytes stream;         // bytes of every list handed out
};

// Runs the job with the n-th allocation failing (n = 0: none). Every call
// is checked where it is made: the one that meets the failure reports it,
// all others succeed.
SweepRun RunJob(const ModeCase& c, const std::vector<std::vector<LineSet>>& pages, bool alternate, int64_t n) {
    SweepRun run;
    PrintParams params = ParamsOf(c);
    params.callOrderOption = alternate ? 1 : 0;
    hook::Reset();
    hook::FailNth(n);
    const int64_t failAt = n;

    // Calls a entry point; returns true when it succeeded.
    auto call = [&](const char* what, uint16_t success, auto&& entry) {
        const int64_t before = hook::Attempts();
        const uint16_t status = entry();
        const bool met = failAt != 0 && before < failAt && failAt <= hook::Attempts();
        if (met) {
            run.failed = true;
            EXPECT_EQ(status, success == OpenSucceeded ? OpenFailed : StatusNoMemory) << what;
        } else {
            EXPECT_EQ(status, success) << what;
        }
        return status == success;
    };
    auto take = [&](OutputBufferList* list) {
        const Bytes b = CollectList(list);
        run.stream.insert(run.stream.end(), b.begin(), b.end());
    };

    void* handle = nullptr;
    if (!call("OutputOpen", OpenSucceeded, [&] { return OutputOpen(&handle); })) {
        EXPECT_EQ(handle, nullptr);
        return run;
    }
    const auto initTwo = [&] { return OutputInitTwo(&handle, &params, 284); };
    if (!call("OutputInitTwo", StatusOk, initTwo)) {
        // The normal order lets the job be initialised again; the alternate
        // switch has already been made, so there the caller can only close.
        if (alternate) {
            EXPECT_EQ(initTwo(), StatusOutOfOrder);
            OutputClose(&handle);
            return run;
        }
        call("OutputInitTwo repeated", StatusOk, initTwo);
    }
    const auto flush = [&] {
        OutputBufferList* list = nullptr;
        if (!call("OutputFlush", StatusOk, [&] { return OutputFlush(&handle, &list); })) {
            EXPECT_EQ(list, nullptr);
            call("OutputFlush repeated", StatusOk, [&] { return OutputFlush(&handle, &list); });
        }
        take(list);
        call("OutputComplete", StatusOk, [&] { return OutputComplete(&handle); });
    };
    for (const auto& page : pages) {
        const auto initPart = [&] { return OutputInitPart(&handle, &params); };
        if (!call("OutputInitPart", StatusOk, initPart)) call("OutputInitPart repeated", StatusOk, initPart);
        for (const LineSet& ls : page) {
            PlaneRasterSet set;
            std::memset(&set, 0, sizeof set);
            set.lineNumber = ls.lineNumber;
            for (size_t k = 0; k < ls.planes.size(); ++k) {
                set.planes[k].pixels = ls.planes[k].data();
                set.planes[k].lineWidth = ls.widths[k];
            }
            OutputBufferList* list = nullptr;
            // A line whose call failed is lost; the page goes on.
            if (call("OutputProduceTwo", StatusOk, [&] { return OutputProduceTwo(&handle, &set, &list); })) {
                take(list);
                call("OutputComplete", StatusOk, [&] { return OutputComplete(&handle); });
            }
        }
        if (alternate) {
            EXPECT_EQ(OutputFormFeed(&handle), 0);
            call("OutputComplete", StatusOk, [&] { return OutputComplete(&handle); });
        } else {
            flush();
        }
    }
    if (alternate) flush();
    OutputClose(&handle);
    EXPECT_EQ(handle, nullptr);
    return run;
}

class AllocationSweep : public ::testing::TestWithParam<ModeCase> {};

TEST_P(AllocationSweep, EveryAllocationFailedInTurn) {
    const ModeCase& c = GetParam();
    std::mt19937 rng(777u + static_cast<unsigned>(c.media * 31 + c.quality * 7 + c.slice + c.planeMask));
    // A printed page, then a page that receives only a blank line (it ends
    // with the blank-page sequence), so that the second page's start runs
    // after a printed page without doubling the passes of every run.
    std::vector<LineSet> blank = SmallPage(c, rng, 7);
    blank.resize(1);
    for (Bytes& plane : blank[0].planes) std::fill(plane.begin(), plane.end(), 0);
    const std::vector<std::vector<LineSet>> pages = {SmallPage(c, rng, 0), blank};
    const int64_t liveBefore = hook::LiveBlocks();
    const int64_t bytesBefore = hook::LiveBytes();

    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate ? "alternate call order" : "normal call order");
        const SweepRun reference = RunJob(c, pages, alternate, 0);
        ASSERT_FALSE(HasFailure());
        ASSERT_FALSE(reference.stream.empty());
        int64_t failed = 0;
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " fails");
            const SweepRun run = RunJob(c, pages, alternate, n);
            EXPECT_EQ(hook::LiveBlocks(), liveBefore);
            if (!run.failed) {
                // Past the job's last allocation: the undisturbed stream.
                EXPECT_EQ(run.stream, reference.stream);
                break;
            }
            ++failed;
            if (HasFailure()) break;
        }
        hook::Reset();
        std::printf("[ sweep    ] %s, %s order: %lld allocations failed in turn, all survived, %lld bytes leaked\n",
                    c.name, alternate ? "alternate" : "normal", static_cast<long long>(failed),
                    static_cast<long long>(hook::LiveBytes() - bytesBefore));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, AllocationSweep, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
