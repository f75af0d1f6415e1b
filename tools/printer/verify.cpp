/*
 * Checks a print stream dot by dot against the page rasters it was made from. VerifyStream lists
 * the job pages that should appear in the stream, then runs the virtual printer with a
 * VerifyingSink, which is told of a page's start, its printed lines and its end. The sink unpacks
 * the raster into expected drop counts, compares them with the fired ones, and keeps shortfalls
 * and surpluses per plane until the page ends. Attribute then decides which surplus drops are
 * shifted dots and which are extra, so it has to run after the page's last comparison and before
 * the next page starts. The finished report also takes in the page command checks, and the
 * Describe functions turn it into text.
 */
#include "printer/verify.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "printer/page_check.h"
#include "printer/tables.h"

namespace rasterout::printer {

namespace {

// The largest shift (page lines) that can account for a pass's drops.
constexpr int32_t kShiftReach = 1024;
// Surplus dots kept per page for the analysis, at most (a page that
// differs everywhere counts the rest as extra).
constexpr std::size_t kSurplusLimit = 2000000;

}  // namespace

const char* PlaneName(int plane) {
    static const char* const names[kPlanes] = {"cyan", "magenta", "yellow", "black",
                                               "light cyan", "light magenta", "light yellow"};
    return plane >= 0 && plane < kPlanes ? names[plane] : "?";
}

// Planes may hold different numbers of lines, so the tallest one decides. VerifyStream takes a
// height of 0 as a page without ink.
int PreparedPage::height() const {
    std::size_t h = 0;
    for (const auto& plane : lines) h = std::max(h, plane.size());
    return static_cast<int>(h);
}

void PreparedPage::SetLine(int plane, int n, const uint8_t* bytes, std::size_t size) {
    if (plane < 0 || plane >= kPlanes || n < 0) return;
    std::vector<std::vector<uint8_t>>& rows = lines[plane];
    if (rows.size() <= static_cast<std::size_t>(n)) rows.resize(static_cast<std::size_t>(n) + 1);
    rows[static_cast<std::size_t>(n)].assign(bytes, bytes + size);
}

// Works out, per output plane, which raster plane feeds it and how many drops a pixel code gives.
// A source of -1 marks a plane that prints nothing, and its drop counts are not filled in, so
// callers must test SourcePlane first.
DropModel::DropModel(const ModeFacts& mode) {
    const int m = mode.printMode;
    for (int p = 0; p < kPlanes; ++p) {
        source_[p] = -1;
        if (mode.inputBits[p] != 0) {
            source_[p] = p;
        } else if (p >= 4 && mode.inputBits[p - 4] != 0 && (m == 4 || m == 8 || mode.splitPlaneMode)) {
            source_[p] = p - 4;  // the second dot set of planes 0..2
        }
        if (source_[p] < 0) continue;
        // Codes up to 15 cover pixels of up to 4 bits. Code 0 is left out because the readers skip
        // blank pixels before they look up drops.
        for (int code = 1; code < 16; ++code) drops_[p][code] = tables::DotDrops(m, p, code, mode.twoBitTables7);
    }
}

std::vector<uint8_t> ExpectedLine(const ModeFacts& mode, const DropModel& model, const PreparedPage& page, int plane,
                                  int32_t line) {
    std::vector<uint8_t> out;
    const int src = model.SourcePlane(plane);
    if (src < 0 || line < 0) return out;
    const bool split300 = mode.qualityClass == 0;
    const bool doubled = mode.qualityClass == 1 && mode.mediaClass == 0;
    const int lineStep = (split300 || doubled) ? 2 : 1;
    const int32_t n = line / lineStep;
    const int sub = line % lineStep;
    if (static_cast<std::size_t>(n) >= page.lines[src].size()) return out;
    const std::vector<uint8_t>& bytes = page.lines[src][static_cast<std::size_t>(n)];
    if (bytes.empty()) return out;
    const int bits = mode.inputBits[src];
    if (bits <= 0) return out;
    const int perByte = 8 / bits;
    // Padding pixels beyond the page width are ignored, and a row shorter than the page simply
    // ends early.
    const int width = std::min<int>(page.width, static_cast<int>(bytes.size()) * perByte);
    out.assign(static_cast<std::size_t>(doubled ? 2 * width : width), 0);
    for (int c = 0; c < width; ++c) {
        // The leftmost pixel sits in the highest bits. With 2 bits per pixel, pixel 5 is in byte 1
        // and is shifted down by 8 - 2 * 2 = 4, then masked with 3.
        const int code = (bytes[static_cast<std::size_t>(c / perByte)] >> (8 - bits * (c % perByte + 1))) &
                         ((1 << bits) - 1);
        if (code == 0) continue;
        const int drops = model.Drops(plane, code);
        if (drops == 0) continue;
        const uint8_t d = static_cast<uint8_t>(drops);
        if (split300) {
            // Plane 3: even pixels on the first page line, odd on the second;
            // the other planes on both.
            if (plane != 3 || (c & 1) == sub) out[static_cast<std::size_t>(c)] = d;
        } else if (doubled) {
            // Plane 3: a diagonal pair; the other planes: a 2 x 2 block.
            if (plane == 3) {
                // Pixel 3 lands in column 6 on the first of its two lines and in column 7 on the
                // second.
                out[static_cast<std::size_t>(2 * c + sub)] = d;
            } else {
                out[static_cast<std::size_t>(2 * c)] = d;
                out[static_cast<std::size_t>(2 * c + 1)] = d;
            }
        } else {
            out[static_cast<std::size_t>(c)] = d;
        }
    }
    return out;
}

// Returns a raster line, not a printed one, or -1 for a blank page. It tests the raw bits of
// planes that are sent, so a pixel counts as ink whatever number of drops its code gives.
int32_t FirstInkedLine(const ModeFacts& mode, const PreparedPage& page) {
    for (int n = 0; n < page.height(); ++n) {
        for (int p = 0; p < kPlanes; ++p) {
            if (mode.inputBits[p] == 0 || static_cast<std::size_t>(n) >= page.lines[p].size()) continue;
            const std::vector<uint8_t>& bytes = page.lines[p][static_cast<std::size_t>(n)];
            // Bytes past the page width must not count as ink. The width is rounded up to whole
            // bytes: 10 pixels of 2 bits take (20 + 7) / 8 = 3 bytes.
            const std::size_t used = std::min<std::size_t>(
                bytes.size(), (static_cast<std::size_t>(page.width) * static_cast<std::size_t>(mode.inputBits[p]) + 7) / 8);
            for (std::size_t k = 0; k < used; ++k)
                if (bytes[k] != 0) return n;
        }
    }
    return -1;
}

int FirstFeedShift(const ModeFacts& mode, int32_t firstInkedLine) {
    // The test for a negative line is needed because -1 % 2 is -1 in C++, so a blank page would
    // otherwise be treated as starting on an odd line.
    if (!mode.doubleFeedUnits || firstInkedLine < 0) return 0;
    return (firstInkedLine % 2) != 0 ? -1 : 0;
}

// Keeps pointers, not copies: the caller's pages must stay alive and in place for as long as the
// sink is used.
VerifyingSink::VerifyingSink(const std::vector<PreparedPage>& pages, std::size_t limit) : limit_(limit) {
    for (const PreparedPage& page : pages) prepared_.push_back(&page);
}

VerifyingSink::VerifyingSink(std::vector<const PreparedPage*> pages, std::size_t limit)
    : prepared_(std::move(pages)), limit_(limit) {}

void VerifyingSink::BeginPage(int page, const PrinterGeometry& geometry) {
    page_ = page;
    mode_ = geometry.mode;
    model_ = DropModel(mode_);
    report_.geometries.push_back(geometry);
    const std::string name = "page " + std::to_string(page + 1) + ": ";
    for (const std::string& note : geometry.originNotes) report_.notes.push_back(name + note);
    // A stream page beyond the end of the job is compared with a blank page, so whatever it fires
    // counts as surplus.
    current_ = static_cast<std::size_t>(page) < prepared_.size() ? prepared_[static_cast<std::size_t>(page)] : &blank_;
    const int32_t firstInked = FirstInkedLine(mode_, *current_);
    shift_ = FirstFeedShift(mode_, firstInked);
    if (shift_ != 0) {
        report_.notes.push_back(name + "its first inked line (" + std::to_string(firstInked) +
                                ") is odd: in print mode 10 the page-start feed counts lines in pairs, so the whole "
                                "page prints one line (1/1200 inch) higher; nothing moves relative to anything else");
    }
    next_ = std::min(0, shift_);
    end_ = current_->height() * mode_.lineStep + shift_;
}

// Drops expected at one dot of the page as printed (page line, column).
int VerifyingSink::ExpectedAt(int plane, int32_t line, int32_t column) const {
    // Answers for a single dot what ExpectedLine answers for a whole line, so that Attribute can
    // probe scattered dots cheaply. The rules for splitting and doubling must be kept the same in
    // both. Anything outside the raster gives 0.
    const int src = model_.SourcePlane(plane);
    const int32_t pageLine = line - shift_;
    if (src < 0 || pageLine < 0 || column < 0) return 0;
    const int lineStep = mode_.lineStep;
    const int32_t n = pageLine / lineStep;
    const int sub = pageLine % lineStep;
    if (static_cast<std::size_t>(n) >= current_->lines[src].size()) return 0;
    const std::vector<uint8_t>& bytes = current_->lines[src][static_cast<std::size_t>(n)];
    const bool doubled = mode_.qualityClass == 1 && mode_.mediaClass == 0;
    const int32_t c = doubled ? column / 2 : column;
    // The split and doubled black plane: one pixel of a pair per line.
    if (plane == 3 && lineStep == 2 && ((doubled ? column : c) & 1) != sub) return 0;
    const int bits = mode_.inputBits[src];
    if (bits <= 0 || c >= current_->width) return 0;
    const int perByte = 8 / bits;
    if (static_cast<std::size_t>(c / perByte) >= bytes.size()) return 0;
    const int code = (bytes[static_cast<std::size_t>(c / perByte)] >> (8 - bits * (c % perByte + 1))) & ((1 << bits) - 1);
    return code == 0 ? 0 : model_.Drops(plane, code);
}

// Per plane and pass: the smallest shift that puts every surplus drop of
// the pass on a dot that asks for ink. Shifted drops count as displaced as
// far as dots short of drops account for them (the largest groups first);
// the rest, and the drops no shift accounts for, are extra.
void VerifyingSink::Attribute() {
    // The surplus drops of one pass, with the line shift that explains them.
    struct Group {
        int32_t shift;
        uint64_t drops;
    };
    for (int plane = 0; plane < kPlanes; ++plane) {
        std::vector<Surplus>& list = surplus_[plane];
        // Brings the drops of a pass together so that the loop below can take them as one run.
        std::stable_sort(list.begin(), list.end(), [](const Surplus& a, const Surplus& b) { return a.pass < b.pass; });
        PlaneTotals& totals = report_.totals[plane];
        std::vector<Group> groups;
        for (std::size_t from = 0; from < list.size();) {
            std::size_t to = from;
            uint64_t drops = 0;
            while (to < list.size() && list[to].pass == list[from].pass) drops += static_cast<uint64_t>(list[to++].drops);
            int32_t found = 0;
            for (int32_t step = 1; step <= 2 * kShiftReach && found == 0; ++step) {
                // Tries 1, -1, 2, -2 and so on up to 1024 either way, so the nearest shift wins,
                // and a positive one before a negative one of the same size. Shift 0 is never
                // tried, which leaves 0 free to mean that none was found.
                const int32_t d = (step % 2 == 1) ? (step + 1) / 2 : -(step / 2);
                bool all = true;
                for (std::size_t k = from; k < to && all; ++k) all = ExpectedAt(plane, list[k].line - d, list[k].column) > 0;
                if (all) found = d;
            }
            if (found != 0) {
                groups.push_back(Group{found, drops});
            } else {
                totals.extra += drops;
            }
            from = to;
        }
        std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.drops > b.drops; });
        // The shortfall is shared out among the groups. With 100 drops short and groups of 80 and
        // 50, the first is displaced in full, the second counts 20 displaced and 30 extra, and
        // nothing is missing. With 150 short, both are displaced and 20 are missing.
        uint64_t short_ = deficit_[plane];
        for (const Group& g : groups) {
            const uint64_t k = std::min(g.drops, short_);
            if (k != 0) totals.offsets[g.shift] += k;
            totals.displaced += k;
            totals.extra += g.drops - k;
            short_ -= k;
        }
        totals.missing += short_;
        // The totals run on over the pages, but these two belong to one page and must be empty
        // before the next.
        list.clear();
        deficit_[plane] = 0;
    }
}

