#include "preview.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "image_io.h"
#include "printer/geometry.h"
#include "printer/virtual_printer.h"
#include "stream/stream.h"

namespace rasterout::tool {

namespace {

using printer::DropModel;
using printer::GeometrySource;
using printer::JobGeometry;
using printer::PageLine;
using printer::PageSummary;
using printer::PrinterGeometry;

constexpr int kInkPlanes = printer::kPlanes;
const char* const kPlaneFileNames[kInkPlanes] = {"cyan",       "magenta",       "yellow",      "black",
                                                 "light-cyan", "light-magenta", "light-yellow"};

bool ReadAll(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    uint8_t buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    const bool failed = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);
    if (failed) {
        error = "cannot read " + name;
        return false;
    }
    return true;
}

// A geometry source for the job of `options`: one JobGeometry per run of
// the printer, following the job's state from page to page.
std::function<GeometrySource()> SourceFor(const JobOptions& options) {
    auto record = std::make_shared<ParamsRecord>();
    BuildParams(options, *record);
    return [record]() -> GeometrySource {
        auto job = std::make_shared<JobGeometry>(record->params);
        return [record, job](int, bool printed, PrinterGeometry& g) { return job->NextPage(record->params, printed, g); };
    };
}

int QualityCodeOfClass(int qualityClass) {
    static const int codes[5] = {20, 15, 10, 5, 0};
    return qualityClass >= 0 && qualityClass < 5 ? codes[qualityClass] : 15;
}

// Columns and rows per inch of the page grid.
void GridResolution(const PrinterGeometry& g, int& across, int& down) {
    across = g.resolution != 0 ? g.resolution : 600;
    if (g.halfColumns) across *= 2;
    down = g.unitsPerLine == 1 ? 1200 : 600;
}

struct PageExtent {
    PrinterGeometry geometry;
    int32_t firstLine = 0;
    int32_t lastLine = -1;
    int32_t columns = 0;
    bool any = false;
};

class MeasuringSink : public printer::PageSink {
public:
    void BeginPage(int, const PrinterGeometry& geometry) override {
        pages.emplace_back();
        pages.back().geometry = geometry;
    }
    void Line(const PageLine& line) override {
        PageExtent& e = pages.back();
        for (const printer::PlaneLine& pl : line.planes) {
            std::size_t n = pl.counts.size();
            while (n > 0 && pl.counts[n - 1] == 0) --n;
            if (n == 0) continue;
            if (!e.any || line.line < e.firstLine) e.firstLine = line.line;
            if (!e.any || line.line > e.lastLine) e.lastLine = line.line;
            e.columns = std::max(e.columns, static_cast<int32_t>(n));
            e.any = true;
        }
    }
    void EndPage(const PageSummary& summary) override { summaries.push_back(summary); }
    std::vector<PageExtent> pages;
    std::vector<PageSummary> summaries;
};

// Accumulates the page's drops into cells of a scaled-down image.
class RenderingSink : public printer::PageSink {
public:
    RenderingSink(const std::vector<PageExtent>& extents, const PreviewRequest& request)
        : extents_(extents), request_(request) {}

    void BeginPage(int page, const PrinterGeometry& geometry) override {
        page_ = page;
        const PageExtent* e = static_cast<std::size_t>(page) < extents_.size() ? &extents_[static_cast<std::size_t>(page)] : nullptr;
        top_ = e != nullptr && e->any ? std::min(0, e->firstLine) : 0;
        const int32_t lines = e != nullptr && e->any ? e->lastLine - top_ + 1 : 1;
        const int32_t columns = e != nullptr && e->any ? e->columns : 1;
        int across = 0, down = 0;
        GridResolution(geometry, across, down);
        const int base = std::min(across, down);
        fx_ = across / base;
        fy_ = down / base;
        int scale = 1;
        while ((columns / fx_) / scale > request_.maxSide || (lines / fy_) / scale > request_.maxSide) ++scale;
        fx_ *= scale;
        fy_ *= scale;
        width_ = std::max(1, (columns + fx_ - 1) / fx_);
        height_ = std::max(1, (lines + fy_ - 1) / fy_);
        DropModel model(geometry.mode);
        for (int p = 0; p < kInkPlanes; ++p) {
            int most = 1;
            for (int code = 1; code < 16; ++code) most = std::max(most, model.Drops(p, code));
            maxDrops_[p] = most;
            used_[p] = model.SourcePlane(p) >= 0;
        }
        const std::size_t cells = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        if (request_.planes) {
            for (int p = 0; p < kInkPlanes; ++p) plane_[p].assign(used_[p] ? cells : 0, 0);
        } else {
            rgb_.assign(cells * 3, 0);
        }
    }

