// Printing prepared pages through the module's C interface, the way a
// driver does, for the virtual printer's tests.
#ifndef RASTEROUT_TESTS_PRINTER_PRINT_JOB_H
#define RASTEROUT_TESTS_PRINTER_PRINT_JOB_H

#include <cstring>
#include <memory>
#include <vector>

#include "printer/geometry.h"
#include "printer/verify.h"
#include "rasterout/output.h"

namespace printertest {

using rasterout::printer::kPlanes;
using rasterout::printer::ModeFacts;
using rasterout::printer::PreparedPage;

// Prints the pages through the C interface (in the alternate call order
// when the record asks for it); returns the stream, with `status` set to
// the first failing call's status.
inline std::vector<uint8_t> PrintJob(const PrintParams& params, const ModeFacts& mode, const std::vector<PreparedPage>& pages,
                              uint16_t& status) {
    std::vector<uint8_t> stream;
    status = 0;
    auto note = [&](uint16_t s) {
        if (s != 0 && status == 0) status = s;
    };
    void* handle = nullptr;
    if (OutputOpen(&handle) != OpenSucceeded) {
        status = OpenFailed;
        return stream;
    }
    auto take = [&](OutputBufferList* list) {
        for (int i = 0; list != nullptr && i < list->count; ++i)
            stream.insert(stream.end(), list->entries[i].data, list->entries[i].data + list->entries[i].length);
        note(OutputComplete(&handle));
    };
    note(OutputInitTwo(&handle, &params, 284));
    for (const PreparedPage& page : pages) {
        note(OutputInitPart(&handle, &params));
        for (int n = 0; n < page.height(); ++n) {
            PlaneRasterSet set;
            std::memset(&set, 0, sizeof set);
            set.lineNumber = n;
            int k = 0;
            bool any = false;
            for (int p = 0; p < kPlanes; ++p) {
                if (mode.inputBits[p] == 0) continue;
                PlaneRaster& raster = set.planes[k++];
                if (static_cast<std::size_t>(n) < page.lines[p].size() && !page.lines[p][n].empty()) {
                    raster.pixels = page.lines[p][n].data();
                    raster.lineWidth = static_cast<int16_t>(page.width);
                    any = true;
                }
            }
            if (!any) continue;  // blank lines are left out
            OutputBufferList* list = nullptr;
            const uint16_t s = OutputProduceTwo(&handle, &set, &list);
            note(s);
            if (s == 0) take(list);
        }
        if (params.callOrderOption == 1) {
            // The alternate call order: a form feed ends the page.
            note(OutputFormFeed(&handle));
            note(OutputComplete(&handle));
            continue;
        }
        OutputBufferList* list = nullptr;
        const uint16_t s = OutputFlush(&handle, &list);
        note(s);
        if (s == 0) take(list);
    }
    if (params.callOrderOption == 1) {
        OutputBufferList* list = nullptr;
        const uint16_t s = OutputFlush(&handle, &list);
        note(s);
        if (s == 0) take(list);
    }
    OutputClose(&handle);
    return stream;
}

// A fresh geometry source per run of the printer.
inline std::function<rasterout::printer::GeometrySource()> SourceOf(const PrintParams& params) {
    return [params]() { return rasterout::printer::SourceFor(params); };
}

// The mode facts of a parameter record's first page.
inline rasterout::printer::PrinterGeometry FirstPageGeometry(const PrintParams& params) {
    rasterout::printer::JobGeometry job(params);
    rasterout::printer::PrinterGeometry g;
    job.NextPage(params, true, g);
    return g;
}

}  // namespace printertest

#endif  // RASTEROUT_TESTS_PRINTER_PRINT_JOB_H
