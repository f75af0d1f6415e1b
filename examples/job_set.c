#include "job_set.h"

#include <string.h>

/* Paper codes: 3 = 210x297mm, 13 = 8.5x11in, 52 = 4x6in. */
enum { kA4 = 3, kLetter = 13, kPostcard = 52 };

enum { kPlanes = 7, kMaxWidth = 2048, kNoBlankPage = -1 };

typedef struct JobSpec {
    const char* name;
    int16_t media;
    int16_t quality;
    int16_t slice;
    int16_t colourMode;   /* 1: black only where the media allows */
    int16_t borderless;
    int16_t planeMask;
    int16_t paper;
    int16_t alternate;    /* 1: OutputFormFeed ends each page, one OutputFlush the job */
    int pages;
    int lines;            /* page length in raster lines (the paper at the mode's resolution) */
    int width;            /* pixels per line */
    int blankPage;        /* page that gets no line at all, or kNoBlankPage */
    int setupBlobs;       /* 1: registration text and a command blob hang off the parameters */
    uint8_t bits[kPlanes];  /* bits per pixel sent for each plane; 0 = no entry */
} JobSpec;

/* One job per print mode, borderless variants of the modes with page-edge
 * phases, the plane-mask option, and the alternate call order on every
 * other job or so. Pages reach the paper's bottom edge, so the bottom
 * phases run. */
