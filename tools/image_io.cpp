/*
 * Decodes PNG, TIFF and Netpbm files into an Image of 8-bit grey, RGB or CMYK samples, and encodes
 * such images back. Loading reads the whole file first: its leading bytes pick the decoder, and
 * its length lets the decoders refuse headers that promise more pixels than the file could hold.
 * PNG and TIFF are then opened again by path through their libraries, while Netpbm is parsed from
 * the bytes already read. Helpers report failure by returning false with a reason in error, to
 * which LoadImage adds the path. The TIFF entry points must call QuietTiff before opening a file,
 * since their error texts come from the message its handler keeps.
 */
#include "image_io.h"
#include "input_file.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

namespace rasterout::tool {

namespace {

// Largest decoded image the tool holds in memory (bytes).
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;
// Most bytes deflate can make of one compressed byte.
constexpr uint64_t kMaxDeflateRatio = 1032;

// Refuses an empty image, a side above kMaxImageSide, or a product above kMaxImageBytes. The
// arguments are 64 bits wide and the sides are tested first, so the product is formed only for
// sides within the limit. For example 30000 x 20000 x 4 is 2,400,000,000 and is refused, being
// more than 2^31 = 2,147,483,648.
bool SizeAllowed(uint64_t width, uint64_t height, uint64_t channels, std::string& error) {
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        width * height * channels > kMaxImageBytes) {
        error = "image size " + std::to_string(width) + "x" + std::to_string(height) + " is not supported";
        return false;
    }
    return true;
}

// Blends one sample over white; adding 127 before the division rounds to the nearest value instead
// of down. Alpha 255 returns the value unchanged and alpha 0 returns 255. For value 100 and alpha
// 128: (12800 + 32385 + 127) / 255 = 177.
uint8_t OverWhite(unsigned value, unsigned alpha) {
    return static_cast<uint8_t>((value * alpha + 255u * (255u - alpha) + 127u) / 255u);
}

// The limit for a decoded image also serves as the limit passed for the file itself.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    return ReadBoundedFile(path, kMaxImageBytes, bytes, error);
}

// ---- PNG ----

bool LoadPng(const std::string& path, uint64_t fileBytes, Image& image, std::string& error) {
    png_image png;
    // libpng's simplified API expects the structure zeroed and its version set before the first
    // call; the read then fills in the size and format from the header.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = std::string("not a readable PNG: ") + png.message;
        return false;
    }
    // 16-bit samples without a gAMA or sRGB chunk are sRGB, as 8-bit ones
    // are (libpng would take them as linear and print them far too light).
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    // The file's own format has to be looked at before the next line replaces it with the format
    // wanted from the decoder. Asking for RGBA or GA makes libpng expand palettes and reduce
    // 16-bit samples, so the loop below meets just two layouts.
    const bool colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
    png.format = colour ? PNG_FORMAT_RGBA : PNG_FORMAT_GA;
    // Four channels are counted even for grey, which covers the larger of the two decode buffers.
    // From here on, a return before the decode has to release libpng's read state with
    // png_image_free.
    if (!SizeAllowed(png.width, png.height, 4, error)) {
        png_image_free(&png);
        return false;
    }
    // Every pixel takes at least one bit before compression, and deflate
    // packs at most 1032 bytes into one: a file too small for the size in
    // its header is refused before the image is made.
    if (uint64_t{png.width} * png.height / 8 > kMaxDeflateRatio * fileBytes) {
        error = "PNG image of " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                " pixels cannot fit in " + std::to_string(fileBytes) + " bytes";
        png_image_free(&png);
        return false;
    }
    // Not zero-filled: the memory is taken only as rows are decoded.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[PNG_IMAGE_SIZE(png)]);
    // The row stride of 0 means rows packed without padding, which the i * in indexing below
    // relies on. No background is passed because alpha is kept in the output and blended
    // afterwards.
    if (!png_image_finish_read(&png, nullptr, buffer.get(), 0, nullptr)) {
        error = std::string("PNG data cannot be decoded: ") + png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.space = colour ? ColourSpace::Rgb : ColourSpace::Grey;
    // Samples per pixel in the decoded buffer and in the image: the buffer has one more, the
    // alpha, which comes last in both formats. Hence s[in - 1] is s[3] for RGBA and s[1] for GA.
    const int in = colour ? 4 : 2;
    const int out = colour ? 3 : 1;
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    image.pixels.resize(count * out);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* s = buffer.get() + i * in;
        const unsigned alpha = s[in - 1];
        for (int c = 0; c < out; ++c) image.pixels[i * out + c] = OverWhite(s[c], alpha);
    }
    return true;
}

