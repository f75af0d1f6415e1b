// The C interface driven by the input, the way a hostile or careless caller
// could drive it: parameter records with any field values (biased towards
// codes that resolve to a print mode), setup blobs of any content and
// length, calls in any order (after close, out of order, repeated), raster
// sets with any widths, skips, line numbers and null pointers, and an
// allocation failure at any point.
//
// Beyond the sanitizers, every call is checked against what the caller is
// promised:
//   - each entry point returns one of its documented statuses;
//   - a call during which the armed allocation failed returns 0xFF94
//     (OutputOpen: 0x8106), and the same call made again at once succeeds,
//     or is refused: by the call order (a failed OutputInitTwo that has
//     already switched to the alternate order), or for its raster set
//     (OutputProduceTwo obtains its list before it reads the set);
//   - a successful OutputProduceTwo or OutputFlush hands out a list whose
//     entries are readable, at most 32765 bytes each, and together split
//     into whole command packets; a successful OutputFlush ends its list
//     with N;
//   - everything the job handed out, decoded by the stream decoder, is a
//     well-formed stream page by page, failed calls or not: the bytes a
//     failed call wrote come out in the next call's list (job_stream.h);
//   - after OutputClose no block of the module is left.
//
// Inputs are small so that a run reaches millions of them: most pages stay
// within a few hundred lines of narrow lines; wide lines, far line numbers
// and long stretches of full ink are rare choices of the input, and the
// committed seeds hold pages that take them.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/instance.h"
#include "job_stream.h"
#include "rasterout/output.h"
#include "support/mode_cases.h"

namespace {

namespace hook = rasterout::alloc_hook;
using Bytes = std::vector<uint8_t>;

constexpr int kMaxCalls = 32;
constexpr int32_t kMaxLine = 20000;  // line numbers stay below (the refused ones apart)
constexpr uint16_t kMaxChunkBytes = 32765;
constexpr uint16_t kRecordSize = 284;

// RASTEROUT_FUZZ_TRACE set: every call and its status on standard error,
// for reading a finding.
const bool gTrace = std::getenv("RASTEROUT_FUZZ_TRACE") != nullptr;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "api_fuzzer: %s\n", what);
    std::abort();
}

const int16_t kMediaCodes[] = {0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 36, 37, 2};
const int16_t kQualityCodes[] = {0, 5, 10, 15, 20};
const int16_t kPaperCodes[] = {1,  2,  3,  8,  9,  13, 14, 15, 16, 20, 21, 26, 27, 42, 43,
                               45, 46, 47, 48, 49, 50, 51, 52, 55, 56, 57, 58, 59, 0};

template <typename T, size_t N>
T Pick(FuzzedDataProvider& in, const T (&values)[N]) {
    return values[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

// A field value: usually one of the codes the module knows, sometimes any.
template <size_t N>
int16_t Code(FuzzedDataProvider& in, const int16_t (&known)[N]) {
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) return in.ConsumeIntegral<int16_t>();
    return Pick(in, known);
}

// True once in `n` choices.
bool Rarely(FuzzedDataProvider& in, int n) { return in.ConsumeIntegralInRange<int>(0, n - 1) == 0; }

// Byte blocks the caller owns, each exactly as long as it claims to be, so
// that the sanitizer catches any read past one.
struct Arena {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    uint8_t* Make(size_t size) {
        blocks.emplace_back(new uint8_t[size > 0 ? size : 1]());
        return blocks.back().get();
    }
};

// Setup blob data: plain bytes, a registration key with what follows it, or
// a framed command, each cut off anywhere.
Bytes BlobBytes(FuzzedDataProvider& in) {
    Bytes bytes;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: {
            bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 48));
            break;
        }
        case 1: {
            bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 6));
            static const char kKey[] = "REG:Y0600L";
            const size_t keep = in.ConsumeIntegralInRange<size_t>(0, 10);
            bytes.insert(bytes.end(), kKey, kKey + keep);
            Bytes tail = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4));
            bytes.insert(bytes.end(), tail.begin(), tail.end());
            break;
        }
        default: {
            bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 4));
            const uint8_t command[] = {0x1B, in.ConsumeBool() ? uint8_t{'('} : uint8_t{'['},
                                       in.ConsumeBool() ? uint8_t{'q'} : in.ConsumeIntegral<uint8_t>(),
                                       in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegralInRange<uint8_t>(0, 2),
                                       in.ConsumeIntegral<uint8_t>()};
            bytes.insert(bytes.end(), command, command + in.ConsumeIntegralInRange<size_t>(1, sizeof command));
            break;
        }
    }
    return bytes;
}

