// The exported entry points driven through the C interface: the handle
// convention, refused calls, both call orders, the blank-page streams, the
// release of everything an instance holds, and allocation failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/instance.h"
#include "rasterout/output.h"

namespace rasterout {
namespace {

using Bytes = std::vector<uint8_t>;

// Skips spaces one at a time and otherwise takes two characters per byte, so "1B 28 " gives 0x1B,
// 0x28 and a trailing space does no harm. Bytes need both digits, and std::stoi throws on text
// that does not start with a hex number.
Bytes FromHex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// Joins the buffers of a list in order into one copy, so a test can still compare the bytes after
// the list has been handed back. A null list gives no bytes.
Bytes Collect(const OutputBufferList* list) {
    Bytes out;
    if (list == nullptr) return out;
    for (int i = 0; i < list->count; ++i) {
        out.insert(out.end(), list->entries[i].data, list->entries[i].data + list->entries[i].length);
    }
    return out;
}

// The codes a test may vary; the rest of PrintParams stays zero. These are codes, not classes:
// qualityCode 10 leads to quality class 2 and 20 to class 0.
struct Codes {
    int16_t mediaCode = 0;
    int16_t qualityCode = 10;
    int16_t modeSliceCode = 0;
    int16_t paperSizeCode = 1;
    int16_t borderless = 0;
    int16_t colorModeCode = 0;
    int16_t callOrderOption = 0;
    const SetupBlob* setupBlobs = nullptr;
};

// Clearing the whole record first gives the fields not copied below a known value. Only the
// pointer to the setup blobs is copied, so the blobs must outlive the calls that use the record.
PrintParams MakeParams(const Codes& c) {
    PrintParams p;
    std::memset(&p, 0, sizeof p);
    p.mediaCode = c.mediaCode;
    p.qualityCode = c.qualityCode;
    p.modeSliceCode = c.modeSliceCode;
    p.paperSizeCode = c.paperSizeCode;
    p.borderless = c.borderless;
    p.colorModeCode = c.colorModeCode;
    p.callOrderOption = c.callOrderOption;
    p.setupBlobs = c.setupBlobs;
    return p;
}

// A black-only job in slice 0 (media class 0, quality class 2: print mode
// 12). Its pages resolve only while they ask for black-only printing: a
// colour page finds no mode in slice 0.
Codes BlackOnlySliceZero() {
    Codes c;
    c.modeSliceCode = 2;
    c.colorModeCode = 1;
    return c;
}

// Differs from the job's codes in the colour code alone, so a refused page can be put down to the
// missing print mode. The job's own codes are copied and stay as they were.
PrintParams UnsupportedPage(const Codes& job) {
    Codes c = job;
    c.colorModeCode = 0;
    return MakeParams(c);
}

// One job on one handle. The default codes give print mode 2 (media class 0,
// quality class 2: planes 0..2 at 2 bits, plane 3 at 1 bit).
class Job {
public:
    explicit Job(const Codes& codes = Codes()) : params_(MakeParams(codes)) {}
    // Closes the handle even when a failed assertion leaves the test early. After an explicit
    // Close the handle is already null and this second close does nothing.
    ~Job() { OutputClose(&handle_); }

    uint16_t Open() { return OutputOpen(&handle_); }
    uint16_t InitTwo(uint16_t size = 284) { return OutputInitTwo(&handle_, &params_, size); }
    uint16_t InitPart() { return OutputInitPart(&handle_, &params_); }
    // Lets a page use parameters other than the job's, while params_ stays ready for a later page.
    uint16_t InitPart(const PrintParams& params) { return OutputInitPart(&handle_, &params); }
    // A line set whose every entry is 64 pixels wide and carries `ink` in
    // its first byte (no data at all when ink is 0).
    uint16_t Produce(int32_t line = 0, uint8_t ink = 0) {
        PlaneRasterSet set;
        std::memset(&set, 0, sizeof set);
        set.lineNumber = line;
        // The buffer is a member, so the pointers set below stay valid after this method returns.
        // Only its first byte is ever written; the others remain zero.
        pixels_[0] = ink;
        for (PlaneRaster& entry : set.planes) {
            entry.pixels = ink != 0 ? pixels_ : nullptr;
            entry.lineWidth = 64;
        }
        // Cleared before the call so that a list left by an earlier call cannot be taken for this
        // one's. After a failed call bytes_ still holds the output of the last call that
        // succeeded.
        list_ = nullptr;
        const uint16_t status = OutputProduceTwo(&handle_, &set, &list_);
        if (status == 0) bytes_ = Collect(list_);
        return status;
    }
    uint16_t Complete() { return OutputComplete(&handle_); }
    uint16_t Flush() {
        list_ = nullptr;
        const uint16_t status = OutputFlush(&handle_, &list_);
        if (status == 0) bytes_ = Collect(list_);
        return status;
    }
    // Takes no list, so list_ and bytes_ keep what the last Produce or Flush left in them.
    uint16_t FormFeed() { return OutputFormFeed(&handle_); }
    void Close() { OutputClose(&handle_); }

