// Hostile input through the C interface, one table per kind of input: the
// status every refused or odd input gets, and what it leaves behind. A
// refused raster set changes nothing (the page's stream is the same as
// without it), and no table row leaks a block.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/instance.h"
#include "support/job_driver.h"

using namespace testsupport;
namespace hook = rasterout::alloc_hook;

namespace {

// Parameter records of three modes that differ in what a raster set holds.
// Print mode 13: plane 3, 1 bit, one entry. Slice code 2 leaves colour
// pages of this job without a mode.
PrintParams BlackOnly() { return MakeParams(7, 10, 2, 3, 0, 1); }
PrintParams Colour4Bit() { return MakeParams(7, 10, 1, 3); }       // print mode 5: planes 0..2, 4 bits
PrintParams LookAhead() { return MakeParams(0, 20, 0, 3); }        // print mode 0: ring grows with registration
PrintParams Doubled() { return MakeParams(0, 15, 1, 3); }          // print mode 17: planes 0..2, 1 bit, dots doubled

// Casts the opaque handle back to the instance behind it, so the blob test can read fields the C
// interface does not report. The handle must come from a successful OutputOpen and not be closed
// yet, because the pointer is dereferenced unchecked.
rasterout::OutputInstance& Inst(void* handle) { return *static_cast<rasterout::OutputInstance*>(handle); }

// One raster entry: its geometry and the pixels that are inked.
struct Entry {
    // In pixels, not bytes. It may be zero or negative, since the rows use that to describe a
    // broken entry.
    int16_t width;
    int16_t left = 0;
    int16_t right = 0;
    // Pixel positions from the start of the line. Each must lie in 0..width-1, because MakeSet
    // writes the bit without checking the range.
    std::vector<int> inked = {};
    // Hands over a null pixel pointer while the width and skips stay as given.
    bool null = false;
};

// The bytes and the raster set built from entries, kept alive together.
struct Set {
    // Its plane pointers lead into the buffers of `pixels`, so a copied Set would still point into
    // the original's buffers and must not outlive it.
    PlaneRasterSet set;
    std::vector<Bytes> pixels;
};

// Builds a raster set whose entries all have the same depth. Pixels are packed from the high bit
// down: at 1 bit, pixel 5 sets 0x04 in byte 0 (shift 8 - 1 - 5 = 2); at 4 bits, pixel 3 starts at
// bit 12 and sets 0x01 in byte 1 (shift 8 - 4 - 4 = 0).
Set MakeSet(int32_t lineNumber, const std::vector<Entry>& entries, int bits) {
    Set s;
    // Planes beyond the given entries stay null with zero width, so they carry no stray data into
    // the call.
    std::memset(&s.set, 0, sizeof s.set);
    s.set.lineNumber = lineNumber;
    s.pixels.resize(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& e = entries[k];
        Bytes& b = s.pixels[k];
        // Rounds up to whole bytes: 6146 pixels at 4 bits take 3073. A width of zero or less still
        // gets one byte, so the pointer is not null and the width alone is what the call has to
        // judge.
        b.assign(e.width > 0 ? (e.width * bits + 7) / 8 : 1, 0);
        // an inked pixel holds the value 1 (the lowest level at 2 and 4 bits)
        for (int x : e.inked) b[x * bits / 8] |= static_cast<uint8_t>(1 << (8 - bits - (x * bits) % 8));
        // Taken after the buffer has its final size; a later resize could leave the plane pointing
        // at freed memory.
        s.set.planes[k] = PlaneRaster{e.null ? nullptr : b.data(), e.width, e.left, e.right, {0, 0}};
    }
    return s;
}

// A caller that keeps the stream of every successful call.
struct Job {
    // Stays null until OutputOpen fills it, and the destructor passes it to OutputClose even then,
    // as in the rows that run with no handle at all.
    void* handle = nullptr;
    // A copy owned by the job, so a test can change the call order or attach setup blobs before
    // the record is handed to OutputInitTwo.
    PrintParams params;
    Bytes stream;
    explicit Job(const PrintParams& p) : params(p) {}
    // Closes the job on every way out of a test body, including a failed ASSERT or a `continue`,
    // and so before TearDown counts the blocks.
    ~Job() { OutputClose(&handle); }
    // Runs open, job set-up and page set-up, stopping at the first failure. OutputOpen has a
    // success code of its own, which is mapped to 0 here so that callers can test one value.
    uint16_t Start() {
        uint16_t s = OutputOpen(&handle) == OpenSucceeded ? 0 : OpenFailed;
        // The size has to be exact: the call table below shows 283 and 285 refused.
        if (s == 0) s = OutputInitTwo(&handle, &params, 284);
        if (s == 0) s = OutputInitPart(&handle, &params);
        return s;
    }
    // One full round trip: produce, copy the bytes out, then give the list back. The copy has to
    // come before OutputComplete, and OutputComplete before the next produce or flush, which is
    // refused with 0xFF00 while a list is out.
    uint16_t Produce(const PlaneRasterSet* set) {
        OutputBufferList* list = nullptr;
        const uint16_t s = OutputProduceTwo(&handle, set, &list);
        // After a refusal there is no list to give back, and OutputComplete would answer 0xFF00
        // and hide the real status.
        if (s != 0) return s;
        const Bytes b = CollectList(list);
        stream.insert(stream.end(), b.begin(), b.end());
        return OutputComplete(&handle);
    }
    // Same round trip as Produce, for the list that ends the page or, in the alternate call order,
    // the job.
    uint16_t Flush() {
        OutputBufferList* list = nullptr;
        const uint16_t s = OutputFlush(&handle, &list);
        if (s != 0) return s;
        const Bytes b = CollectList(list);
        stream.insert(stream.end(), b.begin(), b.end());
        return OutputComplete(&handle);
    }
};

// Leak check shared by the tests below: whatever a test's jobs allocate through the hooked
// allocator must be gone when its body has ended.
class Hostile : public ::testing::Test {
protected:
    // A baseline instead of zero, so that blocks alive before the test do not count as leaks.
    void SetUp() override { live_ = hook::LiveBlocks(); }
    void TearDown() override { EXPECT_EQ(hook::LiveBlocks(), live_); }
    int64_t live_ = 0;
};

// ---- Raster sets ---------------------------------------------------------

enum class Mode { BlackOnly, Colour4Bit, Doubled };

// One set handed to a page that is otherwise well formed. RunRasterPage sends it and checks the
// status; the RasterSets test compares the streams.
struct RasterRow {
    const char* name;
    Mode mode;
    bool beforeInk;     // handed in before the page's first inked line
    // Passes a null pointer in place of the set; the row's line number and entries then play no
    // part.
    bool nullSet;
    int32_t lineNumber;
    // Widths are chosen around the slot size. At 1 bit, 6144 pixels are 768 bytes and fit, 6152
    // are 769 and do not. Doubled, 3064 pixels are 383 bytes, so 2 * 383 + 2 = 768 fits, while
    // 3072 give 2 * 384 + 2 = 770. These rows ink the first and last pixel because blank margins
    // do not count: a 15008-pixel line inked only at 14990 is accepted although its 1876 bytes
    // exceed a slot.
    std::vector<Entry> entries;
    uint16_t status;
    // Holds for every refused set and also for accepted ones that bring no ink. Where it is false
    // the set does print, and only the statuses are checked.
    bool changesNothing;  // the page's stream is as if the set had not come
};

// At 1 bit the ink is 0x04 in byte 0, at 4 bits 0x01 in byte 2, so the same entry serves all three
// modes.
const Entry kDot{64, 0, 0, {5}};

// Slots hold 768 bytes per bit of depth: 6144 pixels at any depth.
const std::vector<RasterRow> kRasterRows = {
    {"null raster set", Mode::BlackOnly, false, true, 0, {}, 0xFFFF, true},
    {"line number -1", Mode::BlackOnly, false, false, -1, {kDot}, 0xFFFF, true},
    {"line number INT32_MIN", Mode::BlackOnly, false, false, INT32_MIN, {kDot}, 0xFFFF, true},
    {"line number 2^27 + 1", Mode::BlackOnly, false, false, (1 << 27) + 1, {kDot}, 0xFFFF, true},
    {"line number INT32_MAX", Mode::BlackOnly, false, false, INT32_MAX, {kDot}, 0xFFFF, true},
    {"negative lineWidth", Mode::BlackOnly, false, false, 12, {{-8, 0, 0, {}}}, 0xFFFF, true},
    {"negative rightSkip", Mode::BlackOnly, false, false, 12, {{64, 0, -1, {5}}}, 0xFFFF, true},
    {"negative leftSkip", Mode::BlackOnly, false, false, 12, {{64, -1, 0, {5}}}, 0xFFFF, true},
    {"span ending before it starts", Mode::BlackOnly, false, false, 12, {{64, 40, 30, {5}}}, 0xFFFF, true},
    {"line one byte too long for its slot", Mode::BlackOnly, false, false, 12, {{6152, 0, 0, {0, 6151}}}, 0xFFFF, true},
    {"line ending past dot 15000", Mode::BlackOnly, false, false, 12, {{15008, 0, 0, {15000}}}, 0xFFFF, true},
    {"bad span in the last plane", Mode::Colour4Bit, true, false, 12, {{64, 0, 0, {3}}, kDot, {64, 0, -1, {5}}},
     0xFFFF, true},
    {"too long in the last plane", Mode::Colour4Bit, true, false, 12, {{64, 0, 0, {3}}, kDot, {6146, 0, 0, {0, 6145}}},
     0xFFFF, true},
    // Doubling writes two bytes per byte and two spare bytes after the line.
    {"doubled line whose spare bytes pass the slot", Mode::Doubled, false, false, 12,
     {{3072, 0, 0, {0, 3071}}, kDot, kDot}, 0xFFFF, true},
    {"null pixels", Mode::BlackOnly, false, false, 12, {{64, 0, 0, {5}, true}}, 0, true},
    {"no data: leftSkip equals a negative lineWidth", Mode::BlackOnly, false, false, 12, {{-5, -5, 0, {}}}, 0, true},
    {"blank line at line number 2^27", Mode::BlackOnly, false, false, 1 << 27, {{64, 0, 0, {}}}, 0, true},
    {"line exactly filling its slot", Mode::BlackOnly, false, false, 12, {{6144, 0, 0, {0, 6143}}}, 0, false},
    {"line ending at dot 14992", Mode::BlackOnly, false, false, 12, {{15008, 0, 0, {14990}}}, 0, false},
    {"doubled line filling its slot with the spare bytes", Mode::Doubled, false, false, 12,
     {{3064, 0, 0, {0, 3063}}, kDot, kDot}, 0, false},
    {"repeated line number", Mode::BlackOnly, false, false, 10, {{64, 0, 0, {9}}}, 0, false},
    {"decreasing line number", Mode::BlackOnly, false, false, 3, {kDot}, 0, false},
};

// Lines 10 and 20 of a page, with the hostile set before the first or
// between them; the page's stream, or the first unexpected status.
Bytes RunRasterPage(const RasterRow& row, bool withHostile) {
    // Doubled takes 1-bit input like BlackOnly; the doubling happens behind the interface.
    const int bits = row.mode == Mode::Colour4Bit ? 4 : 1;
    // The entry count has to match the mode: one for the black plane, three for planes 0..2.
    const std::vector<Entry> good =
        row.mode == Mode::BlackOnly ? std::vector<Entry>{kDot} : std::vector<Entry>{kDot, kDot, kDot};
    Job job(row.mode == Mode::BlackOnly ? BlackOnly() : row.mode == Mode::Colour4Bit ? Colour4Bit() : Doubled());
    EXPECT_EQ(job.Start(), 0);
    // Built even when it will not be sent, so both runs differ in nothing but the call itself. It
    // has to live until the lambda below has run.
    const Set hostile = MakeSet(row.lineNumber, row.entries, bits);
    auto sendHostile = [&] {
        if (!withHostile) return;
        EXPECT_EQ(job.Produce(row.nullSet ? nullptr : &hostile.set), row.status);
    };
    // Before the first inked line the page's opening commands are not written yet. The rows sent
    // here have good entries ahead of the bad one, so a call that acted on them before checking
    // the last plane would show up in the stream.
    if (row.beforeInk) sendHostile();
    const Set first = MakeSet(10, good, bits);
    EXPECT_EQ(job.Produce(&first.set), 0);
    if (!row.beforeInk) sendHostile();
    const Set second = MakeSet(20, good, bits);
    EXPECT_EQ(job.Produce(&second.set), 0);
    EXPECT_EQ(job.Flush(), 0);
    return job.stream;
}

// Each row runs on a fresh job. Where the set must leave no trace, the same page is printed again
// without it and the two streams must match byte for byte.
TEST_F(Hostile, RasterSets) {
    for (const RasterRow& row : kRasterRows) {
        SCOPED_TRACE(row.name);
        const Bytes with = RunRasterPage(row, true);
        if (row.changesNothing) {
            EXPECT_EQ(with, RunRasterPage(row, false));
        }
    }
}

// ---- Call order and null pointers ----------------------------------------

// Where the job stands when the hostile call is made.
enum class Stage {
    None,         // no handle at all
    Opened,       // OutputOpen only
    Job,          // OutputInitTwo done
    Page,         // OutputInitPart done
    ListOut,      // OutputProduceTwo done, OutputComplete not yet
    AltPage,      // alternate call order, page initialised
    AltPageEnded, // alternate call order, a printed page ended by a form feed
    AltFinished,  // alternate call order, job flushed and completed
    Closed,       // OutputClose done
};

// One call made at a known stage of a fresh job, so the order of the rows does not matter.
struct CallRow {
    const char* name;
    Stage stage;
    // Receives the address of the job's handle. Rows about a null handle address ignore it and
    // pass nullptr themselves.
    std::function<uint16_t(void**)> call;
    uint16_t status;
};

// One inked line for the black-only mode: a single entry at 1 bit. It is static because the set
// points into buffers that must outlive every call using it.
const PlaneRasterSet& DotSet() {
    static const Set s = MakeSet(10, {kDot}, 1);
    return s.set;
}

// Passes the same valid record every time, so the stated size, or the handle, is the only thing
// left to refuse.
uint16_t InitTwoSized(void** h, uint16_t size) {
    static const PrintParams p = BlackOnly();
    return OutputInitTwo(h, &p, size);
}

// The statuses follow a pattern: 0xFF94 for a null handle address or a closed job, 0xFF80 for bad
// arguments, 0xFF00 for a call out of order. OutputOpen has its own failure code, and
// OutputFormFeed returns 0 even where it has no job to act on.
const std::vector<CallRow> kCallRows = {
    {"OutputOpen with a null handle address", Stage::None, [](void**) { return OutputOpen(nullptr); }, 0x8106},
    {"OutputProduce", Stage::None, [](void**) { return OutputProduce(); }, 0xFF80},
    {"OutputInit", Stage::None, [](void**) { return OutputInit(); }, 0xFF80},
    {"OutputInitTwo with a null handle address", Stage::Opened, [](void**) { return InitTwoSized(nullptr, 284); }, 0xFF94},
    {"OutputInitTwo with null params", Stage::Opened, [](void** h) { return OutputInitTwo(h, nullptr, 284); }, 0xFF80},
    {"paramsSize 0", Stage::Opened, [](void** h) { return InitTwoSized(h, 0); }, 0xFF80},
    {"paramsSize 255", Stage::Opened, [](void** h) { return InitTwoSized(h, 255); }, 0xFF80},
    {"paramsSize 257", Stage::Opened, [](void** h) { return InitTwoSized(h, 257); }, 0xFF80},
    {"paramsSize 283", Stage::Opened, [](void** h) { return InitTwoSized(h, 283); }, 0xFF80},
    {"paramsSize 285", Stage::Opened, [](void** h) { return InitTwoSized(h, 285); }, 0xFF80},
    {"paramsSize 0x811C", Stage::Opened, [](void** h) { return InitTwoSized(h, 0x811C); }, 0xFF80},
    {"paramsSize 0xFFFF", Stage::Opened, [](void** h) { return InitTwoSized(h, 0xFFFF); }, 0xFF80},
    {"OutputInitPart before OutputInitTwo", Stage::Opened,
     [](void** h) {
         // A valid record, so that only the missing OutputInitTwo can cause the refusal.
         const PrintParams p = BlackOnly();
         return OutputInitPart(h, &p);
     },
     0xFF00},
    {"OutputProduceTwo right after OutputOpen", Stage::Opened,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputProduceTwo(h, &DotSet(), &list);
     },
     0xFF00},
    {"OutputInitTwo twice", Stage::Job, [](void** h) { return InitTwoSized(h, 284); }, 0xFF00},
    {"OutputInitPart with null params", Stage::Job, [](void** h) { return OutputInitPart(h, nullptr); }, 0xFF80},
    {"OutputInitPart with an unsupported combination", Stage::Job,
     [](void** h) {
         PrintParams p = BlackOnly();
         p.colorModeCode = 0;  // a colour page in slice 0: no mode
         return OutputInitPart(h, &p);
     },
     0xFF80},
    {"OutputProduceTwo before OutputInitPart", Stage::Job,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputProduceTwo(h, &DotSet(), &list);
     },
     0xFF00},
    {"OutputFlush before OutputInitPart", Stage::Job,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputFlush(h, &list);
     },
     0xFF00},
    {"OutputComplete with no list out", Stage::Page, [](void** h) { return OutputComplete(h); }, 0xFF00},
    {"OutputProduceTwo with a null handle address", Stage::Page,
     [](void**) {
         OutputBufferList* list = nullptr;
         return OutputProduceTwo(nullptr, &DotSet(), &list);
     },
     0xFF94},
    {"OutputProduceTwo with a null list pointer address", Stage::Page,
     [](void** h) { return OutputProduceTwo(h, &DotSet(), nullptr); }, 0xFF80},
    {"OutputFlush with a null list pointer address", Stage::Page, [](void** h) { return OutputFlush(h, nullptr); },
     0xFF80},
    {"OutputFlush with a null handle address", Stage::Page,
     [](void**) {
         OutputBufferList* list = nullptr;
         return OutputFlush(nullptr, &list);
     },
     0xFF94},
    {"OutputComplete with a null handle address", Stage::Page, [](void**) { return OutputComplete(nullptr); }, 0xFF94},
    {"OutputFormFeed in the normal call order", Stage::Page, [](void** h) { return OutputFormFeed(h); }, 0},
    {"OutputFormFeed with a null handle address", Stage::Page, [](void**) { return OutputFormFeed(nullptr); }, 0},
    {"a second OutputProduceTwo while a list is out", Stage::ListOut,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputProduceTwo(h, &DotSet(), &list);
     },
     0xFF00},
    {"OutputFlush while a list is out", Stage::ListOut,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputFlush(h, &list);
     },
     0xFF00},
    {"alternate order: OutputFlush while a page is open", Stage::AltPage,
     [](void** h) {
         // In this order a page has to be ended by OutputFormFeed before the job may be flushed.
         OutputBufferList* list = nullptr;
         return OutputFlush(h, &list);
     },
     0xFF00},
    {"alternate order: OutputInitPart with no mode after a page ended by form feed", Stage::AltPageEnded,
     [](void** h) {
         PrintParams p = BlackOnly();
         p.colorModeCode = 0;  // a colour page in slice 0: no mode
         // Keeps the record in line with the job's call order, so the missing mode is the reason
         // for the refusal.
         p.callOrderOption = 1;
         return OutputInitPart(h, &p);
     },
     0xFF80},
    {"job finished: OutputInitPart", Stage::AltFinished,
     [](void** h) {
         const PrintParams p = BlackOnly();
         return OutputInitPart(h, &p);
     },
     0xFF00},
    {"job finished: OutputProduceTwo", Stage::AltFinished,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputProduceTwo(h, &DotSet(), &list);
     },
     0xFF00},
    {"job finished: OutputFlush", Stage::AltFinished,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputFlush(h, &list);
     },
     0xFF00},
    {"job finished: OutputComplete", Stage::AltFinished, [](void** h) { return OutputComplete(h); }, 0xFF00},
    {"job finished: OutputFormFeed", Stage::AltFinished, [](void** h) { return OutputFormFeed(h); }, 0},
    {"after close: OutputInitTwo", Stage::Closed, [](void** h) { return InitTwoSized(h, 284); }, 0xFF94},
    {"after close: OutputInitPart", Stage::Closed,
     [](void** h) {
         const PrintParams p = BlackOnly();
         return OutputInitPart(h, &p);
     },
     0xFF94},
    {"after close: OutputProduceTwo", Stage::Closed,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputProduceTwo(h, &DotSet(), &list);
     },
     0xFF94},
    {"after close: OutputComplete", Stage::Closed, [](void** h) { return OutputComplete(h); }, 0xFF94},
    {"after close: OutputFlush", Stage::Closed,
     [](void** h) {
         OutputBufferList* list = nullptr;
         return OutputFlush(h, &list);
     },
     0xFF94},
    {"after close: OutputFormFeed", Stage::Closed, [](void** h) { return OutputFormFeed(h); }, 0},
    {"after close: OutputClose again", Stage::Closed,
     [](void** h) {
         OutputClose(h);
         // The row has no status from OutputClose to compare, so it reports 0 when the handle is
         // still null after the second close.
         return static_cast<uint16_t>(*h == nullptr ? 0 : 1);
     },
     0},
};

