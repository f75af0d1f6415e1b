/*
 * print_jobs: loads the library at run time, as a driver's rendering stage
 * does, and prints the job set of job_set.c, one stream file per job.
 *
 *     print_jobs LIBRARY OUTPUT_FOLDER
 *
 * On Windows LIBRARY is the DLL (rasterout.dll), loaded with LoadLibrary
 * and its entry points found with GetProcAddress; elsewhere it is the
 * shared library (librasterout.so.1), loaded with dlopen and dlsym. Every
 * job's stream goes to OUTPUT_FOLDER/NN-NAME.prn, and a line per job with
 * its size and FNV-1a hash goes to standard output, so that the streams of
 * two platforms can be compared file by file.
 *
 * Exit status: 0 when every job succeeded, 1 when a job failed, 2 on a
 * usage error, 3 when the library or one of its ten entry points cannot be
 * found.
 */
#include <stdio.h>
#include <string.h>

#include "job_set.h"

/* Any function's address, until it is cast back to its own type. */
typedef void (*AnyFunction)(void);

#if defined(_WIN32)
#include <windows.h>

typedef HMODULE Library;

static Library OpenLibrary(const char* path) { return LoadLibraryA(path); }

static AnyFunction FindAddress(Library library, const char* name) {
    return (AnyFunction)GetProcAddress(library, name);
}

static void CloseLibrary(Library library) { FreeLibrary(library); }

static void ReportLoadFailure(const char* path) {
    fprintf(stderr, "print_jobs: cannot load %s (error %lu)\n", path, (unsigned long)GetLastError());
}
#else
#include <dlfcn.h>

typedef void* Library;

static Library OpenLibrary(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }

static AnyFunction FindAddress(Library library, const char* name) {
    /* POSIX guarantees that a function's address survives the trip
     * through void*. */
    void* address = dlsym(library, name);
    AnyFunction function;
    memcpy(&function, &address, sizeof function);
    return function;
}

static void CloseLibrary(Library library) { dlclose(library); }

static void ReportLoadFailure(const char* path) {
    const char* reason = dlerror();
    fprintf(stderr, "print_jobs: cannot load %s: %s\n", path, reason != NULL ? reason : "unknown error");
}
#endif

static AnyFunction FindEntry(Library library, const char* name, int* missing) {
    AnyFunction function = FindAddress(library, name);
    if (function == NULL) {
        fprintf(stderr, "print_jobs: the library has no entry point %s\n", name);
        *missing = 1;
    }
    return function;
}

/* Finds the ten entry points by name; returns 0 when all are there. */
static int FindEntryPoints(Library library, OutputEntryPoints* api) {
    int missing = 0;
    api->open = (OutputOpenFunction)FindEntry(library, "OutputOpen", &missing);
    api->initTwo = (OutputInitTwoFunction)FindEntry(library, "OutputInitTwo", &missing);
    api->initPart = (OutputInitPartFunction)FindEntry(library, "OutputInitPart", &missing);
    api->produceTwo = (OutputProduceTwoFunction)FindEntry(library, "OutputProduceTwo", &missing);
    api->complete = (OutputCompleteFunction)FindEntry(library, "OutputComplete", &missing);
    api->flush = (OutputFlushFunction)FindEntry(library, "OutputFlush", &missing);
    api->formFeed = (OutputFormFeedFunction)FindEntry(library, "OutputFormFeed", &missing);
    api->close = (OutputCloseFunction)FindEntry(library, "OutputClose", &missing);
    api->produce = (OutputUnsupportedFunction)FindEntry(library, "OutputProduce", &missing);
    api->init = (OutputUnsupportedFunction)FindEntry(library, "OutputInit", &missing);
    return missing;
}

typedef struct StreamFile {
    FILE* file;
    unsigned long long bytes;
    uint64_t hash;
} StreamFile;

static int WriteBytes(void* context, const uint8_t* data, size_t length) {
    StreamFile* stream = (StreamFile*)context;
    for (size_t i = 0; i < length; ++i) {
        stream->hash ^= data[i];
        stream->hash *= 0x100000001B3ull;
    }
    stream->bytes += length;
    return length == 0 || fwrite(data, 1, length, stream->file) == length ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: print_jobs LIBRARY OUTPUT_FOLDER\n");
        return 2;
    }
    Library library = OpenLibrary(argv[1]);
    if (library == NULL) {
        ReportLoadFailure(argv[1]);
        return 3;
    }
    OutputEntryPoints api;
    memset(&api, 0, sizeof api);
    if (FindEntryPoints(library, &api) != 0) {
        CloseLibrary(library);
        return 3;
    }

    int failed = 0;
    if (CheckUnsupportedEntries(&api) != 0) {
        fprintf(stderr, "print_jobs: OutputProduce or OutputInit did not answer StatusNotSupported\n");
        failed = 1;
    }
    for (int job = 0; job < JobCount(); ++job) {
        char path[1024];
        snprintf(path, sizeof path, "%s/%02d-%s.prn", argv[2], job, JobName(job));
        StreamFile stream = {NULL, 0, 0xCBF29CE484222325ull};
        stream.file = fopen(path, "wb");
        if (stream.file == NULL) {
            fprintf(stderr, "print_jobs: cannot write %s\n", path);
            failed = 1;
            break;
        }
        const JobOutcome outcome = PrintJob(&api, job, WriteBytes, &stream);
        const int closed = fclose(stream.file);
        if (outcome.call != NULL) {
            fprintf(stderr, "print_jobs: job %s: %s failed with 0x%04X\n", JobName(job), outcome.call,
                    (unsigned)outcome.status);
            failed = 1;
        } else if (closed != 0) {
            fprintf(stderr, "print_jobs: cannot write %s\n", path);
            failed = 1;
        }
        printf("%02d %-20s %10llu bytes  %016llx\n", job, JobName(job), stream.bytes,
               (unsigned long long)stream.hash);
    }
    CloseLibrary(library);
    return failed;
}