    void*& handle() { return handle_; }
    // Dereferences the handle, so it may be used only between a successful Open and Close; state()
    // and Snapshot() depend on it too.
    OutputInstance& inst() { return *static_cast<OutputInstance*>(handle_); }
    int16_t state() { return inst().callOrder->state; }
    const Bytes& bytes() const { return bytes_; }
    OutputBufferList* list() const { return list_; }

    // The whole instance and its call-order record, to show that a refused
    // call changed nothing.
    Bytes Snapshot() {
        // Copies raw memory, so pointers are compared as addresses. Of the memory they point to,
        // only the call-order record is included; a change inside another block would not show.
        const auto* p = static_cast<const uint8_t*>(handle_);
        Bytes out(p, p + sizeof(OutputInstance));
        const auto* order = reinterpret_cast<const uint8_t*>(inst().callOrder);
        out.insert(out.end(), order, order + sizeof(CallOrderState));
        return out;
    }

private:
    void* handle_ = nullptr;
    PrintParams params_;
    OutputBufferList* list_ = nullptr;
    Bytes bytes_;
    uint8_t pixels_[32] = {};  // 64 pixels of up to 4 bits
};

class Api : public testing::Test {
protected:
    // Takes the block count before the test creates a job, as the level to which the count must
    // return.
    void SetUp() override {
        alloc_hook::Reset();
        baseline_ = alloc_hook::LiveBlocks();
    }
    void TearDown() override {
        alloc_hook::Reset();
        // Runs after the test body's locals are gone, so the destructor of a Job has already
        // closed its handle and a remaining difference is a leak.
        EXPECT_EQ(alloc_hook::LiveBlocks(), baseline_) << "every block released";
    }
    int64_t baseline_ = 0;
};

TEST_F(Api, HandleConvention) {
    EXPECT_EQ(OutputOpen(nullptr), 0x8106);
    // Starts from a value that is not a usable pointer, so the call has to set the handle without
    // following what was there.
    void* handle = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(OutputOpen(&handle), 0x0106);
    EXPECT_NE(handle, nullptr);
    OutputClose(&handle);
    EXPECT_EQ(handle, nullptr);
    OutputClose(&handle);  // a second close does nothing
    OutputClose(nullptr);

    // No instance behind the handle, or no handle at all.
    PrintParams params = MakeParams(Codes());
    PlaneRasterSet set;
    std::memset(&set, 0, sizeof set);
    OutputBufferList* list = nullptr;
    // The first round passes the address of a null handle, the second a null address. Both must
    // give the same statuses, and OutputFormFeed alone answers 0 instead of an error.
    for (void** h : {&handle, static_cast<void**>(nullptr)}) {
        EXPECT_EQ(OutputInitTwo(h, &params, 284), 0xFF94);
        EXPECT_EQ(OutputInitPart(h, &params), 0xFF94);
        EXPECT_EQ(OutputProduceTwo(h, &set, &list), 0xFF94);
        EXPECT_EQ(OutputComplete(h), 0xFF94);
        EXPECT_EQ(OutputFlush(h, &list), 0xFF94);
        EXPECT_EQ(OutputFormFeed(h), 0);
    }
    EXPECT_EQ(OutputProduce(), 0xFF80);
    EXPECT_EQ(OutputInit(), 0xFF80);
}

TEST_F(Api, RecordSizes) {
    for (uint16_t size : {256, 284}) {
        Job job;
        ASSERT_EQ(job.Open(), 0x0106);
        EXPECT_EQ(job.InitTwo(size), 0) << size;
        EXPECT_EQ(job.state(), 2);
    }
    // 0x1100 differs from the accepted 256 (0x100) by a single high bit, so the whole 16-bit size
    // has to count. A refused size leaves the state at 1, as after opening.
    for (uint16_t size : {300, 0, 0xFFFF, 0x1100}) {
        Job job;
        ASSERT_EQ(job.Open(), 0x0106);
        EXPECT_EQ(job.InitTwo(size), 0xFF80) << size;
        EXPECT_EQ(job.state(), 1);
    }
}

TEST_F(Api, NullArgumentsAreRefusedBeforeAnythingChanges) {
    Job job;
    ASSERT_EQ(job.Open(), 0x0106);
    Bytes before = job.Snapshot();
    EXPECT_EQ(OutputInitTwo(&job.handle(), nullptr, 284), 0xFF80);
    EXPECT_EQ(job.Snapshot(), before);

    ASSERT_EQ(job.InitTwo(), 0);
    before = job.Snapshot();
    EXPECT_EQ(OutputInitPart(&job.handle(), nullptr), 0xFF80);
    EXPECT_EQ(job.Snapshot(), before);

    ASSERT_EQ(job.InitPart(), 0);
    PlaneRasterSet set;
    std::memset(&set, 0, sizeof set);
    OutputBufferList* list = nullptr;
    // One snapshot covers the next three calls, so neither their separate effects nor their sum
    // may show. A missing raster set has its own status, 0xFFFF, while a missing list pointer
    // gives 0xFF80.
    before = job.Snapshot();
    EXPECT_EQ(OutputProduceTwo(&job.handle(), &set, nullptr), 0xFF80);
    EXPECT_EQ(OutputProduceTwo(&job.handle(), nullptr, &list), 0xFFFF);
    EXPECT_EQ(OutputFlush(&job.handle(), nullptr), 0xFF80);
    EXPECT_EQ(job.Snapshot(), before);
}

// Steps that bring a job to a state, then a call that must be refused.
struct RefusedCase {
    const char* name;
    bool alternate;
    std::function<void(Job&)> reach;
    std::function<uint16_t(Job&)> call;
    uint16_t status;  // 0xFF00, or 0 for OutputFormFeed
};

TEST_F(Api, OutOfOrderCallsChangeNothing) {
    auto opened = [](Job& j) { ASSERT_EQ(j.Open(), 0x0106); };
    // The steps build on each other and capture the earlier ones by reference, which holds because
    // they are all locals of this test. A fatal assertion inside one returns from that lambda
    // only, not from its caller.
    auto jobReady = [&](Job& j) {
        opened(j);
        ASSERT_EQ(j.InitTwo(), 0);
    };
    auto pageReady = [&](Job& j) {
        jobReady(j);
        ASSERT_EQ(j.InitPart(), 0);
    };
    // Stops before Complete, so the list from Produce is still out when the tested call arrives.
    auto listOut = [&](Job& j) {
        pageReady(j);
        ASSERT_EQ(j.Produce(), 0);
    };
    auto pageEnded = [&](Job& j) {
        pageReady(j);
        ASSERT_EQ(j.Flush(), 0);
    };
    // Used with the alternate order only: there a flush is accepted straight after job
    // initialisation and the following Complete ends the job in state 19.
    auto jobFinished = [&](Job& j) {
        jobReady(j);
        ASSERT_EQ(j.Flush(), 0);
        ASSERT_EQ(j.Complete(), 0);
        ASSERT_EQ(j.state(), 19);
    };
    auto initTwo = [](Job& j) { return j.InitTwo(); };
    auto initPart = [](Job& j) { return j.InitPart(); };
    auto produce = [](Job& j) { return j.Produce(); };
    auto complete = [](Job& j) { return j.Complete(); };
    auto flush = [](Job& j) { return j.Flush(); };
    auto formFeed = [](Job& j) { return j.FormFeed(); };

    // The rows mirror the difference between the orders. In the normal order a flush ends an open
    // page and a form feed has no effect; in the alternate order the form feed ends the page and a
    // flush is refused until that is done.
    const RefusedCase cases[] = {
        {"produce right after open", false, opened, produce, 0xFF00},
        {"page before job", false, opened, initPart, 0xFF00},
        {"complete right after open", false, opened, complete, 0xFF00},
        {"flush right after open", false, opened, flush, 0xFF00},
        {"second job initialisation", false, jobReady, initTwo, 0xFF00},
        {"produce before the page", false, jobReady, produce, 0xFF00},
        {"flush before the page", false, jobReady, flush, 0xFF00},
        {"form feed in the normal order", false, jobReady, formFeed, 0},
        {"complete with no list out", false, pageReady, complete, 0xFF00},
        {"second page initialisation", false, pageReady, initPart, 0xFF00},
        {"form feed on a page", false, pageReady, formFeed, 0},
        {"second produce without complete", false, listOut, produce, 0xFF00},
        {"flush while a list is out", false, listOut, flush, 0xFF00},
        {"form feed while a list is out", false, listOut, formFeed, 0},
        {"produce after the page ended", false, pageEnded, produce, 0xFF00},
        {"second flush", false, pageEnded, flush, 0xFF00},
        {"produce before the page (alternate)", true, jobReady, produce, 0xFF00},
        {"form feed before the page (alternate)", true, jobReady, formFeed, 0},
        {"flush on an open page (alternate)", true, pageReady, flush, 0xFF00},
        {"flush while a list is out (alternate)", true, listOut, flush, 0xFF00},
        {"page after the job ended", true, jobFinished, initPart, 0xFF00},
        {"produce after the job ended", true, jobFinished, produce, 0xFF00},
        {"flush after the job ended", true, jobFinished, flush, 0xFF00},
        {"complete after the job ended", true, jobFinished, complete, 0xFF00},
        {"job after the job ended", true, jobFinished, initTwo, 0xFF00},
        {"form feed after the job ended", true, jobFinished, formFeed, 0},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Codes codes;
        codes.callOrderOption = c.alternate ? 1 : 0;
        Job job(codes);
        c.reach(job);
        // Needed because a failed assertion in a reach step does not leave this function; without
        // it the case would go on from the wrong state.
        if (HasFatalFailure()) return;
        const Bytes before = job.Snapshot();
        EXPECT_EQ(c.call(job), c.status);
        // For a form feed this is the real proof of refusal, since it returns 0 whether it is
        // accepted or not.
        EXPECT_EQ(job.Snapshot(), before);
    }
}

// The states run 1 after opening, 2 with the job ready, 3 on a page, 4 with a produced list out
// and 7 with the flushed list out. Complete leads from 4 back to 3 and from 7 back to 2, so the
// second page needs no new InitTwo.
TEST_F(Api, NormalOrderOfATwoPageJob) {
    Job job;
    ASSERT_EQ(job.Open(), 0x0106);
    EXPECT_EQ(job.state(), 1);
    ASSERT_EQ(job.InitTwo(), 0);
    EXPECT_EQ(job.state(), 2);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(job.InitPart(), 0);
        EXPECT_EQ(job.state(), 3);
        for (int line = 0; line < 3; ++line) {
            ASSERT_EQ(job.Produce(line), 0);
            EXPECT_EQ(job.state(), 4);
            EXPECT_EQ(job.inst().outputPending, 1);
            ASSERT_EQ(job.Complete(), 0);
            EXPECT_EQ(job.state(), 3);
            EXPECT_EQ(job.inst().outputPending, 0);
        }
        ASSERT_EQ(job.Flush(), 0);
        EXPECT_EQ(job.state(), 7);
        ASSERT_EQ(job.Complete(), 0);
        EXPECT_EQ(job.state(), 2);
    }
}

// Here a page runs through 10, 11, 12, back to 11, then 15 after the form feed and 10 again after
// Complete. The final flush gives 16 and its Complete 19, from which no call leads on.
TEST_F(Api, AlternateOrderEndsPagesWithFormFeedAndTheJobWithFlush) {
    Codes codes;
    codes.callOrderOption = 1;
    Job job(codes);
    ASSERT_EQ(job.Open(), 0x0106);
    ASSERT_EQ(job.InitTwo(), 0);
    EXPECT_EQ(job.inst().callOrder->alternate, 1);
    EXPECT_EQ(job.state(), 10);
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(job.InitPart(), 0);
        EXPECT_EQ(job.state(), 11);
        ASSERT_EQ(job.Produce(0), 0);
        EXPECT_EQ(job.state(), 12);
        ASSERT_EQ(job.Complete(), 0);
        EXPECT_EQ(job.state(), 11);
        EXPECT_EQ(job.FormFeed(), 0);
        // The state shows that the form feed was accepted; its status would be 0 in either case.
        // The page is not over until the next Complete brings back state 10.
        EXPECT_EQ(job.state(), 15);
        EXPECT_EQ(job.bytes().size(), 0u) << "a form feed produces no bytes";
        ASSERT_EQ(job.Complete(), 0);
        EXPECT_EQ(job.state(), 10);
    }
    ASSERT_EQ(job.Flush(), 0);
    EXPECT_EQ(job.state(), 16);
    ASSERT_EQ(job.Complete(), 0);
    EXPECT_EQ(job.state(), 19);
}

