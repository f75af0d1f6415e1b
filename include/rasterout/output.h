/*
 * rasterout: the raster output module of an inkjet printer driver.
 *
 * The caller opens one instance per print job, initialises it once for the
 * job (OutputInitTwo) and once per page (OutputInitPart), hands it the page
 * one raster line set at a time (OutputProduceTwo) and ends the page with
 * OutputFlush. After every OutputProduceTwo and OutputFlush it receives a
 * list of buffers holding printer command bytes, sends them in list order,
 * and calls OutputComplete before the next call.
 *
 * Threads: every instance is independent of every other, and the library
 * keeps no state outside its instances, so separate instances may be used
 * on separate threads at the same time. One instance must be used by one
 * thread at a time; nothing is locked.
 *
 * Handles: every entry point but OutputProduce and OutputInit takes the
 * address of the caller's handle variable, a void* per job. OutputOpen
 * writes the new instance into it and OutputClose writes null into it; no
 * other entry point changes it. A handle address that is null, or a handle
 * variable that holds null, is answered with StatusNoMemory (OutputOpen:
 * OpenFailed; OutputFormFeed: StatusOk; OutputClose: nothing happens).
 *
 * Call order: the calls a job may make are
 *
 *   OutputOpen, OutputInitTwo,
 *   then per page: OutputInitPart, any number of OutputProduceTwo +
 *     OutputComplete, then OutputFlush + OutputComplete,
 *   OutputClose.
 *
 * With callOrderOption 1 in the parameter record (the alternate call
 * order) each page ends with OutputFormFeed + OutputComplete instead, and
 * the job ends with one OutputFlush + OutputComplete. A call that comes out
 * of this order is refused with StatusOutOfOrder and changes nothing
 * (OutputFormFeed out of order does nothing and returns StatusOk). A
 * call that fails for any other reason leaves the call order where it was,
 * so the same call may be made again, and the instance may always be
 * closed.
 *
 * Buffer lists: OutputProduceTwo and OutputFlush write the address of an
 * OutputBufferList into *list when they succeed. The list, its entries and
 * the bytes they describe belong to the instance and stay valid until the
 * next OutputComplete (or OutputClose); the list header's address is the
 * same on every call of an instance. When the call fails, *list is not a
 * list to send: it is either left as it was or set to null.
 *
 * All records below have the exact x86-64 layouts the driver uses; the
 * static assertions at the end of this file pin every offset.
 */
#ifndef RASTEROUT_OUTPUT_H
#define RASTEROUT_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

/* The version of this interface and of the library that implements it. */
#define RASTEROUT_VERSION_MAJOR 1
#define RASTEROUT_VERSION_MINOR 0
#define RASTEROUT_VERSION_PATCH 0

/* RASTEROUT_API marks the ten entry points. On Windows they are exported
 * from rasterout.dll while the library itself is built, imported from it by
 * callers that link its import library, and plain declarations for a
 * program that links the module's objects directly (RASTEROUT_STATIC).
 * Elsewhere they are the only symbols of default visibility. */
#if defined(_WIN32)
#if defined(RASTEROUT_BUILDING_LIBRARY)
#define RASTEROUT_API __declspec(dllexport)
#elif defined(RASTEROUT_STATIC)
#define RASTEROUT_API
#else
#define RASTEROUT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define RASTEROUT_API __attribute__((visibility("default")))
#else
#define RASTEROUT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status values; every entry point returns one of them as 16 bits. */
enum {
    StatusOk = 0x0000,           /* success */
    StatusOutOfOrder = 0xFF00,   /* call not allowed now, or a buffer list is still out */
    StatusNotSupported = 0xFF80, /* unsupported entry, record size, or parameter combination */
    StatusNoMemory = 0xFF94,     /* no instance behind the handle, or an allocation failed */
    StatusBadRaster = 0xFFFF,    /* a raster line entry describes an invalid pixel span */
    OpenSucceeded = 0x0106,      /* OutputOpen only */
    OpenFailed = 0x8106          /* OutputOpen only */
};

