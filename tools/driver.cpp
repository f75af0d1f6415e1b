#include "driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "colour/halftone.h"
#include "colour/separation.h"
#include "image/image_io.h"
#include "output_file.h"
#include "page_source.h"
#include "printer/geometry.h"
#include "usable_cores.h"
#include "verify_job.h"

namespace rasterout::tool {

namespace {

// A page's rows of plane amounts, made a few rows ahead on a thread of
// their own: reading, resampling and separating the next rows overlaps
// halftoning this one, and each takes a good share of a page's time. One
// thread makes the rows in order, with the same calls as the loop would
// make, so the amounts are the same; without a thread they are made on
// the caller's.
//
// Each side sleeps when it has to wait, and the other wakes it only when
// that is worth a wake-up: the maker, once it has found every slot full,
// when half of them are free again, so that it then makes rows in a run
// instead of being woken once a row (a wake-up per row costs the caller a
// system call a row, and the woken thread often lands on the caller's core
// for a while); the caller as soon as its row is made.
class AmountsAhead {
public:
    AmountsAhead(PageSource& source, Separator& separator, int width, int height)
        : source_(source),
          separator_(separator),
          height_(height),
          rowFloats_(static_cast<std::size_t>(width) * kPlanes),
          rows_(rowFloats_ * (UsableCores() >= 2 ? kAhead : 1)),
          ink_(static_cast<std::size_t>(width) * 4) {
        // On one processor a second thread only adds hand-overs.
        if (UsableCores() < 2) return;
        try {
            thread_ = std::thread([this] { Loop(); });
        } catch (const std::system_error&) {
            // Made on the caller's thread instead.
        }
    }

    ~AmountsAhead() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        roomMade_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    AmountsAhead(const AmountsAhead&) = delete;
    AmountsAhead& operator=(const AmountsAhead&) = delete;

    // The amounts of the next row (rows 0, 1, ... in turn), valid until
    // the next call.
    const float* Next() {
        if (!thread_.joinable()) {
            source_.Row(taken_++, ink_.data());
            separator_.Row(ink_.data(), source_.encoding(), rows_.data());
            return rows_.data();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        freed_ = taken_;  // the row handed out before is done with
        if (makerWaiting_ && made_ - freed_ <= kAhead / 2) roomMade_.notify_one();
        if (made_ <= taken_ && !failure_) {
            callerWaiting_ = true;
            rowMade_.wait(lock, [&] { return made_ > taken_ || failure_; });
            callerWaiting_ = false;
        }
        if (made_ <= taken_) std::rethrow_exception(failure_);
        return Slot(taken_++);
    }

private:
    static constexpr int kAhead = 64;

    float* Slot(int y) { return rows_.data() + static_cast<std::size_t>(y % kAhead) * rowFloats_; }

    void Loop() {
        try {
            for (int y = 0; y < height_; ++y) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    if (y - freed_ >= kAhead) {
                        makerWaiting_ = true;
                        roomMade_.wait(lock, [&] { return stop_ || y - freed_ <= kAhead / 2; });
                        makerWaiting_ = false;
                    }
                    if (stop_) return;
                }
                source_.Row(y, ink_.data());
                separator_.Row(ink_.data(), source_.encoding(), Slot(y));
                bool wake;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    made_ = y + 1;
                    wake = callerWaiting_;
                }
                if (wake) rowMade_.notify_one();
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = std::current_exception();
            rowMade_.notify_one();
        }
    }

    PageSource& source_;
    Separator& separator_;
    const int height_;
    const std::size_t rowFloats_;
    std::vector<float> rows_;  // kAhead rows, row y in slot y % kAhead
    std::vector<float> ink_;   // the maker's source row
    std::mutex mutex_;
    std::condition_variable rowMade_;   // the caller waits here for a row
    std::condition_variable roomMade_;  // the maker waits here for free slots
    int made_ = 0;   // rows made
    int freed_ = 0;  // rows the caller is done with
    int taken_ = 0;  // rows handed out (the caller's alone)
    bool makerWaiting_ = false;
    bool callerWaiting_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;  // last: started once the rest is ready
};

// The job's stream: standard output, a device or FIFO written in place,
// or a file that is replaced only when the whole stream is written.
class Output {
public:
    bool Open(const std::string& name, std::string& error) {
        return file_.Open(name, OutputFile::Access::Stream, error);
    }