// The blank-page sequence, byte for byte.
struct BlankCase {
    const char* name;
    Codes codes;
    std::string stream;
};

// A setup blob holding ESC ( q with the parameter byte 05.
const uint8_t kQCommand[] = {0x1B, 0x28, 0x71, 0x01, 0x00, 0x05};
// Has static lifetime, so the pointer kept in the mode 16 case stays valid for as long as a test
// uses the case.
const SetupBlob kQBlob = {0, {0, 0}, sizeof kQCommand, kQCommand, nullptr};

// Each piece ends in a space, so pieces can be joined without two bytes running together.
const std::string kH = "1B 28 7A 04 00 22 20 00 48 ";
const std::string kA = "1B 28 7A 05 00 22 20 01 61 01 ";
const std::string kD300 = "1B 28 7A 08 00 22 20 01 64 B0 04 2C 01 ";
const std::string kR = "1B 28 7A 06 00 22 20 01 72 40 00 ";
const std::string kN = "1B 28 7A 04 00 22 20 00 4E ";
// Holds only the start of the packet. The length 0B 00 means 11 bytes: the four that end this
// piece and seven that the case appends. The b, f and m pieces are completed likewise with one,
// one and three bytes.
const std::string kHLetter = "1B 28 7A 0B 00 22 20 01 68 ";
const std::string kBLetter = "1B 28 7A 05 00 22 20 01 62 ";
const std::string kFLetter = "1B 28 7A 05 00 22 20 01 66 ";
const std::string kMLetter = "1B 28 7A 07 00 22 20 02 6D ";