    void Line(const PageLine& line) override {
        const int32_t row = (line.line - top_) / fy_;
        if (line.line < top_ || row >= height_) return;
        std::size_t widest = 0;
        for (const printer::PlaneLine& pl : line.planes) widest = std::max(widest, pl.counts.size());
        for (std::size_t x = 0; x < widest; ++x) {
            const int32_t column = static_cast<int32_t>(x) / fx_;
            if (column >= width_) break;
            const std::size_t cell = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column);
            double transmit[3] = {1.0, 1.0, 1.0};
            bool any = false;
            for (int p = 0; p < kInkPlanes; ++p) {
                const std::vector<uint8_t>& counts = line.planes[p].counts;
                if (x >= counts.size() || counts[x] == 0) continue;
                any = true;
                const double cover = std::min(1.0, static_cast<double>(counts[x]) / maxDrops_[p]);
                if (request_.planes) {
                    if (!plane_[p].empty()) plane_[p][cell] += static_cast<uint32_t>(255.0 * cover + 0.5);
                    continue;
                }
                // Cyan, magenta and yellow take red, green and blue; black
                // all three; the second dot set at half strength.
                const double strength = (p >= 4 ? 0.5 : 1.0) * cover;
                for (int c = 0; c < 3; ++c) {
                    if (p == 3 || p % 4 == c) transmit[c] *= 1.0 - 0.92 * strength;
                }
            }
            if (!any || request_.planes) continue;
            for (int c = 0; c < 3; ++c) rgb_[cell * 3 + static_cast<std::size_t>(c)] += static_cast<uint32_t>(255.0 * (1.0 - transmit[c]) + 0.5);
        }
    }

    void EndPage(const PageSummary&) override {
        const uint32_t dots = static_cast<uint32_t>(fx_ * fy_);
        const std::string base = PageName(page_);
        if (request_.planes) {
            for (int p = 0; p < kInkPlanes; ++p) {
                if (plane_[p].empty()) continue;
                Image image;
                image.width = width_;
                image.height = height_;
                image.space = ColourSpace::Grey;
                image.pixels.resize(plane_[p].size());
                for (std::size_t k = 0; k < plane_[p].size(); ++k)
                    image.pixels[k] = static_cast<uint8_t>(255 - std::min<uint32_t>(255, plane_[p][k] / dots));
                Write(Suffixed(base, kPlaneFileNames[p]), image);
            }
            return;
        }
        Image image;
        image.width = width_;
        image.height = height_;
        image.space = ColourSpace::Rgb;
        image.pixels.resize(rgb_.size());
        for (std::size_t k = 0; k < rgb_.size(); ++k)
            image.pixels[k] = static_cast<uint8_t>(255 - std::min<uint32_t>(255, rgb_[k] / dots));
        Write(base, image);
    }

    std::vector<std::string> written;
    std::string error;

private:
    std::string PageName(int page) const {
        return page == 0 ? request_.output : Suffixed(request_.output, std::to_string(page + 1));
    }
    static std::string Suffixed(const std::string& name, const std::string& suffix) {
        const std::size_t dot = name.rfind('.');
        const std::size_t slash = name.rfind('/');
        if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + "-" + suffix;
        return name.substr(0, dot) + "-" + suffix + name.substr(dot);
    }
    void Write(const std::string& name, const Image& image) {
        std::string why;
        if (!WriteImage(name, image, FileFormat::Png, why)) {
            if (error.empty()) error = why;
            return;
        }
        written.push_back(name + " (" + std::to_string(image.width) + "x" + std::to_string(image.height) + ")");
    }

    const std::vector<PageExtent>& extents_;
    const PreviewRequest& request_;
    int page_ = 0;
    int32_t top_ = 0;
    int fx_ = 1, fy_ = 1;
    int width_ = 1, height_ = 1;
    int maxDrops_[kInkPlanes] = {};
    bool used_[kInkPlanes] = {};
    std::vector<uint32_t> rgb_;
    std::vector<uint32_t> plane_[kInkPlanes];
};

}  // namespace