// Hands the pixels to libpng as they are: 8-bit samples in rows without padding (stride 0). CMYK
// is turned away before the file is created, so an existing file at the path stays as it was.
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
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        error = std::string("cannot write PNG: ") + png.message;
        return false;
    }
    return true;
}

// ---- TIFF ----

thread_local std::string tiffMessage;

// Handler that libtiff calls with a printf-style format. It keeps the text for the caller to
// append to its own error, cut to 511 characters plus the module name. Each call replaces the
// message before it, so the last one reported is what the user sees. The handler is shared by the
// process, but the message is kept per thread.
void TiffError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiffMessage = (module != nullptr ? std::string(module) + ": " : std::string()) + text;
}

// Drops warnings, so that a file that is odd but readable prints nothing.
void TiffWarning(const char*, const char*, va_list) {}

// Lets a unique_ptr close the TIFF on every return path of its users; unique_ptr does not call it
// for a null handle, so a failed open needs no special case.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Installs both handlers and clears the last message. It has to run before TIFFOpen, whose failure
// is reported through tiffMessage; without the clearing, a text from an earlier file could appear
// in the error for this one.
void QuietTiff() {
    TIFFSetErrorHandler(TiffError);
    TIFFSetWarningHandler(TiffWarning);
    tiffMessage.clear();
}