std::vector<BlankCase> BlankCases() {
    Codes colour300;  // media class 0, quality class 0: print mode 0
    colour300.qualityCode = 20;
    Codes black300 = colour300;  // black-only: print mode 11
    black300.colorModeCode = 1;
    Codes colour600;  // quality class 2: print mode 2
    Codes mode16;     // media class 6 (media column 9), quality class 2: print mode 16
    mode16.mediaCode = 26;
    mode16.setupBlobs = &kQBlob;
    Codes borderless;  // media class 0, quality class 2, borderless: print mode 15
    borderless.borderless = 1;
    // The two cases of quality class 0 carry the a and d packets, which makes nine; the cases of
    // class 2 leave them out and have seven. Mode 16 also shows the setup blob's 05 as the payload
    // of its b packet and 10 as the last byte of its h packet.
    return {
        {"nine packets", colour300,
         kH + kA + kD300 + kHLetter + "00 00 00 00 00 00 00 " + kBLetter + "00 " + kR + kFLetter + "00 " + kMLetter +
             "00 00 00 " + kN},
        {"nine packets, black only", black300,
         kH + kA + kD300 + kHLetter + "01 00 00 00 00 00 00 " + kBLetter + "00 " + kR + kFLetter + "00 " + kMLetter +
             "00 00 00 " + kN},
        {"seven packets", colour600,
         kH + kHLetter + "00 00 00 02 03 01 00 " + kBLetter + "00 " + kR + kFLetter + "00 " + kMLetter + "00 00 00 " +
             kN},
        {"seven packets, mode 16 with a setup byte and an adjusted feed", mode16,
         kH + kHLetter + "00 1A 00 02 01 00 10 " + kBLetter + "05 " + kR + kFLetter + "02 " + kMLetter + "FF 00 00 " +
             kN},
        {"seven packets, borderless", borderless,
         kH + kHLetter + "02 00 80 02 03 01 00 " + kBLetter + "00 " + kR + kFLetter + "00 " + kMLetter + "00 00 00 " +
             kN},
    };
}

