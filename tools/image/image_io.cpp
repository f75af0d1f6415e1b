#include "image/image_io.h"

#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

// libjpeg's header needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <jerror.h>

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "image/ghostscript.h"

namespace rasterout::tool {

namespace {

// Most bytes deflate can make of one compressed byte.
constexpr uint64_t kMaxDeflateRatio = 1032;
// Most samples per pixel a TIFF may have: four colour samples and alpha,
// with room for a few extra samples the tool ignores.
constexpr uint16_t kMaxTiffSamples = 8;
// Largest single PNG chunk libpng may hold (an ICC profile, text): far
// above any real profile, far below what a hostile length asks for.
constexpr png_alloc_size_t kMaxPngChunkBytes = 64u << 20;

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Refuses a size of no pixels or of more than the tool holds, from the
// numbers as the header gives them (signed, so that -10 shows as -10).
bool SizeAllowed(int64_t width, int64_t height, std::string& error) {
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
        error = "image size " + SizeText(width, height) + " is not supported";
        return false;
    }
    if (uint64_t(width) * uint64_t(height) > kMaxImagePixels) {
        error = "image of " + SizeText(width, height) + " pixels is more than the limit of " +
                std::to_string(kMaxImagePixels) + " pixels";
        return false;
    }
    return true;
}

uint8_t OverWhite(unsigned value, unsigned alpha) {
    return static_cast<uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// Composites `pixels` samples of `in` channels (the last alpha when `in` is
// 2 or 4) onto white into `out` channels. `to` may be `from`: each pixel is
// written no further on than it was read.
void CompositeRow(const uint8_t* from, int in, std::size_t pixels, uint8_t* to) {
    const int out = in == 2 ? 1 : (in == 4 ? 3 : in);
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t* s = from + i * in;
        const unsigned alpha = out < in ? s[in - 1] : 255u;
        for (int c = 0; c < out; ++c) to[i * out + c] = out < in ? OverWhite(s[c], alpha) : s[c];
    }
}

// One line of text, whatever a library put in it.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// An input file, open for reading, with its size when it is a regular file
// (devices and pipes have none, and the bounds that need it are skipped;
// the decoded-size limit holds for them all the same).
struct InputFile {
    std::FILE* file = nullptr;
    bool sized = false;
    uint64_t size = 0;
    uint8_t head[8] = {};
    std::size_t headBytes = 0;

