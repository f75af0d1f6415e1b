#include "preview.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>

#include "colour/ink_model.h"
#include "colour/source_colour.h"
#include "driver.h"
#include "image/image_io.h"
#include "mode_info.h"
#include "output_file.h"
#include "printer/geometry.h"
#include "printer/soft_proof.h"
#include "printer/virtual_printer.h"
#include "read_limit.h"
#include "stream/stream.h"
#include "verify_job.h"

namespace rasterout::tool {

namespace {

namespace colour = tool::colour;
using printer::DropModel;
using printer::GeometrySource;
using printer::JobGeometry;
using printer::PageLine;
using printer::PageSummary;
using printer::PrinterGeometry;

// The file names are in plane order, so a plane number indexes this table as well as the per-plane
// arrays below.
constexpr int kInkPlanes = printer::kPlanes;
const char* const kPlaneFileNames[kInkPlanes] = {"cyan",       "magenta",       "yellow",      "black",
                                                 "light-cyan", "light-magenta", "light-yellow"};

// A geometry source for the job of `options`, one per run of the printer;
// the record (and its setup text) lives as long as the sources.
std::function<GeometrySource()> SourceFor(const JobOptions& options) {
    // The record is shared on the heap because it cannot be copied and its params point into its
    // own blob and text.
    auto record = std::make_shared<ParamsRecord>();
    BuildParams(options, *record);
    return [record]() -> GeometrySource {
        GeometrySource job = printer::SourceFor(record->params);
        // Capturing the record here too keeps it alive for a source that outlives the function
        // that made it.
        return [record, job](int page, bool printed, PrinterGeometry& g) { return job(page, printed, g); };
    };
}

int QualityCodeOfClass(int qualityClass) {
    static const int codes[5] = {20, 15, 10, 5, 0};
    return qualityClass >= 0 && qualityClass < 5 ? codes[qualityClass] : 15;
}

// Plain division rounds towards zero, which would shift positions left of or above the page
// origin. For -150 / 100 it gives -1; the remainder is not zero and the signs differ, so 1 is
// taken off and the result is -2.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

// The first run: the geometry and summary (where its drops lie) of every
// page that is drawn, the first `maxPages`, without the lists of passes and
// commands the picture does not need; and the number of pages.
class SummarySink : public printer::PageSink {
public:
    explicit SummarySink(int maxPages) : maxPages_(maxPages) {}
    void BeginPage(int page, const PrinterGeometry& geometry) override {
        pages = page + 1;
        if (page < maxPages_) geometries.push_back(geometry);
    }
    void Line(const PageLine&) override {}
    void EndPage(const PageSummary& summary) override {
        if (summary.page >= maxPages_) return;
        summaries.push_back(summary);
        summaries.back().passes = {};
        summaries.back().commands = {};
    }
    std::vector<PrinterGeometry> geometries;
    std::vector<PageSummary> summaries;
    int pages = 0;

private:
    int maxPages_;
};

// a + b, held at the most a uint32_t holds. A pixel's sum only reaches it
// when the pixel spans more than 2^24 page dots (a page whose drops lie
// absurdly far apart), and is then drawn as dark as that allows.
uint32_t AddSaturated(uint32_t a, uint32_t b) { return b > UINT32_MAX - a ? UINT32_MAX : a + b; }

// The part of a page an image shows: page columns [column0, column1) and
// lines [line0, line1), `fx` columns and `fy` lines to a pixel. The page
// can span the printer's whole reach (printer/virtual_printer.h), so the
// counts are 64-bit; width and height are at most maxSide + 1.
struct Frame {
    int64_t column0 = 0, column1 = 1, line0 = 0, line1 = 1;
    int64_t fx = 1, fy = 1;
    int width = 1, height = 1;
};

// The whole sheet with a narrow surround, grown to every drop; or (crop)
// the inked part of the page from column 0 and from line 0 or the first
// line above it.
Frame FrameOf(const PrinterGeometry& g, const PageSummary* s, bool crop, int maxSide) {
    Frame f;
    int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;  // 1/1200 inch on the sheet
    const bool any = s != nullptr && s->any;
    if (crop) {
        x0 = g.SheetX(0);
        x1 = any ? g.SheetX(s->lastColumn + 1) : g.SheetX(1);
        y0 = g.SheetY(any ? std::min(0, s->firstLine) : 0);
        y1 = any ? g.SheetY(s->lastLine + 1) : g.SheetY(1);
    } else {
        constexpr int64_t kSurround = 150;  // 1/8 inch
        x0 = 0;
        x1 = g.sheetWidth;
        y0 = 0;
        y1 = g.sheetHeight;
        if (any) {
            x0 = std::min(x0, g.SheetX(s->firstColumn));
            x1 = std::max(x1, g.SheetX(s->lastColumn + 1));
            y0 = std::min(y0, g.SheetY(s->firstLine));
            y1 = std::max(y1, g.SheetY(s->lastLine + 1));
        }
        x0 -= kSurround;
        x1 += kSurround;
        y0 -= kSurround;
        y1 += kSurround;
    }
    f.column0 = FloorDiv(x0 - g.sheetLeft, g.columnPitch);
    f.column1 = FloorDiv(x1 - g.sheetLeft + g.columnPitch - 1, g.columnPitch);
    f.line0 = FloorDiv(y0 - g.sheetTop, g.linePitch);
    f.line1 = FloorDiv(y1 - g.sheetTop + g.linePitch - 1, g.linePitch);
    // Square pixels: as many columns or lines to a pixel as make the same
    // length, then scaled down to the longest side asked for.
    const int base = std::max(g.columnPitch, g.linePitch);
    const int64_t columns = std::max<int64_t>(1, f.column1 - f.column0), lines = std::max<int64_t>(1, f.line1 - f.line0);
    // The least scale with (side / scale) <= maxSide for both sides, in
    // integer division: side / scale <= maxSide exactly when
    // scale > side / (maxSide + 1).
    const int64_t across = columns * g.columnPitch / base, down = lines * g.linePitch / base;
    const int64_t scale = std::max(across, down) / (std::max<int64_t>(1, maxSide) + 1) + 1;
    f.fx = base / g.columnPitch * scale;
    f.fy = base / g.linePitch * scale;
    f.width = static_cast<int>(std::max<int64_t>(1, (columns + f.fx - 1) / f.fx));
    f.height = static_cast<int>(std::max<int64_t>(1, (lines + f.fy - 1) / f.fy));
    return f;
}

std::string Suffixed(const std::string& name, const std::string& suffix) {
    const std::size_t dot = name.rfind('.');
    const std::size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + "-" + suffix;
    return name.substr(0, dot) + "-" + suffix + name.substr(dot);
}

// The file of page `page` (from 0): the output, then NAME-2.png, ...
std::string PageName(const std::string& output, int page) {
    return page == 0 ? output : Suffixed(output, std::to_string(page + 1));
}

// Accumulates the page's drops into the pixels of its frame and draws the
// sheet: white, its edge dark, a grey surround; pixels with drops off the
// sheet orange.
class RenderingSink : public printer::PageSink {
public:
    RenderingSink(const std::vector<PageSummary>& summaries, const PreviewRequest& request, const ModeInfo& info)
        : summaries_(summaries),
          request_(request),
          model_(info),
          colours_(model_),
          encoder_(request.perceptual ? printer::ProofIntent::Perceptual : printer::ProofIntent::RelativeColorimetric) {}

