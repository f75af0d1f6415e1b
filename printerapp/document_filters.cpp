#include "document_filters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "colour/source_colour.h"
#include "image/image_io.h"
#include "image/resample.h"
#include "image_turn.h"
#include "job_printer.h"
#include "pdf_filter.h"
#include "printer_driver.h"

namespace rasterout::app {

namespace {

// The embedded profile of the image the calling thread's filter is
// printing: PAPPL's image filter calls the driver's callbacks on the
// filter's own thread, so the job printer finds it there.
thread_local const std::vector<uint8_t>* t_documentProfile = nullptr;
thread_local const ImageFit* t_documentFit = nullptr;

// The first bytes of the job's document (fewer for a shorter file).
std::string Head(pappl_job_t* job, std::size_t bytes) {
    std::string head;
    const char* file = papplJobGetFilename(job);
    FILE* in = file != nullptr ? std::fopen(file, "rb") : nullptr;
    if (in == nullptr) return head;
    head.resize(bytes);
    head.resize(std::fread(head.data(), 1, bytes, in));
    std::fclose(in);
    return head;
}

bool StartsWith(const std::string& head, const char* magic, std::size_t length) {
    return head.size() >= length && std::memcmp(head.data(), magic, length) == 0;
}

// RIFF, the container's size, then the form type: a WebP image whatever
// its bitstream (lossy, lossless, extended).
bool IsWebp(const std::string& head) {
    return StartsWith(head, "RIFF", 4) && head.size() >= 12 && head.compare(8, 4, "WEBP") == 0;
}

bool IsRaster(const std::string& head) {
    static const char* const words[] = {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR", "UNIR"};
    for (const char* word : words) {
        if (StartsWith(head, word, 4)) return true;
    }
    return false;
}

bool Refuse(pappl_job_t* job, pappl_jreason_t reason, const std::string& message) {
    FailJob(job, reason, message);
    return false;
}

// The resolution a PNG states (its pHYs chunk, in pixels per metre), in
// pixels per inch; 0 when it states none. Only the chunks before the image
// data are read.
int PngPpi(const char* file) {
    FILE* in = std::fopen(file, "rb");
    if (in == nullptr) return 0;
    int ppi = 0;
    unsigned char chunk[8];
    if (std::fseek(in, 8, SEEK_SET) == 0) {
        for (int k = 0; k < 64 && std::fread(chunk, 1, 8, in) == 8; ++k) {
            const unsigned long length = (static_cast<unsigned long>(chunk[0]) << 24) | (chunk[1] << 16) |
                                         (chunk[2] << 8) | chunk[3];
            if (std::memcmp(chunk + 4, "IDAT", 4) == 0 || length > (1UL << 24)) break;
            if (std::memcmp(chunk + 4, "pHYs", 4) == 0 && length == 9) {
                unsigned char data[9];
                if (std::fread(data, 1, 9, in) != 9) break;
                const unsigned long x = (static_cast<unsigned long>(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) |
                                        data[3];
                if (data[8] == 1) ppi = static_cast<int>(x * 0.0254 + 0.5);
                break;
            }
            if (std::fseek(in, static_cast<long>(length) + 4, SEEK_CUR) != 0) break;
        }
    }
    std::fclose(in);
    return ppi;
}

// The resolution a JPEG's JFIF header states, in pixels per inch; 0 when
// it states none (or only an aspect ratio).
int JpegPpi(const std::string& head) {
    if (head.size() < 18 || !StartsWith(head, "\xFF\xD8\xFF\xE0", 4) ||
        head.compare(6, 5, std::string("JFIF\0", 5)) != 0)
        return 0;
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(head[at]); };
    const int units = byte(13);
    const int x = (byte(14) << 8) | byte(15);
    if (units == 1) return x;
    if (units == 2) return static_cast<int>(x * 2.54 + 0.5);
    return 0;
}

// The turn the job's orientation asks for, as the framework's image filter
// turns an image: left open, a wide image goes landscape on a portrait
// sheet.
Turn TurnOf(pappl_job_t* job, const pappl_pr_options_t* options, const tool::Image& image) {
    ipp_orient_t orientation = options->orientation_requested;
    if (orientation == IPP_ORIENT_NONE) {
        const bool wide = image.width > image.height && options->media.size_width < options->media.size_length;
        orientation = wide ? IPP_ORIENT_LANDSCAPE : IPP_ORIENT_PORTRAIT;
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Auto-orientation: %s", wide ? "landscape" : "portrait");
    }
    switch (orientation) {
        case IPP_ORIENT_LANDSCAPE:
            return Turn::Anticlockwise;
        case IPP_ORIENT_REVERSE_LANDSCAPE:
            return Turn::Clockwise;
        case IPP_ORIENT_REVERSE_PORTRAIT:
            return Turn::Half;
        default:
            return Turn::None;
    }
}

ImageFit::Scaling ScalingOf(pappl_scaling_t scaling) {
    switch (scaling) {
        case PAPPL_SCALING_AUTO_FIT:
            return ImageFit::Scaling::AutoFit;
        case PAPPL_SCALING_FIT:
            return ImageFit::Scaling::Fit;
        case PAPPL_SCALING_FILL:
            return ImageFit::Scaling::Fill;
        case PAPPL_SCALING_NONE:
            return ImageFit::Scaling::None;
        default:
            return ImageFit::Scaling::Auto;
    }
}

// A PNG, JPEG or WebP image, read by the tool's reader (its size bounded
// before its data is decoded), its rows handed to the driver's callbacks as
// they are (grey, RGB or CMYK), with the image's fit on the sheet and its
// embedded ICC profile: the job printer decodes them to linear light, or
// keeps CMYK inks as given, before it resamples them, as the tool does
// (DocumentProfile, DocumentFit).
bool PrintImage(pappl_job_t* job, pappl_device_t* device, const char* kind, int ppi) {
    const char* file = papplJobGetFilename(job);
    tool::Image image;
    std::string error;
    if (!tool::LoadImage(file, image, error)) {
        // The reader names the file: the spool's name means nothing to the user.
        const std::string prefix = std::string(file) + ": ";
        if (error.compare(0, prefix.size(), prefix) == 0) error.erase(0, prefix.size());
        return Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                      std::string("the ") + kind + " image cannot be read: " + error);
    }
    const char* space = image.space == tool::ColourSpace::Rgb    ? "colour"
                        : image.space == tool::ColourSpace::Cmyk ? "CMYK"
                                                                 : "grey";
    std::string profile = "no embedded profile";
    if (!image.icc.empty()) {
        // A profile the decoder would ignore is said so here, once, and not
        // handed on.
        const tool::SourceDecoder check(image.space, image.icc);
        if (!check.warning().empty()) {
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", check.warning().c_str());
            image.icc.clear();
            profile = "its profile ignored";
        } else {
            profile = "an embedded ICC profile of " + std::to_string(image.icc.size()) + " bytes";
        }
    }
    pappl_pr_options_t* options =
        papplJobCreatePrintOptions(job, 1, image.space != tool::ColourSpace::Grey);
    if (options == nullptr) return Refuse(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot make the job's print options");
    const std::string unprintable = UnprintableImage(job, options);
    if (!unprintable.empty()) {
        papplJobDeletePrintOptions(options);
        return Refuse(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, unprintable);
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s image of %dx%d pixels, %s, %s.", kind, image.width, image.height, space,
                profile.c_str());
    TurnedImage turned(image, TurnOf(job, options, image));
    options->orientation_requested = IPP_ORIENT_PORTRAIT;
    ImageFit fit;
    fit.scaling = ScalingOf(options->print_scaling);
    fit.ppi = ppi;
    fit.left = options->media.left_margin;
    fit.right = options->media.right_margin;
    fit.top = options->media.top_margin;
    fit.bottom = options->media.bottom_margin;
    fit.distinctValues = tool::CountDistinctValues(
        image.pixels.data(), static_cast<std::size_t>(image.width) * image.height, image.channels());
    // The page header says what the rows hold; the driver places them by
    // the fit, so their resolution is only what the log shows.
    cups_page_header2_t& header = options->header;
    header.cupsWidth = static_cast<unsigned>(turned.width());
    header.cupsHeight = static_cast<unsigned>(turned.height());
    if (ppi > 0) header.HWResolution[0] = header.HWResolution[1] = static_cast<unsigned>(ppi);
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 8 * static_cast<unsigned>(image.channels());
    header.cupsBytesPerLine = static_cast<unsigned>(turned.width() * image.channels());
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    header.cupsColorSpace = image.space == tool::ColourSpace::Rgb    ? CUPS_CSPACE_SRGB
                            : image.space == tool::ColourSpace::Cmyk ? CUPS_CSPACE_CMYK
                                                                     : CUPS_CSPACE_SW;
    header.cupsNumColors = static_cast<unsigned>(image.channels());
    papplJobSetImpressions(job, 1);
    t_documentProfile = &image.icc;
    t_documentFit = &fit;
    bool ok = StartJob(job, options, device);
    t_documentProfile = nullptr;
    t_documentFit = nullptr;
    const int copies = std::max(1, options->copies);
    for (int copy = 0; ok && copy < copies && !papplJobIsCanceled(job); ++copy) {
        ok = StartPage(job, options, device, static_cast<unsigned>(copy + 1));
        for (int y = 0; ok && y < turned.height() && !papplJobIsCanceled(job); ++y)
            ok = WriteLine(job, options, device, static_cast<unsigned>(y), turned.Row(y));
        ok = ok && EndPage(job, options, device, static_cast<unsigned>(copy + 1));
        if (ok && !papplJobIsCanceled(job)) papplJobSetImpressionsCompleted(job, 1);
    }
    if (!EndJob(job, options, device)) ok = false;
    papplJobDeletePrintOptions(options);
    return ok || papplJobIsCanceled(job);
}

bool PrintPng(pappl_job_t* job, pappl_device_t* device, void*) {
    if (FailRefusedDocument(job)) return false;
    if (!StartsWith(Head(job, 8), "\x89PNG\r\n\x1a\n", 8))
        return Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the document is not a PNG image");
    return PrintImage(job, device, "PNG", PngPpi(papplJobGetFilename(job)));
}

bool PrintJpeg(pappl_job_t* job, pappl_device_t* device, void*) {
    if (FailRefusedDocument(job)) return false;
    const std::string head = Head(job, 18);
    if (!StartsWith(head, "\xFF\xD8\xFF", 3))
        return Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the document is not a JPEG image");
    return PrintImage(job, device, "JPEG", JpegPpi(head));
}

// WebP states no resolution of its own (only EXIF or XMP metadata may,
// which the tool's reader does not read either): the fit takes it as
// stating none.
bool PrintWebp(pappl_job_t* job, pappl_device_t* device, void*) {
    if (FailRefusedDocument(job)) return false;
    if (!IsWebp(Head(job, 12)))
        return Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the document is not a WebP image");
    return PrintImage(job, device, "WebP", 0);
}

// A PWG or Apple raster file, page by page through the driver's callbacks.
bool PrintRasterFile(pappl_job_t* job, pappl_device_t* device, void*) {
    if (FailRefusedDocument(job)) return false;
    const char* file = papplJobGetFilename(job);
    const int fd = file != nullptr ? open(file, O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return Refuse(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot open the spooled document");
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    const bool colour = InkOfPrinter(papplJobGetPrinter(job)) == InkSet::Colour;
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, colour);
    bool ok = false;
    if (raster == nullptr || options == nullptr || !cupsRasterReadHeader2(raster, &options->header)) {
        FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the raster document cannot be read: no valid page header");
    } else if (StartJob(job, options, device)) {
        int pages = 0;
        ok = PrintRasterPages(job, options, device, raster, true, pages);
        papplJobSetImpressions(job, pages);
        if (!EndJob(job, options, device)) ok = false;
    }
    if (raster != nullptr) cupsRasterClose(raster);
    close(fd);
    papplJobDeletePrintOptions(options);
    return ok || papplJobIsCanceled(job);
}

// A document of no named format: what its first bytes say it is.
bool PrintUntyped(pappl_job_t* job, pappl_device_t* device, void* data) {
    const std::string head = Head(job, 12);
    if (StartsWith(head, "%PDF", 4)) return PrintPdf(job, device, data);
    if (StartsWith(head, "\x89PNG\r\n\x1a\n", 8)) return PrintPng(job, device, data);
    if (StartsWith(head, "\xFF\xD8\xFF", 3)) return PrintJpeg(job, device, data);
    if (IsWebp(head)) return PrintWebp(job, device, data);
    if (IsRaster(head)) return PrintRasterFile(job, device, data);
    return Refuse(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                  "the document is in none of the formats this printer reads (PDF, JPEG, PNG, WebP, PWG raster, "
                  "Apple raster)");
}

}  // namespace

bool ReadsFormat(const char* format) {
    static const char* const formats[] = {"application/pdf", "image/png",        "image/jpeg",
                                          "image/webp",      "image/pwg-raster", "image/urf",
                                          "application/octet-stream"};
    if (format == nullptr) return false;
    for (const char* known : formats) {
        if (std::strcmp(format, known) == 0) return true;
    }
    return false;
}

bool FailRefusedDocument(pappl_job_t* job) {
    pappl_jreason_t reason = PAPPL_JREASON_NONE;
    const std::string refused = RefusedDocument(job, reason);
    if (refused.empty()) return false;
    FailJob(job, reason, refused);
    return true;
}

bool PrintRasterPages(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, cups_raster_t* raster,
                      bool headerRead, int& pages) {
    std::vector<unsigned char> row;
    for (bool more = headerRead || cupsRasterReadHeader2(raster, &options->header); more;
         more = cupsRasterReadHeader2(raster, &options->header)) {
        if (papplJobIsCanceled(job)) break;
        const unsigned page = static_cast<unsigned>(pages + 1);
        if (!StartPage(job, options, device, page)) return false;
        const unsigned bytes = options->header.cupsBytesPerLine;
        row.assign(bytes, 0);
        bool ok = true;
        // A page cut short is ended by EndPage, which tells the job why.
        for (unsigned y = 0; ok && y < options->header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(raster, row.data(), bytes) != bytes) break;
            ok = WriteLine(job, options, device, y, row.data());
        }
        if (!ok || !EndPage(job, options, device, page)) return false;
        // A page a cancel ended was not printed whole.
        if (papplJobIsCanceled(job)) break;
        papplJobSetImpressionsCompleted(job, 1);
        ++pages;
    }
    return true;
}

const ImageFit* DocumentFit() { return t_documentFit; }

const std::vector<uint8_t>& DocumentProfile() {
    static const std::vector<uint8_t> none;
    return t_documentProfile != nullptr ? *t_documentProfile : none;
}

void RegisterDocumentFilters(pappl_system_t* system) {
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", PrintPdf, nullptr);
    papplSystemAddMIMEFilter(system, "image/png", kDriverFormat, PrintPng, nullptr);
    papplSystemAddMIMEFilter(system, "image/jpeg", kDriverFormat, PrintJpeg, nullptr);
    papplSystemAddMIMEFilter(system, "image/webp", kDriverFormat, PrintWebp, nullptr);
    papplSystemAddMIMEFilter(system, "image/pwg-raster", kDriverFormat, PrintRasterFile, nullptr);
    papplSystemAddMIMEFilter(system, "image/urf", kDriverFormat, PrintRasterFile, nullptr);
    papplSystemAddMIMEFilter(system, "application/octet-stream", kDriverFormat, PrintUntyped, nullptr);
}

}  // namespace rasterout::app