// Reads CMYK samples directly, scanline by scanline, so that the ink values survive; libtiff's
// RGBA reader, used for the other TIFFs, would turn them into RGB. The caller has already checked
// the size and selected the page, and it keeps ownership of tif.
bool LoadSeparatedTiff(TIFF* tif, uint32_t width, uint32_t height, Image& image, std::string& error) {
    uint16_t spp = 1, bps = 1, planar = PLANARCONFIG_CONTIG, inkset = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inkset);
    // More than four samples are accepted: in interleaved files the stride is spp, and samples
    // after the fourth are skipped. Fewer than four would make the loop below read into the next
    // pixel.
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
    // Bytes the copy loop will index in one scanline. Interleaved, 100 pixels of 5 samples at 16
    // bits need 100 * 5 * 2 = 1000; with separate planes a scanline holds one ink, so the same row
    // needs 200. A shorter line is refused below, since the loop does not check its index.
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
        // Taken anew for each row, after the resize, because growing a vector may move its
        // storage.
        uint8_t* out = image.pixels.data() + std::size_t(y) * width * 4;
        // Interleaved files need one pass per row, which fills all four inks. Files with separate
        // planes need four, where pass s reads plane s and the test on c below writes just that
        // ink.
        for (int s = 0; s < (planar == PLANARCONFIG_CONTIG ? 1 : 4); ++s) {
            if (TIFFReadScanline(tif, line.data(), y, static_cast<uint16_t>(s)) < 0) {
                error = "TIFF data cannot be decoded: " + tiffMessage;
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
                    // For 16-bit input, 0xABCD is stored as 0xAB: the low byte is cut off, not
                    // rounded.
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
// few bytes.)
bool TiffDataFits(TIFF* tif, uint32_t height, uint64_t fileBytes, std::string& error) {
    uint16_t compression = COMPRESSION_NONE, planar = PLANARCONFIG_CONTIG, samples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    // Most bytes of image data that one byte of the file can stand for, by compression scheme.
    uint64_t ratio = 0;
    switch (compression) {
        case COMPRESSION_NONE: ratio = 1; break;
        case COMPRESSION_PACKBITS: ratio = 64; break;
        case COMPRESSION_LZW: ratio = 4096; break;
        case COMPRESSION_ADOBE_DEFLATE: case COMPRESSION_DEFLATE: ratio = kMaxDeflateRatio; break;
        default: return true;
    }
    // With separate planes, a scanline covers one sample per pixel, so the total has to be
    // multiplied by the number of planes. An 8-bit RGB image of 1000 x 1000 gives 3000 * 1000 * 1
    // interleaved and 1000 * 1000 * 3 in planes, the same 3,000,000 bytes.
    const uint64_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    const uint64_t data = TIFFScanlineSize64(tif) * uint64_t{height} * planes;
    // fileBytes is the length of the whole file, not of one page, so in a file of several pages
    // the test is looser. The 3,000,000 bytes above would need at least 2907 bytes of deflate
    // data.
    if (data > ratio * fileBytes) {
        error = "TIFF image data of " + std::to_string(data) + " bytes cannot fit in " + std::to_string(fileBytes) +
                " bytes";
        return false;
    }
    return true;
}

// Loads one page, counted from 0. The order matters: the page is selected first, because the tags
// read afterwards are those of the current directory, and both size checks come before any pixel
// memory is taken.
bool LoadTiff(const std::string& path, uint64_t fileBytes, int page, Image& image, std::string& error) {
    QuietTiff();
    TiffHandle tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) {
        error = "not a readable TIFF: " + tiffMessage;
        return false;
    }
    // Opening for reading already selects the first directory, so page 0 needs no call. The
    // message counts pages from 1.
    if (page > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page))) {
        error = "TIFF page " + std::to_string(page + 1) + " cannot be read: " + tiffMessage;
        return false;
    }
    uint32_t width = 0, height = 0;
    // This starting value stands when the file has no photometric tag, as the lookup then leaves
    // the variable alone.
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height)) {
        error = "TIFF has no image size";
        return false;
    }
    // Four channels, because the raster below takes 32 bits per pixel whatever the image's own
    // depth.
    if (!SizeAllowed(width, height, 4, error)) return false;
    if (!TiffDataFits(tif.get(), height, fileBytes, error)) return false;
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_SEPARATED) return LoadSeparatedTiff(tif.get(), width, height, image, error);

    // Not zero-filled: a file that claims a large image and holds little
    // fails after taking only the memory of what it holds.
    const std::size_t count = std::size_t(width) * height;
    std::unique_ptr<uint32_t[]> raster(new uint32_t[count]);
    // The top-left orientation makes the first raster row the top row of the image, the order
    // Image keeps; libtiff's plain RGBA call puts the bottom row first.
    if (!TIFFReadRGBAImageOriented(tif.get(), width, height, raster.get(), ORIENTATION_TOPLEFT, 0)) {
        error = "TIFF data cannot be decoded: " + tiffMessage;
        return false;
    }
    // Both grey kinds come out of libtiff as equal red, green and blue with 0 as black, so storing
    // the red sample alone is enough. Other kinds, palettes included, become RGB.
    const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.space = grey ? ColourSpace::Grey : ColourSpace::Rgb;
    const int out = grey ? 1 : 3;
    image.pixels.resize(count * out);
    for (std::size_t i = 0; i < count; ++i) {
        const uint32_t v = raster[i];
        const unsigned alpha = TIFFGetA(v);
        const unsigned rgb[3] = {TIFFGetR(v), TIFFGetG(v), TIFFGetB(v)};
        for (int c = 0; c < out; ++c) image.pixels[i * out + c] = OverWhite(rgb[c], alpha);
    }
    return true;
}

