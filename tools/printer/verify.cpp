#include "printer/verify.h"

#include <algorithm>
#include <cstdio>

#include "tables/expansion_tables.h"
#include "tables/level_tables.h"
#include "tables/sequence_tables.h"

namespace rasterout::printer {

namespace {

int PopCount(uint32_t v) {
    int n = 0;
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

const char* PlaneName(int plane) {
    static const char* const names[kPlanes] = {"cyan", "magenta", "yellow", "black",
                                               "light cyan", "light magenta", "light yellow"};
    return plane >= 0 && plane < kPlanes ? names[plane] : "?";
}

// Split level table of each pass phase in doubled feed units; odd tables
// fire the odd pixels of a dot column.
constexpr int kSplitTableOfPhase[16] = {2, 3, 0, 1, 3, 2, 1, 0, 2, 3, 0, 1, 3, 2, 1, 0};

// Drops of `level` over one cycle of `phases` passes for a plane whose
// level rows are `table`, checking that every key class names as many
// phases. A fault is described in `faults`.
int LevelDrops(const LevelPatternTable* table, int mode, int plane, int level, int phases,
               std::vector<std::string>& faults) {
    if (table == nullptr || level >= table->rows) return 0;
    const uint16_t run = phases >= 16 ? 0xFFFF : static_cast<uint16_t>(0xFFFF << (16 - phases));
    const int period = levelPeriods.periods[mode][plane][level];
    const int classes = period > 0 ? period : 1;
    const int first = PopCount(table->words[level * table->stride] & run);
    for (int k = 0; k < classes; ++k) {
        const uint16_t word = table->words[level * table->stride + k];
        if (PopCount(word & run) != first || (word & ~run) != 0) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "mode %d plane %d level %d: key class %d names %d phases (0x%04X), class 0 names %d", mode,
                          plane, level, k, PopCount(word & run), word, first);
            faults.push_back(text);
        }
    }
    return first;
}

// Doubled feed units: every dot column holds two page columns, the even
// ones fired by passes of split tables 0 and 2, the odd ones by 1 and 3;
// nozzles stand two ring lines apart, so a ring line meets only the passes
// whose head position has its parity. Counts the drops of `level` for one
// pixel parity, one line parity and one key class; all must agree.
int SplitLevelDrops(int mode, int plane, int level, int passCount, std::vector<std::string>& faults) {
    if (level >= modeTenSplitPatterns[0].rows) return 0;
    const int period = std::max<int>(levelPeriods.periods[mode][plane][level], 1);
    int head[16] = {};
    for (int ph = 1; ph < passCount && ph < 16; ++ph) head[ph] = head[ph - 1] + kOffsetSequence[mode][ph] / 2;
    int first = -1;
    for (int pixel = 0; pixel < 2; ++pixel) {
        for (int lineParity = 0; lineParity < 2; ++lineParity) {
            for (int k = 0; k < period; ++k) {
                int n = 0;
                for (int ph = 0; ph < passCount && ph < 16; ++ph) {
                    const int t = kSplitTableOfPhase[ph];
                    if ((t & 1) != pixel || (head[ph] & 1) != lineParity) continue;
                    const LevelPatternTable& table = modeTenSplitPatterns[t];
                    if ((table.words[level * table.stride + k] & PhaseBit(ph)) != 0) ++n;
                }
                if (first < 0) first = n;
                if (n != first) {
                    char text[160];
                    std::snprintf(text, sizeof text,
                                  "mode %d plane %d level %d: pixel parity %d, line parity %d, key class %d get %d "
                                  "drops, the first %d",
                                  mode, plane, level, pixel, lineParity, k, n, first);
                    faults.push_back(text);
                }
            }
        }
    }
    return first < 0 ? 0 : first;
}

}  // namespace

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