    ~InputFile() {
        if (file != nullptr) std::fclose(file);
    }
    bool Starts(const char* magic, std::size_t n) const {
        return headBytes >= n && std::memcmp(head, magic, n) == 0;
    }
};

bool OpenInput(const std::string& path, InputFile& input, std::string& error) {
    input.file = std::fopen(path.c_str(), "rb");
    if (input.file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fileno(input.file), &st) == 0 && S_ISREG(st.st_mode)) {
        input.sized = true;
        input.size = static_cast<uint64_t>(st.st_size);
    } else if (fstat(fileno(input.file), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "is a folder";
        return false;
    }
    input.headBytes = std::fread(input.head, 1, sizeof input.head, input.file);
    if (std::ferror(input.file)) {
        error = std::string("read error: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool IsTiffHead(const uint8_t* head, std::size_t n) {
    return n >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0);
}

// ---- PNG ----

// libpng reports through these; the message is kept for the reason and the
// reader returns to the setjmp of the step that failed. Only the small
// steps below run under setjmp, with nothing in their frames that needs a
// destructor.
struct PngMessages {
    std::string error;
    std::string warning;  // the first; libpng warns of the cause before some errors
    std::string Reason() const {
        const std::string text = warning.empty() ? error : warning + "; " + error;
        return OneLine(text.empty() ? std::string("libpng gave no reason") : text);
    }
};

void PngError(png_structp png, png_const_charp message) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (messages != nullptr && messages->error.empty()) messages->error = message != nullptr ? message : "";
    png_longjmp(png, 1);
}

void PngWarning(png_structp png, png_const_charp message) {
    auto* messages = static_cast<PngMessages*>(png_get_error_ptr(png));
    if (messages != nullptr && messages->warning.empty()) messages->warning = message != nullptr ? message : "";
}

struct PngHandle {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngHandle() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

struct PngHeader {
    png_uint_32 width = 0, height = 0;
    int depth = 0, colourType = 0, interlace = 0;
    int channels = 0;  // after the transforms: 1 to 4 bytes a pixel
    std::size_t rowBytes = 0;
    int passes = 1;
};

bool PngReadHeader(png_structp png, png_infop info, PngHeader& header) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.depth, &header.colourType, &header.interlace,
                 nullptr, nullptr);
    if (header.colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (header.colourType == PNG_COLOR_TYPE_GRAY && header.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (header.depth == 16) png_set_scale_16(png);
    // Without an embedded profile or an sRGB chunk, a gamma other than
    // sRGB's is converted to it, so that every file comes in sRGB-encoded
    // (a file with a profile keeps its values: the profile describes them).
    double gamma = 0;
    if (!png_get_valid(png, info, PNG_INFO_iCCP) && !png_get_valid(png, info, PNG_INFO_sRGB) &&
        png_get_gAMA(png, info, &gamma) && gamma > 0 && std::fabs(gamma - 1 / 2.2) > 0.01) {
        png_set_gamma(png, PNG_DEFAULT_sRGB, gamma);
    }
    header.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header.channels = png_get_channels(png, info);
    header.rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool PngReadRow(png_structp png, uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

bool PngReadImage(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    return true;
}

bool LoadPng(InputFile& input, Image& image, std::string& error) {
    PngMessages messages;
    PngHandle h;
    h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &messages, PngError, PngWarning);
    if (h.png == nullptr) {
        error = "not enough memory to read a PNG";
        return false;
    }
    h.info = png_create_info_struct(h.png);
    if (h.info == nullptr) {
        error = "not enough memory to read a PNG";
        return false;
    }
    // libpng refuses a larger header itself, and any chunk it would hold
    // in memory above the chunk limit.
    png_set_user_limits(h.png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(h.png, kMaxPngChunkBytes);
    png_init_io(h.png, input.file);
    png_set_sig_bytes(h.png, 8);
    PngHeader header;
    if (!PngReadHeader(h.png, h.info, header)) {
        error = "not a readable PNG: " + messages.Reason();
        return false;
    }
    if (!SizeAllowed(header.width, header.height, error)) return false;
    // Warnings about the header are not the data's.
    messages.warning.clear();
    // The filtered rows (a filter byte and the samples at the file's own
    // depth each) are what deflate packs, at most 1032 bytes into one: a
    // file too small for the size in its header is refused before the
    // image is made.
    const int fileChannels = header.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                             : header.colourType == PNG_COLOR_TYPE_RGB     ? 3
                             : header.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                              : 1;
    const uint64_t rawBytes =
        uint64_t{header.height} * (1 + (uint64_t{header.width} * fileChannels * header.depth + 7) / 8);
    if (input.sized && rawBytes > kMaxDeflateRatio * input.size) {
        error = "PNG image of " + SizeText(header.width, header.height) + " pixels cannot fit in " +
                std::to_string(input.size) + " bytes";
        return false;
    }
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(h.png, h.info, &name, &compression, &profile, &profileBytes) != 0 && profile != nullptr) {
        image.icc.assign(profile, profile + profileBytes);
    }
    if (header.rowBytes != std::size_t(header.width) * header.channels) {
        error = "PNG rows of an unexpected size";
        return false;
    }
    const int in = header.channels;
    const int out = (in == 1 || in == 2) ? 1 : 3;
    const std::size_t width = header.width, height = header.height;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.space = out == 1 ? ColourSpace::Grey : ColourSpace::Rgb;
    if (header.passes == 1) {
        // Row by row, each composited as it comes: the image grows only as
        // far as the file's data reaches.
        std::vector<uint8_t> row(header.rowBytes);
        image.pixels.reserve(width * height * out);
        for (std::size_t y = 0; y < height; ++y) {
            if (!PngReadRow(h.png, row.data())) {
                error = "PNG data cannot be decoded: " + messages.Reason();
                return false;
            }
            image.pixels.resize((y + 1) * width * out);
            CompositeRow(row.data(), in, width, image.pixels.data() + y * width * out);
        }
    } else {
        // Interlaced: the passes fill the whole image, so it is held with
        // its alpha and composited in place once every pass has come.
        image.pixels.resize(width * height * in);
        std::vector<png_bytep> rows(height);
        for (std::size_t y = 0; y < height; ++y) rows[y] = image.pixels.data() + y * width * in;
        if (!PngReadImage(h.png, rows.data())) {
            error = "PNG data cannot be decoded: " + messages.Reason();
            return false;
        }
        CompositeRow(image.pixels.data(), in, width * height, image.pixels.data());
        image.pixels.resize(width * height * out);
    }
    return true;
}

bool WritePng(const std::string& path, const Image& image, std::string& error) {
    if (image.space == ColourSpace::Cmyk) {
        error = "PNG holds no CMYK";
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.space == ColourSpace::Rgb ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    // Through a stream of our own: png_image_write_to_file removes the
    // path when a write fails, and the path may be a device, a FIFO or a
    // link to standard output that is written in place (output_file.h).
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = std::string("cannot write PNG: ") + std::strerror(errno);
        return false;
    }
    const bool written = png_image_write_to_stdio(&png, f, 0, image.pixels.data(), 0, nullptr) != 0;
    errno = 0;
    const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
    const int code = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written) {
        error = std::string("cannot write PNG: ") + png.message;
        return false;
    }
    if (!flushed || !closed) {
        error = std::string("cannot write PNG: ") + std::strerror(code != 0 ? code : errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// ---- TIFF ----

// Reasons libtiff gives for one handle: the first error is the cause, the
// later ones its consequences. While strips are decoded, the warnings of the
// fax, LZW and deflate decoders count as errors: each says the data is cut
// short or corrupt (libtiff fills the line and goes on, and the page would
// print with a hole in it).
struct TiffMessages {
    std::string error;
    bool decoding = false;
    std::string Reason() const { return error.empty() ? std::string("libtiff gave no reason") : error; }
};

void TiffRecord(TIFF* tif, TiffMessages* messages, const char* module, const char* format, va_list args) {
    if (messages == nullptr || !messages->error.empty()) return;
    char buffer[512];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    // libtiff names some messages after the file, which the reason names already.
    const bool named = module != nullptr && *module != '\0' &&
                       !(tif != nullptr && std::strcmp(module, TIFFFileName(tif)) == 0);
    messages->error = OneLine((named ? std::string(module) + ": " : std::string()) + buffer);
}

int TiffError(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
    TiffRecord(tif, static_cast<TiffMessages*>(user), module, format, args);
    return 1;
}

int TiffWarning(TIFF* tif, void* user, const char* module, const char* format, va_list args) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages != nullptr && messages->decoding && module != nullptr &&
        (std::strncmp(module, "Fax", 3) == 0 || std::strncmp(module, "LZW", 3) == 0 ||
         std::strncmp(module, "ZIP", 3) == 0)) {
        TiffRecord(tif, messages, module, format, args);
    }
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Opens a TIFF whose errors go to `messages` and whose every single
// allocation inside libtiff stays within the decoded-size limit.
TIFF* OpenTiff(const std::string& path, const char* mode, TiffMessages& messages) {
    // Errors raised before a handle exists go through the global handlers.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxDecodedBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options, TiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, TiffWarning, &messages);
    TIFF* tif = TIFFOpenExt(path.c_str(), mode, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

bool LoadSeparatedTiff(TIFF* tif, uint32_t width, uint32_t height, TiffMessages& messages, Image& image,
                       std::string& error) {
    uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    if (inkset != INKSET_CMYK || spp < 4 || (bps != 8 && bps != 16)) {
        error = "separated TIFF must be CMYK with 8 or 16 bits per sample";
        return false;
    }
    if (TIFFIsTiled(tif)) {
        error = "tiled separated TIFF is not supported";
        return false;
    }
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    const std::size_t sampleBytes = bps / 8;
    const std::size_t needed =
        planar == PLANARCONFIG_CONTIG ? std::size_t(width) * spp * sampleBytes : std::size_t(width) * sampleBytes;
    if (lineBytes <= 0 || static_cast<std::size_t>(lineBytes) < needed) {
        error = "separated TIFF has an unexpected line size";
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.space = ColourSpace::Cmyk;
    // Rows are added as they are decoded, so that a file that claims a
    // large image and holds little takes little memory.
    image.pixels.clear();
    image.pixels.reserve(std::size_t(width) * height * 4);
    std::vector<uint8_t> line(static_cast<std::size_t>(lineBytes));
    for (uint32_t y = 0; y < height; ++y) {
        image.pixels.resize(std::size_t(y + 1) * width * 4);
        uint8_t* out = image.pixels.data() + std::size_t(y) * width * 4;
        for (int s = 0; s < (planar == PLANARCONFIG_CONTIG ? 1 : 4); ++s) {
            if (TIFFReadScanline(tif, line.data(), y, static_cast<uint16_t>(s)) < 0 || !messages.error.empty()) {
                error = "TIFF data cannot be decoded: " + messages.Reason();
                return false;
            }
            for (uint32_t x = 0; x < width; ++x) {
                for (int c = 0; c < 4; ++c) {
                    if (planar != PLANARCONFIG_CONTIG && c != s) continue;
                    const std::size_t index = planar == PLANARCONFIG_CONTIG ? (std::size_t(x) * spp + c) : x;
                    // 16-bit samples are in the machine's order after libtiff; keep the high byte.
                    const uint8_t v = bps == 8 ? line[index]
                                               : static_cast<uint8_t>(
                                                     reinterpret_cast<const uint16_t*>(line.data())[index] >> 8);
                    out[x * 4 + c] = v;
                }
            }
        }
    }
    return true;
}

// A file too small for the image its header describes is refused before
// the image is made: uncompressed, the strips hold every byte; PackBits,
// LZW and deflate make at most 64, 4096 and 1032 bytes of one. (Other
// schemes, fax coding above all, have no such bound: a blank fax page is a
// few bytes; the decoded-size limit bounds those.)
bool TiffDataFits(TIFF* tif, uint32_t height, uint64_t fileBytes, std::string& error) {
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    uint64_t ratio = 0;
    switch (compression) {
        case COMPRESSION_NONE: ratio = 1; break;
        case COMPRESSION_PACKBITS: ratio = 64; break;
        case COMPRESSION_LZW: ratio = 4096; break;
        case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: ratio = kMaxDeflateRatio; break;
        default: return true;
    }
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const uint64_t data = TIFFScanlineSize64(tif) * uint64_t{height} * planes;
    if (data > ratio * fileBytes) {
        error = "TIFF image data of " + std::to_string(data) + " bytes cannot fit in " + std::to_string(fileBytes) +
                " bytes";
        return false;
    }
    return true;
}

// The fields every decoder relies on, checked before any data is read.
bool TiffHeaderSound(TIFF* tif, uint32_t width, uint32_t height, std::string& error) {
    uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (spp < 1 || spp > kMaxTiffSamples) {
        error = "TIFF with " + std::to_string(spp) + " samples per pixel is not supported";
        return false;
    }
    if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 16) {
        error = "TIFF with " + std::to_string(bps) + " bits per sample is not supported";
        return false;
    }
    if (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) {
        error = "TIFF planar configuration " + std::to_string(planar) + " is not supported";
        return false;
    }
    if (!TIFFIsCODECConfigured(compression)) {
        error = "TIFF compression scheme " + std::to_string(compression) + " is not supported";
        return false;
    }
    if (!SizeAllowed(width, height, error)) return false;
    // libtiff holds one strip or tile at a time: its size must be sane
    // before libtiff is asked to allocate it.
    const bool tiled = TIFFIsTiled(tif) != 0;
    const uint64_t chunk = tiled ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    if (chunk == 0 || chunk > kMaxDecodedBytes) {
        error = std::string("TIFF ") + (tiled ? "tile" : "strip") + " of " + std::to_string(chunk) +
                " bytes is not supported";
        return false;
    }
    return true;
}

// The common forms, line by line through libtiff's scanline reader, which
// decodes each strip once however tall it is: grey (1 to 16 bits, white or
// black as zero), RGB (8 or 16 bits) and palette images, samples
// interleaved, with or without alpha, stored top-down. False with
// `handled` false for any other form, which takes libtiff's RGBA reader.
uint8_t TiffSample8(const uint8_t* line, std::size_t index, uint16_t bps) {
    switch (bps) {
        case 8: return line[index];
        case 16: {
            uint16_t v;
            std::memcpy(&v, line + 2 * index, 2);  // in the machine's order after libtiff
            return static_cast<uint8_t>((v * 255u + 32767u) / 65535u);
        }
        default: {
            const std::size_t bit = index * bps;
            const unsigned v = (line[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1);
            return static_cast<uint8_t>(v * 255u / ((1u << bps) - 1));
        }
    }
}

bool LoadTiffLines(TIFF* tif, uint32_t width, uint32_t height, uint16_t photometric, TiffMessages& messages,
                   Image& image, std::string& error, bool& handled) {
    uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    handled = false;
    // Rows stored in another order than top-down, left to right are turned
    // upright by the RGBA reader.
    if (orientation != ORIENTATION_TOPLEFT) return false;
    if (TIFFIsTiled(tif) || (planar != PLANARCONFIG_CONTIG && spp > 1)) return false;
    if (!grey && !palette && photometric != PHOTOMETRIC_RGB) return false;
    if (photometric == PHOTOMETRIC_RGB && bps != 8 && bps != 16) return false;
    if (palette && bps > 8) return false;
    if (spp < colours || spp - colours != extraCount) return false;
    // The first extra sample is alpha when it says so; others are ignored.
    const bool alpha = extraCount > 0 && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
    const bool associated = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
    uint16_t* map[3] = {nullptr, nullptr, nullptr};
    int mapShift = 8;
    if (palette) {
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &map[0], &map[1], &map[2])) return false;
        // Some writers store 8-bit colour map entries; libtiff takes a map
        // with no entry above 255 as such, and so do we.
        bool wide = false;
        for (uint32_t k = 0; k < (1u << bps) && !wide; ++k) wide = map[0][k] > 255 || map[1][k] > 255 || map[2][k] > 255;
        mapShift = wide ? 8 : 0;
    }
    handled = true;
    const tmsize_t lineBytes = TIFFScanlineSize(tif);
    if (lineBytes <= 0 || uint64_t(lineBytes) * 8 < uint64_t(width) * spp * bps) {
        error = "TIFF has an unexpected line size";
        return false;
    }
    const int out = grey ? 1 : 3;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.space = grey ? ColourSpace::Grey : ColourSpace::Rgb;
    image.pixels.reserve(std::size_t(width) * height * out);
    std::vector<uint8_t> line(static_cast<std::size_t>(lineBytes));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) < 0 || !messages.error.empty()) {
            error = "TIFF data cannot be decoded: " + messages.Reason();
            return false;
        }
        image.pixels.resize(std::size_t(y + 1) * width * out);
        uint8_t* to = image.pixels.data() + std::size_t(y) * width * out;
        for (uint32_t x = 0; x < width; ++x) {
            const std::size_t first = std::size_t(x) * spp;
            uint8_t v[3];
            if (palette) {
                const unsigned bit = static_cast<unsigned>(first * bps);
                const unsigned index = bps == 8 ? line[first] : (line[bit / 8] >> (8 - bps - bit % 8)) & ((1u << bps) - 1);
                for (int c = 0; c < 3; ++c) v[c] = static_cast<uint8_t>(map[c][index] >> mapShift);
            } else {
                for (int c = 0; c < colours; ++c) v[c] = TiffSample8(line.data(), first + c, bps);
                if (photometric == PHOTOMETRIC_MINISWHITE) v[0] = static_cast<uint8_t>(255 - v[0]);
            }
            const unsigned a = alpha ? TiffSample8(line.data(), first + colours, bps) : 255u;
            for (int c = 0; c < out; ++c) {
                const unsigned value = palette || grey ? v[palette ? c : 0] : v[c];
                // Associated alpha has the colour already scaled by it.
                to[std::size_t(x) * out + c] =
                    associated ? static_cast<uint8_t>(std::min(255u, value + 255u - a)) : OverWhite(value, a);
            }
        }
    }
    return true;
}

bool LoadTiff(const std::string& path, uint64_t fileBytes, int page, Image& image, std::string& error) {
    TiffMessages messages;
    TiffHandle tif(OpenTiff(path, "r", messages));
    if (!tif) {
        error = "not a readable TIFF: " + messages.Reason();
        return false;
    }
    if (page > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page))) {
        error = "TIFF page " + std::to_string(page + 1) + " cannot be read: " + messages.Reason();
        return false;
    }
    uint32_t width = 0, height = 0;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
        error = "TIFF has no image size";
        return false;
    }
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (!TiffHeaderSound(tif.get(), width, height, error)) return false;
    if (!TiffDataFits(tif.get(), height, fileBytes, error)) return false;
    uint32_t profileBytes = 0;
    void* profile = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &profileBytes, &profile) && profile != nullptr) {
        const auto* bytes = static_cast<const uint8_t*>(profile);
        image.icc.assign(bytes, bytes + profileBytes);
    }
    messages.error.clear();
    messages.decoding = true;
    if (photometric == PHOTOMETRIC_SEPARATED) return LoadSeparatedTiff(tif.get(), width, height, messages, image, error);

    bool handled = false;
    const bool read = LoadTiffLines(tif.get(), width, height, photometric, messages, image, error, handled);
    if (handled) return read;

    // libtiff's RGBA reader turns CIELab and LogLuv into RGB of its own: a
    // profile of the file's values no longer describes the pixels.
    if (photometric == PHOTOMETRIC_CIELAB || photometric == PHOTOMETRIC_ICCLAB || photometric == PHOTOMETRIC_ITULAB ||
        photometric == PHOTOMETRIC_LOGL || photometric == PHOTOMETRIC_LOGLUV) {
        image.icc.clear();
    }
    char reason[1024] = "";
    if (!TIFFRGBAImageOK(tif.get(), reason)) {
        error = std::string("TIFF cannot be decoded: ") + OneLine(reason);
        return false;
    }
    TIFFRGBAImage rgba;
    // Stop at the first strip that cannot be decoded: libtiff would
    // otherwise leave its pixels black and go on.
    if (!TIFFRGBAImageBegin(&rgba, tif.get(), 1, reason)) {
        error = std::string("TIFF cannot be decoded: ") + OneLine(reason);
        return false;
    }
    struct RgbaEnd {
        TIFFRGBAImage* image;
        ~RgbaEnd() { TIFFRGBAImageEnd(image); }
    } end{&rgba};
    rgba.req_orientation = ORIENTATION_TOPLEFT;
    // libtiff turns the image upright within each band it reads; a file
    // stored bottom-up gives its bands from the bottom of the picture.
    const bool bottomUp = rgba.orientation == ORIENTATION_BOTLEFT || rgba.orientation == ORIENTATION_BOTRIGHT ||
                          rgba.orientation == ORIENTATION_LEFTBOT || rgba.orientation == ORIENTATION_RIGHTBOT;
    // Bands of whole strips (or tile rows), so no strip is decoded twice,
    // of at least 64 lines.
    uint32_t unit = 0;
    if (TIFFIsTiled(tif.get())) {
        TIFFGetField(tif.get(), TIFFTAG_TILELENGTH, &unit);
    } else {
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ROWSPERSTRIP, &unit);
    }
    unit = std::max<uint32_t>(1, std::min(unit, height));
    uint32_t band = std::min(height, unit * ((64 + unit - 1) / unit));
    // A band holds at most 16 M pixels (64 MiB): a taller strip is then
    // decoded again for each band it spans, slow but bounded.
    constexpr uint64_t kBandPixels = uint64_t(1) << 24;
    if (uint64_t(band) * width > kBandPixels) band = static_cast<uint32_t>(std::max<uint64_t>(1, kBandPixels / width));

    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    const int out = grey ? 1 : 3;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.space = grey ? ColourSpace::Grey : ColourSpace::Rgb;
    // Top-down, the image grows band by band, as far as the data reaches;
    // bottom-up, the first band read is its last.
    image.pixels.reserve(std::size_t(width) * height * out);
    if (bottomUp) image.pixels.resize(std::size_t(width) * height * out);
    std::vector<uint32_t> raster(std::size_t(width) * band);
    for (uint32_t top = 0; top < height; top += band) {
        const uint32_t rows = std::min(band, height - top);
        rgba.row_offset = static_cast<int>(top);
        rgba.col_offset = 0;
        if (!TIFFRGBAImageGet(&rgba, raster.data(), width, rows) || !messages.error.empty()) {
            error = "TIFF data cannot be decoded: " + messages.Reason();
            return false;
        }
        const uint32_t first = bottomUp ? height - top - rows : top;
        if (!bottomUp) image.pixels.resize(std::size_t(top + rows) * width * out);
        uint8_t* to = image.pixels.data() + std::size_t(first) * width * out;
        for (std::size_t i = 0; i < std::size_t(width) * rows; ++i) {
            const uint32_t v = raster[i];
            const unsigned alpha = TIFFGetA(v);
            const unsigned rgb[3] = {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v)};
            for (int c = 0; c < out; ++c) to[i * out + c] = OverWhite(rgb[c], alpha);
        }
    }
    return true;
}