// Writes 8 bits per sample, or 1 bit per pixel when bilevel is set. The bilevel test precedes the
// opening, as mode "w" would already truncate an existing file. The tags have to be set before the
// first scanline is written, since libtiff derives the line layout from them.
bool WriteTiff(const std::string& path, const Image& image, bool bilevel, std::string& error) {
    QuietTiff();
    if (bilevel && image.space != ColourSpace::Grey) {
        error = "a bilevel TIFF is written from a grey image";
        return false;
    }
    TiffHandle tif(TIFFOpen(path.c_str(), "w"));
    if (!tif) {
        error = "cannot write TIFF: " + tiffMessage;
        return false;
    }
    const int channels = image.channels();
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bilevel ? 1 : 8));
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(16));
    // In bilevel files a set bit means black, hence min-is-white; 8-bit grey has 0 as black. The
    // bilevel case cannot meet the RGB or CMYK cases below, having been limited to grey above.
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    if (bilevel) photometric = PHOTOMETRIC_MINISWHITE;
    if (image.space == ColourSpace::Rgb) photometric = PHOTOMETRIC_RGB;
    if (image.space == ColourSpace::Cmyk) {
        photometric = PHOTOMETRIC_SEPARATED;
        TIFFSetField(tif.get(), TIFFTAG_INKSET, INKSET_CMYK);
    }
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, photometric);
    // Bilevel rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes.
    std::vector<uint8_t> line(bilevel ? (image.width + 7) / 8 : std::size_t(image.width) * channels);
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.row(y);
        if (bilevel) {
            // The loop below only sets bits, so the black pixels of the previous row would remain
            // without this.
            std::fill(line.begin(), line.end(), 0);
            for (int x = 0; x < image.width; ++x) {
                // The leftmost pixel goes into the highest bit. Pixel 9 falls into byte 1 with
                // mask 0x80 >> 1 = 0x40. Values 0 to 127 become black, 128 to 255 white.
                if (row[x] < 128) line[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        } else {
            std::memcpy(line.data(), row, line.size());
        }
        if (TIFFWriteScanline(tif.get(), line.data(), static_cast<uint32_t>(y), 0) < 0) {
            error = "cannot write TIFF: " + tiffMessage;
            return false;
        }
    }
    return true;
}

// ---- Netpbm ----

class PnmReader {
public:
    // Keeps a reference and a single read position, which each successful read moves forward; the
    // bytes must outlive the reader.
    PnmReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // Skips whitespace and comments, then reads a decimal number.
    bool Number(unsigned long& value) {
        SkipSpace();
        if (at_ >= bytes_.size() || !std::isdigit(bytes_[at_])) return false;
        value = 0;
        while (at_ < bytes_.size() && std::isdigit(bytes_[at_])) {
            value = value * 10 + (bytes_[at_] - '0');
            // The cap of 16,777,215 is tested after every digit, so the next step reaches at most
            // 167,772,159 and cannot overflow even a 32-bit unsigned long. The reader stops at the
            // first character that is not a digit without consuming it, which EndOfHeader relies
            // on.
            if (value > 0xFFFFFFul) return false;
            ++at_;
        }
        return true;
    }

    // Reads a header line of a PAM file: a word and the rest of the line.
    bool Line(std::string& word, std::string& rest) {
        while (true) {
            if (at_ >= bytes_.size()) return false;
            std::size_t end = at_;
            while (end < bytes_.size() && bytes_[end] != '\n') ++end;
            std::string line(bytes_.begin() + static_cast<long>(at_), bytes_.begin() + static_cast<long>(end));
            // Moves just past the newline, so that after the ENDHDR line the position is at the
            // first byte of pixel data. A last line without a newline ends at the end of the
            // bytes.
            at_ = end < bytes_.size() ? end + 1 : end;
            std::size_t s = 0;
            while (s < line.size() && std::isspace(static_cast<unsigned char>(line[s]))) ++s;
            // Blank lines and comment lines are passed over without being returned.
            if (s == line.size() || line[s] == '#') continue;
            std::size_t e = s;
            while (e < line.size() && !std::isspace(static_cast<unsigned char>(line[e]))) ++e;
            // Splits at the first run of whitespace and trims the end, which also removes the
            // carriage return of a CRLF line: "TUPLTYPE RGB_ALPHA \r" gives "TUPLTYPE" and
            // "RGB_ALPHA".
            word = line.substr(s, e - s);
            while (e < line.size() && std::isspace(static_cast<unsigned char>(line[e]))) ++e;
            rest = line.substr(e);
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.pop_back();
            return true;
        }
    }

    // Bytes after the header read so far.
    std::size_t Remaining() const { return bytes_.size() - std::min(at_, bytes_.size()); }