    void BeginPage(int page, const PrinterGeometry& geometry) override {
        page_ = page;
        // Pages past the bound are not drawn (RunPreview says so), nor
        // any after a failure.
        skip_ = page >= request_.maxPages || !error.empty();
        if (skip_) return;
        geometry_ = geometry;
        const PageSummary* s =
            static_cast<std::size_t>(page) < summaries_.size() ? &summaries_[static_cast<std::size_t>(page)] : nullptr;
        if (pageImage_ && !SourceForPage(page, s)) {
            skip_ = true;
            return;
        }
        frame_ = FrameOf(geometry, s, request_.crop, request_.maxSide);
        DropModel model(geometry.mode);
        for (int p = 0; p < kInkPlanes; ++p) {
            int most = 1;
            for (int code = 1; code < 16; ++code) most = std::max(most, model.Drops(p, code));
            maxDrops_[p] = most;
            used_[p] = model.SourcePlane(p) >= 0;
        }
        const std::size_t cells = static_cast<std::size_t>(frame_.width) * static_cast<std::size_t>(frame_.height);
        off_.assign(request_.planes ? 0 : cells, 0);
        if (request_.planes) {
            for (int p = 0; p < kInkPlanes; ++p) {
                plane_[p].assign(used_[p] ? cells : 0, 0);
                planeOff_[p].assign(used_[p] ? cells : 0, 0);
            }
        } else {
            // A sum per plane that fires on the page (the mode's, or any a
            // stream fires beyond them).
            slots_ = 0;
            for (int p = 0; p < kInkPlanes; ++p) {
                const bool fires = s != nullptr ? s->drops[p] != 0 : model_.mode().topDrops[p] > 0;
                slot_[p] = fires ? slots_++ : -1;
            }
            // Two bytes a sum while a pixel's dots cannot fire 65535 drops
            // of a plane (255 at every dot), four beyond.
            const std::size_t sums = cells * static_cast<std::size_t>(std::max(1, slots_));
            const bool wide = static_cast<uint64_t>(frame_.fx) * static_cast<uint64_t>(frame_.fy) * 255 > 65535;
            narrow_.assign(wide ? 0 : sums, 0);
            wide_.assign(wide ? sums : 0, 0);
        }
    }