TEST_F(Api, BlankPageStreams) {
    for (const BlankCase& c : BlankCases()) {
        SCOPED_TRACE(c.name);
        Job job(c.codes);
        ASSERT_EQ(job.Open(), 0x0106);
        ASSERT_EQ(job.InitTwo(), 0);
        // No line is produced, so the flush alone must give the whole stream. The second round
        // shows that the next page repeats it in full, not just its closing part.
        for (int page = 0; page < 2; ++page) {
            ASSERT_EQ(job.InitPart(), 0);
            ASSERT_EQ(job.Flush(), 0);
            EXPECT_EQ(job.bytes(), FromHex(c.stream));
            // The packets arrive together in one buffer, not one buffer per packet.
            EXPECT_EQ(job.list()->count, 1);
            ASSERT_EQ(job.Complete(), 0);
        }
    }
}

TEST_F(Api, FailedPageInitialisationMayBeRepeated) {
    Job job(BlackOnlySliceZero());
    ASSERT_EQ(job.Open(), 0x0106);
    ASSERT_EQ(job.InitTwo(), 0);
    // The page fails in the mode lookup, after the order of calls has been accepted, and state 2
    // is kept. That is why a page with the job's own parameters can follow at once.
    EXPECT_EQ(job.InitPart(UnsupportedPage(BlackOnlySliceZero())), 0xFF80);
    EXPECT_EQ(job.state(), 2);
    EXPECT_EQ(job.InitPart(), 0);
    EXPECT_EQ(job.state(), 3);
}

