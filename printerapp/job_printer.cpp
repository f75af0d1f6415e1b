#include "job_printer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "colour/separation.h"
#include "driver.h"
#include "printer/geometry.h"
#include "rasterout/output.h"

namespace rasterout::app {

namespace {

// Zero marks a colour space that is refused; StartPage tests for it before using the count in its
// pixel and row size checks.
int Channels(PageFormat::Space space) {
    switch (space) {
        case PageFormat::Space::Grey:
        case PageFormat::Space::Black:
            return 1;
        case PageFormat::Space::Rgb:
            return 3;
        case PageFormat::Space::Cmyk:
            return 4;
        case PageFormat::Space::Other:
            break;
    }
    return 0;
}

std::string Failure(const char* call, uint16_t status, int page, int line) {
    std::string text = std::string(call) + " failed with " + tool::StatusName(status);
    if (page > 0) text += " on page " + std::to_string(page);
    if (line >= 0) text += ", line " + std::to_string(line);
    return text;
}

// The part of a resampling from `source` to `target` pixels (across or
// down) that output pixels [from, to) show: source pixels [first, first +
// count) resampled to output pixels [outFirst, outFirst + outCount), the
// filter's reach around them included, so that an image far larger than
// the sheet is not resampled where nobody sees it. Where the two sizes have
// a small common period the cut falls on it and the part resamples exactly
// as the whole would; otherwise it may shift by under half an output pixel.
struct Span {
    int first = 0, count = 0, outFirst = 0, outCount = 0;
};
Span Shown(int source, int target, int from, int to) {
    const double ratio = static_cast<double>(source) / target;
    // Lanczos-3 reaches three pixels of the wider of the two grids.
    const int reach = static_cast<int>(std::ceil(3 * std::max(1.0, ratio))) + 2;
    int64_t first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(from * ratio)) - reach);
    int64_t end = std::min<int64_t>(source, static_cast<int64_t>(std::ceil(to * ratio)) + reach);
    const int64_t common = std::gcd(static_cast<int64_t>(source), static_cast<int64_t>(target));
    const int64_t period = source / common, outPeriod = target / common;
    int64_t outFirst = 0, outEnd = target;
    if (period <= 64) {
        first = first / period * period;
        end = std::min<int64_t>(source, (end + period - 1) / period * period);
        outFirst = first / period * outPeriod;
        outEnd = end / period * outPeriod;
    } else {
        outFirst = static_cast<int64_t>(std::floor(first / ratio));
        outEnd = end == source ? target : static_cast<int64_t>(std::ceil(end / ratio));
    }
    Span span;
    span.first = static_cast<int>(first);
    span.count = static_cast<int>(std::max<int64_t>(1, end - first));
    span.outFirst = static_cast<int>(outFirst);
    span.outCount = static_cast<int>(std::max<int64_t>(1, outEnd - outFirst));
    return span;
}

}  // namespace

struct JobPrinter::Page {
    PageFormat format;
    bool black = false;               // rows hold black ink: turned into grey first
    std::vector<uint8_t> converted;
    // The rows as they arrive, scaled to the mode's resolution (owned by
    // `source`, which places them on the module's page).
    tool::RowStreamSource* stream = nullptr;
    std::unique_ptr<tool::PageSource> source;
    // Where the stream's row 0 lies on the module's page, where the
    // sheet's corner lies, and the page rows that show the stream.
    int left = 0;
    int top = 0;
    int cornerX = 0;
    int cornerY = 0;
    int clipTop = 0;
    int clipBottom = 0;
    // Stream rows no page row shows are made into `scratch` once ready, so
    // that the stream's ring of rows moves on.
    int streamMade = 0;
    std::vector<float> scratch;
    // The rows and columns of the page's rows that the stream takes (an
    // image larger than the sheet is cut first), and the rows received.
    Span across, down;
    int received = 0;
    std::unique_ptr<tool::Halftoner> halftoner;
    std::unique_ptr<tool::SourceDecoder> decoder;
    std::unique_ptr<tool::Separator> separator;
    std::vector<float> ink;
    std::vector<float> amounts;
    // Also the number of the next line to make, so a failure message can name the line that
    // failed.
    int made = 0;                     // output rows handed to the module
};