    // Keeps a copy of everything written in `copy` (for --verify).
    void KeepCopy(std::vector<uint8_t>* copy) { copy_ = copy; }

    // False with `error` naming the output when a write fails.
    bool Write(const OutputBufferList* list, std::string& error) {
        if (list == nullptr) return true;
        for (uint16_t i = 0; i < list->count; ++i) {
            const OutputBufferEntry& entry = list->entries[i];
            if (copy_ != nullptr) copy_->insert(copy_->end(), entry.data, entry.data + entry.length);
            if (entry.length != 0 && std::fwrite(entry.data, 1, entry.length, file_.file()) != entry.length) {
                error = "cannot write " + file_.label() + ": " + std::strerror(errno);
                return false;
            }
            written_ += entry.length;
        }
        return true;
    }

    // Ends the stream: a file takes the place of the old one only now.
    bool Commit(std::string& error) { return file_.Commit(error); }

    uint64_t written() const { return written_; }

private:
    OutputFile file_;  // dropped (the old file untouched) unless committed
    uint64_t written_ = 0;
    std::vector<uint8_t>* copy_ = nullptr;
};

// The module's instance for the job; closed when the job ends.
class Session {
public:
    ~Session() {
        // The handle is still null when OutputOpen failed without setting it, and there is nothing
        // to close.
        if (handle_ != nullptr) OutputClose(&handle_);
    }
    void** handle() { return &handle_; }

private:
    void* handle_ = nullptr;
};

class Progress {
public:
    // Silent unless standard error is a terminal, so the carriage returns never end up in a log
    // file.
    explicit Progress(bool on) : on_(on && isatty(STDERR_FILENO) != 0) {}
    void Show(int page, int pages, int line, int lines) {
        // Draws each 64th line and the last: a page of 200 lines shows 64, 128, 192 and 200.
        if (!on_ || (line % 64 != 0 && line != lines)) return;
        std::fprintf(stderr, "\rpage %d/%d  line %d/%d ", page, pages, line, lines);
        std::fflush(stderr);
        shown_ = true;
    }
    ~Progress() {
        if (shown_) std::fprintf(stderr, "\r\033[K");
    }

private:
    bool on_;
    bool shown_ = false;
};

// Page 0 and line -1 mean "not tied to one" and leave their part out. Lines count from 0 here,
// while the progress display counts from 1.
std::string Failure(const char* call, uint16_t status, int page, int line) {
    std::string text = std::string(call) + " failed with " + StatusName(status);
    if (page > 0) text += " on page " + std::to_string(page);
    if (line >= 0) text += ", line " + std::to_string(line);
    return text;
}

}  // namespace

namespace {

// Integer division drops the fraction towards zero, so a negative quotient with a remainder needs
// one less: -7 / 2 is -3, and the floor is -4. CeilDiv negates twice to get the other direction: 7
// over 2 gives 4. The divisor must not be 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The module stores a line's inked part up to dot column 15000 (counted
// twice where each dot is doubled across, which the 300-dpi modes do):
// the column after the last a line may ink, in caller pixels.
int64_t LastLineColumn(const ModeInfo& info) { return info.dpiX == 300 ? 7500 : 15000; }

}  // namespace

void PagePixels(const JobOptions& options, const ModeInfo& info, int& width, int& height) {
    bool known = false;
    const PaperSize sheet = SheetOf(options.paperSizeCode, known);
    // The sheet's size is in 1/600 inch, so 4960 at 300 dpi is 2480 pixels. The product is taken
    // in 64 bits before the division.
    width = static_cast<int>(static_cast<int64_t>(sheet.width) * info.dpiX / 600);
    height = static_cast<int>(static_cast<int64_t>(sheet.height) * info.dpiY / 600);
    if (width > info.maxLinePixels) width = info.maxLinePixels;
}