TEST_F(Api, AlternateFlushRightAfterJobInitialisationClosesWithN) {
    Codes codes;
    codes.callOrderOption = 1;
    Job job(codes);
    ASSERT_EQ(job.Open(), 0x0106);
    ASSERT_EQ(job.InitTwo(), 0);
    // No page was ever opened, so the stream is the closing packet alone, without the page
    // commands that a blank page would have.
    ASSERT_EQ(job.Flush(), 0);
    EXPECT_EQ(job.bytes(), FromHex(kN));
    ASSERT_EQ(job.Complete(), 0);
    EXPECT_EQ(job.state(), 19);
}

TEST_F(Api, AlternateFlushAfterAFailedPageRunsNoPass) {
    Codes codes = BlackOnlySliceZero();
    codes.callOrderOption = 1;
    Job job(codes);
    ASSERT_EQ(job.Open(), 0x0106);
    ASSERT_EQ(job.InitTwo(), 0);
    ASSERT_EQ(job.InitPart(), 0);
    ASSERT_EQ(job.Produce(0, 0xFF), 0);  // an inked line, not printed yet
    // The flag is already down after the first inked line, although that line has not been
    // printed.
    EXPECT_EQ(job.inst().pageHeaderPending, 0);
    ASSERT_EQ(job.Complete(), 0);
    ASSERT_EQ(job.FormFeed(), 0);
    ASSERT_EQ(job.Complete(), 0);
    EXPECT_EQ(job.InitPart(UnsupportedPage(codes)), 0xFF80);
    // Unlike a call refused for its order, a failed page initialisation does leave a trace: the
    // mode is now kUnsupportedMode. The flush has to cope with that value although it lies outside
    // the per-mode tables.
    EXPECT_EQ(job.inst().printMode, 21);
    // The previous page's rings are still held, but mode 21 has no passes:
    // only the closing commands follow.
    ASSERT_EQ(job.Flush(), 0);
    EXPECT_EQ(job.bytes(), FromHex(kN));
    ASSERT_EQ(job.Complete(), 0);
    EXPECT_EQ(job.state(), 19);
}