JobPrinter::JobPrinter(const ResolvedJob& job, Writer writer) : job_(job), writer_(std::move(writer)) {}

// EndJob may have run already; the second call finds a null handle and closes nothing.
JobPrinter::~JobPrinter() { EndJob(); }

bool JobPrinter::StartJob(std::string& error) {
    // The record is a member because every StartPage hands its params to the module again.
    tool::BuildParams(job_.options, record_);
    const uint16_t open = OutputOpen(&handle_);
    if (open != OpenSucceeded) {
        // Cleared so that EndJob does not close an instance that did not open. When OutputInitTwo
        // fails below, the handle is kept, and EndJob closes it.
        handle_ = nullptr;
        fault_ = Fault::Module;
        error = Failure("OutputOpen", open, 0, -1);
        return false;
    }
    const uint16_t status = OutputInitTwo(&handle_, &record_.params, static_cast<uint16_t>(sizeof(PrintParams)));
    if (status != StatusOk) {
        fault_ = Fault::Module;
        error = Failure("OutputInitTwo", status, 0, -1);
        return false;
    }
    return true;
}

bool JobPrinter::StartPage(const PageFormat& format, std::string& error) {
    page_.reset();
    const int page = pagesDone_ + 1;
    const std::string where = "page " + std::to_string(page) + ": ";
    const int channels = Channels(format.space);
    if (channels == 0) {
        fault_ = Fault::Document;
        error = where + "the rows are in a colour space this printer does not take (grey, black, RGB or CMYK)";
        return false;
    }
    if (format.bitsPerColor != 8 || format.bitsPerPixel != 8 * channels || !format.chunky) {
        fault_ = Fault::Document;
        error = where + "the rows have " + std::to_string(format.bitsPerColor) + " bits per colour and " +
                std::to_string(format.bitsPerPixel) + " per pixel; this printer takes 8 bits per colour, interleaved";
        return false;
    }
    // An image's size is bounded by its reader and its resolution is the
    // fit's, not the rows'.
    if (!fit_ && (format.xdpi < kMinDpi || format.xdpi > kMaxDpi || format.ydpi < kMinDpi || format.ydpi > kMaxDpi)) {
        fault_ = Fault::Document;
        error = where + "a resolution of " + std::to_string(format.xdpi) + "x" + std::to_string(format.ydpi) +
                " dpi is outside " + std::to_string(kMinDpi) + ".." + std::to_string(kMaxDpi);
        return false;
    }
    const double pageWidth = static_cast<double>(format.width) / format.xdpi;
    const double pageHeight = static_cast<double>(format.height) / format.ydpi;
    if (format.width < 1 || format.height < 1 || format.width > tool::kMaxImageSide ||
        format.height > tool::kMaxImageSide || (!fit_ && (pageWidth > kMaxPageInches || pageHeight > kMaxPageInches))) {
        fault_ = Fault::Document;
        error = where + "a page of " + std::to_string(format.width) + "x" + std::to_string(format.height) +
                " pixels at " + std::to_string(format.xdpi) + "x" + std::to_string(format.ydpi) +
                " dpi is not a page this printer prints";
        return false;
    }
    if (format.bytesPerLine != format.width * channels) {
        fault_ = Fault::Document;
        error = where + "rows of " + std::to_string(format.bytesPerLine) + " bytes do not hold " +
                std::to_string(format.width) + " pixels";
        return false;
    }

    // The rows cover the sheet from its top-left corner, as a raster page
    // does: they keep their physical size where they fit the sheet (a
    // larger page is shrunk to fit). On the module's page, caller pixel
    // (0, 0) lies where the print mode's page begins, which is not the
    // sheet's corner: inside it with borders, past it by the overspray
    // without. The rows are placed with the sheet's corner where it lies
    // in caller pixels and clipped to the printable area, exactly as the
    // tool places an image.
    const tool::ModeInfo& mode = job_.mode;
    printer::JobGeometry geometry(record_.params);
    printer::PrinterGeometry g;
    if (!geometry.NextPage(record_.params, true, g)) {
        fault_ = Fault::Module;
        error = where + "print mode " + std::to_string(mode.printMode) + " has no page geometry";
        return false;
    }
    const int cornerX = static_cast<int>(std::lround(-static_cast<double>(g.sheetLeft) * mode.dpiX / 1200.0));
    const int cornerY = static_cast<int>(std::lround(-static_cast<double>(g.sheetTop) * mode.dpiY / 1200.0));
    int left = cornerX, top = cornerY, width = 0, height = 0;
    if (fit_) {
        if (!PlaceImage(format, cornerX, cornerY, left, top, width, height, error)) {
            fault_ = Fault::Document;
            error = where + error;
            return false;
        }
    } else {
        bool known = false;
        const tool::PaperSize sheet = tool::SheetOf(job_.options.paperSizeCode, known);
        const double scale = std::min({1.0, sheet.width / 600.0 / pageWidth, sheet.height / 600.0 / pageHeight});
        const int sheetWidth = static_cast<int>(static_cast<int64_t>(sheet.width) * mode.dpiX / 600);
        const int sheetHeight = static_cast<int>(static_cast<int64_t>(sheet.height) * mode.dpiY / 600);
        width = std::clamp(static_cast<int>(std::lround(pageWidth * scale * mode.dpiX)), 1, sheetWidth);
        height = std::clamp(static_cast<int>(std::lround(pageHeight * scale * mode.dpiY)), 1, sheetHeight);
    }
    const tool::PrintableArea area = tool::AreaOf(job_.options, mode);
    const int clipLeft = std::max({cornerX, left, area.left});
    const int clipTop = std::max({cornerY, top, area.top});
    const int clipRight = std::min({left + width, area.left + area.width, mode.maxLinePixels});
    const int clipBottom = std::min(top + height, area.top + area.height);
    if (clipRight <= clipLeft || clipBottom <= clipTop) {
        fault_ = Fault::Module;
        error = where + "the sheet leaves no printable area for print mode " + std::to_string(mode.printMode);
        return false;
    }

    const uint16_t status = OutputInitPart(&handle_, &record_.params);
    if (status != StatusOk) {
        fault_ = Fault::Module;
        error = Failure("OutputInitPart", status, page, -1);
        return false;
    }
    auto next = std::make_unique<Page>();
    next->format = format;
    next->black = format.space == PageFormat::Space::Black;
    // Black rows are printed as the black ink of CMYK rows.
    const tool::ColourSpace space = format.space == PageFormat::Space::Rgb ? tool::ColourSpace::Rgb
                                    : format.space == PageFormat::Space::Cmyk || next->black
                                        ? tool::ColourSpace::Cmyk
                                        : tool::ColourSpace::Grey;
    if (next->black) next->converted.assign(static_cast<std::size_t>(format.width) * 4, 0);
    // Raster pages carry no profile (sRGB, or grey on sRGB's curve); an
    // image's rows come with its own. A profile of another colour space
    // than the rows' (an RGB image sent as grey rows) is ignored. The rows
    // are decoded to linear light (or to inks) before they are resampled,
    // so that the filter averages light, not code values.
    next->decoder = std::make_unique<tool::SourceDecoder>(space, profile_);
    tool::RowDecoding decoding;
    decoding.encoding = next->decoder->encoding();
    decoding.decode = [d = next->decoder.get()](const uint8_t* row, int pixels, float* out4) {
        d->Decode(row, pixels, out4);
    };
    // A raster page's rows stream past once, so their values cannot be
    // counted first: only an image's choose their filter as the tool does.
    const tool::ResampleFilter filter =
        fit_ ? tool::ChooseFilter(fit_->distinctValues, static_cast<int>(format.width), static_cast<int>(format.height),
                                  width, height)
             : tool::ResampleFilter::Lanczos3;
    // An image's rows are cut to what the sheet shows; a raster page never
    // lies beyond the sheet.
    Span across{0, static_cast<int>(format.width), 0, width}, down{0, static_cast<int>(format.height), 0, height};
    if (fit_) {
        across = Shown(static_cast<int>(format.width), width, std::max(0, clipLeft - left), clipRight - left);
        down = Shown(static_cast<int>(format.height), height, std::max(0, clipTop - top), clipBottom - top);
    }
    next->across = across;
    next->down = down;
    auto stream = std::make_unique<tool::RowStreamSource>(space, across.count, down.count, across.outCount,
                                                          down.outCount, filter, std::move(decoding));
    left += across.outFirst;
    top += down.outFirst;
    next->stream = stream.get();
    next->scratch.assign(static_cast<std::size_t>(across.outCount) * 4, 0.0f);
    next->top = top;
    next->left = left;
    next->cornerX = cornerX;
    next->cornerY = cornerY;
    next->clipTop = clipTop;
    next->clipBottom = clipBottom;
    next->source = tool::MakePlacedSource(std::move(stream), left, top, clipLeft, clipTop, clipRight, clipBottom);
    next->halftoner = std::make_unique<tool::Halftoner>(mode, clipRight);
    next->separator = std::make_unique<tool::Separator>(mode, tool::SeparationSettings{}, clipRight);
    next->ink.assign(static_cast<std::size_t>(clipRight) * 4, 0.0f);
    next->amounts.assign(static_cast<std::size_t>(clipRight) * tool::kPlanes, 0.0f);
    page_ = std::move(next);
    return true;
}