/* One node of the setup blob list hanging off PrintParams. The list ends
 * at a null next; a list whose next pointers lead back to a node already
 * passed is refused by OutputInitTwo and OutputInitPart. */
typedef struct SetupBlob {
    int16_t type;               /* 0: printer command bytes, 2: text, others skipped */
    uint8_t reserved0[2];
    int32_t length;             /* bytes of data; 0 or less means none */
    const uint8_t* data;
    const struct SetupBlob* next;
} SetupBlob;

/* The caller's parameter record. Only the named fields are read; the
 * record is 284 bytes (the 256-byte format is read the same way, every
 * field lies in the first 208 bytes). Packed to 4 so that the size is
 * exactly 284 with the pointer at 0xC8. */
#pragma pack(push, 4)
typedef struct PrintParams {
    uint8_t reserved00[2];
    int16_t mediaCode;          /* 0x02 */
    uint8_t reserved04[10];
    int16_t planeMaskOption;    /* 0x0E */
    int16_t colorModeCode;      /* 0x10 */
    uint8_t reserved12[8];
    int16_t callOrderOption;    /* 0x1A */
    uint8_t reserved1C[60];
    int16_t paperSizeCode;      /* 0x58 */
    uint8_t reserved5A[4];
    int16_t qualityCode;        /* 0x5E */
    uint8_t reserved60[8];
    int16_t modeSliceCode;      /* 0x68 */
    int16_t borderless;         /* 0x6A */
    uint8_t reserved6C[92];
    const SetupBlob* setupBlobs; /* 0xC8 */
    uint8_t reservedD0[76];
} PrintParams;
#pragma pack(pop)

/* One plane's raster line. Pixels considered: leftSkip up to, not
 * including, lineWidth - rightSkip, packed most significant bits first. */
typedef struct PlaneRaster {
    const uint8_t* pixels;      /* null: no data for this plane in this call */
    int16_t lineWidth;
    int16_t leftSkip;
    int16_t rightSkip;
    uint8_t reserved[2];
} PlaneRaster;

/* One set of raster lines: an entry for each plane the print mode uses,
 * in plane order (planes the mode does not use have no entry). */
typedef struct PlaneRasterSet {
    int32_t lineNumber;
    uint8_t reserved[4];
    PlaneRaster planes[7];
} PlaneRasterSet;

typedef struct OutputBufferEntry {
    const uint8_t* data;
    uint16_t length;
    uint8_t reserved[6];
} OutputBufferEntry;

/* The list handed back by OutputProduceTwo and OutputFlush; valid until
 * the next OutputComplete. The caller sends entries 0..count-1 back to back. */
typedef struct OutputBufferList {
    uint16_t count;
    uint8_t reserved[6];
    OutputBufferEntry* entries;
} OutputBufferList;

/*
 * OutputOpen: creates an instance for one print job.
 *
 * Writes null into *handle, then obtains the instance and writes its
 * address into *handle.
 *   OpenSucceeded  *handle holds the new instance.
 *   OpenFailed     handle is null (nothing is written), or memory could not
 *                  be obtained (*handle stays null; nothing is left
 *                  allocated).
 */
RASTEROUT_API uint16_t OutputOpen(void** handle);

/*
 * OutputInitTwo: initialises the instance for the job from the parameter
 * record; once per instance, right after OutputOpen.
 *
 * paramsSize is the record's format value: 256 or 284 (both are read the
 * same way; sizeof(PrintParams) is 284). params->callOrderOption 1 selects
 * the alternate call order for the rest of the job. The setup blobs are
 * read during the call only. Obtains the first 32 KiB output buffer.
 *   StatusOk            the job is initialised.
 *   StatusNoMemory      no instance behind handle, or the output buffer
 *                       could not be obtained.
 *   StatusOutOfOrder    not the first call after OutputOpen (including a
 *                       repeat after a failed call that had already
 *                       switched to the alternate call order).
 *   StatusNotSupported  params is null, or paramsSize is neither 256 nor
 *                       284, or the setup blob list loops (a node's next
 *                       leads back to a node before it); nothing of the
 *                       instance has changed and the call may be made
 *                       again with another record.
 */