    void Line(const PageLine& line) override {
        if (skip_ || line.line < frame_.line0 || line.line >= frame_.line1) return;
        const int64_t row = (line.line - frame_.line0) / frame_.fy;
        std::size_t widest = 0;
        for (const printer::PlaneLine& pl : line.planes) widest = std::max(widest, pl.counts.size());
        for (std::size_t x = 0; x < widest; ++x) {
            const int64_t c = static_cast<int64_t>(x);
            if (c < frame_.column0 || c >= frame_.column1) continue;
            const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(frame_.width) +
                                     static_cast<std::size_t>((c - frame_.column0) / frame_.fx);
            const bool onSheet = geometry_.OnSheet(line.line, c);
            uint8_t drops[kInkPlanes] = {};
            bool any = false;
            for (int p = 0; p < kInkPlanes; ++p) {
                const std::vector<uint8_t>& counts = line.planes[p].counts;
                if (x >= counts.size() || counts[x] == 0) continue;
                any = true;
                drops[p] = counts[x];
                if (request_.planes) {
                    if (plane_[p].empty()) continue;
                    const double cover = std::min(1.0, static_cast<double>(counts[x]) / maxDrops_[p]);
                    plane_[p][cell] = AddSaturated(plane_[p][cell], static_cast<uint32_t>(255.0 * cover + 0.5));
                    if (!onSheet) planeOff_[p][cell] = 1;
                }
            }
            if (!any || request_.planes) continue;
            if (!onSheet) off_[cell] = 1;
            // The pixel's drops per plane; its colour is the model's of
            // their mean over its dots (printer/soft_proof.h).
            const std::size_t at = cell * static_cast<std::size_t>(slots_);
            for (int p = 0; p < kInkPlanes; ++p) {
                if (slot_[p] < 0) continue;
                if (wide_.empty()) {
                    narrow_[at + static_cast<std::size_t>(slot_[p])] += drops[p];
                } else {
                    uint32_t& sum = wide_[at + static_cast<std::size_t>(slot_[p])];
                    sum = AddSaturated(sum, drops[p]);
                }
            }
        }
    }

    void EndPage(const PageSummary&) override {
        if (skip_) return;
        const std::string base = PageName(request_.output, page_);
        if (request_.planes) {
            for (int p = 0; p < kInkPlanes; ++p) {
                if (plane_[p].empty()) continue;
                std::vector<uint32_t> grey(plane_[p].size() * 3);
                for (std::size_t k = 0; k < plane_[p].size(); ++k)
                    for (int c = 0; c < 3; ++c) grey[3 * k + static_cast<std::size_t>(c)] = plane_[p][k];
                Write(Suffixed(base, kPlaneFileNames[p]), Paint(grey, planeOff_[p]));
            }
            return;
        }
        Write(base, PaintProof());
    }

    // Loads the image a page was printed from: its pixels and where
    // `print` placed them (false with `error` and `failure` set).
    using PageImage = std::function<bool(int page, Image& image, Placement& placed, std::string& error,
                                         ExitCode& failure)>;

    // Hatches the pixels of every page whose colour in the image
    // `pageImage` gives for it the mode cannot print.
    void WarnGamut(PageImage pageImage, const ModeInfo& info) {
        pageImage_ = std::move(pageImage);
        dpiX_ = info.dpiX;
        dpiY_ = info.dpiY;
        black_ = info.colorPrinting == 0;
        registration_ = request_.options.hasRegistration ? std::abs(request_.options.registration) : 0;
        bool planes[kInkPlanes];
        for (int p = 0; p < kInkPlanes; ++p) planes[p] = model_.mode().topDrops[p] > 0;
        gamut_ = std::make_unique<printer::InkGamut>(model_, planes);
    }