PrintableArea AreaOf(const JobOptions& options, const ModeInfo& info) {
    PrintableArea area;
    ParamsRecord record;
    BuildParams(options, record);
    printer::JobGeometry job(record.params);
    printer::PrinterGeometry g;
    if (!job.NextPage(record.params, true, g) || info.dpiX <= 0 || info.dpiY <= 0) return area;
    // The area on the sheet, in 1/1200 inch.
    int64_t x0 = 0, x1 = g.sheetWidth, y0 = 0, y1 = g.sheetHeight;
    if (!options.borderless) {
        x0 = g.sheetLeft;
        x1 = g.sheetWidth - g.sheetLeft;
        y0 = g.sheetTop;
        y1 = g.sheetHeight - g.sheetTop;
    }
    // Caller pixel k covers [sheetLeft + k p, sheetLeft + (k + 1) p): the
    // pixels that lie wholly inside.
    const int64_t px = 1200 / info.dpiX, py = 1200 / info.dpiY;
    int64_t left = std::max<int64_t>(0, CeilDiv(x0 - g.sheetLeft, px));
    int64_t right = FloorDiv(x1 - g.sheetLeft, px);
    area.uncutWidth = static_cast<int>(std::max<int64_t>(0, right - left));
    if (right - left > info.maxLinePixels) {
        // A line holds fewer pixels than the sheet is wide: the line goes to
        // the middle of the sheet (a line's inked part may start anywhere;
        // it is its length that the mode bounds), as far as its end column
        // allows.
        const int64_t shift = std::min((right - left - info.maxLinePixels) / 2,
                                       std::max<int64_t>(0, LastLineColumn(info) - left - info.maxLinePixels));
        left += shift;
        right = left + info.maxLinePixels;
        area.cut = true;
    }
    const int64_t top = std::max<int64_t>(0, CeilDiv(y0 - g.sheetTop, py));
    const int64_t bottom = FloorDiv(y1 - g.sheetTop, py);
    area.left = static_cast<int>(left);
    area.top = static_cast<int>(top);
    area.width = static_cast<int>(std::max<int64_t>(0, right - left));
    area.height = static_cast<int>(std::max<int64_t>(0, bottom - top));
    return area;
}

bool PlaceImage(int w, int h, const PrintableArea& area, const ModeInfo& info, const Scaling& scaling,
                Placement& p, std::string& error) {
    // Caller pixels are dpiX across and dpiY down: keep the picture's shape.
    const double aspect = static_cast<double>(info.dpiY) / info.dpiX;
    p = Placement{};
    bool centre = false, clip = false;
    if (scaling.none) {
        p.width = w;
        p.height = h;
    } else if (scaling.percent > 0) {
        p.width = std::max(1, static_cast<int>(std::lround(static_cast<double>(w) * scaling.percent / 100.0)));
        p.height = std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * scaling.percent / 100.0 * aspect)));
    } else if (scaling.width > 0) {
        p.width = scaling.width;
        p.height = std::max(1, static_cast<int>(std::lround(static_cast<double>(h) * p.width / w * aspect)));
    } else {
        if (area.width <= 0 || area.height <= 0) {
            error = "the sheet leaves no printable area for print mode " + std::to_string(info.printMode);
            return false;
        }
        const double across = static_cast<double>(area.width) / w;
        const double down = static_cast<double>(area.height) / (h * aspect);
        const double scale = scaling.fill ? std::max(across, down) : std::min(across, down);
        p.width = std::max(1, static_cast<int>(std::lround(w * scale)));
        p.height = std::max(1, static_cast<int>(std::lround(h * scale * aspect)));
        if (!scaling.fill) {
            p.width = std::min(p.width, area.width);
            p.height = std::min(p.height, area.height);
        }
        centre = true;
        clip = scaling.fill;
    }
    if (centre) {
        p.left = area.left + (area.width - p.width) / 2;
        p.top = area.top + (area.height - p.height) / 2;
    } else {
        p.left = area.left;
        p.top = area.top;
    }
    p.clipLeft = clip ? area.left : p.left;
    p.clipTop = clip ? area.top : p.top;
    p.clipRight = clip ? area.left + area.width : p.left + p.width;
    p.clipBottom = clip ? area.top + area.height : p.top + p.height;
    if (p.clipRight - std::max(0, p.clipLeft) > info.maxLinePixels || p.clipRight > LastLineColumn(info)) {
        error = "a line of " + std::to_string(p.clipRight - std::max(0, p.clipLeft)) + " pixels from column " +
                std::to_string(std::max(0, p.clipLeft)) + " is wider than print mode " +
                std::to_string(info.printMode) + " takes (" + std::to_string(info.maxLinePixels) + " pixels)";
        return false;
    }
    return true;
}