bool JobPrinter::PlaceImage(const PageFormat& format, int cornerX, int cornerY, int& left, int& top, int& width,
                            int& height, std::string& error) const {
    // In inches from the sheet's corner, as the job's margins and the
    // image's resolution are given.
    const ImageFit& fit = *fit_;
    bool known = false;
    const tool::PaperSize sheet = tool::SheetOf(job_.options.paperSizeCode, known);
    const double sheetWidth = sheet.width / 600.0, sheetHeight = sheet.height / 600.0;
    const double w = static_cast<double>(format.width), h = static_cast<double>(format.height);
    const bool noMargins = fit.left == 0 && fit.right == 0 && fit.top == 0 && fit.bottom == 0;
    ImageFit::Scaling scaling = fit.scaling;
    double boxLeft = 0, boxTop = 0, boxWidth = sheetWidth, boxHeight = sheetHeight;
    if (scaling != ImageFit::Scaling::Fill) {
        boxLeft = fit.left / 2540.0;
        boxTop = fit.top / 2540.0;
        boxWidth = sheetWidth - (fit.left + fit.right) / 2540.0;
        boxHeight = sheetHeight - (fit.top + fit.bottom) / 2540.0;
    }
    if (fit.left < 0 || fit.right < 0 || fit.top < 0 || fit.bottom < 0 || boxWidth <= 0 || boxHeight <= 0) {
        error = "the job's margins leave the image no room on the sheet";
        return false;
    }
    int ppi = fit.ppi;
    if (scaling == ImageFit::Scaling::Auto || scaling == ImageFit::Scaling::AutoFit) {
        if (ppi > 0 && w / ppi <= boxWidth && h / ppi <= boxHeight)
            scaling = ImageFit::Scaling::None;
        else if (scaling == ImageFit::Scaling::Auto && noMargins)
            scaling = ImageFit::Scaling::Fill;
        else
            scaling = ImageFit::Scaling::Fit;
    }
    if (scaling == ImageFit::Scaling::None && ppi <= 0) ppi = 200;  // a screenshot's fits a sheet of paper
    double printedWidth = 0, printedHeight = 0;
    if (scaling == ImageFit::Scaling::None) {
        printedWidth = w / ppi;
        printedHeight = h / ppi;
    } else {
        const double across = boxWidth / w, down = boxHeight / h;
        const double scale = scaling == ImageFit::Scaling::Fill ? std::max(across, down) : std::min(across, down);
        printedWidth = w * scale;
        printedHeight = h * scale;
    }
    const tool::ModeInfo& mode = job_.mode;
    const double x0 = boxLeft + (boxWidth - printedWidth) / 2, y0 = boxTop + (boxHeight - printedHeight) / 2;
    left = cornerX + static_cast<int>(std::lround(x0 * mode.dpiX));
    top = cornerY + static_cast<int>(std::lround(y0 * mode.dpiY));
    // What lies beyond the sheet is cut before it is resampled, but the
    // page's pixels are counted in int: a fit that makes an image larger
    // than that (a sliver of a few pixels filling the sheet) is refused.
    if (printedWidth > kMaxFittedInches || printedHeight > kMaxFittedInches) {
        error = "an image of " + std::to_string(format.width) + "x" + std::to_string(format.height) +
                " pixels would print " + std::to_string(std::lround(printedWidth)) + "x" +
                std::to_string(std::lround(printedHeight)) + " inches large";
        return false;
    }
    width = std::max(1, static_cast<int>(std::lround((x0 + printedWidth) * mode.dpiX)) -
                            static_cast<int>(std::lround(x0 * mode.dpiX)));
    height = std::max(1, static_cast<int>(std::lround((y0 + printedHeight) * mode.dpiY)) -
                             static_cast<int>(std::lround(y0 * mode.dpiY)));
    return true;
}

