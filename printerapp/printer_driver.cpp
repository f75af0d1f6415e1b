#include "printer_driver.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "document_filters.h"
#include "client_timeouts.h"
#include "file_device.h"
#include "job_printer.h"
#include "message_text.h"
#include "raster_size.h"
// What the printer shows of itself (attributes, icons, status, self-test).
#include "branding.h"
#include "printer_attributes.h"
#include "printer_status.h"
#include "self_test.h"

namespace rasterout::app {

pappl_pr_driver_t kDrivers[] = {
    {"rasterout_colour", "rasterout colour inkjet (every ink)", nullptr, nullptr},
    {"rasterout_black", "rasterout black-only inkjet", nullptr, nullptr},
};
const int kDriverCount = static_cast<int>(sizeof kDrivers / sizeof kDrivers[0]);
const char* const kColourDriver = "rasterout_colour";

namespace {

// Margins of a page with borders: 3 mm on every side.
constexpr int kMargin = 300;

// The media types of each ink set, kept for the lifetime of the process
// because the driver data points into them.
const std::vector<MediaType>& TypesOf(InkSet ink) {
    static const std::vector<MediaType> colour = MediaTypes(InkSet::Colour);
    static const std::vector<MediaType> black = MediaTypes(InkSet::Black);
    return ink == InkSet::Colour ? colour : black;
}

// The state of a job between PAPPL's callbacks (papplJobSetData).
struct AppJob {
    std::unique_ptr<JobPrinter> printer;
    bool failed = false;
    bool stopped = false;  // cancelled: no more rows are printed
    int page = 0;          // the page in progress, from 1
    int quarter = 0;       // progress of the page in the log, in quarters
    // A raster stream PAPPL prints as it arrives: what it has held so far.
    std::unique_ptr<RasterStreamSize> streamed;
};

long long g_maxDocumentBytes = kDefaultMaxDocumentBytes;
long long g_maxRasterBytes = -1;  // none until a limit is set

AppJob* StateOf(pappl_job_t* job) { return static_cast<AppJob*>(papplJobGetData(job)); }

}  // namespace

std::string RefusedDocument(pappl_job_t* job, pappl_jreason_t& reason) {
    if (UploadWasCut(job)) {
        // The job's message already says why, unless it was cancelled.
        reason = PAPPL_JREASON_ABORTED_BY_SYSTEM;
        const char* message = papplJobGetMessage(job);
        return message != nullptr && *message != '\0' ? std::string(message) : "the document did not arrive whole";
    }
    const char* file = papplJobGetFilename(job);
    struct stat info {};
    if (file == nullptr || stat(file, &info) != 0) return std::string();
    if (info.st_size > g_maxDocumentBytes) {
        reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR;
        return "the document of " + std::to_string(static_cast<long long>(info.st_size)) +
               " bytes is larger than the " + std::to_string(g_maxDocumentBytes) + " bytes the spool allows";
    }
    const char* format = papplJobGetFormat(job);
    if (format == nullptr || std::strcmp(format, "image/jpeg") != 0) return std::string();
    // The image data follows the last start-of-scan marker (FF DA) and ends
    // with the end-of-image marker (FF D9); inside the data every FF byte
    // is followed by 00 or a restart marker, so neither pair occurs there.
    FILE* in = std::fopen(file, "rb");
    if (in == nullptr) return std::string();
    long long at = 0, lastScan = -1, lastEnd = -1;
    int previous = -1, c = 0;
    while ((c = std::fgetc(in)) != EOF) {
        if (previous == 0xFF && c == 0xDA) lastScan = at;
        if (previous == 0xFF && c == 0xD9) lastEnd = at;
        previous = c;
        ++at;
    }
    std::fclose(in);
    if (lastEnd > lastScan) return std::string();
    reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR;
    return "the JPEG image is cut short: no end-of-image marker after its data";
}

namespace {

// PWG and Apple raster reach the driver straight from the client, never
// spooled: their size is counted as their pages and rows arrive.
std::unique_ptr<RasterStreamSize> StreamedSize(pappl_job_t* job) {
    const char* format = papplJobGetFormat(job);
    if (format == nullptr) return nullptr;
    if (std::strcmp(format, "image/pwg-raster") == 0)
        return std::make_unique<RasterStreamSize>(RasterStreamSize::Kind::Pwg);
    if (std::strcmp(format, "image/urf") == 0) return std::make_unique<RasterStreamSize>(RasterStreamSize::Kind::Apple);
    return nullptr;
}

// The job-state-reason of a failed call: the document, or the system.
pappl_jreason_t ReasonOf(const JobPrinter& printer) {
    return printer.fault() == JobPrinter::Fault::Document ? PAPPL_JREASON_DOCUMENT_FORMAT_ERROR
                                                          : PAPPL_JREASON_ABORTED_BY_SYSTEM;
}

// Ends the page in progress of a cancelled job with its closing commands.
void Stop(pappl_job_t* job, AppJob& state) {
    if (state.stopped) return;
    state.stopped = true;
    if (!state.printer || !state.printer->pageOpen()) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled after %d page(s).", state.printer ? state.printer->pagesDone() : 0);
        return;
    }
    const int rows = state.printer->rowsReceived(), total = state.printer->rowsExpected();
    std::string error;
    if (!state.printer->StopPage(error)) {
        FailJob(job, ReasonOf(*state.printer), error);
        state.failed = true;
        return;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Cancelled on page %d after %d of %d rows; the page was ended.", state.page,
                rows, total);
}

bool Fail(pappl_job_t* job, AppJob* state, pappl_jreason_t reason, const std::string& message) {
    FailJob(job, reason, message);
    if (state != nullptr) {
        state->failed = true;
        if (state->printer) state->printer->EndJob();
    }
    return false;
}

// Fails the job once its raster stream has held more than a document may
// bring.
bool WithinLimit(pappl_job_t* job, AppJob* state) {
    if (!state->streamed || g_maxRasterBytes < 0 || state->streamed->bytes() <= g_maxRasterBytes) return true;
    std::string where = "page " + std::to_string(state->page);
    if (state->printer->pageOpen()) where += ", row " + std::to_string(state->printer->rowsReceived() + 1);
    return Fail(job, state, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                "the raster stream is larger than the " + std::to_string(g_maxRasterBytes) +
                    " bytes a document may bring: it held at least " + std::to_string(state->streamed->bytes()) +
                    " bytes by " + where);
}

// What the job asks for, as the module's job choices.
JobChoices ChoicesOf(pappl_job_t* job, const pappl_pr_options_t* options) {
    JobChoices choices;
    choices.ink = InkOfPrinter(papplJobGetPrinter(job));
    choices.printQuality = options->print_quality;
    if (const char* q = cupsGetOption(kQualityOption, options->num_vendor, options->vendor)) choices.qualityOption = q;
    choices.mediaType = options->media.type;
    choices.mediaWidth = options->media.size_width;
    choices.mediaLength = options->media.size_length;
    choices.zeroMargins = options->media.left_margin == 0 && options->media.right_margin == 0 &&
                          options->media.top_margin == 0 && options->media.bottom_margin == 0;
    choices.monochrome = (options->print_color_mode & (PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_AUTO_MONOCHROME |
                                                       PAPPL_COLOR_MODE_BI_LEVEL)) != 0;
    return choices;
}

PageFormat FormatOf(const cups_page_header2_t& header) {
    PageFormat format;
    format.width = header.cupsWidth;
    format.height = header.cupsHeight;
    format.xdpi = header.HWResolution[0];
    format.ydpi = header.HWResolution[1];
    format.bitsPerColor = header.cupsBitsPerColor;
    format.bitsPerPixel = header.cupsBitsPerPixel;
    format.bytesPerLine = header.cupsBytesPerLine;
    format.chunky = header.cupsColorOrder == CUPS_ORDER_CHUNKED;
    switch (header.cupsColorSpace) {
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
            format.space = PageFormat::Space::Grey;
            break;
        case CUPS_CSPACE_K:
            format.space = PageFormat::Space::Black;
            break;
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
        case CUPS_CSPACE_ADOBERGB:
            format.space = PageFormat::Space::Rgb;
            break;
        case CUPS_CSPACE_CMYK:
            format.space = PageFormat::Space::Cmyk;
            break;
        default:
            format.space = PageFormat::Space::Other;
            break;
    }
    return format;
}

}  // namespace