// Compares one printed line, shift included, in every plane; a null `printed` stands for a line on
// which nothing was fired. Once Attribute has run, expected equals onDots + displaced + missing,
// and fired equals onDots + displaced + extra.
void VerifyingSink::Compare(int32_t line, const PageLine* printed) {
    static const std::vector<uint8_t> kNone;
    for (int plane = 0; plane < kPlanes; ++plane) {
        const std::vector<uint8_t> expected = ExpectedLine(mode_, model_, *current_, plane, line - shift_);
        const std::vector<uint8_t>& actual = printed != nullptr ? printed->planes[plane].counts : kNone;
        // The wider side decides, so drops fired to the right of the raster are counted as well.
        const std::size_t width = std::max(expected.size(), actual.size());
        PlaneTotals& totals = report_.totals[plane];
        for (std::size_t x = 0; x < width; ++x) {
            const int e = x < expected.size() ? expected[x] : 0;
            const int a = x < actual.size() ? actual[x] : 0;
            totals.expected += static_cast<uint64_t>(e);
            totals.fired += static_cast<uint64_t>(a);
            // A dot that wants 2 drops and gets 3 adds 2 here and leaves a surplus of 1.
            totals.onDots += static_cast<uint64_t>(std::min(e, a));
            if (e == a) continue;
            ++report_.mismatches;
            if (a < e) {
                deficit_[plane] += static_cast<uint64_t>(e - a);
            } else {
                int32_t pass = -1;
                if (printed != nullptr && x < printed->planes[plane].lastPass.size())
                    pass = printed->planes[plane].lastPass[x];
                // The limit holds for each plane's list separately. Drops beyond it go straight to
                // extra, which keeps the sums whole though no shift is sought for them.
                if (surplus_[plane].size() < kSurplusLimit) {
                    surplus_[plane].push_back(Surplus{pass, line, static_cast<int32_t>(x), a - e});
                } else {
                    totals.extra += static_cast<uint64_t>(a - e);
                }
            }
            // Only the detailed records are limited, over the whole stream; the counting above has
            // already been done for this dot.
            if (report_.first.size() >= limit_) continue;
            Mismatch m;
            m.page = page_;
            m.plane = plane;
            m.line = line;
            m.column = static_cast<int32_t>(x);
            m.expected = e;
            m.actual = a;
            if (printed != nullptr) {
                const PlaneLine& pl = printed->planes[plane];
                if (x < pl.lastPass.size()) m.lastPass = pl.lastPass[x];
                m.passes = pl.passes;
            }
            report_.first.push_back(m);
        }
    }
}