bool WriteTiff(const std::string& path, const Image& image, bool bilevel, std::string& error) {
    if (bilevel && image.space != ColourSpace::Grey) {
        error = "a bilevel TIFF is written from a grey image";
        return false;
    }
    TiffMessages messages;
    TiffHandle tif(OpenTiff(path, "w", messages));
    if (!tif) {
        error = "cannot write TIFF: " + messages.Reason();
        return false;
    }
    const int channels = image.channels();
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bilevel ? 1 : 8));
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(16));
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (bilevel) photometric = PHOTOMETRIC_MINISWHITE;
    if (image.space == ColourSpace::Rgb) photometric = PHOTOMETRIC_RGB;
    if (image.space == ColourSpace::Cmyk) {
        photometric = PHOTOMETRIC_SEPARATED;
        TIFFSetField(tif.get(), TIFFTAG_INKSET, INKSET_CMYK);
    }
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, photometric);
    std::vector<uint8_t> line(bilevel ? (image.width + 7) / 8 : std::size_t(image.width) * channels);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        if (bilevel) {
            std::fill(line.begin(), line.end(), 0);
            for (int x = 0; x < image.width; ++x) {
                if (row[x] < 128) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        } else {
            std::memcpy(line.data(), row, line.size());
        }
        if (TIFFWriteScanline(tif.get(), line.data(), static_cast<uint32_t>(y), 0) < 0) {
            error = "cannot write TIFF: " + messages.Reason();
            return false;
        }
    }
    return true;
}


