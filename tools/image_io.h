// Reading and writing the image files the tool takes and makes: PNG
// (libpng), TIFF (libtiff: grey, RGB, bilevel, separated CMYK) and the
// Netpbm formats (PBM, PGM, PPM, PAM).
#ifndef RASTEROUT_TOOLS_IMAGE_IO_H
#define RASTEROUT_TOOLS_IMAGE_IO_H

#include <cstdint>
#include <string>
#include <vector>

namespace rasterout::tool {

enum class ColourSpace { Grey, Rgb, Cmyk };

// 8 bits per channel, rows top to bottom, channels interleaved. Grey and RGB
// are light values (255 = white); CMYK values are ink (255 = full ink).
// Transparency is composited onto white when the file is read.
struct Image {
    int width = 0;
    int height = 0;
    ColourSpace space = ColourSpace::Grey;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> icc;  // the embedded ICC profile's bytes; empty when none

    int channels() const { return space == ColourSpace::Grey ? 1 : (space == ColourSpace::Rgb ? 3 : 4); }
    const uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * width * channels(); }
};

// Largest width or height the tool accepts from a file.
constexpr int kMaxImageSide = 65535;

// Reads a PNG, TIFF, PBM/PGM/PPM or PAM file, recognised by its first bytes;
// `page` counts the pages of a multi-page TIFF from 0. False with a one-line
// reason when the file cannot be read or decoded.
bool LoadImage(const std::string& path, Image& image, std::string& error, int page = 0);

// Pages in the file: the images of a multi-page TIFF, 1 for anything else
// (and for a file that cannot be read, which LoadImage then reports).
int ImagePages(const std::string& path);

enum class FileFormat { Png, Tiff, TiffBilevel, Pnm, Pam };
// Writes `image` in `format`. PNG takes grey and RGB; TIFF every space
// (CMYK as separated); the bilevel TIFF and PBM (a grey image written as
// Pnm with `bilevel`) threshold at 128; Pnm writes PGM or PPM; Pam any space.
bool WriteImage(const std::string& path, const Image& image, FileFormat format, std::string& error,
                bool bilevel = false);

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_IMAGE_IO_H