namespace {

// A printer profile file, read whole but bounded: ICC profiles of printers
// are a few MiB at most.
bool ReadProfile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    constexpr long kMaxProfile = 64L << 20;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.clear();
    uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (static_cast<long>(bytes.size() + got) > kMaxProfile) {
            std::fclose(file);
            error = path + ": larger than an ICC profile can be here (64 MiB)";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || bytes.empty()) {
        error = "cannot read " + path + (failed ? std::string(": ") + std::strerror(errno) : ": empty file");
        return false;
    }
    return true;
}

}  // namespace

ExitCode RunPrint(const PrintRequest& request, std::string& error) {
    ParamsRecord record;
    BuildParams(request.options, record);
    const ModeInfo info = DescribeMode(record.params);
    if (!info.supported()) {
        error = UnsupportedMessage(request.options, info);
        return kExitUnsupported;
    }
    if (request.scaling.width > info.maxLinePixels) {
        error = "--width " + std::to_string(request.scaling.width) + " is wider than print mode " +
                std::to_string(info.printMode) + " takes (" + std::to_string(info.maxLinePixels) + " pixels)";
        return kExitUsage;
    }
    // One page per image: every input, every page of a multi-page TIFF.
    struct PageImage {
        std::string path;
        int index;
    };
    std::vector<PageImage> images;
    if (!request.testPage) {
        for (const std::string& input : request.inputs) {
            const int count = ImagePages(input);
            if (count > request.maxPages) {
                error = input + ": has " + std::to_string(count) + " pages, more than the limit of " +
                        std::to_string(request.maxPages) + " (--max-pages raises it)";
                return kExitUnreadable;
            }
            for (int k = 0; k < count; ++k) images.push_back(PageImage{input, k});
        }
    }
    SeparationSettings separation;
    separation.intent = request.intent;
    if (!request.printerProfile.empty() && !ReadProfile(request.printerProfile, separation.printerProfile, error)) {
        return kExitUnreadable;
    }
    const PrintableArea area = AreaOf(request.options, info);
    const int pages = request.testPage ? 1 : static_cast<int>(images.size());
    if (pages == 0) {
        error = "nothing to print: give input images or --test-page";
        return kExitUsage;
    }

    // An output that is one of the inputs would lose the input.
    if (!OutputDiffersFromInputs(request.output, request.inputs, error)) return kExitUsage;
    if (area.cut) {
        std::fprintf(stderr,
                     "rasterout: print mode %d prints at most %.0f mm of a line, the printable width is %.0f mm: "
                     "pages are centred across the sheet\n",
                     info.printMode, info.maxLinePixels * 25.4 / info.dpiX, area.uncutWidth * 25.4 / info.dpiX);
    }
    Output out;
    if (!out.Open(request.output, error)) return kExitOutput;
    // --verify: the stream and the planes as handed to the module.
    std::vector<uint8_t> stream;
    std::vector<printer::PreparedPage> prepared;
    if (request.verify) out.KeepCopy(&stream);
    Session session;
    void** handle = session.handle();
    uint16_t status = OutputOpen(handle);
    if (status != OpenSucceeded) {
        error = Failure("OutputOpen", status, 0, -1);
        return kExitLibrary;
    }
    status = OutputInitTwo(handle, &record.params, static_cast<uint16_t>(sizeof(PrintParams)));
    if (status != StatusOk) {
        error = Failure("OutputInitTwo", status, 0, -1);
        return kExitLibrary;
    }

    Progress progress(request.progress);
    OutputBufferList* list = nullptr;
    // Ends a page (in the alternate call order, the job): OutputFlush and
    // its buffers written.
    const auto flush = [&](int pageNumber) {
        status = OutputFlush(handle, &list);
        if (status != StatusOk) {
            error = Failure("OutputFlush", status, pageNumber, -1);
            return kExitLibrary;
        }
        if (!out.Write(list, error)) return kExitOutput;
        return kExitOk;
    };
    // The separation's tables (built once per mode, then kept) are made
    // while the first page is read and resampled.
    std::thread warm;
    try {
        warm = std::thread([&info, &separation] {
            try {
                Separator(info, separation, 1);
            } catch (...) {
                // The page's own separator reports it.
            }
        });
    } catch (const std::system_error&) {
        // Built by the first page's separator instead.
    }
    struct Joiner {
        std::thread& thread;
        ~Joiner() {
            if (thread.joinable()) thread.join();
        }
    } joinWarm{warm};
    for (int page = 1; page <= pages; ++page) {
        std::unique_ptr<PageSource> source;
        // The test page is drawn in inks; images decode through their profile.
        std::unique_ptr<SourceDecoder> decoder;
        if (request.testPage) {
            // The test page fills the printable area (or is --width wide,
            // its height in proportion), from the area's top-left corner.
            if (area.width <= 0 || area.height <= 0) {
                error = "the sheet leaves no printable area for print mode " + std::to_string(info.printMode);
                return kExitUsage;
            }
            int width = area.width, height = area.height;
            if (request.scaling.width > 0) {
                height = std::max(1, static_cast<int>(static_cast<int64_t>(height) * request.scaling.width / width));
                width = request.scaling.width;
            }
            if (width > info.maxLinePixels || area.left + width > LastLineColumn(info)) {
                error = "--width " + std::to_string(width) + " from column " + std::to_string(area.left) +
                        " is wider than print mode " + std::to_string(info.printMode) + " takes (" +
                        std::to_string(info.maxLinePixels) + " pixels)";
                return kExitUsage;
            }
            source = MakePlacedSource(MakeTestPage(width, height, info.dpiX, info.dpiY), area.left, area.top,
                                      area.left, area.top, area.left + width, area.top + height);
            decoder = std::make_unique<SourceDecoder>(ColourSpace::Cmyk, std::vector<uint8_t>{}, request.intent);
        } else {
            const PageImage& input = images[static_cast<std::size_t>(page - 1)];
            Image image;
            // A document's pages are rendered at the mode's resolution to
            // fill the printable area, so they print without resampling.
            RenderTarget target;
            target.dpiX = info.dpiX;
            target.dpiY = info.dpiY;
            target.width = area.width;
            target.height = area.height;
            if (!LoadImage(input.path, image, error, input.index, target)) return kExitUnreadable;
            decoder = std::make_unique<SourceDecoder>(image.space, image.icc, request.intent);
            if (!decoder->warning().empty()) std::fprintf(stderr, "rasterout: %s: %s\n", input.path.c_str(), decoder->warning().c_str());
            Placement placed;
            if (!PlaceImage(image.width, image.height, area, info, request.scaling, placed, error)) {
                error = input.path + ": " + error;
                return kExitUsage;
            }
            // Decoded to linear light before resampling, so that the filter
            // averages light, not code values.
            RowDecoding decoding;
            decoding.encoding = decoder->encoding();
            decoding.decode = [d = decoder.get()](const uint8_t* row, int pixels, float* out4) {
                d->Decode(row, pixels, out4);
            };
            source = MakePlacedSource(MakeImageSource(std::move(image), placed.width, placed.height, std::move(decoding)),
                                      placed.left,
                                      placed.top, placed.clipLeft, placed.clipTop, placed.clipRight,
                                      placed.clipBottom);
        }

        status = OutputInitPart(handle, &record.params);
        if (status != StatusOk) {
            error = Failure("OutputInitPart", status, page, -1);
            return status == StatusNotSupported ? kExitUnsupported : kExitLibrary;
        }
        const int width = source->width();
        const int height = source->height();
        Halftoner halftoner(info, width);
        Separator separator(info, separation, width);
        if (page == 1 && !separator.warning().empty()) std::fprintf(stderr, "rasterout: %s\n", separator.warning().c_str());
        if (request.verify) {
            prepared.emplace_back();
            prepared.back().width = width;
        }
        AmountsAhead ahead(*source, separator, width, height);
        PlaneRasterSet set;
        std::memset(&set, 0, sizeof set);
        for (int y = 0; y < height; ++y) {
            halftoner.Row(ahead.Next());
            set.lineNumber = y;
            int entry = 0;
            for (int p = 0; p < kPlanes; ++p) {
                if (info.inputBits[p] == 0) continue;
                PlaneRaster& raster = set.planes[entry++];
                raster.pixels = halftoner.Line(p).data();
                raster.lineWidth = static_cast<int16_t>(width);
                raster.leftSkip = 0;
                raster.rightSkip = 0;
                if (request.verify) {
                    const std::vector<uint8_t>& line = halftoner.Line(p);
                    if (std::any_of(line.begin(), line.end(), [](uint8_t b) { return b != 0; }))
                        prepared.back().SetLine(p, y, line.data(), line.size());
                }
            }
            status = OutputProduceTwo(handle, &set, &list);
            if (status != StatusOk) {
                error = Failure("OutputProduceTwo", status, page, y);
                return kExitLibrary;
            }
            if (!out.Write(list, error)) return kExitOutput;
            status = OutputComplete(handle);
            if (status != StatusOk) {
                error = Failure("OutputComplete", status, page, y);
                return kExitLibrary;
            }
            progress.Show(page, pages, y + 1, height);
        }

        if (!request.options.alternateCallOrder) {
            const ExitCode ended = flush(page);
            if (ended != kExitOk) return ended;
        } else {
            OutputFormFeed(handle);
        }
        status = OutputComplete(handle);
        if (status != StatusOk) {
            error = Failure("OutputComplete", status, page, -1);
            return kExitLibrary;
        }
        if (request.verbose) {
            std::fprintf(stderr, "page %d: %dx%d pixels at %dx%d dpi, print mode %d, %d passes per cycle\n", page,
                         width, height, info.dpiX, info.dpiY, info.printMode, info.passCount);
        }
    }

    if (request.options.alternateCallOrder) {
        const ExitCode ended = flush(0);
        if (ended != kExitOk) return ended;
        status = OutputComplete(handle);
        if (status != StatusOk) {
            error = Failure("OutputComplete", status, 0, -1);
            return kExitLibrary;
        }
    }
    if (!out.Commit(error)) return kExitOutput;
    if (request.verbose) std::fprintf(stderr, "%d page(s), %llu bytes\n", pages, static_cast<unsigned long long>(out.written()));
    if (request.verify) {
        std::string report;
        const bool ok = VerifyJob(request.options, stream, prepared, report);
        std::fputs(report.c_str(), stderr);
        if (!ok) {
            error = "--verify: the drops of the stream differ from the planes handed to the module";
            return kExitVerify;
        }
    }
    return kExitOk;
}

}  // namespace rasterout::tool