void FailJob(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
    // The job's later callbacks see that it failed (the PDF filter fails
    // jobs between them).
    if (AppJob* state = StateOf(job)) state->failed = true;
    const std::string text = MessageText(message);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", text.c_str());
    papplJobSetMessage(job, "%s", text.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
}

InkSet InkOfPrinter(pappl_printer_t* printer) {
    const char* name = printer != nullptr ? papplPrinterGetDriverName(printer) : nullptr;
    return name != nullptr && std::strcmp(name, "rasterout_black") == 0 ? InkSet::Black : InkSet::Colour;
}

bool DriverCallback(pappl_system_t* system, const char* driverName, const char*, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
    InkSet ink;
    if (driverName != nullptr && std::strcmp(driverName, "rasterout_colour") == 0) {
        ink = InkSet::Colour;
    } else if (driverName != nullptr && std::strcmp(driverName, "rasterout_black") == 0) {
        ink = InkSet::Black;
    } else {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "No driver named '%s'.", driverName != nullptr ? driverName : "");
        return false;
    }
    const bool colour = ink == InkSet::Colour;

    data->identify_cb = Identify;
    data->status_cb = UpdateStatus;
    data->testpage_cb = TestPageFile;
    SetDriverIcons(data);
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;
    // PAPPL compares every job's format with this one, and looks for a
    // filter to it first: the application's own filters take every format
    // (document_filters.h), so no document reaches the driver raw.
    data->format = kDriverFormat;
    std::snprintf(data->make_and_model, sizeof data->make_and_model, "rasterout %s inkjet",
                  colour ? "colour" : "black-only");
    data->ppm = 8;
    data->ppm_color = colour ? 4 : 0;
    data->kind = colour ? (PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO) : PAPPL_KIND_DOCUMENT;
    data->has_supplies = false;  // the supplies page is the application's own (supplies.h)
    data->orient_default = IPP_ORIENT_PORTRAIT;
    data->color_supported = colour ? (PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_AUTO_MONOCHROME | PAPPL_COLOR_MODE_COLOR |
                                      PAPPL_COLOR_MODE_MONOCHROME)
                                   : PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = colour ? PAPPL_COLOR_MODE_AUTO : PAPPL_COLOR_MODE_MONOCHROME;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    // 8 bits per colour only: PAPPL hands 1-bit pages of a client's raster
    // to the driver undecoded. CMYK pages a client sends anyway print as
    // they are.
    data->raster_types = colour ? (PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8)
                                : PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;

    const std::vector<Resolution> resolutions = Resolutions(ink);
    data->num_resolution = 0;
    for (const Resolution& r : resolutions) {
        if (data->num_resolution == PAPPL_MAX_RESOLUTION) break;
        data->x_resolution[data->num_resolution] = r.x;
        data->y_resolution[data->num_resolution] = r.y;
        ++data->num_resolution;
    }
    data->x_default = data->x_resolution[data->num_resolution / 2];
    data->y_default = data->y_resolution[data->num_resolution / 2];
    // printer-resolution-default: what a job of the default choices (normal
    // quality, the first media type and sheet) prints at.
    {
        JobChoices choices;
        choices.ink = ink;
        choices.printQuality = IPP_QUALITY_NORMAL;
        choices.mediaType = TypesOf(ink).front().keyword;
        choices.mediaWidth = Sheets().front().width;
        choices.mediaLength = Sheets().front().length;
        choices.monochrome = !colour;
        ResolvedJob resolved;
        std::string error;
        if (ResolveJob(choices, resolved, error)) {
            data->x_default = resolved.mode.dpiX;
            data->y_default = resolved.mode.dpiY;
        }
    }

    // Every sheet prints borderless in colour; black-only modes have borders.
    data->borderless = colour;
    data->left_right = kMargin;
    data->bottom_top = kMargin;
    data->num_media = 0;
    for (const Sheet& sheet : Sheets()) {
        if (data->num_media == PAPPL_MAX_MEDIA) break;
        data->media[data->num_media++] = sheet.pwgName.c_str();
    }
    data->num_source = 1;
    data->source[0] = "main";
    const std::vector<MediaType>& types = TypesOf(ink);
    data->num_type = 0;
    for (const MediaType& type : types) {
        if (data->num_type == PAPPL_MAX_TYPE) break;
        data->type[data->num_type++] = type.keyword.c_str();
    }

    pappl_media_col_t& ready = data->media_ready[0];
    std::memset(&ready, 0, sizeof ready);
    const Sheet& first = Sheets().front();
    papplCopyString(ready.size_name, first.pwgName.c_str(), sizeof ready.size_name);
    ready.size_width = first.width;
    ready.size_length = first.length;
    ready.left_margin = ready.right_margin = kMargin;
    ready.top_margin = ready.bottom_margin = kMargin;
    papplCopyString(ready.source, "main", sizeof ready.source);
    papplCopyString(ready.type, types.front().keyword.c_str(), sizeof ready.type);
    data->media_default = ready;

    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;

    // The qualities print-quality cannot name.
    data->num_vendor = 1;
    data->vendor[0] = kQualityOption;
    if (*attrs == nullptr) *attrs = ippNew();
    std::vector<const char*> values;
    for (const std::string& v : QualityOptionValues()) values.push_back(v.c_str());
    ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "rasterout-quality-supported",
                  static_cast<int>(values.size()), nullptr, values.data());
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "rasterout-quality-default", nullptr, "auto");
    AddEverywhereAttributes(*attrs);
    AddStringsAttributes(system, *attrs);
    return true;
}