    std::vector<std::string> written;
    std::string error;
    ExitCode failure = kExitOk;  // what `error` means, once set

private:
    // The page's image, placed; a page whose drops reach beyond the image
    // was printed from another file or placed otherwise, and hatching it
    // would mark colours where there are none: said, and nothing more is
    // drawn.
    bool SourceForPage(int page, const PageSummary* summary) {
        source_ = Image{};
        if (!pageImage_(page, source_, placed_, error, failure)) return false;
        if (summary != nullptr && summary->any) {
            // Caller pixels are 1200/dpi of 1/1200 inch from page column
            // and line 0. The halftoner never puts a drop outside the
            // placed image; the black registration moves black by up to
            // its lines, and a pixel either way is rounding.
            const PrinterGeometry& g = geometry_;
            const auto across = [&](int64_t column) { return static_cast<double>(column) * g.columnPitch * dpiX_ / 1200.0; };
            const auto down = [&](int64_t line) { return static_cast<double>(line) * g.linePitch * dpiY_ / 1200.0; };
            const double x0 = across(summary->firstColumn), x1 = across(int64_t{summary->lastColumn} + 1);
            const double y0 = down(summary->firstLine), y1 = down(int64_t{summary->lastLine} + 1);
            const double slackX = 1.0, slackY = 1.0 + registration_;
            if (x0 < placed_.clipLeft - slackX || x1 > placed_.clipRight + slackX || y0 < placed_.clipTop - slackY ||
                y1 > placed_.clipBottom + slackY) {
                char where[200];
                std::snprintf(where, sizeof where,
                              "its drops reach pixels %.0f..%.0f x %.0f..%.0f, the image lies at %d..%d x %d..%d",
                              x0, x1, y0, y1, placed_.clipLeft, placed_.clipRight, placed_.clipTop,
                              placed_.clipBottom);
                error = "page " + std::to_string(page + 1) + " does not match the image given for it (" + where +
                        "): give --gamut-warning the files the stream was printed from, in order, and the "
                        "placement (--fill, --no-scale, --scale, --width) and --registration print had";
                failure = kExitUsage;
                return false;
            }
        }
        // The source's colours as the print reads them: through its
        // embedded profile, sRGB (or grey) without one.
        sourceDecoder_ = std::make_unique<SourceDecoder>(source_.space, source_.icc);
        outside_.assign(static_cast<std::size_t>(source_.width) * static_cast<std::size_t>(source_.height), -1);
        return true;
    }

    // Whether the source colour under pixel (x, y) of the page lies outside
    // the gamut (false where the source does not reach).
    bool OutOfGamut(int x, int y) {
        if (sourceDecoder_ == nullptr || sourceDecoder_->encoding() != RowEncoding::Xyz) return false;
        const Image* source = &source_;
        const PrinterGeometry& g = geometry_;
        const double cx = 0.5 * static_cast<double>(g.SheetX(frame_.column0 + static_cast<int64_t>(x) * frame_.fx) +
                                                    g.SheetX(frame_.column0 + static_cast<int64_t>(x + 1) * frame_.fx));
        const double cy = 0.5 * static_cast<double>(g.SheetY(frame_.line0 + static_cast<int64_t>(y) * frame_.fy) +
                                                    g.SheetY(frame_.line0 + static_cast<int64_t>(y + 1) * frame_.fy));
        // Caller pixels are 1200/dpi of 1/1200 inch from page column and line 0.
        const double px = (cx - g.sheetLeft) * dpiX_ / 1200.0, py = (cy - g.sheetTop) * dpiY_ / 1200.0;
        if (px < placed_.clipLeft || px >= placed_.clipRight || py < placed_.clipTop || py >= placed_.clipBottom)
            return false;
        const int ix = static_cast<int>(std::floor((px - placed_.left) * source->width / placed_.width));
        const int iy = static_cast<int>(std::floor((py - placed_.top) * source->height / placed_.height));
        if (ix < 0 || iy < 0 || ix >= source->width || iy >= source->height) return false;
        int8_t& known = outside_[static_cast<std::size_t>(iy) * static_cast<std::size_t>(source->width) +
                                 static_cast<std::size_t>(ix)];
        if (known < 0) {
            const uint8_t* p = source->row(iy) + static_cast<std::size_t>(ix) * source->channels();
            float xyz[4];
            sourceDecoder_->Decode(p, 1, xyz);
            colour::Lab lab = colour::XyzToLab(colour::Xyz{xyz[0], xyz[1], xyz[2]});
            // Black-only printing takes lightness alone.
            if (black_) lab.a = lab.b = 0;
            known = gamut_->Contains(lab) ? 0 : 1;
        }
        return known == 1;
    }

    // Per pixel: where it lies (the sheet, its edge, the surround around it),
    // whether the sheet's drops reach it.
    enum class Ground { Sheet, Edge, Surround };
    struct Place {
        bool inside;  // the pixel's centre lies on the sheet
        bool edge;    // the pixel spans one of the sheet's edges
    };
    Place PlaceOf(int x, int y) const {
        const PrinterGeometry& g = geometry_;
        const int64_t top = g.SheetY(frame_.line0 + static_cast<int64_t>(y) * frame_.fy);
        const int64_t bottom = g.SheetY(frame_.line0 + static_cast<int64_t>(y + 1) * frame_.fy);
        const int64_t left = g.SheetX(frame_.column0 + static_cast<int64_t>(x) * frame_.fx);
        const int64_t right = g.SheetX(frame_.column0 + static_cast<int64_t>(x + 1) * frame_.fx);
        const int64_t cx = (left + right) / 2, cy = (top + bottom) / 2;
        const bool spansX = top < g.sheetHeight && bottom > 0;
        const bool spansY = left < g.sheetWidth && right > 0;
        return {cx >= 0 && cx < g.sheetWidth && cy >= 0 && cy < g.sheetHeight,
                (spansX && ((left <= 0 && right > 0) || (left < g.sheetWidth && right >= g.sheetWidth))) ||
                    (spansY && ((top <= 0 && bottom > 0) || (top < g.sheetHeight && bottom >= g.sheetHeight)))};
    }
    Ground GroundOf(int x, int y) const {
        const Place place = PlaceOf(x, y);
        if (place.edge) return Ground::Edge;
        return place.inside ? Ground::Sheet : Ground::Surround;
    }