// ---- Netpbm ----

// Reads a Netpbm file through its stream after the two bytes of its magic
// number (the rest of the bytes read to recognise it come first).
class PnmReader {
public:
    explicit PnmReader(InputFile& input) : input_(input), at_(2) {}

    int Get() {
        if (at_ < input_.headBytes) return input_.head[at_++];
        const int c = getc_unlocked(input_.file);
        if (c != EOF) ++at_;
        return c;
    }
    int Peek() {
        if (at_ < input_.headBytes) return input_.head[at_];
        const int c = getc_unlocked(input_.file);
        if (c != EOF) ungetc(c, input_.file);
        return c;
    }

    // Skips whitespace and comments, then reads a decimal number, signed so
    // that a negative size is reported as given. False when there is none
    // or it runs past 24 bits.
    bool Number(int64_t& value) {
        SkipSpace();
        bool negative = false;
        if (Peek() == '-') {
            negative = true;
            Get();
        }
        if (!std::isdigit(Peek())) return false;
        value = 0;
        while (std::isdigit(Peek())) {
            value = value * 10 + (Get() - '0');
            if (value > 0xFFFFFF) return false;
        }
        if (negative) value = -value;
        return true;
    }

    // Reads a header line of a PAM file: a word and the rest of the line
    // (a line of more than 1000 bytes is no header).
    bool Line(std::string& word, std::string& rest) {
        while (true) {
            std::string line;
            int c;
            while ((c = Get()) != EOF && c != '\n') {
                if (line.size() > 1000) return false;
                line.push_back(static_cast<char>(c));
            }
            if (c == EOF && line.empty()) return false;
            std::size_t s = 0;
            while (s < line.size() && std::isspace(static_cast<unsigned char>(line[s]))) ++s;
            if (s == line.size() || line[s] == '#') continue;
            std::size_t e = s;
            while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
            word = line.substr(s, e - s);
            while (e < line.size() && std::isspace(static_cast<unsigned char>(line[e]))) ++e;
            rest = line.substr(e);
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
            return true;
        }
    }

    // Whether `bytes` more can be read: always true for an input of
    // unknown size (its reads then fail where it ends).
    bool Holds(uint64_t bytes) const { return !input_.sized || input_.size >= at_ + bytes; }

    // The single whitespace byte that ends a binary header.
    bool EndOfHeader() {
        const int c = Get();
        return c != EOF && std::isspace(c);
    }

    bool Bytes(uint8_t* to, std::size_t count) {
        while (count > 0 && at_ < input_.headBytes) {
            *to++ = input_.head[at_++];
            --count;
        }
        const std::size_t n = std::fread(to, 1, count, input_.file);
        at_ += n;
        return n == count;
    }

    // An ASCII PBM bit: bits may be packed without spaces.
    bool AsciiBit(unsigned& value) {
        SkipSpace();
        const int c = Peek();
        if (c != '0' && c != '1') return false;
        value = static_cast<unsigned>(Get() - '0');
        return true;
    }

private:
    void SkipSpace() {
        while (true) {
            const int c = Peek();
            if (c == '#') {
                int d;
                while ((d = Get()) != EOF && d != '\n') {}
            } else if (c != EOF && std::isspace(c)) {
                Get();
            } else {
                break;
            }
        }
    }

    InputFile& input_;
    uint64_t at_;  // bytes read so far, the magic number included
};

uint8_t Scale8(unsigned value, unsigned maxval) {
    if (value > maxval) value = maxval;
    return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval);
}