bool JobPrinter::WriteRow(const uint8_t* row, std::string& error) {
    if (!page_) {
        fault_ = Fault::Document;
        error = "a row arrived outside a page";
        return false;
    }
    Page& page = *page_;
    if (page.received >= page.format.height) {
        fault_ = Fault::Document;
        error = "page " + std::to_string(pagesDone_ + 1) + ": more rows than its header's " +
                std::to_string(page.format.height);
        return false;
    }
    const int y = page.received++;
    if (y < page.down.first || y >= page.down.first + page.down.count) return true;
    const int channels = Channels(page.format.space);
    if (page.black) {
        for (int x = 0; x < page.across.count; ++x)
            page.converted[4 * static_cast<std::size_t>(x) + 3] = row[page.across.first + x];
        row = page.converted.data();
    } else {
        row += static_cast<std::size_t>(page.across.first) * channels;
    }
    if (!page.stream->Push(row)) {
        fault_ = Fault::Module;
        error = "page " + std::to_string(pagesDone_ + 1) + ": the rows could not be resampled";
        return false;
    }
    return Produce(error);
}

bool JobPrinter::Produce(std::string& error) {
    Page& page = *page_;
    const tool::ModeInfo& mode = job_.mode;
    const int width = page.source->width();
    for (;;) {
        const int streamReady = page.stream->ready();
        // Rows above the clip (a page with borders starts above its area).
        while (page.streamMade < streamReady && page.streamMade < page.clipTop - page.top)
            page.stream->Row(page.streamMade++, page.scratch.data());
        if (page.made >= page.source->height()) {
            // The rest lies below the page.
            while (page.streamMade < streamReady) page.stream->Row(page.streamMade++, page.scratch.data());
            break;
        }
        const bool shown = page.made >= page.clipTop && page.made < page.clipBottom;
        if (shown && page.made - page.top >= streamReady) break;
        if (shown) page.streamMade = std::max(page.streamMade, page.made - page.top + 1);
        page.source->Row(page.made, page.ink.data());
        page.separator->Row(page.ink.data(), page.source->encoding(), page.amounts.data());
        page.halftoner->Row(page.amounts.data());
        PlaneRasterSet set;
        std::memset(&set, 0, sizeof set);
        set.lineNumber = page.made;
        int entry = 0;
        for (int p = 0; p < tool::kPlanes; ++p) {
            if (mode.inputBits[p] == 0) continue;
            PlaneRaster& raster = set.planes[entry++];
            raster.pixels = page.halftoner->Line(p).data();
            raster.lineWidth = static_cast<int16_t>(width);
        }
        OutputBufferList* list = nullptr;
        const uint16_t status = OutputProduceTwo(&handle_, &set, &list);
        if (status != StatusOk) {
            fault_ = Fault::Module;
            error = Failure("OutputProduceTwo", status, pagesDone_ + 1, page.made);
            return false;
        }
        for (uint16_t i = 0; list != nullptr && i < list->count; ++i) {
            const OutputBufferEntry& buffer = list->entries[i];
            if (buffer.length != 0 && !writer_(buffer.data, buffer.length)) {
                fault_ = Fault::Device;
                error = "cannot send page " + std::to_string(pagesDone_ + 1) + " to the printer";
                return false;
            }
        }
        const uint16_t complete = OutputComplete(&handle_);
        if (complete != StatusOk) {
            fault_ = Fault::Module;
            error = Failure("OutputComplete", complete, pagesDone_ + 1, page.made);
            return false;
        }
        ++page.made;
    }
    return true;
}