RASTEROUT_API uint16_t OutputInitTwo(void** handle, const PrintParams* params, uint16_t paramsSize);

/*
 * OutputInitPart: starts a page; resolves the print mode from the media,
 * quality, paper, colour and mode-slice codes of the record and obtains the
 * page's line buffers. Allowed after OutputInitTwo, and after each page has
 * ended (OutputFlush + OutputComplete, or in the alternate call order
 * OutputFormFeed + OutputComplete).
 *   StatusOk            the page is ready for raster lines.
 *   StatusNoMemory      no instance behind handle, or the page's buffers
 *                       could not be obtained.
 *   StatusOutOfOrder    not allowed now.
 *   StatusNotSupported  params is null, or no print mode exists for the
 *                       combination of codes, or the setup blob list loops
 *                       (refused before anything of the instance changes).
 * After a failure the job stays between pages: OutputInitPart may be
 * called again (with other codes), or the instance closed.
 */
RASTEROUT_API uint16_t OutputInitPart(void** handle, const PrintParams* params);

/*
 * OutputProduceTwo: hands over one set of raster lines and returns the
 * printer commands it made due.
 *
 * set holds the line number (raster lines count from 0 at the top of the
 * page, in increasing order; a line not handed over is blank) and one
 * PlaneRaster entry per plane the print mode uses, in plane order. The
 * pixel data is read during the call only. On success *list is the buffer
 * list of the bytes to send (count 0 when there are none), and
 * OutputComplete must follow before the next call.
 *   StatusOk            *list is set.
 *   StatusNoMemory      no instance behind handle, or memory could not be
 *                       obtained: no list is out, and the bytes this call
 *                       made are dropped.
 *   StatusOutOfOrder    not allowed now (no page started, or the last list
 *                       is still out: OutputComplete was not called).
 *   StatusNotSupported  list is null.
 *   StatusBadRaster     set is null, its line number is negative or above
 *                       2^27, or an entry with pixel data describes an
 *                       invalid span (a negative width or skip, a span that
 *                       overflows 16 bits, a line wider than the head
 *                       covers); nothing of the set is stored.
 * After a failure no list is out: the page may go on with the next set, or
 * be ended.
 */
RASTEROUT_API uint16_t OutputProduceTwo(void** handle, const PlaneRasterSet* set, OutputBufferList** list);

/*
 * OutputComplete: tells the instance that the list of the last
 * OutputProduceTwo or OutputFlush has been sent; releases that list and the
 * buffers it described (the list header itself stays). Also follows
 * OutputFormFeed in the alternate call order.
 *   StatusOk          done.
 *   StatusNoMemory    no instance behind handle.
 *   StatusOutOfOrder  no list is out and no form feed is waiting.
 */
RASTEROUT_API uint16_t OutputComplete(void** handle);

/*
 * OutputFlush: ends the page (normal call order) or the job (alternate
 * call order): prints every pass still due and writes the end-of-page
 * commands; a page without any inked line gets the short blank-page
 * sequence. Releases the page's line buffers. On success *list is the
 * buffer list to send, and OutputComplete must follow.
 *   StatusOk            *list is set.
 *   StatusNoMemory      no instance behind handle, or memory could not be
 *                       obtained: no list is out, the bytes this call made
 *                       are dropped, and the page stays open (OutputFlush
 *                       may be called again, or the instance closed).
 *   StatusOutOfOrder    not allowed now (no page started, a list is still
 *                       out, or in the alternate call order a page has not
 *                       been ended by OutputFormFeed).
 *   StatusNotSupported  list is null.
 */
RASTEROUT_API uint16_t OutputFlush(void** handle, OutputBufferList** list);

/*
 * OutputFormFeed: in the alternate call order, ends the page (without
 * printing what is still due; that happens at OutputFlush); OutputComplete
 * must follow. In the normal call order, or when not allowed now, it does
 * nothing. Produces no bytes.
 *   StatusOk  always, also when handle holds no instance.
 */