// Lines must arrive in ascending order from next_ on. Skipped ones are compared as blank on the
// way, so one that came later would have its expected drops counted twice.
void VerifyingSink::Line(const PageLine& line) {
    if (line.line < next_) {
        // Lines above the page (negative) arrive before line 0.
        Compare(line.line, &line);
        return;
    }
    for (; next_ < line.line && next_ < end_; ++next_) Compare(next_, nullptr);
    next_ = line.line;
    Compare(line.line, &line);
    ++next_;
}

void VerifyingSink::EndPage(const PageSummary& summary) {
    // Lines after the last printed one still owe their drops, and Attribute needs the shortfall of
    // the whole page.
    for (; next_ < end_; ++next_) Compare(next_, nullptr);
    Attribute();
    for (int plane = 0; plane < kPlanes; ++plane) {
        report_.totals[plane].unplaced += summary.unplaced[plane];
        report_.totals[plane].offSheet += summary.offSheet[plane];
    }
    report_.pages.push_back(summary);
}

GeometrySource SourceFor(const PrintParams& params) {
    // Held by a shared pointer so that copies of the returned source go on with the same job. The
    // page number is ignored, so the source must be asked once per page, in stream order.
    auto job = std::make_shared<JobGeometry>(params);
    return [job, params](int, bool printed, PrinterGeometry& g) { return job->NextPage(params, printed, g); };
}

