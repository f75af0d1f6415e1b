// How the printer application presents itself: its icons (printer-icons,
// the web interface's page icons), its product name in the web
// interface's header, and the English labels of its own keywords (the
// strings file printer-strings-uri names).
//
// The strings file is served as a plain resource, and the printer names it
// itself: PAPPL 1.3 would name a strings file added as a localization, but
// it then adds printer-strings-languages-supported to the printer's stored
// attributes on every Get-Printer-Attributes (under a read lock), so each
// answer carries one copy more than the last. Its web interface shows the
// keywords as words ("Class 5") instead.
#ifndef RASTEROUT_PRINTERAPP_BRANDING_H
#define RASTEROUT_PRINTERAPP_BRANDING_H

#include <pappl/pappl.h>

namespace rasterout::app {

// The product name shown in the web interface's header.
constexpr const char* kProductName = "rasterout printer application";
// Where the English strings file is served.
constexpr const char* kStringsPath = "/rasterout/en.strings";

// Adds the strings file, the page icons and the header's name to the
// system; before papplSystemRun, so that they replace PAPPL's own.
void AddBranding(pappl_system_t* system);

// printer-strings-uri (the strings file at the host and port clients
// reach the server by) and printer-strings-languages-supported, for a printer's driver
// attributes.
void AddStringsAttributes(pappl_system_t* system, ipp_t* attrs);

// The printer's icons (small, medium, large: 48, 128, 512 pixels).
void SetDriverIcons(pappl_pr_driver_data_t* data);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_BRANDING_H