TEST_F(Api, PrintedPageEndsWithN) {
    Job job;
    ASSERT_EQ(job.Open(), 0x0106);
    ASSERT_EQ(job.InitTwo(), 0);
    ASSERT_EQ(job.InitPart(), 0);
    for (int line = 0; line < 4; ++line) {
        ASSERT_EQ(job.Produce(line, 0xF0), 0);
        ASSERT_EQ(job.Complete(), 0);
    }
    ASSERT_EQ(job.Flush(), 0);
    const Bytes& bytes = job.bytes();
    // The closing packet is nine bytes long. A longer stream proves that something was printed,
    // and the assertion must stop the test otherwise, because the next line steps back nine bytes
    // from the end.
    ASSERT_GT(bytes.size(), 9u) << "the drain printed the stored lines";
    EXPECT_EQ(Bytes(bytes.end() - 9, bytes.end()), FromHex(kN));
    ASSERT_EQ(job.Complete(), 0);
}

TEST_F(Api, CloseReleasesWhateverTheJobStillHolds) {
    const std::function<void(Job&)> stops[] = {
        [](Job& j) { ASSERT_EQ(j.InitTwo(), 0); },
        [](Job& j) {  // rings held
            ASSERT_EQ(j.InitTwo(), 0);
            ASSERT_EQ(j.InitPart(), 0);
        },
        [](Job& j) {  // a list out after an inked line
            ASSERT_EQ(j.InitTwo(), 0);
            ASSERT_EQ(j.InitPart(), 0);
            ASSERT_EQ(j.Produce(0, 0xFF), 0);
        },
        [](Job& j) {  // the blank page's list out
            ASSERT_EQ(j.InitTwo(), 0);
            ASSERT_EQ(j.InitPart(), 0);
            ASSERT_EQ(j.Flush(), 0);
        },
        [](Job& j) {  // alternate order: a page ended by a form feed keeps its rings
            ASSERT_EQ(j.InitTwo(), 0);
            ASSERT_EQ(j.InitPart(), 0);
            ASSERT_EQ(j.Produce(0, 0xFF), 0);
            ASSERT_EQ(j.Complete(), 0);
            ASSERT_EQ(j.FormFeed(), 0);
            ASSERT_EQ(j.Complete(), 0);
            ASSERT_EQ(j.InitPart(), 0);  // releases them before taking new ones
        },
    };
    int index = 0;
    for (const auto& stop : stops) {
        // The trace shows the index from 0, but after the increment it counts from 1. So the test
        // for 5 below picks the fifth stop, the one with the form feed; a stop inserted before it
        // would need that number changed.
        SCOPED_TRACE(index++);
        Codes codes;
        codes.callOrderOption = index == 5 ? 1 : 0;
        Job job(codes);
        ASSERT_EQ(job.Open(), 0x0106);
        stop(job);
        job.Close();
        EXPECT_EQ(job.handle(), nullptr);
        // Checked while the Job still exists, so the explicit Close must have released everything
        // by itself.
        EXPECT_EQ(alloc_hook::LiveBlocks(), baseline_);
    }
}