VerifyOutcome VerifyStream(const uint8_t* data, std::size_t size, const PrintParams& params,
                           const std::vector<PreparedPage>& pages, std::size_t limit) {
    // The stream's pages against the job's: in the alternate call order a
    // page without ink ended by a form feed leaves nothing in the stream
    // (the job's last page, ended by the flush, always sends one).
    const bool alternate = params.callOrderOption == 1;
    // Its index is the page number in the stream: if job page 2 of 3 sends nothing, stream page 2
    // is compared with job page 3.
    std::vector<const PreparedPage*> sent;
    std::vector<std::string> notes;
    for (std::size_t k = 0; k < pages.size(); ++k) {
        const bool last = k + 1 == pages.size();
        if (alternate && !last && pages[k].height() == 0) {
            notes.push_back("job page " + std::to_string(k + 1) +
                            " had no ink and was ended by a form feed (alternate call order): it sends nothing");
            continue;
        }
        sent.push_back(&pages[k]);
    }

    VerifyOutcome outcome;
    VerifyingSink sink(sent, limit);
    std::vector<PrinterGeometry> geometries;
    const GeometrySource job = SourceFor(params);
    // Keeps a copy of each page's geometry, because the command checks run after the whole stream
    // has been read.
    GeometrySource recording = [&](int page, bool printed, PrinterGeometry& g) {
        if (!job(page, printed, g)) return false;
        geometries.push_back(g);
        return true;
    };
    outcome.streamOk = RunVirtualPrinter(data, size, recording, sink, outcome.faults);
    outcome.report = sink.report();
    VerifyReport& r = outcome.report;
    r.notes.insert(r.notes.begin(), notes.begin(), notes.end());
    // A geometry is recorded when it is asked for and a summary when the page ends, so a stream
    // that breaks off can leave the lists unequal.
    for (std::size_t k = 0; k < r.pages.size() && k < geometries.size(); ++k) {
        const bool last = k + 1 == r.pages.size();
        for (const StreamFault& f : CheckPageCommands(r.pages[k], geometries[k], last)) r.commandFaults.push_back(f);
        if (!r.pages[k].ended && alternate && !last) {
            r.notes.push_back("page " + std::to_string(k + 1) +
                              ": ended by a form feed (alternate call order): no closing commands, the next page "
                              "starts at once");
        }
    }
    // A job page that the stream never starts is not compared and leaves no trace in the drop
    // totals, so the page count has to tell of it. Page -1 marks a fault that belongs to no single
    // page.
    if (r.pages.size() != sent.size()) {
        r.commandFaults.push_back(StreamFault{0, -1, "the stream holds " + std::to_string(r.pages.size()) +
                                                         " pages, the job sent " + std::to_string(sent.size())});
    }
    return outcome;
}