// A chain of up to three setup blobs hanging off params.
void AddBlobs(FuzzedDataProvider& in, Arena& arena, std::vector<std::unique_ptr<SetupBlob>>& nodes,
              PrintParams& params) {
    const int count = in.ConsumeIntegralInRange<int>(0, 3);
    const SetupBlob* next = nullptr;
    for (int k = 0; k < count; ++k) {
        auto node = std::make_unique<SetupBlob>();
        std::memset(node.get(), 0, sizeof(SetupBlob));
        const int type = in.ConsumeIntegralInRange<int>(0, 4);
        node->type = type == 0 ? 0 : type == 1 ? 2 : type == 2 ? 0 : type == 3 ? 2 : in.ConsumeIntegral<int16_t>();
        const Bytes bytes = BlobBytes(in);
        uint8_t* data = arena.Make(bytes.size());
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
        node->data = data;
        node->length = static_cast<int32_t>(bytes.size());
        switch (in.ConsumeIntegralInRange<int>(0, 7)) {
            case 0: node->data = nullptr; break;  // no data, any length
            case 1: node->length = -in.ConsumeIntegralInRange<int32_t>(1, 1 << 30); break;
            case 2: node->length = in.ConsumeIntegralInRange<int32_t>(0, node->length); break;
            default: break;
        }
        node->next = next;
        next = node.get();
        nodes.push_back(std::move(node));
    }
    params.setupBlobs = next;
}

PrintParams MakeParams(FuzzedDataProvider& in, Arena& arena, std::vector<std::unique_ptr<SetupBlob>>& nodes) {
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) {
        // Every field read, with any value.
        params.mediaCode = in.ConsumeIntegral<int16_t>();
        params.planeMaskOption = in.ConsumeIntegral<int16_t>();
        params.colorModeCode = in.ConsumeIntegral<int16_t>();
        params.callOrderOption = in.ConsumeIntegral<int16_t>();
        params.paperSizeCode = in.ConsumeIntegral<int16_t>();
        params.qualityCode = in.ConsumeIntegral<int16_t>();
        params.modeSliceCode = in.ConsumeIntegral<int16_t>();
        params.borderless = in.ConsumeIntegral<int16_t>();
    } else {
        // A row of the shared cases: the committed seeds pick it by its
        // index, so the table keeps its order.
        const testsupport::ModeCase& c = Pick(in, testsupport::kModeCases);
        params.mediaCode = c.media;
        params.qualityCode = c.quality;
        params.modeSliceCode = c.slice;
        params.colorModeCode = c.colourMode;
        params.borderless = c.borderless;
        params.planeMaskOption = c.planeMask;
        params.paperSizeCode = Code(in, kPaperCodes);
        params.callOrderOption = in.ConsumeBool() ? 1 : 0;
        // Now and then one field moves to another known code.
        switch (in.ConsumeIntegralInRange<int>(0, 11)) {
            case 0: params.mediaCode = Code(in, kMediaCodes); break;
            case 1: params.qualityCode = Code(in, kQualityCodes); break;
            case 2: params.modeSliceCode = in.ConsumeIntegralInRange<int16_t>(0, 3); break;
            case 3: params.colorModeCode = in.ConsumeIntegralInRange<int16_t>(0, 3); break;
            case 4: params.borderless = in.ConsumeIntegralInRange<int16_t>(0, 2); break;
            case 5: params.planeMaskOption = in.ConsumeIntegralInRange<int16_t>(0, 2); break;
            default: break;
        }
    }
    AddBlobs(in, arena, nodes, params);
    return params;
}

// Bits per pixel of the k-th entry of a raster set for the instance's
// present print mode, or 4 (the widest) when there is none.
int EntryBits(void* handle, int k) {
    if (handle == nullptr) return 4;
    const auto* inst = static_cast<const rasterout::OutputInstance*>(handle);
    int used = 0;
    for (int p = 0; p < rasterout::kPlaneCount; ++p) {
        const int bits = inst->inputBitsPerPixel[p];
        if (bits == 0) continue;
        if (used++ == k) return bits == 1 || bits == 2 || bits == 4 ? bits : 4;
    }
    return 4;
}

// Small generator for filling pixel bytes without spending input on them.
struct Xorshift {
    uint32_t s;
    uint8_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return static_cast<uint8_t>(s >> 8);
    }
};