RASTEROUT_API uint16_t OutputFormFeed(void** handle);

/*
 * OutputClose: destroys the instance and everything it still holds (a list
 * still out and a page not ended included) and writes null into *handle.
 * Nothing happens when handle is null or holds null, so closing twice is
 * harmless. Any list handed out by the instance is invalid afterwards.
 */
RASTEROUT_API void OutputClose(void** handle);

/*
 * OutputProduce, OutputInit: entries the module does not support.
 *   StatusNotSupported  always; no argument is read.
 */
RASTEROUT_API uint16_t OutputProduce(void);
RASTEROUT_API uint16_t OutputInit(void);

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
#define RASTEROUT_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define RASTEROUT_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if defined(__x86_64__) || defined(_M_X64)
RASTEROUT_STATIC_ASSERT(sizeof(SetupBlob) == 24, "SetupBlob size");
RASTEROUT_STATIC_ASSERT(offsetof(SetupBlob, type) == 0x00, "SetupBlob.type");
RASTEROUT_STATIC_ASSERT(offsetof(SetupBlob, length) == 0x04, "SetupBlob.length");
RASTEROUT_STATIC_ASSERT(offsetof(SetupBlob, data) == 0x08, "SetupBlob.data");
RASTEROUT_STATIC_ASSERT(offsetof(SetupBlob, next) == 0x10, "SetupBlob.next");

RASTEROUT_STATIC_ASSERT(sizeof(PrintParams) == 284, "PrintParams size");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, mediaCode) == 0x02, "mediaCode");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, planeMaskOption) == 0x0E, "planeMaskOption");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, colorModeCode) == 0x10, "colorModeCode");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, callOrderOption) == 0x1A, "callOrderOption");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, paperSizeCode) == 0x58, "paperSizeCode");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, qualityCode) == 0x5E, "qualityCode");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, modeSliceCode) == 0x68, "modeSliceCode");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, borderless) == 0x6A, "borderless");
RASTEROUT_STATIC_ASSERT(offsetof(PrintParams, setupBlobs) == 0xC8, "setupBlobs");

RASTEROUT_STATIC_ASSERT(sizeof(PlaneRaster) == 16, "PlaneRaster size");
RASTEROUT_STATIC_ASSERT(offsetof(PlaneRaster, pixels) == 0, "pixels");
RASTEROUT_STATIC_ASSERT(offsetof(PlaneRaster, lineWidth) == 8, "lineWidth");
RASTEROUT_STATIC_ASSERT(offsetof(PlaneRaster, leftSkip) == 10, "leftSkip");
RASTEROUT_STATIC_ASSERT(offsetof(PlaneRaster, rightSkip) == 12, "rightSkip");
RASTEROUT_STATIC_ASSERT(offsetof(PlaneRasterSet, lineNumber) == 0, "lineNumber");
RASTEROUT_STATIC_ASSERT(offsetof(PlaneRasterSet, planes) == 8, "planes");
RASTEROUT_STATIC_ASSERT(sizeof(PlaneRasterSet) == 8 + 7 * 16, "PlaneRasterSet size");

RASTEROUT_STATIC_ASSERT(sizeof(OutputBufferEntry) == 16, "OutputBufferEntry size");
RASTEROUT_STATIC_ASSERT(offsetof(OutputBufferEntry, data) == 0, "entry data");
RASTEROUT_STATIC_ASSERT(offsetof(OutputBufferEntry, length) == 8, "entry length");
RASTEROUT_STATIC_ASSERT(sizeof(OutputBufferList) == 16, "OutputBufferList size");
RASTEROUT_STATIC_ASSERT(offsetof(OutputBufferList, count) == 0, "list count");
RASTEROUT_STATIC_ASSERT(offsetof(OutputBufferList, entries) == 8, "list entries");
#endif

#endif /* RASTEROUT_OUTPUT_H */