// Brings a job to the stage; returns false when a step failed.
bool Reach(Job& job, Stage stage) {
    if (stage == Stage::None) return true;
    if (stage == Stage::AltPage || stage == Stage::AltPageEnded || stage == Stage::AltFinished) {
        // Has to be set before OutputInitTwo below receives the record, since the call order is
        // fixed there for the whole job.
        job.params.callOrderOption = 1;
    }
    if (OutputOpen(&job.handle) != OpenSucceeded) return false;
    if (stage == Stage::Opened) return true;
    if (stage == Stage::Closed) {
        OutputClose(&job.handle);
        return job.handle == nullptr;
    }
    if (OutputInitTwo(&job.handle, &job.params, 284) != 0) return false;
    // The alternate order accepts a flush with no page at all, which the normal order refuses with
    // 0xFF00. It has to come before OutputInitPart, because an open page would make the flush
    // fail.
    if (stage == Stage::AltFinished) return job.Flush() == 0;
    if (stage == Stage::Job) return true;
    if (OutputInitPart(&job.handle, &job.params) != 0) return false;
    // Leaves out OutputComplete on purpose, so the list stays out when the row's call is made.
    if (stage == Stage::ListOut) {
        OutputBufferList* list = nullptr;
        return OutputProduceTwo(&job.handle, &DotSet(), &list) == 0;
    }
    if (stage == Stage::AltPageEnded) {
        // The form feed also needs its OutputComplete before the job accepts the next step.
        return job.Produce(&DotSet()) == 0 && OutputFormFeed(&job.handle) == 0 && OutputComplete(&job.handle) == 0;
    }
    // Page and AltPage end here; they differ only in the call order set at the top.
    return true;
}