void FillPixels(FuzzedDataProvider& in, uint8_t* bytes, size_t size) {
    if (size == 0) return;
    Xorshift rng{in.ConsumeIntegral<uint32_t>() | 1u};
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: break;  // blank
        case 1: bytes[in.ConsumeIntegralInRange<size_t>(0, size - 1)] = in.ConsumeIntegralInRange<uint8_t>(1, 255); break;
        case 2: {
            const size_t from = in.ConsumeIntegralInRange<size_t>(0, size - 1);
            const size_t to = in.ConsumeIntegralInRange<size_t>(from, size - 1);
            for (size_t i = from; i <= to; ++i) bytes[i] = rng.Next();
            break;
        }
        case 3: std::memset(bytes, in.ConsumeIntegral<uint8_t>(), size); break;
        case 4: {
            // sparse dots over the whole line
            for (size_t i = 0; i < size; ++i) bytes[i] = (rng.Next() & 0x1F) == 0 ? rng.Next() : 0;
            break;
        }
        default: {
            const Bytes given = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
            for (size_t i = 0; i < size && !given.empty(); ++i) bytes[i] = given[i % given.size()];
            break;
        }
    }
}

// What an input may spend. Most inputs print short pages (line numbers
// below 600, 96 raster sets, a few lines of full ink, mostly narrow lines);
// an input whose last byte is 0x00 or 0x80 prints a long page: line numbers
// down to 20000, 400 raster sets, 240 lines of full ink, wide lines more
// often. A long page costs a hundred short ones; the committed seeds hold
// long pages, so that every run starts from the paths only they reach.
#ifdef RASTEROUT_FUZZ_LONG_PAGES
// For growing long-page seeds: every input prints a long page. Set the last
// byte of what such a run finds to 0x00 and the ordinary target reads the
// same long pages.
constexpr bool kLongPagesOnly = true;
#else
constexpr bool kLongPagesOnly = false;
#endif

struct Budget {
    bool longPage = false;
    int32_t maxLine = 600;
    int sets = 96;
    int dense = 16;
    int32_t lastLine = 0;

    explicit Budget(FuzzedDataProvider& in) : longPage(Rarely(in, 128) || kLongPagesOnly) {
        if (longPage) {
            maxLine = kMaxLine;
            sets = 400;
            dense = 240;
        }
    }
    int32_t Clamp(int32_t line) const { return line < maxLine ? line : maxLine - 1; }
    // The line after the last one.
    int32_t Next() { return lastLine = Clamp(lastLine + 1); }
    // Takes one raster set; false when none is left.
    bool Take() {
        if (sets <= 0) return false;
        --sets;
        return true;
    }
    int WideOneIn() const { return longPage ? 4 : 32; }
};

// One raster set: the line number and every entry, each chosen by the input.
void MakeRasterSet(FuzzedDataProvider& in, Arena& arena, void* handle, Budget& budget, PlaneRasterSet& set) {
    std::memset(&set, 0, sizeof set);
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0: set.lineNumber = in.ConsumeIntegralInRange<int32_t>(0, budget.maxLine - 1); break;
        case 1: set.lineNumber = budget.lastLine - in.ConsumeIntegralInRange<int32_t>(0, 40); break;  // backwards
        case 2: {
            // refused line numbers: negative, or past 2^27
            set.lineNumber = in.ConsumeBool() ? in.ConsumeIntegralInRange<int32_t>(INT32_MIN, -1)
                                              : in.ConsumeIntegralInRange<int32_t>((1 << 27) + 1, INT32_MAX);
            break;
        }
        case 3: set.lineNumber = budget.Clamp(budget.lastLine + in.ConsumeIntegralInRange<int32_t>(2, 64)); break;  // blank gap
        default: set.lineNumber = budget.Clamp(budget.lastLine + in.ConsumeIntegralInRange<int32_t>(0, 2)); break;
    }
    if (set.lineNumber >= 0 && set.lineNumber <= (1 << 27)) {
        set.lineNumber = budget.Clamp(set.lineNumber);
        budget.lastLine = set.lineNumber;
    }

    for (int k = 0; k < rasterout::kPlaneCount; ++k) {
        PlaneRaster& e = set.planes[k];
        const int kind = in.ConsumeIntegralInRange<int>(0, 9);
        if (kind == 0) continue;  // null pixels
        int16_t width = in.ConsumeIntegralInRange<int16_t>(0, 64);
        if (Rarely(in, budget.WideOneIn())) {
            switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                case 0: width = in.ConsumeIntegralInRange<int16_t>(5000, 16000); break;  // up to past the last column
                case 1: width = in.ConsumeIntegralInRange<int16_t>(0, INT16_MAX); break;
                default: width = in.ConsumeIntegralInRange<int16_t>(0, 6200); break;
            }
        } else if (Rarely(in, 8)) {
            width = in.ConsumeIntegralInRange<int16_t>(0, 800);
        }
        e.lineWidth = width;
        e.leftSkip = in.ConsumeIntegralInRange<int16_t>(0, width);
        e.rightSkip = in.ConsumeIntegralInRange<int16_t>(0, static_cast<int16_t>(width - e.leftSkip));
        if (kind == 1) e.leftSkip = width;  // an entry without data
        if (kind == 2) {
            // any values at all: negative widths and skips, crossed spans
            e.lineWidth = in.ConsumeIntegral<int16_t>();
            e.leftSkip = in.ConsumeIntegral<int16_t>();
            e.rightSkip = in.ConsumeIntegral<int16_t>();
        }
        // The caller's line holds lineWidth pixels, no more.
        const int bits = EntryBits(handle, k);
        const size_t size = e.lineWidth > 0 ? (static_cast<size_t>(e.lineWidth) * bits + 7) / 8 : 0;
        uint8_t* pixels = arena.Make(size);
        FillPixels(in, pixels, size);
        e.pixels = pixels;
    }
}

