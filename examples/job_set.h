/*
 * A fixed set of print jobs, driven through the ten entry points as a
 * driver's rendering stage drives them: every print mode, bordered and
 * borderless pages, both call orders, several pages per job, a blank page,
 * setup blobs, lines left out, null planes and skipped pixels.
 *
 * The entry points are reached through a table of function pointers, so
 * the same jobs run through a library linked at build time, one loaded
 * with dlopen/dlsym, or the Windows DLL loaded with LoadLibrary and
 * GetProcAddress. The page content is computed with fixed-width integer
 * arithmetic only, so every platform prints the same lines.
 *
 * Every function here keeps its state on the caller's stack: jobs may run
 * on several threads at once.
 */
#ifndef RASTEROUT_EXAMPLES_JOB_SET_H
#define RASTEROUT_EXAMPLES_JOB_SET_H

#include <stddef.h>
#include <stdint.h>

#include "rasterout/output.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint16_t (*OutputOpenFunction)(void** handle);
typedef uint16_t (*OutputInitTwoFunction)(void** handle, const PrintParams* params, uint16_t paramsSize);
typedef uint16_t (*OutputInitPartFunction)(void** handle, const PrintParams* params);
typedef uint16_t (*OutputProduceTwoFunction)(void** handle, const PlaneRasterSet* set, OutputBufferList** list);
typedef uint16_t (*OutputCompleteFunction)(void** handle);
typedef uint16_t (*OutputFlushFunction)(void** handle, OutputBufferList** list);
typedef uint16_t (*OutputFormFeedFunction)(void** handle);
typedef void (*OutputCloseFunction)(void** handle);
typedef uint16_t (*OutputUnsupportedFunction)(void);

/* The ten entry points, as the caller found them. */
typedef struct OutputEntryPoints {
    OutputOpenFunction open;
    OutputInitTwoFunction initTwo;
    OutputInitPartFunction initPart;
    OutputProduceTwoFunction produceTwo;
    OutputCompleteFunction complete;
    OutputFlushFunction flush;
    OutputFormFeedFunction formFeed;
    OutputCloseFunction close;
    OutputUnsupportedFunction produce;
    OutputUnsupportedFunction init;
} OutputEntryPoints;

/* Receives the bytes of every returned buffer entry, in stream order;
 * returns 0, or non-zero to stop the job. */
typedef int (*JobSink)(void* context, const uint8_t* data, size_t length);

/* What a job ended with: status 0 and call NULL when every call succeeded;
 * otherwise the first call that failed and its status (status 0 with a
 * call named "sink" when the sink stopped the job). */
typedef struct JobOutcome {
    uint16_t status;
    const char* call;
} JobOutcome;

int JobCount(void);

/* A short name for job `index` (0 .. JobCount() - 1), usable in a file name. */
const char* JobName(int index);

/* Prints job `index` through `api` from OutputOpen to OutputClose. */
JobOutcome PrintJob(const OutputEntryPoints* api, int index, JobSink sink, void* context);

/* Checks that the two unsupported entries answer StatusNotSupported;
 * returns 0 when they do. */
int CheckUnsupportedEntries(const OutputEntryPoints* api);

#ifdef __cplusplus
}
#endif

#endif /* RASTEROUT_EXAMPLES_JOB_SET_H */