DropModel::DropModel(const ModeFacts& mode) {
    const int m = mode.printMode;
    for (int p = 0; p < kPlanes; ++p) {
        source_[p] = -1;
        if (mode.inputBits[p] != 0) {
            source_[p] = p;
        } else if (p >= 4 && mode.inputBits[p - 4] != 0 && (m == 4 || m == 8 || mode.splitPlaneMode)) {
            source_[p] = p - 4;  // the second dot set of planes 0..2
        }
    }
    if (m < 0 || m >= kPrintModes) return;
    // A mode reached through slice 1, media class 2 and quality class 3
    // takes the level tables of mode 7.
    const int tableMode = (mode.modeSlice == 1 && mode.mediaClass == 2 && mode.qualityClass == 3) ? 7 : m;
    for (int p = 0; p < kPlanes; ++p) {
        const int src = source_[p];
        if (src < 0) continue;
        const int bits = mode.inputBits[src];
        for (int code = 1; code < 16; ++code) {
            if (bits == 1) {
                drops_[p][code] = code == 1 ? 1 : 0;
            } else if (mode.splitPlaneMode && mode.maskedPlane[src]) {
                // The intake expands the level into a primary pattern for
                // plane p and a secondary one for p + 4; every pattern bit is
                // one drop. Levels above 8 have no pattern.
                const int level = code;
                if (level < kExpansionLevels) {
                    drops_[p][code] = PopCount(p < 4 ? kLevelPatternPrimary[level][0]
                                                     : kLevelPatternSecondary[level][0]);
                    for (int v = 1; v < kExpansionVariants; ++v) {
                        const uint8_t pattern = p < 4 ? kLevelPatternPrimary[level][v] : kLevelPatternSecondary[level][v];
                        if (PopCount(pattern) != drops_[p][code]) {
                            tableFaults_.push_back("mode 16 level " + std::to_string(level) +
                                                   ": pattern variants differ in dots");
                        }
                    }
                }
            } else if (mode.doubleFeedUnits) {
                drops_[p][code] = code < kLevelCount ? SplitLevelDrops(tableMode, p, code, mode.passCount, tableFaults_) : 0;
            } else if (m == 4 || m == 8) {
                // Planes 0..2 in the even passes, 4..6 in the odd ones, each
                // over half the cycle.
                const int32_t kind = p < 4 ? 2 : 3;
                drops_[p][code] = code < kLevelCount ? LevelDrops(LevelPatternsFor(tableMode, p, kind), tableMode, p,
                                                                  code, mode.passCount / 2, tableFaults_)
                                                     : 0;
            } else {
                drops_[p][code] = code < kLevelCount ? LevelDrops(LevelPatternsFor(tableMode, p, 4), tableMode, p,
                                                                  code, mode.passCount, tableFaults_)
                                                     : 0;
            }
        }
    }
    std::sort(tableFaults_.begin(), tableFaults_.end());
    tableFaults_.erase(std::unique(tableFaults_.begin(), tableFaults_.end()), tableFaults_.end());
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
    const int width = std::min<int>(page.width, static_cast<int>(bytes.size()) * perByte);
    out.assign(static_cast<std::size_t>(doubled ? 2 * width : width), 0);
    for (int c = 0; c < width; ++c) {
        const int code = (bytes[static_cast<std::size_t>(c / perByte)] >> (8 - bits * (c % perByte + 1))) &
                         ((1 << bits) - 1);
        if (code == 0) continue;
        const int drops = model.Drops(plane, code);
        if (drops == 0) continue;
        const uint8_t d = static_cast<uint8_t>(drops);
        if (split300) {
            // Plane 3: even pixels on the first ring line, odd on the second;
            // the other planes on both.
            if (plane != 3 || (c & 1) == sub) out[static_cast<std::size_t>(c)] = d;
        } else if (doubled) {
            // Plane 3: a diagonal pair; the other planes: a 2 x 2 block.
            if (plane == 3) {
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

int32_t FirstInkedLine(const ModeFacts& mode, const PreparedPage& page) {
    for (int n = 0; n < page.height(); ++n) {
        for (int p = 0; p < kPlanes; ++p) {
            if (mode.inputBits[p] == 0 || static_cast<std::size_t>(n) >= page.lines[p].size()) continue;
            const std::vector<uint8_t>& bytes = page.lines[p][static_cast<std::size_t>(n)];
            const std::size_t used = std::min<std::size_t>(
                bytes.size(), (static_cast<std::size_t>(page.width) * static_cast<std::size_t>(mode.inputBits[p]) + 7) / 8);
            for (std::size_t k = 0; k < used; ++k)
                if (bytes[k] != 0) return n;
        }
    }
    return -1;
}

int FirstFeedShift(const ModeFacts& mode, int32_t firstInkedLine) {
    // The first feed carries the first inked ring line halved and doubled
    // again in doubled feed units, while the head is placed on the line
    // itself.
    if (!mode.doubleFeedUnits || firstInkedLine < 0) return 0;
    return (firstInkedLine % 2) != 0 ? -1 : 0;
}

VerifyingSink::VerifyingSink(const std::vector<PreparedPage>& pages, std::size_t limit)
    : prepared_(pages), limit_(limit) {}

void VerifyingSink::BeginPage(int page, const PrinterGeometry& geometry) {
    page_ = page;
    mode_ = geometry.mode;
    model_ = DropModel(mode_);
    for (const std::string& fault : model_.tableFaults()) {
        if (std::find(report_.tableFaults.begin(), report_.tableFaults.end(), fault) == report_.tableFaults.end())
            report_.tableFaults.push_back(fault);
    }
    report_.geometries.push_back(geometry);
    if (geometry.shiftFromPass >= 0) {
        report_.properties.push_back(
            "page " + std::to_string(page) + ": from pass " + std::to_string(geometry.shiftFromPass) +
            ", which starts the narrowed passes of the final bottom phase, every drop lands " +
            std::to_string(geometry.shiftLines) + " ring lines above its line");
    }
    current_ = static_cast<std::size_t>(page) < prepared_.size() ? &prepared_[static_cast<std::size_t>(page)] : &blank_;
    const bool twoLines = mode_.qualityClass == 0 || (mode_.qualityClass == 1 && mode_.mediaClass == 0);
    shift_ = FirstFeedShift(mode_, FirstInkedLine(mode_, *current_));
    if (shift_ != 0) {
        report_.properties.push_back("page " + std::to_string(page) +
                                     ": the first inked line is odd, so in doubled feed units the first feed "
                                     "rounds it down and the page prints one line higher");
    }
    // A borderless page that starts in the top zone of a mode without a
    // top-edge phase: the head is placed for the top-edge feed, every pass
    // feeds the normal one (see the page-edge tests). Not modelled: its
    // drops are reported as they differ.
    const int32_t firstInked = FirstInkedLine(mode_, *current_);
    if (geometry.pageMode[2] == 0x80 && (geometry.edgeFlags & 1) == 0 && firstInked >= 0 &&
        firstInked * (twoLines ? 2 : 1) < 64) {
        report_.properties.push_back("page " + std::to_string(page) +
                                     " (not modelled): a borderless page starting above line 64 in a mode without "
                                     "a top-edge phase prints lower than its lines, and its bands print before "
                                     "their lower lines are stored");
    }
    next_ = std::min(0, shift_);
    end_ = current_->height() * (twoLines ? 2 : 1) + shift_;
}

void VerifyingSink::Compare(int32_t line, const PageLine* printed) {
    static const std::vector<uint8_t> kNone;
    for (int plane = 0; plane < kPlanes; ++plane) {
        const std::vector<uint8_t> expected = ExpectedLine(mode_, model_, *current_, plane, line - shift_);
        const std::vector<uint8_t>& actual = printed != nullptr ? printed->planes[plane].counts : kNone;
        const std::size_t width = std::max(expected.size(), actual.size());
        PlaneTotals& totals = report_.totals[plane];
        for (std::size_t x = 0; x < width; ++x) {
            const int e = x < expected.size() ? expected[x] : 0;
            const int a = x < actual.size() ? actual[x] : 0;
            totals.expected += static_cast<uint64_t>(e);
            totals.actual += static_cast<uint64_t>(a);
            if (e == a) continue;
            ++report_.mismatches;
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
    for (; next_ < end_; ++next_) Compare(next_, nullptr);
    report_.pages.push_back(summary);
}

VerifyOutcome VerifyStream(const uint8_t* data, std::size_t size, const std::function<GeometrySource()>& makeSource,
                           const std::vector<PreparedPage>& pages, std::size_t limit) {
    struct Shift {
        int page;
        int pass;
        int lines;
    };
    std::vector<Shift> shifts;
    VerifyOutcome outcome;
    for (std::size_t run = 0; run <= pages.size() + 1; ++run) {
        GeometrySource inner = makeSource();
        GeometrySource source = [&](int page, bool printed, PrinterGeometry& g) {
            if (!inner(page, printed, g)) return false;
            for (const Shift& s : shifts) {
                if (s.page == page) {
                    g.shiftFromPass = s.pass;
                    g.shiftLines = s.lines;
                }
            }
            return true;
        };
        VerifyingSink sink(pages, limit);
        outcome = VerifyOutcome{};
        outcome.streamOk = RunVirtualPrinter(data, size, source, sink, outcome.faults);
        outcome.report = sink.report();
        const VerifyReport& r = outcome.report;
        if (r.mismatches == 0 || r.first.empty()) break;

        // The first page that differs, if it is not yet corrected: does it
        // differ by the narrowing's displacement? The drops that landed
        // where none belong come first in line order; the earliest pass
        // that fired them is where the displacement begins.
        const int page = r.first.front().page;
        bool known = false;
        for (const Shift& s : shifts) known = known || s.page == page;
        if (known || static_cast<std::size_t>(page) >= r.geometries.size()) break;
        int pass = -1;
        for (const Mismatch& m : r.first) {
            if (m.page == page && m.actual > m.expected && m.lastPass >= 0 && (pass < 0 || m.lastPass < pass))
                pass = m.lastPass;
        }
        const PrinterGeometry& g = r.geometries[static_cast<std::size_t>(page)];
        const PageSummary* summary = nullptr;
        for (const PageSummary& s : r.pages)
            if (s.page == page) summary = &s;
        if (pass < 0 || summary == nullptr || static_cast<std::size_t>(pass) >= summary->passes.size()) break;
        if ((g.edgeFlags & 4) == 0 || summary->passes[static_cast<std::size_t>(pass)].edgePosition < g.bottomEdgeLimitB) break;
        shifts.push_back(Shift{page, pass, g.unitsPerLine == 1 ? 128 : 64});
    }
    return outcome;
}

std::string DescribeMismatch(const Mismatch& m, const std::vector<PageSummary>& pages) {
    char text[256];
    std::snprintf(text, sizeof text, "page %d, plane %d (%s), line %d, column %d: %d drop%s, expected %d", m.page,
                  m.plane, PlaneName(m.plane), m.line, m.column, m.actual, m.actual == 1 ? "" : "s", m.expected);
    std::string out = text;
    const PageSummary* summary = nullptr;
    for (const PageSummary& s : pages)
        if (s.page == m.page) summary = &s;
    if (m.lastPass >= 0) {
        out += " (last fired by pass " + std::to_string(m.lastPass);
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

}  // namespace rasterout::printer
