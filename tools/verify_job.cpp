/*
 * Replays a job's stream against its prepared pages and turns the outcome into text lines for the
 * user. The job options are first rebuilt into a parameter record, which the verifier needs next
 * to the stream. Faults, notes, totals and mismatches are then appended in that order, and a
 * one-line verdict comes last because it refers to the lines above it. Drops that miss the sheet
 * are reported as notes and do not change the result.
 */
#include "verify_job.h"

#include <cstdio>

#include "printer/virtual_printer.h"

namespace rasterout::tool {

bool VerifyJob(const JobOptions& options, const std::vector<uint8_t>& stream,
               const std::vector<printer::PreparedPage>& pages, std::string& text) {
    ParamsRecord record;
    BuildParams(options, record);
    const printer::VerifyOutcome outcome = printer::VerifyStream(stream.data(), stream.size(), record.params, pages, 10);
    const printer::VerifyReport& r = outcome.report;
    char line[200];
    std::size_t passes = 0;
    for (const printer::PageSummary& s : r.pages) passes += s.passes.size();
    for (const printer::StreamFault& f : outcome.faults) {
        // Only the fixed prefix goes through the 200-byte buffer; the message is joined as a
        // string, so its length is not cut. Page indices count from 0, hence the + 1.
        std::snprintf(line, sizeof line, "verify: stream fault at byte 0x%zx (page %d): ", f.offset, f.page + 1);
        text += line + f.message + "\n";
    }
    for (const printer::StreamFault& f : r.commandFaults) {
        std::snprintf(line, sizeof line, "verify: page command at byte 0x%zx (page %d): ", f.offset, f.page + 1);
        text += line + f.message + "\n";
    }
    for (const std::string& n : r.notes) text += "verify: note: " + n + "\n";
    for (const std::string& t : printer::DescribeTotals(r)) text += "verify: " + t + "\n";
    for (const printer::Mismatch& m : r.first) text += "verify: " + printer::DescribeMismatch(m, r.pages) + "\n";
    // Pages and geometries are paired by index, so the loop stops at the shorter list.
    for (std::size_t k = 0; k < r.pages.size() && k < r.geometries.size(); ++k) {
        const std::string off = OffSheetNote(r.pages[k], options.paperSizeCode, r.geometries[k].sheetKnown);
        if (!off.empty()) text += "verify: note: page " + std::to_string(k + 1) + ": " + off + "\n";
    }
    const bool ok = outcome.ok();
    if (ok) {
        std::snprintf(line, sizeof line, "verify: every dot got its drops (%zu page%s, %zu passes)\n", r.pages.size(),
                      r.pages.size() == 1 ? "" : "s", passes);
    } else if (r.mismatches != 0) {
        std::snprintf(line, sizeof line, "verify: %llu dot positions differ (the first ones above)\n",
                      static_cast<unsigned long long>(r.mismatches));
    } else {
        std::snprintf(line, sizeof line, "verify: every dot got its drops, but the stream has the faults above\n");
    }
    text += line;
    return ok;
}

std::string OffSheetNote(const printer::PageSummary& s, int16_t paperSizeCode, bool known) {
    uint64_t total = 0;
    std::string planes;
    for (int p = 0; p < printer::kPlanes; ++p) {
        // Planes without a miss are left out, so an empty list also means a zero total.
        if (s.offSheet[p] == 0) continue;
        total += s.offSheet[p];
        planes += std::string(planes.empty() ? "" : ", ") + printer::PlaneName(p) + " " + std::to_string(s.offSheet[p]);
    }
    if (total == 0) return "";
    // The code only names the sheet here; the counts were already made.
    const std::string sheet = known ? PaperName(paperSizeCode) : "9x9in (paper code " + std::to_string(paperSizeCode) + ")";
    return std::to_string(total) + (total == 1 ? " drop misses" : " drops miss") + " the " + sheet + " sheet (" +
           planes + ")";
}

}  // namespace rasterout::tool