// The statuses each entry point may return.
bool IsStatus(uint16_t s) {
    return s == StatusOk || s == StatusOutOfOrder || s == StatusNotSupported || s == StatusNoMemory ||
           s == StatusBadRaster;
}

// One job as its caller sees it: the handle, the armed allocation failure,
// and every byte handed out.
struct Job {
    void* handle = nullptr;
    int64_t failAt = 0;  // attempt number of the armed failure, 0 = none
    Bytes stream;
    fuzzcheck::JobFacts facts;

    // Runs one call. When the armed failure is met inside it, the call must
    // report it, and the same call made again at once must succeed or give
    // `refusal`: a failed OutputInitTwo that has already switched to the
    // alternate order is refused by the call order; OutputProduceTwo
    // obtains its list before it reads the raster set, so a set it refuses
    // is refused only when the call is made again.
    template <typename Call>
    uint16_t Run(const char* name, Call call, uint16_t success = StatusOk, uint16_t refusal = StatusOk) {
        const int64_t before = hook::Attempts();
        const uint16_t status = call();
        const int64_t after = hook::Attempts();
        if (gTrace) std::fprintf(stderr, "%s -> %04x\n", name, status);
        if (failAt == 0 || before >= failAt || failAt > after) return status;
        const int64_t failed = failAt - before;
        failAt = 0;
        if (status != (success == OpenSucceeded ? OpenFailed : StatusNoMemory)) Fail("a failed allocation not reported");
        const uint16_t again = call();
        if (gTrace) std::fprintf(stderr, "%s (its allocation %lld failed) again -> %04x\n", name,
                                 static_cast<long long>(failed), again);
        if (again != success && again != refusal) Fail("the call failed again after a failed allocation");
        return again;
    }

    // Reads every byte of a list handed out with success and checks its
    // shape; keeps the bytes.
    void Take(const OutputBufferList* list, bool flush) {
        if (list == nullptr) Fail("no list");
        if (list->count > 0 && list->entries == nullptr) Fail("no entries");
        const size_t start = stream.size();
        for (uint16_t k = 0; k < list->count; ++k) {
            const OutputBufferEntry& e = list->entries[k];
            if (e.data == nullptr || e.length > kMaxChunkBytes) Fail("list entry");
            stream.insert(stream.end(), e.data, e.data + e.length);
        }
        // Whole packets: ESC ( z, L (little-endian, at least 4), L bytes after offset 4.
        size_t i = start, last = start;
        while (i < stream.size()) {
            if (stream.size() - i < 9) Fail("a packet cut off");
            if (stream[i] != 0x1B || stream[i + 1] != 0x28 || stream[i + 2] != 0x7A) Fail("not a packet");
            const size_t length = stream[i + 3] | (size_t{stream[i + 4]} << 8);
            if (length < 4 || stream.size() - i - 5 < length) Fail("a packet cut off");
            last = i;
            i += 5 + length;
        }
        if (gTrace) {
            std::string letters;
            for (size_t k = start; k < stream.size(); k += 5 + (stream[k + 3] | (size_t{stream[k + 4]} << 8))) {
                letters += static_cast<char>(stream[k + 8]);
            }
            std::fprintf(stderr, "  list: %s\n", letters.c_str());
        }
        if (flush) {
            if (stream.size() == start || stream[last + 8] != 'N') Fail("a flush that does not end with N");
            ++facts.flushes;
        }
    }
};