    bool Inked(std::size_t cell) const {
        for (int k = 0; k < slots_; ++k)
            if (Sum(cell, k) != 0) return true;
        return false;
    }
    uint32_t Sum(std::size_t cell, int slot) const {
        const std::size_t at = cell * static_cast<std::size_t>(slots_) + static_cast<std::size_t>(slot);
        return wide_.empty() ? narrow_[at] : wide_[at];
    }

    // The soft proof: per pixel the ink model's colour of its dots' drops
    // (the paper where none, the grey surround off the sheet),
    // media-relative unless the paper's own colour is asked for, as sRGB;
    // pixels with drops off the sheet orange, the sheet's edge dark where
    // no drop reaches it.
    Image PaintProof() {
        const uint64_t dots = static_cast<uint64_t>(frame_.fx) * static_cast<uint64_t>(frame_.fy);
        // The surround: sRGB 190 grey, as linear light under the D50 white.
        const float surround = 0.5149f;
        Image image;
        image.width = frame_.width;
        image.height = frame_.height;
        image.space = ColourSpace::Rgb;
        image.pixels.assign(static_cast<std::size_t>(frame_.width) * static_cast<std::size_t>(frame_.height) * 3, 0);
        std::vector<float> row(static_cast<std::size_t>(frame_.width) * 3);
        for (int y = 0; y < frame_.height; ++y) {
            const std::size_t first = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame_.width);
            for (int x = 0; x < frame_.width; ++x) {
                const std::size_t cell = first + static_cast<std::size_t>(x);
                const Ground ground = GroundOf(x, y);
                float* xyz = row.data() + 3 * static_cast<std::size_t>(x);
                if (!Inked(cell) && ground == Ground::Surround) {
                    xyz[0] = surround * static_cast<float>(colour::kD50.X);
                    xyz[1] = surround * static_cast<float>(colour::kD50.Y);
                    xyz[2] = surround * static_cast<float>(colour::kD50.Z);
                    continue;
                }
                uint32_t sums[kInkPlanes] = {};
                for (int p = 0; p < kInkPlanes; ++p)
                    if (slot_[p] >= 0) sums[p] = Sum(cell, slot_[p]);
                colour::Xyz seen = colours_.Of(sums, dots);
                // As the eye sees a print on its own: adapted to the paper.
                if (!request_.paperColour) seen = colour::AdaptToD50(seen, colours_.paper());
                xyz[0] = static_cast<float>(seen.X);
                xyz[1] = static_cast<float>(seen.Y);
                xyz[2] = static_cast<float>(seen.Z);
            }
            uint8_t* out = image.pixels.data() + 3 * first;
            encoder_.EncodeXyz(row.data(), frame_.width, out);
            for (int x = 0; x < frame_.width; ++x) {
                const std::size_t cell = first + static_cast<std::size_t>(x);
                uint8_t* px = out + 3 * static_cast<std::size_t>(x);
                const bool inked = Inked(cell);
                if (off_[cell] != 0) {
                    px[0] = 255;
                    px[1] = 128;
                    px[2] = 0;
                } else if (!inked && GroundOf(x, y) == Ground::Edge) {
                    px[0] = px[1] = px[2] = 64;
                } else if (sourceDecoder_ != nullptr && (x + y) % 6 < 2 && OutOfGamut(x, y)) {
                    // Diagonal hatching in a colour no print reaches.
                    px[0] = 255;
                    px[1] = 0;
                    px[2] = 255;
                }
            }
        }
        return image;
    }

    // The image of --planes: per pixel the darkening of its drops (sums over the page
    // dots of the pixel) over the sheet or the surround.
    Image Paint(const std::vector<uint32_t>& sums, const std::vector<uint8_t>& off) const {
        // Page dots to a pixel: up to some 2^60 on a frame of the printer's
        // whole reach; as a double it only divides.
        const double dots = static_cast<double>(frame_.fx) * static_cast<double>(frame_.fy);
        Image image;
        image.width = frame_.width;
        image.height = frame_.height;
        image.space = ColourSpace::Rgb;
        image.pixels.assign(static_cast<std::size_t>(frame_.width) * static_cast<std::size_t>(frame_.height) * 3, 0);
        for (int y = 0; y < frame_.height; ++y) {
            for (int x = 0; x < frame_.width; ++x) {
                const std::size_t cell = static_cast<std::size_t>(y) * static_cast<std::size_t>(frame_.width) +
                                         static_cast<std::size_t>(x);
                uint8_t* out = image.pixels.data() + 3 * cell;
                if (!off.empty() && off[cell] != 0) {
                    out[0] = 255;
                    out[1] = 128;
                    out[2] = 0;
                    continue;
                }
                const Place place = PlaceOf(x, y);
                bool inked = false;
                double background = place.inside ? 255.0 : 190.0;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t sum = sums[3 * cell + static_cast<std::size_t>(c)];
                    inked = inked || sum != 0;
                    const double dark = std::min(1.0, static_cast<double>(sum) / dots / 255.0);
                    out[c] = static_cast<uint8_t>(background * (1.0 - dark) + 0.5);
                }
                if (place.edge && !inked) out[0] = out[1] = out[2] = 64;
            }
        }
        return image;
    }