// A PAM header number as written: a sign and digits, at most 24 bits of
// them, else `fallback` (which fails the checks that follow).
int64_t PamNumber(const std::string& text, int64_t fallback) {
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    if (negative) ++at;
    if (at >= text.size() || at + 8 < text.size()) return fallback;
    int64_t value = 0;
    for (; at < text.size(); ++at) {
        if (!std::isdigit(static_cast<unsigned char>(text[at]))) return fallback;
        value = value * 10 + (text[at] - '0');
    }
    return negative ? -value : value;
}

bool LoadPam(PnmReader& reader, Image& image, std::string& error) {
    int64_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupltype, word, rest;
    while (true) {
        if (!reader.Line(word, rest)) {
            error = "PAM header has no ENDHDR";
            return false;
        }
        if (word == "ENDHDR") break;
        if (word == "WIDTH") width = PamNumber(rest, 0);
        else if (word == "HEIGHT") height = PamNumber(rest, 0);
        else if (word == "DEPTH") depth = PamNumber(rest, 0);
        else if (word == "MAXVAL") maxval = PamNumber(rest, 0);
        else if (word == "TUPLTYPE") tupltype = rest;
    }
    if (depth < 1 || depth > 4) {
        error = "PAM depth " + std::to_string(depth) + " is not supported";
        return false;
    }
    if (maxval < 1 || maxval > 65535) {
        error = "PAM maxval " + std::to_string(maxval) + " is not supported";
        return false;
    }
    if (!SizeAllowed(width, height, error)) return false;
    const std::size_t sampleBytes = maxval < 256 ? 1 : 2;
    const std::size_t rowBytes = std::size_t(width) * depth * sampleBytes;
    if (!reader.Holds(uint64_t(rowBytes) * height)) {
        error = "PAM data ends early";
        return false;
    }
    bool hasAlpha = false;
    if (tupltype == "CMYK" && depth == 4) {
        image.space = ColourSpace::Cmyk;
    } else if (depth >= 3) {
        image.space = ColourSpace::Rgb;
        hasAlpha = depth == 4;
    } else {
        image.space = ColourSpace::Grey;
        hasAlpha = depth == 2;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    const int out = image.channels();
    const unsigned max = static_cast<unsigned>(maxval);
    std::vector<uint8_t> row(rowBytes);
    image.pixels.reserve(std::size_t(width) * height * out);
    for (int64_t y = 0; y < height; ++y) {
        if (!reader.Bytes(row.data(), row.size())) {
            error = "PAM data ends early";
            return false;
        }
        image.pixels.resize(std::size_t(y + 1) * width * out);
        uint8_t* to = image.pixels.data() + std::size_t(y) * width * out;
        for (int64_t x = 0; x < width; ++x) {
            unsigned sample[4] = {};
            for (int64_t c = 0; c < depth; ++c) {
                const uint8_t* s = row.data() + (x * depth + c) * sampleBytes;
                sample[c] = sampleBytes == 1 ? s[0] : (unsigned(s[0]) << 8) | s[1];
            }
            // BLACKANDWHITE, like GRAYSCALE, has 0 for black and maxval for white.
            const unsigned alpha = hasAlpha ? Scale8(sample[depth - 1], max) : 255u;
            for (int c = 0; c < out; ++c) {
                const uint8_t v = Scale8(sample[c], max);
                to[x * out + c] = image.space == ColourSpace::Cmyk ? v : OverWhite(v, alpha);
            }
        }
    }
    return true;
}

bool LoadPnm(InputFile& input, Image& image, std::string& error) {
    const char kind = static_cast<char>(input.head[1]);
    PnmReader reader(input);
    if (kind == '7') return LoadPam(reader, image, error);
    int64_t width = 0, height = 0, maxval = 1;
    const bool bitmap = kind == '1' || kind == '4';
    if (!reader.Number(width) || !reader.Number(height) || (!bitmap && !reader.Number(maxval))) {
        error = "Netpbm header is malformed";
        return false;
    }
    if (maxval < 1 || maxval > 65535) {
        error = "Netpbm maxval " + std::to_string(maxval) + " is not supported";
        return false;
    }
    const int channels = (kind == '3' || kind == '6') ? 3 : 1;
    if (!SizeAllowed(width, height, error)) return false;
    const bool ascii = kind >= '1' && kind <= '3';
    if (!ascii && !reader.EndOfHeader()) {
        error = "Netpbm header is malformed";
        return false;
    }
    // The file must hold every sample before the image is made: one byte
    // (two above maxval 255) each in binary files, at least one digit each
    // in text files, eight pixels a byte in a binary bitmap.
    const std::size_t sampleBytes = maxval < 256 ? 1 : 2;
    const uint64_t samples = uint64_t(width) * height * channels;
    const std::size_t rowBytes = kind == '4' ? (std::size_t(width) + 7) / 8 : std::size_t(width) * channels * sampleBytes;
    if (!reader.Holds(ascii ? samples : uint64_t(rowBytes) * height)) {
        error = "Netpbm data ends early";
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.space = channels == 3 ? ColourSpace::Rgb : ColourSpace::Grey;
    const unsigned max = static_cast<unsigned>(maxval);
    std::vector<uint8_t> row(ascii ? 0 : rowBytes);
    const std::size_t rowSamples = std::size_t(width) * channels;
    image.pixels.reserve(rowSamples * height);
    for (int64_t y = 0; y < height; ++y) {
        if (!ascii && !reader.Bytes(row.data(), row.size())) {
            error = "Netpbm data ends early";
            return false;
        }
        image.pixels.resize(std::size_t(y + 1) * rowSamples);
        uint8_t* to = image.pixels.data() + std::size_t(y) * rowSamples;
        for (std::size_t i = 0; i < rowSamples; ++i) {
            if (kind == '4') {
                to[i] = (row[i / 8] & (0x80 >> (i % 8))) ? 0 : 255;
                continue;
            }
            unsigned v = 0;
            bool ok = true;
            if (kind == '1') {
                ok = reader.AsciiBit(v);
                v = v ? 0 : 1;  // PBM: 1 is black
            } else if (ascii) {
                int64_t n = 0;
                ok = reader.Number(n) && n >= 0;
                v = static_cast<unsigned>(n);
            } else {
                const uint8_t* s = row.data() + i * sampleBytes;
                v = sampleBytes == 1 ? s[0] : (unsigned(s[0]) << 8) | s[1];
            }
            if (!ok) {
                error = "Netpbm data ends early";
                return false;
            }
            to[i] = Scale8(v, max);
        }
    }
    return true;
}

// ---- JPEG ----

// Most scans a progressive JPEG may have: real files have a dozen or so; a
// hostile one of thousands of tiny scans takes minutes to decode.
constexpr int kMaxJpegScans = 1000;

// libjpeg reports through these. Errors, and the warnings that say the
// data is corrupt or cut short (libjpeg would fill the rest with grey and
// go on), return to the setjmp of the step that failed with the message
// kept. Only the small steps below run under setjmp, with nothing in
// their frames that needs a destructor.
struct JpegErrors {
    jpeg_error_mgr manager;  // first, so that cinfo.err points at the whole
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (errors->message[0] == '\0') (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void JpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace messages
    const int code = cinfo->err->msg_code;
    // Warnings about metadata, not the picture.
    if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) return;
    JpegFail(cinfo);
}

void JpegProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    const auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxJpegScans) {
        auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxJpegScans);
        std::longjmp(errors->jump, 1);
    }
}

bool JpegReadHeader(j_decompress_ptr cinfo, JpegErrors& errors) {
    if (setjmp(errors.jump)) return false;
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    return true;
}

