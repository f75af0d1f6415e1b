// The page commands of a stream checked against what the job asks for:
// the page-start sequence H a d h b r f (x), the feeds, the closing l v N of
// a printed page, and the short sequence of a page without ink.
#ifndef RASTEROUT_TOOLS_PRINTER_PAGE_CHECK_H
#define RASTEROUT_TOOLS_PRINTER_PAGE_CHECK_H

#include <vector>

#include "printer/geometry.h"
#include "printer/virtual_printer.h"

namespace rasterout::printer {

// Faults of one page's commands (none when they are what the job asks
// for). `lastPage`: the stream's last page, which ends the job in the
// alternate call order.
std::vector<StreamFault> CheckPageCommands(const PageSummary& page, const PrinterGeometry& geometry, bool lastPage);

}  // namespace rasterout::printer

#endif  // RASTEROUT_TOOLS_PRINTER_PAGE_CHECK_H