// Pages are numbered from 1 in the text, but planes, lines, columns and passes from 0.
std::string DescribeMismatch(const Mismatch& m, const std::vector<PageSummary>& pages) {
    char text[256];
    std::snprintf(text, sizeof text, "page %d, plane %d (%s), line %d, column %d: %d drop%s, expected %d", m.page + 1,
                  m.plane, PlaneName(m.plane), m.line, m.column, m.actual, m.actual == 1 ? "" : "s", m.expected);
    std::string out = text;
    const PageSummary* summary = nullptr;
    for (const PageSummary& s : pages)
        if (s.page == m.page) summary = &s;
    if (m.lastPass >= 0) {
        out += " (last fired by pass " + std::to_string(m.lastPass);
        // The pass number is an index into the page's pass list, so the offset and direction are
        // added only when the list reaches that far.
        if (summary != nullptr && static_cast<std::size_t>(m.lastPass) < summary->passes.size()) {
            const PassInfo& pass = summary->passes[static_cast<std::size_t>(m.lastPass)];
            std::snprintf(text, sizeof text, " at stream byte 0x%zx, %s", pass.offset,
                          pass.reverse ? "reverse" : "forward");
            out += text;
        }
        out += ")";
    }
    if (m.passes.empty()) {
        out += "; no pass covered the line";
    } else {
        out += "; covered by pass";
        if (m.passes.size() > 1) out += "es";
        for (int32_t p : m.passes) out += " " + std::to_string(p);
    }
    return out;
}

