// The printer attributes the driver adds to what PAPPL makes of its driver
// data: the IPP Everywhere ones PAPPL 1.3 leaves out, with values that say
// what the printer does.
#ifndef RASTEROUT_PRINTERAPP_PRINTER_ATTRIBUTES_H
#define RASTEROUT_PRINTERAPP_PRINTER_ATTRIBUTES_H

#include <pappl/pappl.h>

namespace rasterout::app {

// Adds to `attrs`: print-rendering-intent-default/-supported (only
// "auto": the printer's own separation decides how colours map to ink),
// preferred-attributes-supported (false: Get-Printer-Supported-Values
// gives no preferred values), overrides-supported,
// pwg-raster-document-sheet-back ("normal": one-sided only),
// number-up-default/-supported (1), an empty
// printer-message-from-operator, and printer-settable-attributes-supported
// (what PAPPL's Set-Printer-Attributes takes).
void AddEverywhereAttributes(ipp_t* attrs);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_PRINTER_ATTRIBUTES_H
