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
 * All records below have the exact x86-64 layouts the driver uses; the
 * static assertions at the end of this file pin every offset.
 */
#ifndef RASTEROUT_OUTPUT_H
#define RASTEROUT_OUTPUT_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define RASTEROUT_API __declspec(dllexport)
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

/* One node of the setup blob list hanging off PrintParams. */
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

/* The handle is the address of the caller's pointer-sized handle variable. */
RASTEROUT_API uint16_t OutputOpen(void** handle);
RASTEROUT_API uint16_t OutputInitTwo(void** handle, const PrintParams* params, uint16_t paramsSize);
RASTEROUT_API uint16_t OutputInitPart(void** handle, const PrintParams* params);
RASTEROUT_API uint16_t OutputProduceTwo(void** handle, const PlaneRasterSet* set, OutputBufferList** list);
RASTEROUT_API uint16_t OutputComplete(void** handle);
RASTEROUT_API uint16_t OutputFlush(void** handle, OutputBufferList** list);
RASTEROUT_API uint16_t OutputFormFeed(void** handle);
RASTEROUT_API void OutputClose(void** handle);
/* Unsupported entries: always StatusNotSupported. */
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
