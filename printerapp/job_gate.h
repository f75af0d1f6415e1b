// One job at a time on each printer, in the order the jobs arrived.
//
// PAPPL 1.3.1 tests whether a printer is busy before it takes the printer's
// lock, and a job it starts stays pending until its thread runs: two
// requests that end together can start two threads for one job, or a second
// job beside the first. Both then share the printer's device, and the first
// to finish closes it under the other (interleaved streams, a double free,
// a write through a closed device). A gate inside the driver's callbacks
// cannot help: the framework opens the device before them and closes it
// after them. So the application stands in front of the framework's two
// job entry points (the thread that prints a spooled document, and the
// client thread that prints a raster stream as it arrives): each takes its
// printer's gate for the whole job, from the device's opening to its
// closing.
//
// A thread that gets the gate prints the oldest pending job that has its
// document (which need not be the one PAPPL started it for: PAPPL starts the
// newest), so jobs print in the order they arrived; one that finds nothing
// to print ends at once. A job released without its document (Create-Job,
// then Hold-New-Jobs and Release-Held-New-Jobs) is held again to wait for
// it, instead of reaching the framework's document code with no format.
//
// The framework's job start moves a job to processing whatever its state:
// a job cancelled or held after its gate chose it and before the start
// would print anyway (and, cancelled, without its document, which the
// cancel removes). So the gate also stands in front of the framework's
// cancels and holds (papplJobCancel, papplPrinterCancelAllJobs,
// papplJobHold): one that reaches a chosen job waits until the job is
// processing, and then takes effect as it does on any printing job.
//
// This relies on these functions being exported by libpappl (they are in
// 1.3.1), which the executable overrides by name; JobGateReady tells at
// start-up whether the framework's own ones were found.
#ifndef RASTEROUT_PRINTERAPP_JOB_GATE_H
#define RASTEROUT_PRINTERAPP_JOB_GATE_H

#include <pappl/pappl.h>

#include <string>

namespace rasterout::app {

// True when the framework's job entry points were found; false with the
// reason otherwise (the server must not start then).
bool JobGateReady(std::string& error);

// The job the calling thread prints behind the gate, or null: the device a
// job's thread opens is that job's.
pappl_job_t* GatedJob();

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_JOB_GATE_H