bool JobResolution(pappl_job_t* job, int& xdpi, int& ydpi) {
    const AppJob* state = StateOf(job);
    if (state == nullptr || !state->printer) return false;
    xdpi = state->printer->mode().dpiX;
    ydpi = state->printer->mode().dpiY;
    return true;
}

void SetMaxDocumentBytes(long long bytes) {
    g_maxDocumentBytes = bytes;
    g_maxRasterBytes = bytes;
}

std::string UnprintableImage(pappl_job_t* job, const pappl_pr_options_t* options) {
    ResolvedJob resolved;
    std::string error;
    if (!ResolveJob(ChoicesOf(job, options), resolved, error)) return error;
    if (options->print_scaling == PAPPL_SCALING_FILL) return std::string();
    // The framework fits an image inside the job's own margins.
    const pappl_media_col_t& m = options->media;
    const long long across = static_cast<long long>(m.left_margin) + m.right_margin;
    const long long down = static_cast<long long>(m.top_margin) + m.bottom_margin;
    if (m.left_margin < 0 || m.right_margin < 0 || m.top_margin < 0 || m.bottom_margin < 0 ||
        across >= m.size_width || down >= m.size_length)
        return "the job's margins (left, right, top, bottom: " + std::to_string(m.left_margin / 100) + ", " +
               std::to_string(m.right_margin / 100) + ", " + std::to_string(m.top_margin / 100) + ", " +
               std::to_string(m.bottom_margin / 100) + " mm) leave the image no room on the " +
               std::to_string(m.size_width / 100) + "x" + std::to_string(m.size_length / 100) + "mm sheet";
    return std::string();
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    TakeFileOutput(device);
    pappl_jreason_t refusal = PAPPL_JREASON_NONE;
    const std::string refused = RefusedDocument(job, refusal);
    if (!refused.empty()) return Fail(job, nullptr, refusal, refused);
    auto state = std::make_unique<AppJob>();
    state->streamed = StreamedSize(job);
    ResolvedJob resolved;
    std::string error;
    if (!ResolveJob(ChoicesOf(job, options), resolved, error))
        return Fail(job, nullptr, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, error);
    if (!resolved.note.empty()) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", resolved.note.c_str());

    state->printer = std::make_unique<JobPrinter>(resolved, [device](const uint8_t* data, std::size_t size) {
        return papplDeviceWrite(device, data, size) == static_cast<ssize_t>(size);
    });
    state->printer->SetProfile(DocumentProfile());
    state->printer->SetImageFit(DocumentFit());
    if (!state->printer->StartJob(error)) return Fail(job, state.get(), ReasonOf(*state->printer), error);
    const tool::JobOptions& o = resolved.options;
    papplLogJob(job, PAPPL_LOGLEVEL_INFO,
                "Printing on %s, media %s, quality %s%s%s: print mode %d at %dx%d dpi.", options->media.size_name,
                tool::CodeName(o.mediaCode, tool::MediaNames()).c_str(),
                tool::CodeName(o.qualityCode, tool::QualityNames()).c_str(), o.borderless ? ", borderless" : "",
                resolved.mode.colorPrinting == 0 ? ", black only" : "", resolved.mode.printMode, resolved.mode.dpiX,
                resolved.mode.dpiY);
    papplJobSetData(job, state.release());
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
    AppJob* state = StateOf(job);
    if (state == nullptr || state->failed) return false;
    if (papplJobIsCanceled(job)) {
        Stop(job, *state);
        return true;
    }
    if (state->stopped) return true;
    state->page = static_cast<int>(page);
    state->quarter = 0;
    const cups_page_header2_t& header = options->header;
    if (state->streamed) {
        state->streamed->StartPage(header.cupsWidth, header.cupsBitsPerPixel / 8);
        if (!WithinLimit(job, state)) return false;
    }
    std::string error;
    if (!state->printer->StartPage(FormatOf(header), error)) return Fail(job, state, ReasonOf(*state->printer), error);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO,
                "Page %d: %ux%u pixels at %ux%u dpi, printed as %dx%d with the sheet's corner at (%d, %d).",
                state->page, header.cupsWidth, header.cupsHeight, header.HWResolution[0], header.HWResolution[1],
                state->printer->printedWidth(), state->printer->printedHeight(), state->printer->cornerX(),
                state->printer->cornerY());
    return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned, const unsigned char* line) {
    AppJob* state = StateOf(job);
    if (state == nullptr || state->failed) return false;
    if (state->stopped) return true;
    if (papplJobIsCanceled(job)) {
        Stop(job, *state);
        return !state->failed;
    }
    if (state->streamed && state->printer->pageOpen()) {
        state->streamed->Row(line);
        if (!WithinLimit(job, state)) return false;
    }
    std::string error;
    if (!state->printer->WriteRow(line, error)) return Fail(job, state, ReasonOf(*state->printer), error);
    const int rows = state->printer->rowsReceived(), total = state->printer->rowsExpected();
    const int quarter = total > 0 ? static_cast<int>(static_cast<int64_t>(rows) * 4 / total) : 0;
    if (quarter > state->quarter && quarter < 4) {
        state->quarter = quarter;
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %d: %d%% (%d of %d rows).", state->page, quarter * 25, rows, total);
    }
    return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    AppJob* state = StateOf(job);
    if (state == nullptr || state->failed) return false;
    // Cancelled before the page's last rows came (Ghostscript stopped, or
    // a stream cut off): the page ends where it stands.
    if (papplJobIsCanceled(job)) Stop(job, *state);
    if (state->failed) return false;
    if (state->stopped || !state->printer->pageOpen()) return true;
    std::string error;
    if (!state->printer->EndPage(error)) return Fail(job, state, ReasonOf(*state->printer), error);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %d printed.", state->page);
    return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    std::unique_ptr<AppJob> state(StateOf(job));
    papplJobSetData(job, nullptr);
    if (!state) return false;
    bool ok = !state->failed;
    // PAPPL aborts a job whose raster stream its own reader refuses (a page
    // header it does not take, data it cannot decode) and still ends it
    // here, the pages before the fault whole: the job failed all the same.
    const bool aborted = papplJobGetState(job) == IPP_JSTATE_ABORTED;
    if (ok && state->printer->pageOpen()) {
        if (papplJobIsCanceled(job) && !aborted) {
            Stop(job, *state);
            ok = !state->failed;
        } else {
            // The document stopped inside a page: the page stays unfinished,
            // so the stream does not pass for a complete one.
            FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                    "page " + std::to_string(state->page) + " ended after " +
                        std::to_string(state->printer->rowsReceived()) + " of its " +
                        std::to_string(state->printer->rowsExpected()) + " rows");
            ok = false;
        }
    } else if (ok && aborted) {
        if ((papplJobGetReasons(job) & PAPPL_JREASON_DOCUMENT_FORMAT_ERROR) != 0)
            FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                    "page " + std::to_string(state->printer->pagesDone() + 1) + ": the raster data cannot be read");
        ok = false;
    }
    const int pages = state->printer->pagesDone();
    state->printer->EndJob();
    papplDeviceFlush(device);
    // A file device names the stream now: only a job whose pages are all
    // whole leaves a stream under the job's name.
    SettleStream(device, ok);
    if (ok) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Job done: %d page(s) printed.", pages);
    return ok;
}

}  // namespace rasterout::app
