#include "job_printer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "colour/separation.h"
#include "driver.h"
#include "printer/geometry.h"
#include "rasterout/output.h"

namespace rasterout::app {

namespace {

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

}  // namespace

struct JobPrinter::Page {
    PageFormat format;
    bool black = false;               // rows hold black ink: turned into grey first
    std::vector<uint8_t> converted;
    // The rows as they arrive, scaled to the mode's resolution (owned by
    // `source`, which places them on the module's page).
    tool::RowStreamSource* stream = nullptr;
    std::unique_ptr<tool::PageSource> source;
    // Where the stream's row 0 lies on the module's page, and the page rows
    // that show the stream.
    int left = 0;
    int top = 0;
    int clipTop = 0;
    int clipBottom = 0;
    // Stream rows no page row shows are made into `scratch` once ready, so
    // that the stream's ring of rows moves on.
    int streamMade = 0;
    std::vector<float> scratch;
    std::unique_ptr<tool::Halftoner> halftoner;
    std::unique_ptr<tool::SourceDecoder> decoder;
    std::unique_ptr<tool::Separator> separator;
    std::vector<float> ink;
    std::vector<float> amounts;
    int made = 0;                     // output rows handed to the module
};

JobPrinter::JobPrinter(const ResolvedJob& job, Writer writer) : job_(job), writer_(std::move(writer)) {}

JobPrinter::~JobPrinter() { EndJob(); }

bool JobPrinter::StartJob(std::string& error) {
    tool::BuildParams(job_.options, record_);
    const uint16_t open = OutputOpen(&handle_);
    if (open != OpenSucceeded) {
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
    if (format.xdpi < kMinDpi || format.xdpi > kMaxDpi || format.ydpi < kMinDpi || format.ydpi > kMaxDpi) {
        fault_ = Fault::Document;
        error = where + "a resolution of " + std::to_string(format.xdpi) + "x" + std::to_string(format.ydpi) +
                " dpi is outside " + std::to_string(kMinDpi) + ".." + std::to_string(kMaxDpi);
        return false;
    }
    const double pageWidth = static_cast<double>(format.width) / format.xdpi;
    const double pageHeight = static_cast<double>(format.height) / format.ydpi;
    if (format.width < 1 || format.height < 1 || format.width > tool::kMaxImageSide ||
        pageWidth > kMaxPageInches || pageHeight > kMaxPageInches) {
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
    bool known = false;
    const tool::PaperSize sheet = tool::SheetOf(job_.options.paperSizeCode, known);
    const double scale = std::min({1.0, sheet.width / 600.0 / pageWidth, sheet.height / 600.0 / pageHeight});
    const int sheetWidth = static_cast<int>(static_cast<int64_t>(sheet.width) * mode.dpiX / 600);
    const int sheetHeight = static_cast<int>(static_cast<int64_t>(sheet.height) * mode.dpiY / 600);
    const int width = std::clamp(static_cast<int>(std::lround(pageWidth * scale * mode.dpiX)), 1, sheetWidth);
    const int height = std::clamp(static_cast<int>(std::lround(pageHeight * scale * mode.dpiY)), 1, sheetHeight);
    printer::JobGeometry geometry(record_.params);
    printer::PrinterGeometry g;
    if (!geometry.NextPage(record_.params, true, g)) {
        fault_ = Fault::Module;
        error = where + "print mode " + std::to_string(mode.printMode) + " has no page geometry";
        return false;
    }
    const int cornerX = static_cast<int>(std::lround(-static_cast<double>(g.sheetLeft) * mode.dpiX / 1200.0));
    const int cornerY = static_cast<int>(std::lround(-static_cast<double>(g.sheetTop) * mode.dpiY / 1200.0));
    const tool::PrintableArea area = tool::AreaOf(job_.options, mode);
    const int clipLeft = std::max(cornerX, area.left);
    const int clipTop = std::max(cornerY, area.top);
    const int clipRight = std::min({cornerX + width, area.left + area.width, mode.maxLinePixels});
    const int clipBottom = std::min(cornerY + height, area.top + area.height);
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
    const tool::ColourSpace space = format.space == PageFormat::Space::Rgb    ? tool::ColourSpace::Rgb
                                    : format.space == PageFormat::Space::Cmyk ? tool::ColourSpace::Cmyk
                                                                              : tool::ColourSpace::Grey;
    if (next->black) next->converted.resize(static_cast<std::size_t>(format.width));
    auto stream = std::make_unique<tool::RowStreamSource>(space, static_cast<int>(format.width),
                                                          static_cast<int>(format.height), width, height);
    next->stream = stream.get();
    next->scratch.assign(static_cast<std::size_t>(width) * 4, 0.0f);
    next->top = cornerY;
    next->left = cornerX;
    next->clipTop = clipTop;
    next->clipBottom = clipBottom;
    next->source = tool::MakePlacedSource(std::move(stream), cornerX, cornerY, clipLeft, clipTop, clipRight, clipBottom);
    next->halftoner = std::make_unique<tool::Halftoner>(mode, clipRight);
    // Raster pages carry no profile (sRGB, or grey on sRGB's curve); an
    // image's rows come with its own. A profile of another colour space
    // than the rows' (an RGB image sent as grey rows) is ignored.
    next->decoder = std::make_unique<tool::SourceDecoder>(space, profile_);
    next->separator = std::make_unique<tool::Separator>(mode, tool::SeparationSettings{}, clipRight);
    next->ink.assign(static_cast<std::size_t>(clipRight) * 4, 0.0f);
    next->amounts.assign(static_cast<std::size_t>(clipRight) * tool::kPlanes, 0.0f);
    page_ = std::move(next);
    return true;
}

bool JobPrinter::WriteRow(const uint8_t* row, std::string& error) {
    if (!page_) {
        fault_ = Fault::Document;
        error = "a row arrived outside a page";
        return false;
    }
    Page& page = *page_;
    if (page.black) {
        for (std::size_t x = 0; x < page.converted.size(); ++x) page.converted[x] = static_cast<uint8_t>(255 - row[x]);
        row = page.converted.data();
    }
    if (!page.stream->Push(row)) {
        fault_ = Fault::Document;
        error = "page " + std::to_string(pagesDone_ + 1) + ": more rows than its header's " +
                std::to_string(page.format.height);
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
        page.decoder->DecodeInkRow(page.ink.data(), width, page.ink.data());
        page.separator->Row(page.ink.data(), page.decoder->encoding(), page.amounts.data());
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
    if (complete) ++pagesDone_;
    return true;
}

bool JobPrinter::EndPage(std::string& error) {
    if (!page_) {
        fault_ = Fault::Document;
        error = "no page to end";
        return false;
    }
    if (page_->stream->received() < page_->format.height) {
        fault_ = Fault::Document;
        error = "page " + std::to_string(pagesDone_ + 1) + " ended after " +
                std::to_string(page_->stream->received()) + " of its " + std::to_string(page_->format.height) +
                " rows";
        return false;
    }
    if (!Produce(error)) return false;
    return Finish(true, error);
}

bool JobPrinter::StopPage(std::string& error) {
    if (!page_) return true;
    return Finish(false, error);
}

void JobPrinter::EndJob() {
    page_.reset();
    if (handle_ != nullptr) OutputClose(&handle_);
    handle_ = nullptr;
}

int JobPrinter::rowsReceived() const { return page_ ? page_->stream->received() : 0; }
int JobPrinter::rowsExpected() const { return page_ ? static_cast<int>(page_->format.height) : 0; }
int JobPrinter::printedWidth() const { return page_ ? page_->source->width() : 0; }
int JobPrinter::printedHeight() const { return page_ ? page_->source->height() : 0; }
int JobPrinter::cornerX() const { return page_ ? page_->left : 0; }
int JobPrinter::cornerY() const { return page_ ? page_->top : 0; }

}  // namespace rasterout::app