// A blank-page job with each of its allocations failed in turn: the call
// that meets the failure reports it, the instance stays usable (the same
// call succeeds when repeated), the stream is the blank page all the same,
// and nothing leaks.
TEST_F(Api, AllocationFailureSweepOverABlankPageJob) {
    const BlankCase blank = BlankCases()[0];
    const Bytes expected = FromHex(blank.stream);
    // The loop has no fixed end, so it follows the job when its number of allocations changes. If
    // a job made 5 allocations, rounds 1 to 5 would each fail one, and round 6 would see 5
    // attempts, no failure, and stop.
    for (int64_t n = 1;; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        alloc_hook::Reset();
        alloc_hook::FailNth(n);
        int failures = 0;
        Job job(blank.codes);
        // Runs a call; when it fails, checks its status and repeats it.
        auto step = [&](const char* name, std::function<uint16_t()> call, uint16_t ok, uint16_t failed) {
            uint16_t status = call();
            if (status != ok) {
                ++failures;
                EXPECT_EQ(status, failed) << name;
                // The repeat must succeed on the same instance, which holds only if the failed
                // call left the state where it was and the hook fails a single allocation.
                status = call();
                EXPECT_EQ(status, ok) << name << " repeated";
            }
        };
        step("open", [&] { return job.Open(); }, 0x0106, 0x8106);
        step("job", [&] { return job.InitTwo(); }, 0, 0xFF94);
        step("page", [&] { return job.InitPart(); }, 0, 0xFF94);
        step("flush", [&] { return job.Flush(); }, 0, 0xFF94);
        EXPECT_EQ(job.bytes(), expected);
        step("complete", [&] { return job.Complete(); }, 0, 0xFF94);
        job.Close();
        EXPECT_EQ(alloc_hook::LiveBlocks(), baseline_);
        const bool beyondTheJob = alloc_hook::Attempts() < n;
        // Inside the job exactly one call must report the failure: none would mean it was
        // swallowed, two that it damaged later calls.
        EXPECT_EQ(failures, beyondTheJob ? 0 : 1);
        // Stopping at the first failed expectation also keeps a broken job from looping without
        // end.
        if (beyondTheJob || HasFailure()) break;
    }
}

// A printed page of a look-ahead mode and of a cyclic mode with each
// allocation failed in turn: every call reports success or 0xFF94, a failed
// call hands out no list, the job goes on, and nothing leaks.
TEST_F(Api, AllocationFailureSweepOverAPrintedPage) {
    Codes lookahead;  // print mode 2
    Codes cyclic;     // media class 2, quality class 2: print mode 3
    cyclic.mediaCode = 1;
    for (const Codes& codes : {lookahead, cyclic}) {
        SCOPED_TRACE(codes.mediaCode);
        for (int64_t n = 1;; ++n) {
            SCOPED_TRACE(testing::Message() << "allocation " << n);
            alloc_hook::Reset();
            alloc_hook::FailNth(n);
            int failures = 0;
            // Counts the failure and passes the status on, so the calls below can be chained and a
            // failed initialisation skips the rest of the page.
            auto check = [&](uint16_t status) {
                if (status != 0) ++failures;
                EXPECT_TRUE(status == 0 || status == 0xFF94) << std::hex << status;
                return status;
            };
            {
                // Lives in its own block so that its destructor closes the handle before the block
                // count is compared, whichever path the job took.
                Job job(codes);
                const uint16_t opened = job.Open();
                if (opened != 0x0106) {
                    ++failures;
                    EXPECT_EQ(opened, 0x8106);
                } else if (check(job.InitTwo()) == 0 && check(job.InitPart()) == 0) {
                    for (int line = 0; line < 24; ++line) {
                        if (check(job.Produce(line, 0xA5)) != 0) {
                            // No list is out after a failed call, so Complete must be skipped; the
                            // loop goes on with the next line and does not repeat this one.
                            EXPECT_EQ(job.inst().outputPending, 0);
                            continue;
                        }
                        EXPECT_EQ(job.Complete(), 0);
                    }
                    // One repeat is enough, since only one allocation fails per round. State 7
                    // below confirms that a flush succeeded and that its list still has to be
                    // completed.
                    if (check(job.Flush()) != 0) check(job.Flush());
                    if (job.state() == 7) {
                        EXPECT_EQ(job.Complete(), 0);
                    }
                }
            }
            EXPECT_EQ(alloc_hook::LiveBlocks(), baseline_);
            const bool beyondTheJob = alloc_hook::Attempts() < n;
            // An upper bound, not an exact count as in the blank-page sweep: a round passes even
            // if no call reports the failed allocation, as long as nothing leaks.
            EXPECT_LE(failures, 1);
            if (beyondTheJob || HasFailure()) break;
        }
    }
}

}  // namespace
}  // namespace rasterout
