// The printer's self-test page: the command-line tool's test page, on the
// printer's default sheet, printed as any PNG job is (PAPPL 1.3 prints a
// raster stream only as it arrives from a client, not from a file).
#ifndef RASTEROUT_PRINTERAPP_SELF_TEST_H
#define RASTEROUT_PRINTERAPP_SELF_TEST_H

#include <pappl/pappl.h>

#include <string>

namespace rasterout::app {

// The resolution of the test page image: the printer's default, at most this.
constexpr int kTestPageDpi = 300;

// Writes the test page for a sheet (PWG media name) at `dpi` as an RGB PNG
// image of the sheet's size (its resolution recorded) at `path`. False
// with the reason in `error`.
bool WriteTestPage(const std::string& path, const char* pwgMedia, int dpi, std::string& error);

// PAPPL's test page callback ("Print Test Page" on the printer's web
// page): the test page written to a temporary file, whose name goes in
// `buffer`; PAPPL prints it as a job named "Test Page" and removes the
// file with the job. Null (and a log line) when it cannot be written.
const char* TestPageFile(pappl_printer_t* printer, char* buffer, size_t bufsize);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_SELF_TEST_H