TEST_F(Hostile, CallsOutOfOrderAndNullPointers) {
    for (const CallRow& row : kCallRows) {
        SCOPED_TRACE(row.name);
        // Black-only, to match the single 1-bit entry of DotSet.
        Job job(BlackOnly());
        ASSERT_TRUE(Reach(job, row.stage));
        void* const before = job.handle;
        EXPECT_EQ(row.call(&job.handle), row.status);
        if (row.stage == Stage::Closed) continue;
        // A refused call must neither clear nor replace the caller's handle.
        EXPECT_EQ(job.handle, before);
        // The refusal left the job where it was: it goes on from its stage.
        if (row.stage == Stage::Page) {
            // Prints a whole page after the refusal, which would fail if the call had closed or
            // half changed the page.
            EXPECT_EQ(job.Produce(&DotSet()), 0);
            EXPECT_EQ(job.Flush(), 0);
        }
        if (row.stage == Stage::Opened) {
            EXPECT_EQ(InitTwoSized(&job.handle, 284), 0);
        }
        if (row.stage == Stage::Job) {
            EXPECT_EQ(OutputInitPart(&job.handle, &job.params), 0);
        }
        if (row.stage == Stage::ListOut) {
            // Succeeds only if the first list is still out; had the refused call released it, the
            // answer would be 0xFF00.
            EXPECT_EQ(OutputComplete(&job.handle), 0);
        }
        if (row.stage == Stage::AltPageEnded) {
            // The job can still end: no pass runs with the failed page's
            // settings on the rings the ended page left, the closing
            // commands follow.
            job.stream.clear();
            // Accepted because the form feed had ended the page before OutputInitPart was refused.
            // The stream was cleared first, so the packets checked below come from this flush
            // alone.
            EXPECT_EQ(job.Flush(), 0);
            const std::vector<Bytes> packets = SplitPackets(job.stream);
            ASSERT_FALSE(packets.empty());
            EXPECT_EQ(packets.back()[8], 'N');
            // Byte 8 of a packet is its command letter, and each pass carries an `o`, so none may
            // appear here.
            for (const Bytes& packet : packets) EXPECT_NE(packet[8], 'o');
        }
    }
}

