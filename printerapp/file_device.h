// The printer application's own `file:` devices. A job printed to a folder
// or a file writes its stream under a hidden temporary name beside it; the
// stream takes its real name only when the job ends with every page whole.
// A job that fails leaves its stream as NAME.failed instead, so a stream
// cut between two pages, made of whole pages, never passes for the whole
// document. A printer cannot take back what it was sent; a file can be
// named after the job's outcome.
//
//   file:///FOLDER           FOLDER/JOB-NAME.prn (a `?ext=EXT` query: .EXT)
//   file:///FOLDER/NAME.prn  that file
//   file:///dev/null         a device or pipe: written as it comes
//
// While a job prints, its stream grows as FOLDER/.JOB-NAME.prn.XXXXXX.
// When the job ends, the latest job of a name leaves one file for it:
// JOB-NAME.prn when its pages are whole (completed, or cancelled with its
// page in progress ended), JOB-NAME.prn.failed otherwise (empty when
// nothing was sent before the failure).
#ifndef RASTEROUT_PRINTERAPP_FILE_DEVICE_H
#define RASTEROUT_PRINTERAPP_FILE_DEVICE_H

#include <pappl/pappl.h>

namespace rasterout::app {

// Puts these devices in the place of PAPPL's own for `file:` URIs. Call
// once, before the main loop starts any thread.
void RegisterFileDevice();

// The job's driver took the device: from now on, closing it names the
// stream after the job's outcome. No effect on other devices.
void TakeFileOutput(pappl_device_t* device);

// The job's driver has ended the job: its stream takes its name now, the
// job's name when `whole` (every page whole), NAME.failed otherwise, before
// the framework reports the job ended. A device never settled (a job that
// failed before its driver ended it) is named when it closes. No effect on
// other devices.
void SettleStream(pappl_device_t* device, bool whole);

// At start-up: a stream still under its temporary name in the folder of a
// `file:` device URI belongs to a job whose server was killed while it
// printed; it becomes NAME.failed, as the stream of a failed job does. No
// effect on other URIs.
void FailLeftoverStreams(const char* uri);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_FILE_DEVICE_H
