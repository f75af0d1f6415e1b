/* A program built against an installed rasterout: one page of a few lines
 * through every call of a job. Prints the header's version and the number
 * of stream bytes; exits 1 when a call fails or nothing was produced. */
#include <stdio.h>
#include <string.h>

#include <rasterout/output.h>

static unsigned long Send(const OutputBufferList* list) {
    unsigned long bytes = 0;
    for (unsigned i = 0; i < list->count; ++i) bytes += list->entries[i].length;
    return bytes;
}

int main(void) {
    PrintParams params;
    memset(&params, 0, sizeof params);
    params.qualityCode = 15; /* plain paper, standard quality: four 1-bit planes */
    params.paperSizeCode = 3;

    void* job = NULL;
    OutputBufferList* list = NULL;
    unsigned long bytes = 0;
    if (OutputOpen(&job) != OpenSucceeded) return 1;
    int failed = OutputInitTwo(&job, &params, sizeof params) != StatusOk || OutputInitPart(&job, &params) != StatusOk;
    static unsigned char line[75];
    memset(line, 0x3C, sizeof line);
    for (int y = 0; y < 40 && !failed; ++y) {
        PlaneRasterSet set;
        memset(&set, 0, sizeof set);
        set.lineNumber = y;
        for (int plane = 0; plane < 4; ++plane) {
            set.planes[plane].pixels = line;
            set.planes[plane].lineWidth = 8 * (int16_t)sizeof line;
        }
        failed = OutputProduceTwo(&job, &set, &list) != StatusOk;
        if (!failed) bytes += Send(list);
        failed = failed || OutputComplete(&job) != StatusOk;
    }
    failed = failed || OutputFlush(&job, &list) != StatusOk;
    if (!failed) bytes += Send(list);
    failed = failed || OutputComplete(&job) != StatusOk;
    OutputClose(&job);
    printf("%d.%d.%d %lu\n", RASTEROUT_VERSION_MAJOR, RASTEROUT_VERSION_MINOR, RASTEROUT_VERSION_PATCH, bytes);
    return failed || bytes == 0 || job != NULL;
}