// ---- Setup blobs -----------------------------------------------------------

struct Blob {
    // The rows use 0 for escape commands and 2 for registration text; the row with types 1 and -1
    // expects both to be ignored.
    int16_t type;
    // Rows with zero bytes inside give an explicit count, since a plain literal would be cut at
    // the first zero.
    std::string bytes;
    int32_t length = -2;  // -2: the length of the bytes
    bool nullData = false;
};

// The broken rows mostly carry content that would count if the defect were overlooked. The one
// with framed length 0xFFFF, for example, has a complete ESC ( q command right behind it, which
// would set the byte to 7 if the length were not honoured.
struct BlobRow {
    const char* name;
    std::vector<Blob> blobs;
    // The two characters after the sign are taken as digits without a check, each as its unsigned
    // byte value minus 48. So `+~~` gives 78 * 10 + 78 = 858, and `-` with two 0xFF bytes gives
    // -(207 * 10 + 207) = -2277.
    int16_t registration;  // registrationAdjust after OutputInitTwo
    uint16_t pageStatus;   // OutputInitPart
    // The row with 0xC8 expects 200, so the byte must not be sign-extended. The -1 in rows whose
    // page is refused is never compared.
    int16_t byteQ;         // setupByteQ after OutputInitPart
    // Selects the mode whose ring grows with the registration. The value 858 is harmless to a
    // black-only page but makes this mode refuse the page.
    bool lookAheadMode = false;
};