bool JpegReadIcc(j_decompress_ptr cinfo, JpegErrors& errors, JOCTET** profile, unsigned int* length) {
    if (setjmp(errors.jump)) return false;
    if (!jpeg_read_icc_profile(cinfo, profile, length)) {
        *profile = nullptr;
        *length = 0;
    }
    return true;
}

bool JpegStart(j_decompress_ptr cinfo, JpegErrors& errors) {
    if (setjmp(errors.jump)) return false;
    jpeg_start_decompress(cinfo);
    return true;
}

bool JpegReadRow(j_decompress_ptr cinfo, JpegErrors& errors, uint8_t* row) {
    if (setjmp(errors.jump)) return false;
    JSAMPROW rows[1] = {row};
    while (jpeg_read_scanlines(cinfo, rows, 1) != 1) {
        // A suspending source never stops here: the stdio source gives
        // fake end markers at the end of the file (with a warning, which
        // fails the read), so no row is read twice.
    }
    return true;
}

bool JpegFinish(j_decompress_ptr cinfo, JpegErrors& errors) {
    if (setjmp(errors.jump)) return false;
    jpeg_finish_decompress(cinfo);
    return true;
}

struct JpegHandle {
    jpeg_decompress_struct cinfo;
    bool made = false;
    ~JpegHandle() {
        if (made) jpeg_destroy_decompress(&cinfo);
    }
};

bool LoadJpeg(InputFile& input, Image& image, std::string& error) {
    // The stdio source reads from the start of the file.
    if (std::fseek(input.file, 0, SEEK_SET) != 0) {
        error = "a JPEG is read from a file, not a pipe or device";
        return false;
    }
    JpegErrors errors;
    std::memset(&errors, 0, sizeof errors);
    JpegHandle h;
    std::memset(&h.cinfo, 0, sizeof h.cinfo);
    h.cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    jpeg_create_decompress(&h.cinfo);
    h.made = true;
    jpeg_progress_mgr progress;
    std::memset(&progress, 0, sizeof progress);
    progress.progress_monitor = JpegProgress;
    h.cinfo.progress = &progress;
    // libjpeg's own allocations stay within the decoded-size limit (it has
    // no backing store, so it fails above it).
    h.cinfo.mem->max_memory_to_use = static_cast<long>(kMaxDecodedBytes);
    jpeg_stdio_src(&h.cinfo, input.file);
    if (!JpegReadHeader(&h.cinfo, errors)) {
        error = std::string("not a readable JPEG: ") + OneLine(errors.message);
        return false;
    }
    const jpeg_decompress_struct& c = h.cinfo;
    if (!SizeAllowed(c.image_width, c.image_height, error)) return false;
    if (c.num_components != 1 && c.num_components != 3 && c.num_components != 4) {
        error = "JPEG of " + std::to_string(c.num_components) + " components is not supported";
        return false;
    }
    // A progressive image is held whole as coefficients (two bytes each)
    // while its scans come.
    const uint64_t coefficients = uint64_t(c.image_width) * c.image_height * c.num_components * 2;
    if (c.progressive_mode && coefficients > kMaxDecodedBytes) {
        error = "progressive JPEG of " + SizeText(c.image_width, c.image_height) + " pixels needs " +
                std::to_string(coefficients >> 20) + " MiB to decode, more than the limit of " +
                std::to_string(kMaxDecodedBytes >> 20) + " MiB";
        return false;
    }
    JOCTET* profile = nullptr;
    unsigned int profileBytes = 0;
    if (!JpegReadIcc(&h.cinfo, errors, &profile, &profileBytes)) {
        error = std::string("JPEG ICC profile cannot be read: ") + OneLine(errors.message);
        return false;
    }
    if (profile != nullptr) {
        image.icc.assign(profile, profile + profileBytes);
        std::free(profile);
    }
    bool inverted = false;
    switch (c.jpeg_color_space) {
        case JCS_GRAYSCALE:
            h.cinfo.out_color_space = JCS_GRAYSCALE;
            image.space = ColourSpace::Grey;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            h.cinfo.out_color_space = JCS_CMYK;
            image.space = ColourSpace::Cmyk;
            // Files with an Adobe marker (every CMYK JPEG that Adobe's
            // programs, and most others, write) hold 255 for no ink.
            inverted = c.saw_Adobe_marker != 0;
            break;
        default:
            h.cinfo.out_color_space = JCS_RGB;
            image.space = ColourSpace::Rgb;
            break;
    }
    if (!JpegStart(&h.cinfo, errors)) {
        error = std::string("JPEG data cannot be decoded: ") + OneLine(errors.message);
        return false;
    }
    const std::size_t width = c.output_width, height = c.output_height;
    const int channels = image.channels();
    if (c.output_components != channels) {
        error = "JPEG gives an unexpected number of components";
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    const std::size_t rowBytes = width * channels;
    image.pixels.reserve(rowBytes * height);
    for (std::size_t y = 0; y < height; ++y) {
        image.pixels.resize((y + 1) * rowBytes);
        uint8_t* row = image.pixels.data() + y * rowBytes;
        if (!JpegReadRow(&h.cinfo, errors, row)) {
            error = std::string("JPEG data cannot be decoded: ") + OneLine(errors.message);
            return false;
        }
        if (inverted) {
            for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(255 - row[i]);
        }
    }
    if (!JpegFinish(&h.cinfo, errors)) {
        error = std::string("JPEG data cannot be decoded: ") + OneLine(errors.message);
        return false;
    }
    return true;
}

// ---- WebP ----

// Largest WebP file the tool reads. libwebp decodes from the whole file in
// memory; real files are a few MiB, and none needs more bytes than its
// decoded pixels (1 GiB at the pixel limit).
constexpr uint64_t kMaxWebpFileBytes = kMaxDecodedBytes;
// The flags of the extended header (VP8X) the reader looks at.
constexpr uint8_t kWebpAnimation = 0x02;
constexpr uint8_t kWebpIcc = 0x20;

uint32_t Little32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t Little24(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16; }

std::string WebpStatusText(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "not enough memory";
        case VP8_STATUS_INVALID_PARAM:
            return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR:
            return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "unsupported feature";
        case VP8_STATUS_SUSPENDED:
            return "suspended";
        case VP8_STATUS_USER_ABORT:
            return "aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA:
            return "not enough data (the file is cut short)";
        default:
            return "status " + std::to_string(static_cast<int>(status));
    }
}

// What decoding a WebP of width x height takes at once, refused above the
// decoded-size limit: the image itself (RGB, or RGBA while its alpha is
// composited); for a lossless bitstream libwebp's own copy of the whole
// image as 32-bit ARGB, since its backward references may reach any pixel
// before the one decoded; for lossy data with alpha, the alpha plane; for
// an animation libwebp's two RGBA canvases beside the image.
bool WebpMemoryAllowed(int64_t width, int64_t height, bool animated, int format, bool alpha, std::string& error) {
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    uint64_t perPixel = alpha ? 4 : 3;
    const char* kind = "";
    if (animated) {
        perPixel = 3 + 2 * 4;
        kind = "animated ";
    } else if (format == 2) {
        perPixel += 4;
        kind = "lossless ";
    } else if (alpha) {
        perPixel += 1;
    }
    if (pixels * perPixel <= kMaxDecodedBytes) return true;
    error = std::string(kind) + "WebP of " + SizeText(width, height) + " pixels needs " +
            std::to_string((pixels * perPixel) >> 20) + " MiB to decode, more than the limit of " +
            std::to_string(kMaxDecodedBytes >> 20) + " MiB";
    return false;
}

struct WebpDemuxHandle {
    WebPDemuxer* demux = nullptr;
    ~WebpDemuxHandle() { WebPDemuxDelete(demux); }
};

