// libtiff's PackBits encoder driven through its public codec interface on
// bytes held in memory: a TIFF written to a growing byte vector, one 8-bit
// image row per block of pass data (libtiff encodes row by row, as the
// module's compressor encodes block by block), every row in one strip.
#ifndef RASTEROUT_BENCH_TIFF_MEMORY_H
#define RASTEROUT_BENCH_TIFF_MEMORY_H

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace benchtiff {

struct MemoryFile {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
};

inline tmsize_t MemoryRead(thandle_t h, void* buffer, tmsize_t size) {
    MemoryFile& f = *static_cast<MemoryFile*>(h);
    const uint64_t available = f.position < f.bytes.size() ? f.bytes.size() - f.position : 0;
    const uint64_t n = std::min<uint64_t>(available, static_cast<uint64_t>(size));
    std::memcpy(buffer, f.bytes.data() + f.position, n);
    f.position += n;
    return static_cast<tmsize_t>(n);
}

inline tmsize_t MemoryWrite(thandle_t h, void* buffer, tmsize_t size) {
    MemoryFile& f = *static_cast<MemoryFile*>(h);
    const uint64_t end = f.position + static_cast<uint64_t>(size);
    if (end > f.bytes.size()) f.bytes.resize(end);
    std::memcpy(f.bytes.data() + f.position, buffer, static_cast<size_t>(size));
    f.position = end;
    return size;
}

inline toff_t MemorySeek(thandle_t h, toff_t offset, int whence) {
    MemoryFile& f = *static_cast<MemoryFile*>(h);
    if (whence == SEEK_SET) f.position = offset;
    if (whence == SEEK_CUR) f.position += offset;
    if (whence == SEEK_END) f.position = f.bytes.size() + offset;
    return f.position;
}

inline int MemoryClose(thandle_t) { return 0; }
inline toff_t MemorySize(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
inline int MemoryMap(thandle_t, void**, toff_t*) { return 0; }
inline void MemoryUnmap(thandle_t, void*, toff_t) {}

// A TIFF in `file` of `rows` rows of `rowBytes` 8-bit samples in one
// PackBits strip; null when libtiff refuses.
inline TIFF* OpenPackBitsStrip(MemoryFile& file, uint32_t rowBytes, uint32_t rows) {
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFClientOpen("pass", "w", &file, MemoryRead, MemoryWrite, MemorySeek, MemoryClose, MemorySize,
                               MemoryMap, MemoryUnmap);
    if (tif == nullptr) return nullptr;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, rowBytes);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
    return tif;
}

// Bytes of strip 0 after the last write.
inline uint64_t StripBytes(TIFF* tif) {
    uint64_t* counts = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1 && counts != nullptr) return counts[0];
    return 0;
}

}  // namespace benchtiff

#endif