// The key may stand anywhere in the text, even after a false start such as `REG:Y`, but counts
// only with a sign and two more characters behind it.
const std::string kKey = "REG:Y0600L";

const std::vector<BlobRow> kBlobRows = {
    {"ESC ( q with its parameter byte", {{0, std::string("\x1b(q\x01\x00\x07", 6)}}, 0, 0, 7},
    {"ESC [ q, parameter byte above 0x7F", {{0, std::string("\x1b[q\x01\x00\xc8", 6)}}, 0, 0, 0xC8},
    {"blob ending with ESC", {{0, "ab\x1b"}}, 0, 0, 0},
    {"blob ending after ESC (", {{0, "\x1b("}}, 0, 0, 0},
    {"ESC ( q cut after its letter", {{0, "\x1b(q"}}, 0, 0, 0},
    {"ESC ( q cut before its parameter byte", {{0, std::string("\x1b(q\x01\x00", 5)}}, 0, 0, 0},
    {"framed length 0xFFFF steps past the end", {{0, std::string("\x1b(A\xff\xff\x1b(q\x01\x00\x07", 11)}}, 0, 0, 0},
    {"negative length", {{0, std::string("\x1b(q\x01\x00\x07", 6), -6}}, 0, 0, 0},
    {"INT32_MIN length", {{2, kKey + "-07", INT32_MIN}}, 0, 0, 0},
    {"null data with a length", {{0, "", 6, true}, {2, "", 13, true}}, 0, 0, 0},
    {"zero length", {{0, std::string("\x1b(q\x01\x00\x07", 6), 0}}, 0, 0, 0},
    {"unknown blob type", {{1, std::string("\x1b(q\x01\x00\x07", 6)}, {-1, kKey + "-07"}}, 0, 0, 0},
    {"registration -07", {{2, "xx" + kKey + "-07"}}, -7, 0, 0},
    {"registration +12 after a broken key", {{2, "REG:Y" + kKey + "+12"}}, 12, 0, 0},
    {"registration key at the end", {{2, kKey}}, 0, 0, 0},
    {"registration key with one byte after it", {{2, kKey + "-0"}}, 0, 0, 0},
    {"registration text not digits, black-only page", {{2, kKey + "+~~"}}, 858, 0, 0},
    {"registration text not digits, ring too large", {{2, kKey + "+~~"}}, 858, 0xFF80, -1, true},
    {"registration bytes 0xFF, ring too large", {{2, kKey + "-\xff\xff"}}, -2277, 0xFF80, -1, true},
};

