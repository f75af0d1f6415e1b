// The printer's inks as IPP supplies (printer-supply and
// printer-supply-description), and the web page printer-supply-info-uri
// names.
#ifndef RASTEROUT_PRINTERAPP_SUPPLIES_H
#define RASTEROUT_PRINTERAPP_SUPPLIES_H

#include <pappl/pappl.h>

#include <vector>

#include "media.h"

namespace rasterout::app {

// Every ink of the ink set: black for both, cyan, magenta and yellow for
// colour. The module learns nothing of the printer's levels, so each has
// the unknown level (-1).
std::vector<pappl_supply_t> InkSupplies(InkSet ink);

// Gives the printer its inks, unless it reports supplies already.
void SetInkSupplies(pappl_printer_t* printer);

// Serves the printer's supplies page (the path printer-supply-info-uri
// names: PRINTER-PATH/supplies) and links it from the printer's status
// page. PAPPL removes the page with the printer.
void AddSuppliesPage(pappl_printer_t* printer);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_SUPPLIES_H