    // Each file is written to a temporary beside it and takes the place
    // of an old one only when whole; the first failure is kept.
    void Write(const std::string& name, const Image& image) {
        if (!error.empty()) return;
        std::string why;
        OutputFile file;
        if (!OutputDiffersFromInputs(name, {request_.input}, error) ||
            !file.Open(name, OutputFile::Access::ByName, error))
            return;
        if (!WriteImage(file.path(), image, FileFormat::Png, why)) {
            error = "cannot write " + name + ": " + why;
            return;
        }
        if (!file.Commit(error)) return;
        written.push_back(name + " (" + std::to_string(image.width) + "x" + std::to_string(image.height) + ")");
    }

    const std::vector<PageSummary>& summaries_;
    const PreviewRequest& request_;
    int page_ = 0;
    bool skip_ = false;
    PrinterGeometry geometry_;
    Frame frame_;
    colour::InkModel model_;
    printer::AreaColours colours_;
    printer::SrgbEncoder encoder_;
    int slot_[kInkPlanes] = {-1, -1, -1, -1, -1, -1, -1};  // where a plane's sums lie in a pixel's, or -1
    int slots_ = 0;
    int maxDrops_[kInkPlanes] = {};
    bool used_[kInkPlanes] = {};
    // Per pixel, per plane the mode prints: the drops over its dots.
    std::vector<uint16_t> narrow_;
    std::vector<uint32_t> wide_;
    // --gamut-warning: the image of the page being drawn
    PageImage pageImage_;
    Image source_;
    Placement placed_;
    int dpiX_ = 600, dpiY_ = 600;
    int registration_ = 0;
    bool black_ = false;
    std::unique_ptr<printer::InkGamut> gamut_;
    std::unique_ptr<SourceDecoder> sourceDecoder_;
    std::vector<int8_t> outside_;  // per source pixel: -1 not yet known, 0 inside, 1 outside
    std::vector<uint8_t> off_;
    std::vector<uint32_t> plane_[kInkPlanes];
    std::vector<uint8_t> planeOff_[kInkPlanes];
};

}  // namespace