struct WebpAnimHandle {
    WebPAnimDecoder* decoder = nullptr;
    ~WebpAnimHandle() { WebPAnimDecoderDelete(decoder); }
};

// An animation prints its first frame, as a viewer shows it before it
// starts playing: composed on the canvas by libwebp's animation decoder.
bool WebpFirstFrame(const WebPData& data, Image& image, std::string& error) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        error = "libwebp's animation decoder cannot be set up";
        return false;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebpAnimHandle h;
    h.decoder = WebPAnimDecoderNew(&data, &options);
    WebPAnimInfo info;
    if (h.decoder == nullptr || !WebPAnimDecoderGetInfo(h.decoder, &info) || info.frame_count < 1) {
        error = "WebP animation cannot be decoded";
        return false;
    }
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(h.decoder, &canvas, &timestamp) || canvas == nullptr) {
        error = "WebP data cannot be decoded: the first frame of the animation is not readable";
        return false;
    }
    const std::size_t pixels = std::size_t(info.canvas_width) * info.canvas_height;
    image.width = static_cast<int>(info.canvas_width);
    image.height = static_cast<int>(info.canvas_height);
    image.space = ColourSpace::Rgb;
    image.pixels.resize(pixels * 3);
    CompositeRow(canvas, 4, pixels, image.pixels.data());
    return true;
}

bool LoadWebp(InputFile& input, Image& image, std::string& error) {
    // The RIFF header and the first chunk's header: enough for the sizes
    // of every kind of WebP (the extended header's canvas, or the lossy or
    // lossless bitstream's own header).
    std::vector<uint8_t> bytes(input.head, input.head + input.headBytes);
    bytes.resize(64);
    const std::size_t headBytes =
        input.headBytes + std::fread(bytes.data() + input.headBytes, 1, bytes.size() - input.headBytes, input.file);
    if (std::ferror(input.file)) {
        error = std::string("read error: ") + std::strerror(errno);
        return false;
    }
    bytes.resize(headBytes);
    if (headBytes < 12 || std::memcmp(&bytes[8], "WEBP", 4) != 0) {
        error = "not a WebP file (RIFF, but not of WebP)";
        return false;
    }
    const uint64_t fileBytes = uint64_t{Little32(&bytes[4])} + 8;
    if (fileBytes > kMaxWebpFileBytes) {
        error = "WebP file of " + std::to_string(fileBytes) + " bytes is more than the limit of " +
                std::to_string(kMaxWebpFileBytes) + " bytes";
        return false;
    }
    const bool extended = headBytes >= 30 && std::memcmp(&bytes[12], "VP8X", 4) == 0;
    int64_t width = 0, height = 0;
    bool animated = false, alpha = false;
    if (extended) {
        // The canvas (24 bits a side) may claim far more than libwebp or
        // the tool holds: checked here, before libwebp sees the file.
        const uint8_t flags = bytes[20];
        animated = (flags & kWebpAnimation) != 0;
        width = int64_t{Little24(&bytes[24])} + 1;
        height = int64_t{Little24(&bytes[27])} + 1;
        if (!SizeAllowed(width, height, error)) return false;
    }
    int format = 0;  // 1 lossy, 2 lossless, 0 not known yet
    if (!extended || !animated) {
        WebPBitstreamFeatures features;
        const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
        if (status == VP8_STATUS_OK) {
            alpha = features.has_alpha != 0;
            format = features.format;
            if (!extended) {
                width = features.width;
                height = features.height;
            }
        } else if (!extended || status != VP8_STATUS_NOT_ENOUGH_DATA) {
            // (An extended file may hold its profile before the image
            // chunk: its features are read again from the whole file.)
            error = "not a readable WebP: " + WebpStatusText(status);
            return false;
        }
    }
    if (!SizeAllowed(width, height, error)) return false;
    if ((animated || format != 0) && !WebpMemoryAllowed(width, height, animated, format, alpha, error)) return false;
    if (input.sized && input.size < fileBytes) {
        error = "WebP file is cut short: it holds " + std::to_string(input.size) + " of the " +
                std::to_string(fileBytes) + " bytes its header gives";
        return false;
    }
    // The rest of the file, as far as its header says it goes (a pipe is
    // read to there, not to its end), in pieces: a pipe that ends early
    // never makes the buffer larger than what came.
    std::size_t have = bytes.size();
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    while (have < fileBytes) {
        const std::size_t want = std::min<uint64_t>(fileBytes - have, input.sized ? fileBytes - have : kPiece);
        bytes.resize(have + want);
        const std::size_t got = std::fread(bytes.data() + have, 1, want, input.file);
        have += got;
        if (got < want) break;
    }
    bytes.resize(std::min<uint64_t>(have, fileBytes));
    if (std::ferror(input.file)) {
        error = std::string("read error: ") + std::strerror(errno);
        return false;
    }
    if (have < fileBytes) {
        error = "WebP file is cut short: it holds " + std::to_string(have) + " of the " +
                std::to_string(fileBytes) + " bytes its header gives";
        return false;
    }
    const WebPData data{bytes.data(), bytes.size()};
    WebpDemuxHandle demux;
    demux.demux = WebPDemux(&data);
    if (demux.demux == nullptr) {
        error = "not a readable WebP: its chunks are malformed";
        return false;
    }
    if (WebPDemuxGetI(demux.demux, WEBP_FF_CANVAS_WIDTH) != width ||
        WebPDemuxGetI(demux.demux, WEBP_FF_CANVAS_HEIGHT) != height) {
        error = "WebP canvas and image sizes differ";
        return false;
    }
    if ((WebPDemuxGetI(demux.demux, WEBP_FF_FORMAT_FLAGS) & kWebpIcc) != 0) {
        WebPChunkIterator chunk;
        if (WebPDemuxGetChunk(demux.demux, "ICCP", 1, &chunk)) {
            image.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
            WebPDemuxReleaseChunkIterator(&chunk);
        }
    }
    if (animated) return WebpFirstFrame(data, image, error);

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        error = "libwebp's decoder cannot be set up";
        return false;
    }
    if (extended) {
        const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &config.input);
        if (status != VP8_STATUS_OK) {
            error = "not a readable WebP: " + WebpStatusText(status);
            return false;
        }
        alpha = config.input.has_alpha != 0;
        if (config.input.width != width || config.input.height != height) {
            error = "WebP canvas and image sizes differ";
            return false;
        }
        if (!WebpMemoryAllowed(width, height, false, config.input.format, alpha, error)) return false;
    }
    // Decoded straight into the image, with alpha when the file has it,
    // which is then composited in place.
    const int in = alpha ? 4 : 3;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.space = ColourSpace::Rgb;
    image.pixels.resize(pixels * in);
    config.options.use_threads = 0;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(width * in);
    config.output.u.RGBA.size = image.pixels.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        error = "WebP data cannot be decoded: " + WebpStatusText(status);
        return false;
    }
    if (alpha) {
        CompositeRow(image.pixels.data(), 4, pixels, image.pixels.data());
        image.pixels.resize(pixels * 3);
    }
    return true;
}

// ---- PDF ----