// Closes the page for both EndPage and StopPage. The page is dropped as soon as the flush returns,
// even a failed one, so it cannot be flushed twice.
bool JobPrinter::Finish(bool complete, std::string& error) {
    const int page = pagesDone_ + 1;
    OutputBufferList* list = nullptr;
    const uint16_t status = OutputFlush(&handle_, &list);
    page_.reset();
    if (status != StatusOk) {
        fault_ = Fault::Module;
        error = Failure("OutputFlush", status, page, -1);
        return false;
    }
    for (uint16_t i = 0; list != nullptr && i < list->count; ++i) {
        const OutputBufferEntry& buffer = list->entries[i];
        if (buffer.length != 0 && !writer_(buffer.data, buffer.length)) {
            fault_ = Fault::Device;
            error = "cannot send the end of page " + std::to_string(page) + " to the printer";
            return false;
        }
    }
    const uint16_t done = OutputComplete(&handle_);
    if (done != StatusOk) {
        fault_ = Fault::Module;
        error = Failure("OutputComplete", done, page, -1);
        return false;
    }
    // A stopped page gets its closing commands too, but is not counted as done.
    if (complete) ++pagesDone_;
    return true;
}

bool JobPrinter::EndPage(std::string& error) {
    if (!page_) {
        fault_ = Fault::Document;
        error = "no page to end";
        return false;
    }
    if (page_->received < page_->format.height) {
        fault_ = Fault::Document;
        error = "page " + std::to_string(pagesDone_ + 1) + " ended after " +
                std::to_string(page_->received) + " of its " + std::to_string(page_->format.height) +
                " rows";
        return false;
    }
    if (!Produce(error)) return false;
    return Finish(true, error);
}

// Having no open page counts as success, so a job can be cancelled between pages.
bool JobPrinter::StopPage(std::string& error) {
    if (!page_) return true;
    return Finish(false, error);
}

// A page still open is dropped without a flush; call StopPage first if it needs its closing
// commands.
void JobPrinter::EndJob() {
    page_.reset();
    if (handle_ != nullptr) OutputClose(&handle_);
    handle_ = nullptr;
}

int JobPrinter::rowsReceived() const { return page_ ? page_->received : 0; }
int JobPrinter::rowsExpected() const { return page_ ? static_cast<int>(page_->format.height) : 0; }
int JobPrinter::printedWidth() const { return page_ ? page_->source->width() : 0; }
int JobPrinter::printedHeight() const { return page_ ? page_->source->height() : 0; }
int JobPrinter::cornerX() const { return page_ ? page_->cornerX : 0; }
int JobPrinter::cornerY() const { return page_ ? page_->cornerY : 0; }

}  // namespace rasterout::app