std::vector<std::string> DescribeTotals(const VerifyReport& r) {
    std::vector<std::string> lines;
    for (int p = 0; p < kPlanes; ++p) {
        const PlaneTotals& t = r.totals[p];
        // A plane with nothing expected, fired or unplaced has nothing to report and gets no line.
        if (t.expected == 0 && t.fired == 0 && t.unplaced == 0) continue;
        std::string line = std::string(PlaneName(p)) + ": " + std::to_string(t.expected) + " drops expected, " +
                           std::to_string(t.fired) + " fired";
        if (t.displaced != 0) {
            // The largest offsets first, at most three.
            std::vector<std::pair<uint64_t, int32_t>> byCount;
            // The count goes first in the pair because the sort ranks by it; between equal counts
            // the shorter distance comes first.
            for (const auto& kv : t.offsets) byCount.emplace_back(kv.second, kv.first);
            std::sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) {
                return a.first != b.first ? a.first > b.first : std::abs(a.second) < std::abs(b.second);
            });
            line += "; " + std::to_string(t.displaced) + " on other lines of their columns (";
            for (std::size_t k = 0; k < byCount.size() && k < 3; ++k) {
                const int32_t d = byCount[k].second;
                line += (k == 0 ? "" : ", ") + std::to_string(byCount[k].first) + " " + std::to_string(std::abs(d)) +
                        (std::abs(d) == 1 ? " line " : " lines ") + (d > 0 ? "below" : "above") + " their dots";
            }
            // With five different offsets, three are spelled out and this adds "2 other offsets".
            if (byCount.size() > 3) line += ", " + std::to_string(byCount.size() - 3) + " other offsets";
            line += ")";
        }
        if (t.missing != 0) line += "; " + std::to_string(t.missing) + " missing";
        if (t.extra != 0) line += "; " + std::to_string(t.extra) + " where no dot asked for them";
        if (t.unplaced != 0) line += "; " + std::to_string(t.unplaced) + " left of the page's first column";
        lines.push_back(line);
    }
    return lines;
}

}  // namespace rasterout::printer