// The pages of a PDF, as Ghostscript counts them; 0 when it cannot.
int PdfPages(const std::string& path, const RenderTarget& target) {
    GhostscriptRun gs;
    std::string error;
    const std::vector<std::string> args = {
        "gs", "-q", "-dNODISPLAY", "-dSAFER", "-dBATCH", "-dNOPAUSE", "--permit-file-read=" + path, "-sFile=" + path,
        "-c", "File (r) file runpdfbegin pdfpagecount = quit"};
    if (!gs.Start(args, "", target.seconds, error)) return 0;
    std::string text;
    char buffer[64];
    ssize_t got;
    while (text.size() < 64 && (got = read(gs.output(), buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!gs.Wait()) return 0;
    const long pages = std::strtol(text.c_str(), nullptr, 10);
    return pages > 0 && pages < 1000000 ? static_cast<int>(pages) : 0;
}

// Renders one page as binary PPM on Ghostscript's standard output and
// reads it as any PPM: the pixel limit bounds it, and the run ends as soon
// as the page is read.
bool LoadPdf(const std::string& path, int page, const RenderTarget& target, Image& image, std::string& error) {
    if (!target.documents) {
        error = "PDF documents are not read here";
        return false;
    }
    if (target.dpiX < 1 || target.dpiY < 1 || target.dpiX > 9600 || target.dpiY > 9600) {
        error = "PDF resolution " + std::to_string(target.dpiX) + "x" + std::to_string(target.dpiY) +
                " dpi is not supported";
        return false;
    }
    std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                                     "-sDEVICE=ppmraw", "-sstdout=%stderr", "-sOutputFile=-",
                                     "-r" + std::to_string(target.dpiX) + "x" + std::to_string(target.dpiY)};
    if (target.width > 0 && target.height > 0) {
        if (!SizeAllowed(target.width, target.height, error)) return false;
        args.push_back("-g" + std::to_string(target.width) + "x" + std::to_string(target.height));
        args.push_back("-dFIXEDMEDIA");
        args.push_back("-dPDFFitPage");
    }
    args.push_back("-dFirstPage=" + std::to_string(page + 1));
    args.push_back("-dLastPage=" + std::to_string(page + 1));
    args.push_back("-f");
    args.push_back(path);
    GhostscriptRun gs;
    if (!gs.Start(args, "", target.seconds, error)) return false;
    InputFile output;
    const int fd = dup(gs.output());
    output.file = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (output.file == nullptr) {
        if (fd >= 0) close(fd);
        error = std::string("cannot read Ghostscript's output: ") + std::strerror(errno);
        return false;
    }
    output.headBytes = std::fread(output.head, 1, sizeof output.head, output.file);
    std::string reason;
    bool read = false;
    if (output.headBytes == 0) {
        reason = "no page " + std::to_string(page + 1);
    } else if (output.headBytes < 3 || output.head[0] != 'P' || output.head[1] != '6') {
        reason = "unexpected output";
    } else {
        read = LoadPnm(output, image, reason);
    }
    std::fclose(output.file);
    output.file = nullptr;
    if (!read) gs.Stop();
    const bool exited = gs.Wait();
    if (!read || !exited) {
        const std::string message = gs.Message();
        error = "Ghostscript cannot render page " + std::to_string(page + 1) + ": " +
                (gs.timedOut() ? message : (message.empty() ? reason : OneLine(message)));
        image = Image{};
        return false;
    }
    return true;
}

bool WritePnm(const std::string& path, const Image& image, FileFormat format, bool bilevel, std::string& error) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    const int channels = image.channels();
    bool ok = true;
    if (format == FileFormat::Pam) {
        const char* type = image.space == ColourSpace::Grey ? "GRAYSCALE" : (image.space == ColourSpace::Rgb ? "RGB" : "CMYK");
        std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", image.width,
                     image.height, channels, type);
        ok = std::fwrite(image.pixels.data(), 1, image.pixels.size(), f) == image.pixels.size();
    } else if (bilevel && image.space == ColourSpace::Grey) {
        std::fprintf(f, "P4\n%d %d\n", image.width, image.height);
        std::vector<uint8_t> line((image.width + 7) / 8);
        for (int y = 0; y < image.height && ok; ++y) {
            std::fill(line.begin(), line.end(), 0);
            for (int x = 0; x < image.width; ++x) {
                if (image.row(y)[x] < 128) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
            ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
        }
    } else if (image.space != ColourSpace::Cmyk) {
        std::fprintf(f, "P%c\n%d %d\n255\n", image.space == ColourSpace::Grey ? '5' : '6', image.width, image.height);
        ok = std::fwrite(image.pixels.data(), 1, image.pixels.size(), f) == image.pixels.size();
    } else {
        error = "PNM holds no CMYK; write PAM";
        ok = false;
    }
    if (std::fclose(f) != 0) ok = false;
    if (!ok && error.empty()) error = "cannot write " + path;
    return ok;
}

}  // namespace

bool LoadImage(const std::string& path, Image& image, std::string& error, int page, const RenderTarget& target) {
    image = Image{};
    std::string reason;
    bool ok = false;
    try {
        InputFile input;
        if (!OpenInput(path, input, reason)) {
            ok = false;
        } else if (!input.sized && (input.Starts("%PDF-", 5) || IsTiffHead(input.head, input.headBytes))) {
            // Both are read by offset, from the start again.
            reason = "a PDF or TIFF is read from a file, not a pipe or device";
        } else if (input.Starts("%PDF-", 5)) {
            ok = LoadPdf(path, page, target, image, reason);
        } else if (page > 0 && !IsTiffHead(input.head, input.headBytes)) {
            reason = "has one page";
        } else if (input.Starts("\xFF\xD8\xFF", 3)) {
            ok = LoadJpeg(input, image, reason);
        } else if (input.Starts("\x89PNG\r\n\x1a\n", 8)) {
            ok = LoadPng(input, image, reason);
        } else if (input.Starts("RIFF", 4)) {
            ok = LoadWebp(input, image, reason);
        } else if (IsTiffHead(input.head, input.headBytes)) {
            ok = LoadTiff(path, input.sized ? input.size : ~uint64_t{0} / 8192, page, image, reason);
        } else if (input.headBytes >= 3 && input.head[0] == 'P' && input.head[1] >= '1' && input.head[1] <= '7') {
            ok = LoadPnm(input, image, reason);
        } else {
            reason = "not a PNG, TIFF, JPEG, WebP, PDF or Netpbm file";
        }
    } catch (const std::bad_alloc&) {
        reason = "not enough memory to decode the image";
        ok = false;
    } catch (const std::exception& e) {
        reason = std::string("cannot be decoded: ") + e.what();
        ok = false;
    }
    if (!ok) {
        image = Image{};
        error = path + ": " + reason;
    }
    return ok;
}

int ImagePages(const std::string& path, const RenderTarget& target) {
    // A pipe or FIFO (`print <(cat photo.png)`) can be read once: counting
    // its pages would take its first bytes from the decoder (and opening a
    // FIFO and closing it again loses what its writer sent). It has one.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 1;
    uint8_t head[5];
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (got == sizeof head && std::memcmp(head, "%PDF-", 5) == 0) {
        if (!target.documents) return 1;
        try {
            const int pages = PdfPages(path, target);
            return pages > 0 ? pages : 1;
        } catch (const std::exception&) {
            return 1;
        }
    }
    if (!IsTiffHead(head, got)) return 1;
    TiffMessages messages;
    TiffHandle tif(OpenTiff(path, "r", messages));
    if (!tif) return 1;
    const int pages = static_cast<int>(TIFFNumberOfDirectories(tif.get()));
    return pages > 1 ? pages : 1;
}

bool WriteImage(const std::string& path, const Image& image, FileFormat format, std::string& error, bool bilevel) {
    switch (format) {
        case FileFormat::Png:
            return WritePng(path, image, error);
        case FileFormat::Tiff:
            return WriteTiff(path, image, false, error);
        case FileFormat::TiffBilevel:
            return WriteTiff(path, image, true, error);
        case FileFormat::Pnm:
        case FileFormat::Pam:
            return WritePnm(path, image, format, bilevel, error);
    }
    return false;
}

}  // namespace rasterout::tool
