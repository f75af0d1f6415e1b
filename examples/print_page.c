/*
 * print_page: drives the raster output module through one print job and
 * writes the printer command stream to a file.
 *
 *     print_page OUTPUT [PAGES]
 *
 * The job prints PAGES generated pages (default 2) of 1200 x 600 pixels in
 * the colour print mode of media code 0 and quality code 10: planes 0..2
 * carry 2 bits per pixel, plane 3 (black) 1 bit per pixel, so each raster
 * line set has four entries.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "rasterout/output.h"

enum { kWidth = 1200, kHeight = 600, kColourPlanes = 3 };

/* Bytes of one line: 2-bit colour planes and the 1-bit black plane. */
enum { kColourBytes = kWidth / 4, kBlackBytes = kWidth / 8 };

static unsigned char colourLines[kColourPlanes][kColourBytes];
static unsigned char blackLine[kBlackBytes];

/* Level 0..3 of colour plane `plane` at pixel (x, y) of page `page`:
 * three overlapping discs shaded from the centre outwards. */
static int ColourLevel(int plane, int page, int x, int y) {
    const int cx = 300 + plane * 300 + page * 50;
    const int cy = 300;
    const long dx = x - cx, dy = y - cy;
    const long d2 = dx * dx + dy * dy;
    if (d2 > 250L * 250L) return 0;
    if (d2 > 180L * 180L) return 1;
    if (d2 > 100L * 100L) return 2;
    return 3;
}

/* Black: a frame around the page and a few bars. */
static int BlackDot(int x, int y) {
    if (x < 8 || x >= kWidth - 8 || y < 8 || y >= kHeight - 8) return 1;
    return y >= 500 && y < 540 && (x / 40) % 2 == 0;
}

static void FillLines(int page, int y) {
    memset(colourLines, 0, sizeof colourLines);
    memset(blackLine, 0, sizeof blackLine);
    for (int x = 0; x < kWidth; ++x) {
        for (int plane = 0; plane < kColourPlanes; ++plane) {
            const int level = ColourLevel(plane, page, x, y);
            colourLines[plane][x / 4] |= (unsigned char)(level << (6 - 2 * (x % 4)));
        }
        if (BlackDot(x, y)) blackLine[x / 8] |= (unsigned char)(0x80 >> (x % 8));
    }
}

/* Sends the bytes of a returned list, in list order. */
static int WriteList(FILE* out, const OutputBufferList* list, long* total) {
    for (unsigned i = 0; i < list->count; ++i) {
        const OutputBufferEntry* entry = &list->entries[i];
        if (fwrite(entry->data, 1, entry->length, out) != entry->length) return -1;
        *total += entry->length;
    }
    return 0;
}

static int Failed(const char* call, unsigned status) {
    fprintf(stderr, "print_page: %s returned 0x%04X\n", call, status);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        fprintf(stderr, "usage: %s OUTPUT [PAGES]\n", argv[0]);
        return 2;
    }
    const int pages = argc == 3 ? atoi(argv[2]) : 2;
    if (pages < 1 || pages > 100) {
        fprintf(stderr, "print_page: PAGES must be 1..100\n");
        return 2;
    }
    FILE* out = fopen(argv[1], "wb");
    if (out == NULL) {
        perror(argv[1]);
        return 1;
    }

    PrintParams params;
    memset(&params, 0, sizeof params);
    params.mediaCode = 0;
    params.qualityCode = 10;
    params.paperSizeCode = 1;

    void* job = NULL;
    OutputBufferList* list = NULL;
    long total = 0;
    unsigned status;
    int result = 0;

    if (OutputOpen(&job) != OpenSucceeded) {
        fclose(out);
        return Failed("OutputOpen", OpenFailed);
    }
    status = OutputInitTwo(&job, &params, (uint16_t)sizeof params);
    if (status != StatusOk) result = Failed("OutputInitTwo", status);

    for (int page = 0; page < pages && result == 0; ++page) {
        status = OutputInitPart(&job, &params);
        if (status != StatusOk) {
            result = Failed("OutputInitPart", status);
            break;
        }
        for (int y = 0; y < kHeight && result == 0; ++y) {
            FillLines(page, y);
            PlaneRasterSet set;
            memset(&set, 0, sizeof set);
            set.lineNumber = y;
            for (int k = 0; k < 4; ++k) {
                set.planes[k].pixels = k < kColourPlanes ? colourLines[k] : blackLine;
                set.planes[k].lineWidth = kWidth;
            }
            status = OutputProduceTwo(&job, &set, &list);
            if (status != StatusOk) {
                result = Failed("OutputProduceTwo", status);
            } else if (WriteList(out, list, &total) != 0) {
                result = Failed("fwrite", 0);
            } else if ((status = OutputComplete(&job)) != StatusOk) {
                result = Failed("OutputComplete", status);
            }
        }
        if (result != 0) break;
        status = OutputFlush(&job, &list);
        if (status != StatusOk) {
            result = Failed("OutputFlush", status);
        } else if (WriteList(out, list, &total) != 0) {
            result = Failed("fwrite", 0);
        } else if ((status = OutputComplete(&job)) != StatusOk) {
            result = Failed("OutputComplete", status);
        }
    }

    OutputClose(&job);
    if (fclose(out) != 0 && result == 0) result = Failed("fclose", 0);
    if (result == 0) printf("print_page: %d page(s), %ld bytes written to %s\n", pages, total, argv[1]);
    return result;
}