// Returns false only when the stream has no page. Otherwise note tells how the search ended, and
// options change only when a candidate matches, so the caller can go on with its own choices.
bool OptionsFromStream(const std::vector<uint8_t>& stream, JobOptions& options, std::string& note) {
    std::vector<stream::Packet> packets;
    stream::StreamError error;
    // The result is not tested here: the search works with the packets it was given, and
    // RunPreview reports the faults found by the virtual printer.
    stream::ParsePackets(stream.data(), stream.size(), packets, error);
    stream::PageMode mode;
    bool haveMode = false, havePage = false, masked = false, passes = false;
    int resolution = 0;
    for (const stream::Packet& packet : packets) {
        // The scan ends at a second H, or at an N after the first, so later pages have no say.
        // Packets before the first H count. The first h that decodes is kept, while a later d
        // replaces an earlier one.
        if (packet.letter == 'H') {
            if (havePage) break;
            havePage = true;
        } else if (packet.letter == 'N' && havePage) {
            break;
        } else if (packet.letter == 'h' && !haveMode) {
            haveMode = stream::DecodePageMode(packet, mode);
        } else if (packet.letter == 'd') {
            stream::Resolution r;
            if (stream::DecodeResolution(packet, r)) resolution = r.dotsPerInch;
        } else if (packet.letter == 'o') {
            passes = true;
        } else if (packet.letter == 'L') {
            masked = true;
        }
    }
    if (!havePage) return false;
    if (!haveMode) {
        note = "the stream's first page has no h command; the options decide the print mode";
        return true;
    }
    // Starting from the caller's options keeps what the mode bytes do not tell, such as the paper
    // size.
    JobOptions base = options;
    base.mediaCode = mode.media;
    base.qualityCode = static_cast<int16_t>(QualityCodeOfClass(mode.quality));
    base.borderless = mode.borderless == 0x80;
    // Byte 0 is 1 only on a black-only page that is not one of the wide modes.
    if (mode.inkSet == 1) base.blackOnly = true;
    // Values other than 0 and 1 leave the caller's black-only choice as it was.
    if (mode.inkSet == 0) base.blackOnly = false;

    // The caller's slice and mask come first, so they win when several combinations make the same
    // commands. At most 4 * 3 = 12 records are tried; a repeated value just fails again.
    const int16_t slices[4] = {options.modeSliceCode, 0, 1, 2};
    const int16_t masks[3] = {options.planeMaskOption, 0, 1};
    for (int16_t slice : slices) {
        for (int16_t maskOption : masks) {
            JobOptions o = base;
            o.modeSliceCode = slice;
            o.planeMaskOption = maskOption;
            ParamsRecord record;
            BuildParams(o, record);
            JobGeometry job(record.params);
            PrinterGeometry g;
            if (!job.NextPage(record.params, true, g)) continue;
            // The bytes must stand in the order of commands.pageMode, because they are compared as
            // one block.
            const uint8_t bytes[7] = {mode.inkSet, mode.media, mode.borderless, mode.quality, mode.byte4, mode.byte5,
                                      mode.dotKind};
            if (std::memcmp(bytes, g.commands.pageMode, 7) != 0) continue;
            // A resolution of 0 means that no d packet was decoded, so there is nothing to
            // compare.
            if (resolution != 0 && resolution != g.resolution) continue;
            bool maskedMode = false;
            for (bool m : g.maskedEntry) maskedMode = maskedMode || m;
            // The mask is compared only if an o packet was seen, and print mode 2 is exempt from
            // the test.
            if (passes && maskedMode != masked && g.printMode != 2) continue;
            options = o;
            note = "print mode " + std::to_string(g.printMode) + " from the stream: media " +
                   CodeName(o.mediaCode, MediaNames()) + ", quality " + CodeName(o.qualityCode, QualityNames()) +
                   (o.borderless ? ", borderless" : "") + (o.blackOnly ? ", black only" : "") + ", mode slice " +
                   CodeName(o.modeSliceCode, SliceNames()) + ", plane mask " + (o.planeMaskOption ? "on" : "off");
            return true;
        }
    }
    note = "no parameter record makes the stream's page commands; the options decide the print mode";
    return true;
}