// Drives the job step by step instead of through Job::Start, because the registration has to be
// read between OutputInitTwo and OutputInitPart.
TEST_F(Hostile, SetupBlobs) {
    for (const BlobRow& row : kBlobRows) {
        SCOPED_TRACE(row.name);
        // Each blob's data is a block of exactly its length.
        std::vector<Bytes> data;
        // Sized once and never grown, since the nodes link to each other by address.
        std::vector<SetupBlob> nodes(row.blobs.size());
        for (size_t k = 0; k < row.blobs.size(); ++k) {
            const Blob& b = row.blobs[k];
            // Earlier nodes already point into the blocks held here, so growing this vector must
            // move the blocks and not copy them.
            data.emplace_back(b.bytes.begin(), b.bytes.end());
            std::memset(&nodes[k], 0, sizeof nodes[k]);
            nodes[k].type = b.type;
            // A length given in the row is passed on as it is, even when negative or at odds with
            // the data.
            nodes[k].length = b.length == -2 ? static_cast<int32_t>(b.bytes.size()) : b.length;
            nodes[k].data = b.nullData ? nullptr : data.back().data();
            nodes[k].next = k + 1 < row.blobs.size() ? &nodes[k + 1] : nullptr;
        }
        // Declared after the blob data and nodes, so the job is closed before the memory its
        // record points to goes away.
        Job job(row.lookAheadMode ? LookAhead() : BlackOnly());
        job.params.setupBlobs = nodes.empty() ? nullptr : &nodes[0];
        ASSERT_EQ(OutputOpen(&job.handle), OpenSucceeded);
        // Broken blobs are skipped, not refused: OutputInitTwo has to succeed for every row.
        ASSERT_EQ(OutputInitTwo(&job.handle, &job.params, 284), 0);
        EXPECT_EQ(Inst(job.handle).registrationAdjust, row.registration);
        EXPECT_EQ(OutputInitPart(&job.handle, &job.params), row.pageStatus);
        // With the page refused there is nothing to print; the job's destructor still closes it
        // for the leak check.
        if (row.pageStatus != 0) continue;
        EXPECT_EQ(Inst(job.handle).setupByteQ, row.byteQ);
        EXPECT_EQ(Inst(job.handle).registrationAdjust, row.registration);  // page text is not read
        // The page must still print after odd set-up text. DotSet suits this because both
        // look-ahead rows expect a refusal and have left the loop body by now.
        EXPECT_EQ(job.Produce(&DotSet()), 0);
        EXPECT_EQ(job.Flush(), 0);
    }
}