uint16_t Produce(Job& job, const PlaneRasterSet& set, FuzzedDataProvider& in, bool complete) {
    if (gTrace) std::fprintf(stderr, "line %d\n", set.lineNumber);
    OutputBufferList* list = nullptr;
    uint16_t s = job.Run("OutputProduceTwo", [&] {
        list = nullptr;
        return OutputProduceTwo(&job.handle, &set, &list);
    }, StatusOk, StatusBadRaster);
    if (!IsStatus(s)) Fail("status");
    if (s != StatusOk) return s;
    job.Take(list, false);
    // a driver sends the bytes and completes, most of the time
    if (complete || !Rarely(in, 8)) s = job.Run("OutputComplete", [&] { return OutputComplete(&job.handle); });
    return s;
}

uint16_t InitTwo(Job& job, const PrintParams* params, uint16_t size) {
    const bool alternate = params != nullptr && params->callOrderOption == 1;
    const uint16_t s = job.Run("OutputInitTwo", [&] { return OutputInitTwo(&job.handle, params, size); }, StatusOk,
                                alternate ? StatusOutOfOrder : StatusOk);
    if (s == StatusOk) job.facts.alternateOrder = alternate;
    return s;
}

// Closes the instance and checks everything its job handed out.
void Close(Job& job) {
    OutputClose(&job.handle);
    if (job.handle != nullptr) Fail("close");
    std::string why;
    if (!fuzzcheck::CheckJobStream(job.stream, job.facts, why)) {
        std::fprintf(stderr, "api_fuzzer: stream: %s\n", why.c_str());
        std::abort();
    }
    job.stream.clear();
    job.facts = fuzzcheck::JobFacts{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The input's last byte alone says whether the page is long (0x00 or
    // 0x80): any input turns into its long variant by that byte, and
    // decodes the same otherwise.
    Budget budget(in);
    hook::Reset();
    const int64_t liveBefore = hook::LiveBlocks();
    {
        Arena arena;
        std::vector<std::unique_ptr<SetupBlob>> nodes;
        const PrintParams first = MakeParams(in, arena, nodes);
        const PrintParams second = in.ConsumeBool() ? first : MakeParams(in, arena, nodes);

        Job job;
        if (in.ConsumeIntegralInRange<int>(0, 3) != 0) {
            // Most inputs start like a driver does, so the calls that follow
            // reach pages with lines.
            const uint16_t s = job.Run("OutputOpen", [&] { return OutputOpen(&job.handle); }, OpenSucceeded);
            if (s != OpenSucceeded || job.handle == nullptr) Fail("open");
            InitTwo(job, &first, kRecordSize);
            job.Run("OutputInitPart", [&] { return OutputInitPart(&job.handle, &second); });
        }
        for (int call = 0; call < kMaxCalls && in.remaining_bytes() > 0; ++call) {
            uint16_t s = 0;
            switch (in.ConsumeIntegralInRange<int>(0, 21)) {
                case 0: {
                    if (job.handle != nullptr) break;  // a second open would lose the caller's instance
                    s = job.Run("OutputOpen", [&] { return OutputOpen(&job.handle); }, OpenSucceeded);
                    if (s != OpenSucceeded || job.handle == nullptr) Fail("open");
                    continue;
                }
                case 1: {
                    uint16_t recordSize = kRecordSize;
                    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
                        case 0: recordSize = 256; break;
                        case 1: recordSize = in.ConsumeIntegral<uint16_t>(); break;
                        default: break;
                    }
                    s = InitTwo(job, Rarely(in, 8) ? nullptr : &first, recordSize);
                    break;
                }
                case 2: {
                    const int which = in.ConsumeIntegralInRange<int>(0, 8);
                    const PrintParams* p = which == 0 ? nullptr : which < 4 ? &first : &second;
                    s = job.Run("OutputInitPart", [&] { return OutputInitPart(&job.handle, p); });
                    break;
                }
                case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: {
                    if (!budget.Take()) break;
                    PlaneRasterSet set;
                    MakeRasterSet(in, arena, job.handle, budget, set);
                    s = Produce(job, set, in, false);
                    break;
                }
                case 11: s = job.Run("OutputComplete", [&] { return OutputComplete(&job.handle); }); break;
                case 12: {
                    OutputBufferList* list = nullptr;
                    s = job.Run("OutputFlush", [&] {
                        list = nullptr;
                        return OutputFlush(&job.handle, &list);
                    });
                    if (s == StatusOk) {
                        job.Take(list, true);
                        if (!Rarely(in, 8)) s = job.Run("OutputComplete", [&] { return OutputComplete(&job.handle); });
                    }
                    break;
                }
                case 13: {
                    if (OutputFormFeed(&job.handle) != 0) Fail("form feed");
                    if (in.ConsumeBool()) s = job.Run("OutputComplete", [&] { return OutputComplete(&job.handle); });
                    break;
                }
                case 14: Close(job); break;
                case 15: {
                    // null pointers where the caller's addresses go
                    PlaneRasterSet set;
                    std::memset(&set, 0, sizeof set);
                    OutputBufferList* list = nullptr;
                    switch (in.ConsumeIntegralInRange<int>(0, 6)) {
                        case 0: s = OutputProduceTwo(&job.handle, nullptr, &list); break;
                        case 1: s = OutputProduceTwo(&job.handle, &set, nullptr); break;
                        case 2: s = OutputProduceTwo(nullptr, &set, &list); break;
                        case 3: s = OutputFlush(&job.handle, nullptr); break;
                        case 4: s = OutputFlush(nullptr, &list); break;
                        case 5: s = OutputInitPart(nullptr, &first); break;
                        default: s = OutputComplete(nullptr); break;
                    }
                    if (s == StatusOk) Fail("a null address accepted");
                    break;
                }
                case 16: {
                    if (OutputProduce() != StatusNotSupported || OutputInit() != StatusNotSupported) Fail("unsupported entry");
                    break;
                }
                case 17: {
                    // the next allocation but k fails
                    const int64_t k = in.ConsumeIntegralInRange<int64_t>(1, 48);
                    hook::FailNth(k);
                    job.failAt = hook::Attempts() + k;
                    break;
                }
                case 18: {
                    // A stretch of full ink, the load that makes passes
                    // split: a few lines, in a long page up to a band and more.
                    const int lines = std::min(in.ConsumeIntegralInRange<int>(1, 240), budget.dense);
                    budget.dense -= lines;
                    // (both ranges take two bytes: a long page reads the same input)
                    const bool wide = Rarely(in, 16) || budget.longPage;
                    const auto width = wide ? in.ConsumeIntegralInRange<int16_t>(1, 6144)
                                            : in.ConsumeIntegralInRange<int16_t>(1, 640);
                    const uint8_t ink = in.ConsumeBool() ? 0xFF : in.ConsumeIntegral<uint8_t>();
                    const Bytes pixels = Bytes((static_cast<size_t>(width) * 4 + 7) / 8, ink);
                    PlaneRasterSet set;
                    std::memset(&set, 0, sizeof set);
                    for (PlaneRaster& e : set.planes) e = PlaneRaster{pixels.data(), width, 0, 0, {0, 0}};
                    for (int n = 0; n < lines && budget.Take(); ++n) {
                        set.lineNumber = budget.Next();
                        s = Produce(job, set, in, true);
                        if (s != StatusOk) break;
                    }
                    break;
                }
                case 19: {
                    // a long blank stretch down the page
                    if (!budget.longPage || !budget.Take()) break;
                    PlaneRasterSet set;
                    MakeRasterSet(in, arena, job.handle, budget, set);
                    set.lineNumber = budget.lastLine = budget.Clamp(budget.lastLine + in.ConsumeIntegralInRange<int32_t>(2, kMaxLine));
                    s = Produce(job, set, in, true);
                    break;
                }
                default: {
                    // a short run of lines, as a page is handed in
                    const int lines = in.ConsumeIntegralInRange<int>(1, 12);
                    for (int n = 0; n < lines && in.remaining_bytes() > 0 && budget.Take(); ++n) {
                        PlaneRasterSet set;
                        MakeRasterSet(in, arena, job.handle, budget, set);
                        set.lineNumber = budget.Next();
                        s = Produce(job, set, in, true);
                    }
                    break;
                }
            }
            if (!IsStatus(s)) Fail("status");
        }
        hook::FailNth(0);
        Close(job);
    }
    // Nothing of the module is left once the instance is closed.
    if (hook::LiveBlocks() != liveBefore) Fail("a block left after OutputClose");
    return 0;
}