    // The single whitespace byte that ends a binary header.
    bool EndOfHeader() {
        // Exactly one byte is consumed. Skipping more would be wrong, as the pixel data may itself
        // begin with a byte such as 0x20 or 0x0A that looks like whitespace.
        if (at_ >= bytes_.size() || !std::isspace(bytes_[at_])) return false;
        ++at_;
        return true;
    }

    // Returns the next raw byte, or false at the end of the data with value left as it was.
    bool Byte(uint8_t& value) {
        if (at_ >= bytes_.size()) return false;
        value = bytes_[at_++];
        return true;
    }

    // A raw sample of 1 or 2 bytes (big-endian).
    bool Sample(unsigned maxval, unsigned& value) {
        uint8_t hi = 0, lo = 0;
        // A maxval of 255 still means one byte per sample; from 256 on there are two, so the bytes
        // 0x01 0x2C read as 300.
        if (maxval < 256) {
            if (!Byte(lo)) return false;
            value = lo;
        } else {
            if (!Byte(hi) || !Byte(lo)) return false;
            value = (unsigned(hi) << 8) | lo;
        }
        return true;
    }

    // An ASCII sample; PBM ASCII bits may be packed without spaces.
    bool AsciiBit(unsigned& value) {
        SkipSpace();
        if (at_ >= bytes_.size() || (bytes_[at_] != '0' && bytes_[at_] != '1')) return false;
        // Takes one character only, so that "0110" gives four bits in four calls, where Number
        // would read it as a single value.
        value = bytes_[at_++] - '0';
        return true;
    }

private:
    void SkipSpace() {
        while (at_ < bytes_.size()) {
            // A comment is skipped up to its newline, which the next turn of the loop takes as
            // whitespace; several comments in a row are therefore handled too.
            if (bytes_[at_] == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n') ++at_;
            } else if (std::isspace(bytes_[at_])) {
                ++at_;
            } else {
                break;
            }
        }
    }

    const std::vector<uint8_t>& bytes_;
    std::size_t at_ = 2;  // after the magic number
};

// Maps 0..maxval to 0..255, rounded to nearest. Samples above maxval are clamped first, since they
// would otherwise exceed 255 and wrap in the cast. With maxval 15, 7 becomes (1785 + 7) / 15 =
// 119. maxval must not be 0; both loaders refuse that before they get here.
uint8_t Scale8(unsigned value, unsigned maxval) {
    if (value > maxval) value = maxval;
    return static_cast<uint8_t>((value * 255u + maxval / 2) / maxval);
}