namespace {

ExitCode Preview(const PreviewRequest& request, std::string& error) {
    // An output that is the input would lose the stream.
    if (!OutputDiffersFromInputs(request.output, {request.input}, error)) return kExitUsage;
    std::vector<uint8_t> bytes;
    if (!ReadStream(request.input, request.maxBytes, bytes, error)) return kExitUnreadable;
    JobOptions options = request.options;
    std::string note;
    if (!OptionsFromStream(bytes, options, note)) {
        error = request.input + ": no page in the stream";
        return kExitUnreadable;
    }
    if (request.verbose && !note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    {
        ParamsRecord record;
        BuildParams(options, record);
        JobGeometry probe(record.params);
        PrinterGeometry g;
        if (!probe.NextPage(record.params, true, g)) {
            error = UnsupportedMessage(options, DescribeMode(record.params));
            return kExitUnsupported;
        }
    }
    const std::function<GeometrySource()> makeSource = SourceFor(options);

    // Both runs keep only what the picture needs (no pass records per dot).
    SummarySink first(request.maxPages);
    std::vector<printer::StreamFault> faults;
    const bool whole = printer::RunVirtualPrinter(bytes.data(), bytes.size(), makeSource(), first, faults, false);
    if (!whole && first.summaries.empty()) {
        error = request.input + ": " + (faults.empty() ? std::string("not a command stream") : faults.front().message);
        return kExitUnreadable;
    }
    // Every file the drawing will write (a later page's name, a plane's)
    // checked against the input before the first is written.
    for (std::size_t k = 0; k < first.geometries.size() && k < static_cast<std::size_t>(request.maxPages); ++k) {
        const std::string base = PageName(request.output, static_cast<int>(k));
        const DropModel model(first.geometries[k].mode);
        for (int p = 0; p < (request.planes ? kInkPlanes : 1); ++p) {
            if (request.planes && model.SourcePlane(p) < 0) continue;
            const std::string name = request.planes ? Suffixed(base, kPlaneFileNames[p]) : base;
            std::vector<std::string> inputs{request.input};
            inputs.insert(inputs.end(), request.gamutWarning.begin(), request.gamutWarning.end());
            if (!OutputDiffersFromInputs(name, inputs, error)) return kExitUsage;
        }
    }
    ParamsRecord modeRecord;
    BuildParams(options, modeRecord);
    const ModeInfo info = DescribeMode(modeRecord.params);
    RenderingSink render(first.summaries, request, info);
    if (!request.gamutWarning.empty()) {
        // The stream's pages, one for each page of the files in order, as
        // `print` takes them (a document's pages rendered as it renders
        // them: at the mode's resolution, fitted to the printable area).
        const PrintableArea area = AreaOf(options, info);
        RenderTarget target;
        target.dpiX = info.dpiX;
        target.dpiY = info.dpiY;
        target.width = area.width;
        target.height = area.height;
        struct Page {
            std::string path;
            int index;
        };
        auto pages = std::make_shared<std::vector<Page>>();
        for (const std::string& path : request.gamutWarning) {
            const int count = ImagePages(path, target);
            for (int k = 0; k < count; ++k) pages->push_back(Page{path, k});
        }
        if (pages->size() != static_cast<std::size_t>(first.pages)) {
            error = "the --gamut-warning files hold " + std::to_string(pages->size()) + " page" +
                    (pages->size() == 1 ? "" : "s") + ", " + request.input + " has " + std::to_string(first.pages) +
                    ": give the files the stream was printed from, in order";
            return kExitUsage;
        }
        const Scaling scaling = request.gamutScaling;
        render.WarnGamut(
            [pages, target, area, info, scaling](int page, Image& image, Placement& placed, std::string& why,
                                                 ExitCode& failure) {
                const Page& p = (*pages)[static_cast<std::size_t>(page)];
                if (!LoadImage(p.path, image, why, p.index, target)) {
                    failure = kExitUnreadable;
                    return false;
                }
                if (!PlaceImage(image.width, image.height, area, info, scaling, placed, why)) {
                    why = p.path + ": " + why;
                    failure = kExitUsage;
                    return false;
                }
                return true;
            },
            info);
    }
    std::vector<printer::StreamFault> ignored;
    printer::RunVirtualPrinter(bytes.data(), bytes.size(), makeSource(), render, ignored, false);
    if (!render.error.empty()) {
        error = render.error;
        return render.failure != kExitOk ? render.failure : kExitOutput;
    }
    for (const printer::StreamFault& f : faults) {
        if (f.page < 0) {
            std::fprintf(stderr, "rasterout: stream fault at byte 0x%zx: %s\n", f.offset, f.message.c_str());
        } else {
            std::fprintf(stderr, "rasterout: stream fault at byte 0x%zx (page %d): %s\n", f.offset, f.page + 1,
                         f.message.c_str());
        }
    }
    if (first.pages > request.maxPages) {
        std::fprintf(stderr, "rasterout: %s: drew the first %d of its %d pages (--max-pages %d)\n",
                     request.input.c_str(), request.maxPages, first.pages, request.maxPages);
    }
    for (std::size_t k = 0; k < first.summaries.size() && k < first.geometries.size(); ++k) {
        const std::string off = OffSheetNote(first.summaries[k], options.paperSizeCode, first.geometries[k].sheetKnown);
        if (!off.empty()) std::fprintf(stderr, "rasterout: page %zu: %s\n", k + 1, off.c_str());
    }
    if (request.verbose) {
        for (std::size_t k = 0; k < first.summaries.size(); ++k) {
            const PageSummary& s = first.summaries[k];
            std::fprintf(stderr, "page %zu: %zu passes, feed %lld units", k + 1, s.passCount,
                         static_cast<long long>(s.totalFeed));
            for (int p = 0; p < kInkPlanes; ++p)
                if (s.drops[p] != 0) std::fprintf(stderr, ", %s %llu drops", kPlaneFileNames[p], static_cast<unsigned long long>(s.drops[p]));
            std::fprintf(stderr, "\n");
            if (k < first.geometries.size() && !first.geometries[k].sheetKnown)
                std::fprintf(stderr, "page %zu: paper code %d has no known size: drawn as a 9x9in sheet\n", k + 1,
                             options.paperSizeCode);
        }
        for (const std::string& name : render.written) std::fprintf(stderr, "wrote %s\n", name.c_str());
    }
    // What could be drawn is written; a stream cut short or with faults
    // still fails, so that a script does not take the picture for the job.
    if (!faults.empty()) {
        error = request.input + (whole ? ": the stream has faults" : ": the stream is cut short or malformed") +
                " (above); drew what could be placed";
        return kExitUnreadable;
    }
    return kExitOk;
}

}  // namespace

ExitCode RunPreview(const PreviewRequest& request, std::string& error) {
    // Nothing the stream holds ends the tool by an exception: running out
    // of memory (beyond the bounds the printer and the frame keep) or
    // anything else becomes a message and an exit code.
    try {
        return Preview(request, error);
    } catch (const std::bad_alloc&) {
        error = request.input + ": out of memory drawing the stream";
    } catch (const std::length_error& e) {
        error = request.input + ": out of memory drawing the stream (" + std::string(e.what()) + ")";
    } catch (const std::exception& e) {
        error = request.input + ": unexpected failure: " + e.what();
    }
    return kExitNoMemory;
}

}  // namespace rasterout::tool