bool OptionsFromStream(const std::vector<uint8_t>& stream, JobOptions& options, std::string& note) {
    std::vector<stream::Packet> packets;
    stream::StreamError error;
    stream::ParsePackets(stream.data(), stream.size(), packets, error);
    stream::PageMode mode;
    bool haveMode = false, havePage = false, masked = false, passes = false;
    int resolution = 0;
    for (const stream::Packet& packet : packets) {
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
    JobOptions base = options;
    base.mediaCode = mode.media;
    base.qualityCode = static_cast<int16_t>(QualityCodeOfClass(mode.quality));
    base.borderless = mode.borderless == 0x80;
    // Byte 0 is 1 only on a black-only page that is not one of the wide modes.
    if (mode.inkSet == 1) base.blackOnly = true;
    if (mode.inkSet == 0) base.blackOnly = false;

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
            const uint8_t bytes[7] = {mode.inkSet, mode.media, mode.borderless, mode.quality, mode.byte4, mode.byte5,
                                      mode.dotKind};
            if (std::memcmp(bytes, g.pageMode, 7) != 0) continue;
            if (resolution != 0 && resolution != g.resolution) continue;
            bool maskedMode = false;
            for (bool m : g.maskedEntry) maskedMode = maskedMode || m;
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

ExitCode RunPreview(const PreviewRequest& request, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(request.input, bytes, error)) return kExitUnreadable;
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

    MeasuringSink measure;
    std::vector<printer::StreamFault> faults;
    GeometrySource first = makeSource();
    if (!printer::RunVirtualPrinter(bytes.data(), bytes.size(), first, measure, faults) && measure.pages.empty()) {
        error = request.input + ": " + (faults.empty() ? std::string("not a command stream") : faults.front().message);
        return kExitUnreadable;
    }
    RenderingSink render(measure.pages, request);
    std::vector<printer::StreamFault> ignored;
    GeometrySource second = makeSource();
    printer::RunVirtualPrinter(bytes.data(), bytes.size(), second, render, ignored);
    if (!render.error.empty()) {
        error = render.error;
        return kExitOutput;
    }
    for (const printer::StreamFault& f : faults) {
        std::fprintf(stderr, "rasterout: stream fault at byte 0x%zx (page %d): %s\n", f.offset, f.page + 1,
                     f.message.c_str());
    }
    if (request.verbose) {
        for (std::size_t k = 0; k < measure.summaries.size(); ++k) {
            const PageSummary& s = measure.summaries[k];
            std::fprintf(stderr, "page %zu: %zu passes, feed %lld units", k + 1, s.passes.size(),
                         static_cast<long long>(s.totalFeed));
            for (int p = 0; p < kInkPlanes; ++p)
                if (s.drops[p] != 0) std::fprintf(stderr, ", %s %llu drops", kPlaneFileNames[p], static_cast<unsigned long long>(s.drops[p]));
            std::fprintf(stderr, "\n");
        }
        for (const std::string& name : render.written) std::fprintf(stderr, "wrote %s\n", name.c_str());
    }
    return kExitOk;
}

bool VerifyJob(const JobOptions& options, const std::vector<uint8_t>& stream,
               const std::vector<printer::PreparedPage>& pages, std::string& text) {
    const printer::VerifyOutcome outcome = printer::VerifyStream(stream.data(), stream.size(), SourceFor(options), pages, 10);
    const printer::VerifyReport& r = outcome.report;
    char line[200];
    std::size_t passes = 0;
    for (const PageSummary& s : r.pages) passes += s.passes.size();
    for (const printer::StreamFault& f : outcome.faults) {
        std::snprintf(line, sizeof line, "verify: stream fault at byte 0x%zx (page %d): ", f.offset, f.page + 1);
        text += line + f.message + "\n";
    }
    for (const std::string& fault : r.tableFaults) text += "verify: level table: " + fault + "\n";
    for (const std::string& property : r.properties) {
        const bool modelled = property.find("not modelled") == std::string::npos;
        text += (modelled ? "verify: expected: " : "verify: note: ") + property + "\n";
    }
    for (int p = 0; p < kInkPlanes; ++p) {
        if (r.totals[p].expected == 0 && r.totals[p].actual == 0) continue;
        std::snprintf(line, sizeof line, "verify: %s: %llu drops expected, %llu fired\n", kPlaneFileNames[p],
                      static_cast<unsigned long long>(r.totals[p].expected),
                      static_cast<unsigned long long>(r.totals[p].actual));
        text += line;
    }
    for (const printer::Mismatch& m : r.first) text += "verify: " + printer::DescribeMismatch(m, r.pages) + "\n";
    const bool ok = r.ok() && outcome.faults.empty() && r.pages.size() == pages.size();
    if (r.pages.size() != pages.size()) {
        text += "verify: the stream holds " + std::to_string(r.pages.size()) + " pages, the job printed " +
                std::to_string(pages.size()) + "\n";
    }
    if (ok) {
        std::snprintf(line, sizeof line, "verify: every dot got its drops (%zu page%s, %zu passes)\n", pages.size(),
                      pages.size() == 1 ? "" : "s", passes);
    } else {
        std::snprintf(line, sizeof line, "verify: %llu dot positions differ (the first ones above)\n",
                      static_cast<unsigned long long>(r.mismatches));
    }
    text += line;
    return ok;
}

}  // namespace rasterout::tool