bool LoadPam(PnmReader& reader, Image& image, std::string& error) {
    // The zeros mark fields not seen: a header without DEPTH or MAXVAL fails the test after the
    // loop, one without WIDTH or HEIGHT fails in SizeAllowed. A field given twice takes its last
    // value, and unknown words are ignored.
    unsigned long width = 0, height = 0, depth = 0, maxval = 0;
    std::string tupltype, word, rest;
    while (true) {
        if (!reader.Line(word, rest)) {
            error = "PAM header has no ENDHDR";
            return false;
        }
        if (word == "ENDHDR") break;
        const unsigned long number = std::strtoul(rest.c_str(), nullptr, 10);
        // strtoul takes "-10" as 2^64 - 10: name a negative size as written.
        if ((word == "WIDTH" || word == "HEIGHT") && std::strtoll(rest.c_str(), nullptr, 10) < 0) {
            error = "PAM " + word + " " + std::to_string(std::strtoll(rest.c_str(), nullptr, 10)) + " is not supported";
            return false;
        }
        if (word == "WIDTH") width = number;
        else if (word == "HEIGHT") height = number;
        else if (word == "DEPTH") depth = number;
        else if (word == "MAXVAL") maxval = number;
        else if (word == "TUPLTYPE") tupltype = rest;
    }
    // The depth limit also protects sample[4] below, which is filled with depth entries.
    if (maxval == 0 || maxval > 65535 || depth == 0 || depth > 4) {
        error = "PAM header with unsupported depth or maxval";
        return false;
    }
    if (!SizeAllowed(width, height, 4, error)) return false;
    // A 640 x 480 image of depth 3 with maxval 65535 needs 640 * 480 * 3 * 2 = 1,843,200 bytes
    // after the header.
    if (reader.Remaining() < uint64_t{width} * height * depth * (maxval < 256 ? 1 : 2)) {
        error = "PAM data ends early";
        return false;
    }
    bool hasAlpha = false;
    // The tuple type matters only for telling CMYK from RGB with alpha at depth 4. Otherwise depth
    // decides: 1 is grey, 2 grey with alpha, 3 RGB.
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
    image.pixels.resize(std::size_t(width) * height * out);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        unsigned sample[4] = {};
        for (unsigned long c = 0; c < depth; ++c) {
            if (!reader.Sample(static_cast<unsigned>(maxval), sample[c])) {
                error = "PAM data ends early";
                return false;
            }
        }
        // BLACKANDWHITE, like GRAYSCALE, has 0 for black and maxval for white.
        const unsigned alpha = hasAlpha ? Scale8(sample[depth - 1], static_cast<unsigned>(maxval)) : 255u;
        for (int c = 0; c < out; ++c) {
            const uint8_t v = Scale8(sample[c], static_cast<unsigned>(maxval));
            // Alpha and colour have both been scaled to 8 bits by now, as OverWhite expects. CMYK
            // bypasses the blend, its fourth sample being an ink and not an alpha.
            image.pixels[i * out + c] = image.space == ColourSpace::Cmyk ? v : OverWhite(v, alpha);
        }
    }
    return true;
}

// Needs at least two bytes, with the second from '1' to '7'; LoadImage checks this before the
// call. Kinds 1 to 3 are text and 4 to 6 binary, each in the order bitmap, grey, RGB; 7 is PAM,
// whose header has a different form.
bool LoadPnm(const std::vector<uint8_t>& bytes, Image& image, std::string& error) {
    const char kind = static_cast<char>(bytes[1]);
    PnmReader reader(bytes);
    if (kind == '7') return LoadPam(reader, image, error);
    // Bitmaps have no maxval in their header, so the 1 set here stands, and Scale8 then maps their
    // 0 and 1 to 0 and 255.
    unsigned long width = 0, height = 0, maxval = 1;
    const bool bitmap = kind == '1' || kind == '4';
    if (!reader.Number(width) || !reader.Number(height) || (!bitmap && !reader.Number(maxval))) {
        error = "Netpbm header is malformed";
        return false;
    }
    if (maxval == 0 || maxval > 65535) {
        error = "Netpbm maxval out of range";
        return false;
    }
    if (!SizeAllowed(width, height, 3, error)) return false;
    const bool ascii = kind >= '1' && kind <= '3';
    if (!ascii && !reader.EndOfHeader()) {
        error = "Netpbm header is malformed";
        return false;
    }
    // The file must hold every sample before the image is made: one byte
    // (two above maxval 255) each in binary files, at least one digit each
    // in text files, eight pixels a byte in a binary bitmap.
    const uint64_t channelCount = (kind == '3' || kind == '6') ? 3 : 1;
    const uint64_t samples = uint64_t{width} * height * channelCount;
    // Binary bitmap rows are padded to whole bytes: 10 x 3 pixels need 2 * 3 = 6 bytes, while a
    // binary RGB image of that size with maxval 255 needs 90.
    const uint64_t needed = kind == '4' ? (uint64_t{width} + 7) / 8 * height
                                        : (ascii ? samples : samples * (maxval < 256 ? 1 : 2));
    if (reader.Remaining() < needed) {
        error = "Netpbm data ends early";
        return false;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.space = (kind == '3' || kind == '6') ? ColourSpace::Rgb : ColourSpace::Grey;
    const int channels = image.channels();
    image.pixels.resize(std::size_t(width) * height * channels);
    for (unsigned long y = 0; y < height; ++y) {
        uint8_t bits = 0;
        for (unsigned long x = 0; x < width; ++x) {
            uint8_t* px = image.pixels.data() + (std::size_t(y) * width + x) * channels;
            if (kind == '4') {
                // A new byte is fetched at every eighth pixel, and x restarts at 0 on each row, so
                // padding bits at the end of a row are dropped. With width 10, bytes are read at x
                // = 0 and x = 8.
                if (x % 8 == 0 && !reader.Byte(bits)) {
                    error = "Netpbm data ends early";
                    return false;
                }
                px[0] = (bits & (0x80 >> (x % 8))) ? 0 : 255;
                continue;
            }
            for (int c = 0; c < channels; ++c) {
                unsigned v = 0;
                bool ok;
                if (kind == '1') {
                    ok = reader.AsciiBit(v);
                    v = v ? 0 : 1;  // PBM: 1 is black
                } else if (ascii) {
                    unsigned long n = 0;
                    ok = reader.Number(n);
                    v = static_cast<unsigned>(n);
                } else {
                    ok = reader.Sample(static_cast<unsigned>(maxval), v);
                }
                if (!ok) {
                    error = "Netpbm data ends early";
                    return false;
                }
                px[c] = Scale8(v, static_cast<unsigned>(maxval));
            }
        }
    }
    return true;
}

// Picks the variant from format and colour space: PAM takes all three spaces and ignores bilevel,
// while Pnm gives P4 for bilevel grey, P5 for grey and P6 for RGB.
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
                // The same packing and threshold as in WriteTiff: highest bit first, a set bit for
                // black, which is how LoadPnm reads P4 back.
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
    // Buffered bytes may reach the disk only at this point, so a full disk can show up here first;
    // the result counts as much as those of the writes.
    if (std::fclose(f) != 0) ok = false;
    // The general message is used only when no more exact one, such as that for CMYK, is present.
    if (!ok && error.empty()) error = "cannot write " + path;
    return ok;
}