static const JobSpec kJobs[] = {
    {"mode00", 0, 20, 0, 0, 0, 0, kA4, 0, 2, 3508, 560, kNoBlankPage, 0, {1, 1, 1, 1, 0, 0, 0}},
    {"mode00-borderless", 0, 20, 0, 0, 1, 0, kPostcard, 1, 2, 1800, 568, kNoBlankPage, 0, {1, 1, 1, 1, 0, 0, 0}},
    {"mode01", 0, 15, 0, 0, 0, 0, kLetter, 1, 3, 3300, 576, 1, 0, {1, 1, 1, 1, 0, 0, 0}},
    {"mode02", 0, 10, 0, 0, 0, 0, kA4, 0, 2, 7016, 584, kNoBlankPage, 1, {2, 2, 2, 1, 0, 0, 0}},
    {"mode03", 7, 15, 0, 0, 0, 0, kPostcard, 0, 2, 3600, 592, kNoBlankPage, 0, {2, 2, 2, 1, 0, 0, 0}},
    {"mode03-borderless", 1, 10, 0, 0, 1, 0, kPostcard, 1, 2, 3600, 600, kNoBlankPage, 0, {2, 2, 2, 1, 0, 0, 0}},
    {"mode04", 0, 5, 0, 0, 0, 0, kLetter, 0, 2, 6600, 608, kNoBlankPage, 0, {4, 4, 4, 1, 0, 0, 0}},
    {"mode05", 7, 10, 1, 0, 0, 0, kPostcard, 0, 2, 3600, 616, kNoBlankPage, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode05-borderless", 7, 10, 0, 0, 1, 0, kPostcard, 1, 2, 3600, 624, kNoBlankPage, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode06", 18, 10, 0, 0, 0, 0, kPostcard, 0, 2, 3600, 632, kNoBlankPage, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode06-media2", 1, 5, 1, 0, 0, 0, kA4, 1, 2, 7016, 640, kNoBlankPage, 0, {2, 2, 2, 0, 0, 0, 0}},
    {"mode07", 1, 5, 0, 0, 0, 0, kPostcard, 0, 2, 3600, 648, kNoBlankPage, 0, {2, 2, 2, 1, 0, 0, 0}},
    {"mode08", 0, 5, 1, 0, 0, 0, kPostcard, 0, 2, 3600, 656, kNoBlankPage, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode08-borderless", 7, 5, 0, 0, 1, 0, kPostcard, 1, 2, 3600, 664, kNoBlankPage, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode09", 15, 5, 1, 0, 0, 0, kPostcard, 0, 2, 3600, 672, kNoBlankPage, 0, {0, 0, 0, 0, 4, 4, 4}},
    {"mode09-borderless", 15, 5, 1, 0, 1, 0, kPostcard, 1, 2, 3600, 680, kNoBlankPage, 0, {0, 0, 0, 0, 4, 4, 4}},
    {"mode10", 26, 0, 1, 0, 0, 0, kPostcard, 0, 2, 7200, 688, kNoBlankPage, 0, {0, 0, 0, 0, 2, 2, 2}},
    {"mode10-borderless", 26, 0, 1, 0, 1, 0, kPostcard, 1, 2, 7200, 696, kNoBlankPage, 0, {0, 0, 0, 0, 2, 2, 2}},
    {"mode11", 0, 20, 0, 1, 0, 0, kA4, 0, 2, 3508, 704, kNoBlankPage, 0, {0, 0, 0, 1, 0, 0, 0}},
    {"mode12", 0, 15, 0, 1, 0, 0, kLetter, 1, 2, 3300, 712, kNoBlankPage, 0, {0, 0, 0, 1, 0, 0, 0}},
    {"mode13", 7, 10, 0, 1, 0, 0, kPostcard, 0, 2, 3600, 720, kNoBlankPage, 1, {0, 0, 0, 1, 0, 0, 0}},
    {"mode15", 0, 10, 1, 0, 0, 0, kPostcard, 0, 2, 3600, 728, kNoBlankPage, 0, {2, 2, 2, 0, 0, 0, 0}},
    {"mode15-borderless", 0, 10, 0, 0, 1, 0, kPostcard, 1, 2, 3600, 736, kNoBlankPage, 0, {2, 2, 2, 0, 0, 0, 0}},
    {"mode16", 15, 10, 1, 0, 0, 0, kPostcard, 0, 2, 3600, 744, kNoBlankPage, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode16-masked", 15, 10, 1, 0, 0, 1, kPostcard, 1, 2, 3600, 752, kNoBlankPage, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode16-borderless", 15, 10, 1, 0, 1, 1, kPostcard, 0, 3, 3600, 760, 2, 0, {4, 4, 4, 0, 0, 0, 0}},
    {"mode17", 0, 15, 1, 0, 0, 0, kA4, 0, 2, 3508, 768, kNoBlankPage, 0, {1, 1, 1, 0, 0, 0, 0}},
    {"mode18", 7, 10, 0, 0, 0, 0, kPostcard, 1, 2, 3600, 776, kNoBlankPage, 0, {2, 2, 2, 1, 0, 0, 0}},
    {"mode19", 0, 20, 1, 0, 0, 0, kA4, 1, 2, 3508, 784, kNoBlankPage, 0, {1, 1, 1, 0, 0, 0, 0}},
};

enum { kJobCount = (int)(sizeof kJobs / sizeof kJobs[0]) };

/* Setup blobs: a registration of black 3 lines up, a blob of a type the
 * module skips, and printer command bytes with a q command. */
static const uint8_t kRegistration[] = "REG:Y0600L-03";
static const uint8_t kSkipped[] = "ignored";
static const uint8_t kCommands[] = {0x1B, '(', 'q', 0x01, 0x00, 0x02, 0x1B, '@'};
static const SetupBlob kCommandBlob = {0, {0, 0}, (int32_t)sizeof kCommands, kCommands, NULL};
static const SetupBlob kSkippedBlob = {5, {0, 0}, (int32_t)sizeof kSkipped - 1, kSkipped, &kCommandBlob};
static const SetupBlob kSetupBlobs = {2, {0, 0}, (int32_t)sizeof kRegistration - 1, kRegistration, &kSkippedBlob};

int JobCount(void) { return kJobCount; }

const char* JobName(int index) { return index >= 0 && index < kJobCount ? kJobs[index].name : NULL; }

static uint32_t Mix(uint32_t h) {
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

/* Byte x of plane `plane` on line y of page `page`: stretches of white,
 * solid runs, gradients, alternating dots and noise, so that the passes get
 * both repeated and literal PackBits runs. */
static uint8_t ContentByte(int job, int page, int plane, int y, int x, int bits) {
    const uint32_t h = Mix((uint32_t)x * 0x9E3779B1u ^ (uint32_t)y * 0x85EBCA77u ^
                           (uint32_t)(plane + 8 * page + 64 * job) * 0xC2B2AE3Du);
    uint8_t v;
    switch ((x / 23 + y / 9 + plane * 3 + page) & 7) {
        case 0:
        case 1: v = 0; break;
        case 2: v = (uint8_t)(0x5B + 0x22 * plane + page); break;
        case 3: v = (uint8_t)h; break;
        case 4: v = (uint8_t)(x * 7 + y); break;
        case 5: v = (uint8_t)(h & (h >> 8) & (h >> 16)); break;
        case 6: v = (y & 1) ? 0x55 : 0xAA; break;
        default: v = (uint8_t)(0xF0 >> (x & 3)); break;
    }
    /* Four-bit pixels carry the levels 0..8. */
    if (bits == 4) v = (uint8_t)((((v >> 4) % 9) << 4) | ((v & 15) % 9));
    return v;
}

/* Lines that carry ink: the top of the page, a band in the middle and the
 * bottom of the page; the driver leaves the blank lines between them out,
 * and one line in eleven of the bands too. */
static int LineSent(const JobSpec* job, int y) {
    const int middle = job->lines / 2;
    const int inBand = y < 160 || (y >= middle && y < middle + 32) || y >= job->lines - 200;
    return inBand && y % 11 != 10;
}

typedef struct LineBuffers {
    uint8_t bytes[kPlanes][kMaxWidth / 2];
} LineBuffers;

/* Fills the raster line set of line y; returns the number of entries. */
static int FillSet(const JobSpec* job, int jobIndex, int page, int y, LineBuffers* buffers, PlaneRasterSet* set) {
    int entry = 0;
    memset(set, 0, sizeof *set);
    set->lineNumber = y;
    for (int plane = 0; plane < kPlanes; ++plane) {
        const int bits = job->bits[plane];
        if (bits == 0) continue;
        PlaneRaster* raster = &set->planes[entry++];
        const int bytes = (job->width * bits + 7) / 8;
        raster->lineWidth = (int16_t)job->width;
        if ((y + 5 * plane) % 31 == 0) continue; /* no data for this plane in this call */
        if (y % 13 == 5) {
            memset(buffers->bytes[plane], 0, (size_t)bytes); /* a blank line that is sent */
        } else {
            for (int x = 0; x < bytes; ++x) buffers->bytes[plane][x] = ContentByte(jobIndex, page, plane, y, x, bits);
        }
        raster->pixels = buffers->bytes[plane];
        if (y % 7 == 3) {
            raster->leftSkip = (int16_t)(5 + y % 11);
            raster->rightSkip = (int16_t)(3 + y % 5);
        }
    }
    return entry;
}

static int SendList(const OutputBufferList* list, JobSink sink, void* context) {
    for (unsigned i = 0; i < list->count; ++i) {
        const OutputBufferEntry* entry = &list->entries[i];
        if (sink(context, entry->data, entry->length) != 0) return -1;
    }
    return 0;
}

/* Notes the first failure only. */
static void Note(JobOutcome* outcome, const char* call, uint16_t status) {
    if (outcome->call == NULL && status != StatusOk) {
        outcome->call = call;
        outcome->status = status;
    }
}

static void NoteSinkFailure(JobOutcome* outcome) {
    if (outcome->call == NULL) outcome->call = "sink";
}

/* The end of a page or job: the list of OutputFlush is sent, then
 * OutputComplete. */
static void FlushAndSend(const OutputEntryPoints* api, void** handle, JobSink sink, void* context,
                         JobOutcome* outcome) {
    OutputBufferList* list = NULL;
    const uint16_t status = api->flush(handle, &list);
    Note(outcome, "OutputFlush", status);
    if (status != StatusOk) return;
    if (SendList(list, sink, context) != 0) NoteSinkFailure(outcome);
    Note(outcome, "OutputComplete", api->complete(handle));
}

JobOutcome PrintJob(const OutputEntryPoints* api, int index, JobSink sink, void* context) {
    JobOutcome outcome = {StatusOk, NULL};
    if (index < 0 || index >= kJobCount) {
        outcome.status = StatusNotSupported;
        outcome.call = "PrintJob";
        return outcome;
    }
    const JobSpec* job = &kJobs[index];
    PrintParams params;
    memset(&params, 0, sizeof params);
    params.mediaCode = job->media;
    params.qualityCode = job->quality;
    params.modeSliceCode = job->slice;
    params.colorModeCode = job->colourMode;
    params.borderless = job->borderless;
    params.planeMaskOption = job->planeMask;
    params.paperSizeCode = job->paper;
    params.callOrderOption = job->alternate;
    params.setupBlobs = job->setupBlobs ? &kSetupBlobs : NULL;

    void* handle = NULL;
    const uint16_t opened = api->open(&handle);
    if (opened != OpenSucceeded) {
        outcome.status = opened;
        outcome.call = "OutputOpen";
        return outcome;
    }
    Note(&outcome, "OutputInitTwo", api->initTwo(&handle, &params, (uint16_t)sizeof params));

    LineBuffers buffers;
    for (int page = 0; page < job->pages && outcome.call == NULL; ++page) {
        Note(&outcome, "OutputInitPart", api->initPart(&handle, &params));
        for (int y = 0; y < job->lines && outcome.call == NULL; ++y) {
            if (page == job->blankPage || !LineSent(job, y)) continue;
            PlaneRasterSet set;
            FillSet(job, index, page, y, &buffers, &set);
            OutputBufferList* list = NULL;
            const uint16_t status = api->produceTwo(&handle, &set, &list);
            Note(&outcome, "OutputProduceTwo", status);
            if (status != StatusOk) break;
            if (SendList(list, sink, context) != 0) NoteSinkFailure(&outcome);
            Note(&outcome, "OutputComplete", api->complete(&handle));
        }
        if (outcome.call != NULL) break;
        if (job->alternate) {
            /* The form feed ends the page without draining it. */
            api->formFeed(&handle);
            Note(&outcome, "OutputComplete", api->complete(&handle));
        } else {
            FlushAndSend(api, &handle, sink, context, &outcome);
        }
    }
    if (job->alternate && outcome.call == NULL) FlushAndSend(api, &handle, sink, context, &outcome);
    api->close(&handle);
    if (handle != NULL && outcome.call == NULL) outcome.call = "OutputClose"; /* left the handle set */
    return outcome;
}

int CheckUnsupportedEntries(const OutputEntryPoints* api) {
    return api->produce() == StatusNotSupported && api->init() == StatusNotSupported ? 0 : 1;
}