// A list whose next pointers come back to a node already passed would be
// walked for ever. Job and page initialisation refuse it before anything
// of the instance changes; the same call with the list cut open then
// succeeds, and the job's stream is that of a job never refused.
struct LoopRow {
    const char* name;
    int nodes;
    int backTo;  // the last node's next: this node
};

const LoopRow kLoopRows[] = {
    {"one node pointing at itself", 1, 0},
    {"two nodes, the second back to the first", 2, 0},
    {"a tail of two into a loop of three", 5, 2},
    // Beyond any fixed look-ahead: a detector that gave up after some
    // steps would take these for lists that end.
    {"a loop of 100000 nodes", 100000, 0},
    {"a tail of 100000 into a loop of two", 100002, 100000},
};

TEST_F(Hostile, LoopingSetupBlobs) {
    const Bytes command = {0x1B, '(', 'q', 0x01, 0x00, 0x07};
    const auto snapshot = [](void* handle) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(handle);
        return Bytes(bytes, bytes + sizeof(rasterout::OutputInstance));
    };
    // The page's end in either call order, then the job's.
    const auto finish = [](Job& job, int16_t order) {
        if (order == 1) {
            OutputFormFeed(&job.handle);
            if (OutputComplete(&job.handle) != 0) return false;
        }
        return job.Flush() == 0;
    };
    for (const LoopRow& row : kLoopRows) {
        for (int16_t order : {0, 1}) {
            SCOPED_TRACE(std::string(row.name) + (order ? ", alternate order" : ""));
            std::vector<SetupBlob> nodes(static_cast<size_t>(row.nodes));
            for (size_t k = 0; k < nodes.size(); ++k) {
                std::memset(&nodes[k], 0, sizeof nodes[k]);
                nodes[k].length = static_cast<int32_t>(command.size());
                nodes[k].data = command.data();
                nodes[k].next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
            }
            PrintParams straight = BlackOnly();
            straight.callOrderOption = order;
            straight.setupBlobs = nodes.data();
            Job reference(straight);
            ASSERT_EQ(reference.Start(), 0);
            ASSERT_EQ(reference.Produce(&DotSet()), 0);
            ASSERT_TRUE(finish(reference, order));

            // The same nodes, closed into a loop.
            std::vector<SetupBlob> looped = nodes;
            for (size_t k = 0; k + 1 < looped.size(); ++k) looped[k].next = &looped[k + 1];
            looped.back().next = &looped[static_cast<size_t>(row.backTo)];
            PrintParams loop = straight;
            loop.setupBlobs = looped.data();

            Job job(straight);
            ASSERT_EQ(OutputOpen(&job.handle), OpenSucceeded);
            Bytes before = snapshot(job.handle);
            EXPECT_EQ(OutputInitTwo(&job.handle, &loop, 284), 0xFF80);
            EXPECT_EQ(snapshot(job.handle), before);
            ASSERT_EQ(OutputInitTwo(&job.handle, &straight, 284), 0);
            before = snapshot(job.handle);
            EXPECT_EQ(OutputInitPart(&job.handle, &loop), 0xFF80);
            EXPECT_EQ(snapshot(job.handle), before);
            ASSERT_EQ(OutputInitPart(&job.handle, &straight), 0);
            EXPECT_EQ(Inst(job.handle).setupByteQ, 7);
            EXPECT_EQ(job.Produce(&DotSet()), 0);
            EXPECT_TRUE(finish(job, order));
            EXPECT_EQ(job.stream, reference.stream);
        }
    }
}

}  // namespace