// Tests for the byte-order mark, II for little-endian or MM for big-endian, followed by the number
// 42 ('*') in that order. The length test keeps memcmp inside the bytes.
bool IsTiff(const std::vector<uint8_t>& bytes) {
    return bytes.size() >= 4 &&
           (std::memcmp(bytes.data(), "II*\0", 4) == 0 || std::memcmp(bytes.data(), "MM\0*", 4) == 0);
}

}  // namespace

bool LoadImage(const std::string& path, Image& image, std::string& error, int page) {
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadFile(path, bytes, reason)) {
        error = path + ": " + reason;
        return false;
    }
    // Clears what the caller's image held before decoding starts. If the file cannot be read the
    // old contents stay, but after a failed decode the image may be partly filled, so it is to be
    // used only when true is returned.
    image = Image{};
    bool ok;
    // Tested ahead of the formats, because a page number above 0 makes sense for TIFF alone.
    if (page > 0 && !IsTiff(bytes)) {
        reason = "has one page";
        ok = false;
    } else if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        ok = LoadPng(path, bytes.size(), image, reason);
    } else if (IsTiff(bytes)) {
        ok = LoadTiff(path, bytes.size(), page, image, reason);
    } else if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {
        ok = LoadPnm(bytes, image, reason);
    } else {
        reason = "not a PNG, TIFF or Netpbm image";
        ok = false;
    }
    if (!ok) error = path + ": " + reason;
    return ok;
}

// Reads just the four bytes IsTiff needs, and opens the file with libtiff only if they match.
// Every failure counts as one page, so a caller that goes on to load page 0 gets the actual reason
// from LoadImage.
int ImagePages(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return 1;
    std::vector<uint8_t> head(4);
    const bool tiff = std::fread(head.data(), 1, head.size(), f) == head.size() && IsTiff(head);
    std::fclose(f);
    if (!tiff) return 1;
    QuietTiff();
    TiffHandle tif(TIFFOpen(path.c_str(), "r"));
    if (!tif) return 1;
    const int pages = static_cast<int>(TIFFNumberOfDirectories(tif.get()));
    return pages > 1 ? pages : 1;
}

// For TIFF the format value itself chooses between 8 bits and bilevel; the bilevel argument
// reaches only the Netpbm writer.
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
