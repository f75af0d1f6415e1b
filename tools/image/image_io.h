// Reading and writing the image files the tool takes and makes: PNG
// (libpng), TIFF (libtiff: grey, RGB, bilevel, separated CMYK), JPEG
// (libjpeg-turbo: grey, RGB, CMYK and YCCK), WebP (libwebp: lossy and
// lossless, the first frame of an animation) and the Netpbm formats (PBM,
// PGM, PPM, PAM); PDF documents are read, page by page, through
// Ghostscript.
#ifndef RASTEROUT_TOOLS_IMAGE_IMAGE_IO_H
#define RASTEROUT_TOOLS_IMAGE_IMAGE_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace rasterout::tool {

enum class ColourSpace { Grey, Rgb, Cmyk };

// 8 bits per channel, rows top to bottom, channels interleaved. Grey and RGB
// are light values (255 = white); CMYK values are ink (255 = full ink).
// Transparency is composited onto white when the file is read. `icc` holds
// the file's embedded ICC profile as the file gives it (PNG iCCP, the TIFF
// ICC tag, JPEG APP2 ICC_PROFILE markers, the WebP ICCP chunk), empty when there is none; the
// pixels are then as the file holds them, for that profile to describe.
struct Image {
    int width = 0;
    int height = 0;
    ColourSpace space = ColourSpace::Grey;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> icc;

    int channels() const { return space == ColourSpace::Grey ? 1 : (space == ColourSpace::Rgb ? 3 : 4); }
    const uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width * channels(); }
};

// Largest width or height the tool accepts from a file.
constexpr int kMaxImageSide = 65535;

// Most pixels one image may have: 2^28 (16384 x 16384), so that an image
// takes at most 1 GiB decoded (4 bytes a pixel, CMYK or colour with alpha).
// That holds the largest page the tool prints, an A4 sheet at 1200 x 1200
// dpi (9922 x 14032 = 139 M pixels, 557 MB in CMYK), with room to spare;
// docs/robustness.md gives the margin the rest of a job takes beside it. A
// file whose header asks for more is refused before any of its data is
// decoded, whatever its compression.
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 28;
constexpr uint64_t kMaxDecodedBytes = kMaxImagePixels * 4;

// Longest a document's page may take Ghostscript to render (wall time).
constexpr int kDocumentSeconds = 120;

// How a document (PDF) becomes pages: rendered straight at the job's
// resolution, each page fitted (its shape kept, centred) to width x height
// pixels, or at its own size at that resolution when they are 0. Images
// ignore it.
struct RenderTarget {
    int dpiX = 600;
    int dpiY = 600;
    int width = 0;
    int height = 0;
    int seconds = kDocumentSeconds;
    bool documents = true;  // false: a PDF is refused without running Ghostscript
};

// Reads a PNG, TIFF, JPEG, WebP, PBM/PGM/PPM, PAM or PDF file, recognised by its
// first bytes; `page` counts the pages of a multi-page TIFF or a PDF from
// 0. Every header is checked (sizes, samples, bits, planes, compression,
// and whether the file can hold what it claims) before its data is
// decoded; data that cannot be decoded fails the read with the decoder's
// own reason. A PDF page is rendered by Ghostscript (-dSAFER, within
// `target.seconds`, its output bounded like an image's) into an RGB image.
// False with a one-line reason ("PATH: reason") when the file cannot be
// read or decoded; never throws.
bool LoadImage(const std::string& path, Image& image, std::string& error, int page = 0,
               const RenderTarget& target = RenderTarget());

// Pages in the file: the images of a multi-page TIFF, the pages of a PDF
// (counted by Ghostscript), 1 for anything else (and for a file that cannot
// be read, which LoadImage then reports).
int ImagePages(const std::string& path, const RenderTarget& target = RenderTarget());

enum class FileFormat { Png, Tiff, TiffBilevel, Pnm, Pam };
// Writes `image` in `format`. PNG takes grey and RGB; TIFF every space
// (CMYK as separated); the bilevel TIFF and PBM (a grey image written as
// Pnm with `bilevel`) threshold at 128; Pnm writes PGM or PPM; Pam any space.
bool WriteImage(const std::string& path, const Image& image, FileFormat format, std::string& error,
                bool bilevel = false);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_IMAGE_IMAGE_IO_H
