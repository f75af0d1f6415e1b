// One print job through the module: page rows as a client or Ghostscript
// sends them, or an image's (8 bits per colour, any resolution and page
// size), decoded to linear light, fitted to the print mode's resolution and
// sheet, separated and halftoned exactly as `rasterout print` does, and
// handed to the module one line set at a time.
// Every buffer the module returns goes to the job's writer before
// OutputComplete.
//
// Nothing here knows PAPPL: the printer application's callbacks and its
// PDF filter drive it.
#ifndef RASTEROUT_PRINTERAPP_JOB_PRINTER_H
#define RASTEROUT_PRINTERAPP_JOB_PRINTER_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "colour/halftone.h"
#include "image/image_io.h"
#include "media.h"
#include "page_source.h"

namespace rasterout::app {

// The rows of one page as they arrive: what a raster page header says.
struct PageFormat {
    int64_t width = 0;        // pixels per row
    int64_t height = 0;       // rows
    int64_t xdpi = 0;
    int64_t ydpi = 0;
    int64_t bitsPerColor = 0;
    int64_t bitsPerPixel = 0;
    int64_t bytesPerLine = 0;
    bool chunky = true;       // colours interleaved in each pixel
    // The colour space of the rows: grey (light values), black (ink values),
    // RGB, or CMYK (ink values); anything else is refused. Ink values are
    // printed as given (within the ink limits): black rows as black ink
    // alone.
    enum class Space { Grey, Black, Rgb, Cmyk, Other } space = Space::Other;
};

// How an image's pages are laid on the sheet, as the job's print-scaling
// asks: inside the job's margins (the whole sheet for Fill), centred.
// Without a fit, a page's rows cover the sheet from its top-left corner at
// their own resolution, as a raster page does.
struct ImageFit {
    // Auto: the image's own size where it states a resolution and fits,
    // else Fit (Fill on a sheet without margins); AutoFit: the same, never
    // Fill; None: the image's own size (200 ppi when it states none), cut
    // by the sheet; Fit: as large as fits whole; Fill: covers the sheet,
    // cut to it.
    enum class Scaling { Auto, AutoFit, Fit, Fill, None } scaling = Scaling::Auto;
    int ppi = 0;  // the image's resolution, 0 when it states none
    // The job's margins, in hundredths of a millimetre.
    int left = 0, right = 0, top = 0, bottom = 0;
    // Distinct pixel values of the image (tool::CountDistinctValues), which
    // choose the resampling filter as the tool chooses it.
    int distinctValues = tool::kFewValues + 1;
};

// Sends bytes to the printer; false when they could not be sent.
using Writer = std::function<bool(const uint8_t* data, std::size_t size)>;

class JobPrinter {
public:
    // What made the last call fail: the document's rows, the module, or the
    // writer.
    enum class Fault { None, Document, Module, Device };

    JobPrinter(const ResolvedJob& job, Writer writer);
    ~JobPrinter();
    JobPrinter(const JobPrinter&) = delete;
    JobPrinter& operator=(const JobPrinter&) = delete;

    // The ICC profile the rows of the pages that follow are in (an image's
    // embedded one); empty, the default, for sRGB (grey on sRGB's curve).
    void SetProfile(std::vector<uint8_t> icc) { profile_ = std::move(icc); }
    // The fit of the pages that follow (an image's); none, the default,
    // for raster pages.
    void SetImageFit(const ImageFit* fit) { fit_ = fit != nullptr ? std::optional<ImageFit>(*fit) : std::nullopt; }

    // Every call returns false with a one-line reason in `error` when the
    // job cannot go on; the job is then left as it is (a page in progress
    // is not ended).
    bool StartJob(std::string& error);
    // Checks the page's rows before anything is allocated for them.
    bool StartPage(const PageFormat& format, std::string& error);
    // The page's next row, bytesPerLine bytes.
    bool WriteRow(const uint8_t* row, std::string& error);
    // Ends the page once all its rows have arrived.
    bool EndPage(std::string& error);
    // Ends the page in progress where it stands: the lines handed in so far
    // are printed and the page gets its closing commands (a cancelled job).
    bool StopPage(std::string& error);
    // Closes the module's instance.
    void EndJob();

    Fault fault() const { return fault_; }
    bool pageOpen() const { return page_ != nullptr; }
    int pagesDone() const { return pagesDone_; }
    int rowsReceived() const;
    int rowsExpected() const;
    // Size of the page as printed, in pixels at the mode's resolution.
    int printedWidth() const;
    int printedHeight() const;
    // Where the sheet's top-left corner lies on the page in progress, in
    // pixels at the mode's resolution from the module's page origin.
    int cornerX() const;
    int cornerY() const;
    const tool::ModeInfo& mode() const { return job_.mode; }
    const tool::JobOptions& options() const { return job_.options; }

private:
    struct Page;
    bool Produce(std::string& error);
    bool Send(const char* call, std::string& error);
    bool Finish(bool complete, std::string& error);
    bool PlaceImage(const PageFormat& format, int cornerX, int cornerY, int& left, int& top, int& width,
                    int& height, std::string& error) const;

    ResolvedJob job_;
    Writer writer_;
    std::vector<uint8_t> profile_;
    std::optional<ImageFit> fit_;
    tool::ParamsRecord record_;
    void* handle_ = nullptr;
    std::unique_ptr<Page> page_;
    int pagesDone_ = 0;
    Fault fault_ = Fault::None;
};

// Largest page side the printer takes from a client, in inches: twice the
// largest sheet, so a page of any sheet fits whatever resolution it comes in.
constexpr double kMaxPageInches = 24.0;
// Largest side an image's fit may print it at, in inches (it is cut to the
// sheet first): a million pixels at the finest resolution.
constexpr double kMaxFittedInches = 800.0;
// Resolutions a page may come in.
constexpr int64_t kMinDpi = 36;
constexpr int64_t kMaxDpi = 9600;

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_JOB_PRINTER_H
