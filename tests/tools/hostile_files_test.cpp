// Image files as a new user hands them to `rasterout print`: broken,
// absurd or merely unusual. A file the tool cannot print is refused at once
// with exit code 3, a message naming the file and the reason, and no output
// file left behind; a file it can print (palette, alpha, 16-bit samples,
// several pages) prints exactly the picture that a plain 8-bit file of the
// same pixels prints.

#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

// libjpeg's header needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tool_runner.h"
#include "webp_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tooltest::RunResult;
using tooltest::RunTool;
using tooltest::Stream;
using tooltest::TempDir;

// Blocks are 6 x 4 pixels, so this size holds a 4 x 4 grid of them. The 2-bit palette case below
// packs four pixels a byte into rows of kW / 4 bytes, so the width must stay a multiple of 4.
constexpr int kW = 24, kH = 16;

// The picture: blocks of white, red, blue and black.
const uint8_t kColours[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}, {0, 0, 0}};
// Adds block column, block row and page, modulo 4, to get an index into kColours. Pixel (7, 9) is
// in block column 1 and block row 2, so it has colour 3, black; on page 1 the same pixel has
// colour 0, white. The shift makes neighbouring pages differ, so swapped or repeated pages would
// show.
int ColourAt(int x, int y, int page = 0) { return (x / 6 + y / 4 + page) % 4; }
// Spreads the indices 0 to 3 evenly over 0, 85, 170 and 255. This is a ramp of its own, not the
// brightness of the colours: index 0 is white in kColours but 0 here.
uint8_t GreyAt(int x, int y) { return static_cast<uint8_t>(ColourAt(x, y) * 85); }

void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // An empty file is one of the cases; fwrite must not get a null buffer.
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

Bytes ReadAll(const std::string& path) { return tooltest::ReadBytes(path); }

// ---- PNG ----

struct PngLayout {
    int width = kW, height = kH;
    int colourType = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    // Adds the four colours as a palette chunk and nothing else. The caller must also set the
    // palette colour type and let sample return an index in its high byte.
    bool palette = false;
    // Sample k of pixel (x, y) as a 16-bit value (the low byte is dropped at depth 8).
    std::function<uint16_t(int x, int y, int k)> sample;
};

// Samples a pixel in the row buffer. Grey and palette images share the default, as both store one
// value a pixel.
int PngChannels(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        default: return 1;
    }
}

// Writes the picture that layout.sample describes, asking for the samples row by row, pixel by
// pixel, channel by channel. The sample function must be set, as calling an empty std::function
// throws. The depth must be 8 or 16, because the loop stores whole bytes; the 2-bit case therefore
// writes its own file.
void WritePng(const std::string& path, const PngLayout& layout) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, layout.width, layout.height, layout.depth, layout.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette has to be set before png_write_info, which writes the chunks that come ahead of
    // the image data.
    if (layout.palette) {
        png_color entries[4];
        for (int k = 0; k < 4; ++k) entries[k] = png_color{kColours[k][0], kColours[k][1], kColours[k][2]};
        png_set_PLTE(png, info, entries, 4);
    }
    png_write_info(png, info);
    const int channels = PngChannels(layout.colourType);
    // Two bytes a sample is enough for either depth. An RGB row of 24 pixels gets 144 bytes, of
    // which depth 8 fills the first 72.
    std::vector<uint8_t> row(static_cast<std::size_t>(layout.width) * channels * 2);
    for (int y = 0; y < layout.height; ++y) {
        std::size_t at = 0;
        for (int x = 0; x < layout.width; ++x) {
            for (int k = 0; k < channels; ++k) {
                const uint16_t v = layout.sample(x, y, k);
                // PNG stores 16-bit samples high byte first, whatever the machine. The value
                // 0x1234 becomes 0x12, 0x34 at depth 16 and just 0x12 at depth 8.
                if (layout.depth == 16) row[at++] = static_cast<uint8_t>(v >> 8);
                row[at++] = static_cast<uint8_t>(layout.depth == 16 ? v & 0xFF : v >> 8);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Multiplying by 257 repeats the byte in both halves: 255 becomes 0xFFFF and 0 stays 0. The high
// byte is then the exact 8-bit value, so files of depth 8 and 16 made from this function hold the
// same picture. k must be 0 to 2; callers with an alpha channel handle k = 3 themselves.
uint16_t Rgb(int x, int y, int k) { return static_cast<uint16_t>(kColours[ColourAt(x, y)][k] * 257); }

// ---- TIFF ----

struct TiffPage {
    int samples = 3;
    int bits = 8;
    int photometric = PHOTOMETRIC_RGB;
    bool alpha = false;     // the last sample is unassociated alpha
    bool palette = false;   // one 8-bit index a pixel into the four colours
    bool bottomUp = false;  // rows stored from the bottom (orientation 4)
    std::function<uint16_t(int x, int y, int k)> sample;
};

void WriteTiff(const std::string& path, const std::vector<TiffPage>& pages) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (std::size_t n = 0; n < pages.size(); ++n) {
        const TiffPage& page = pages[n];
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kW));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kH));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(page.samples));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(page.bits));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, static_cast<uint16_t>(page.photometric));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(4));
        if (page.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        if (page.bottomUp) TIFFSetField(tif, TIFFTAG_ORIENTATION, static_cast<uint16_t>(ORIENTATION_BOTLEFT));
        if (page.alpha) {
            const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        std::vector<uint16_t> map[3];
        if (page.palette) {
            for (int c = 0; c < 3; ++c) {
                map[c].assign(256, 0);
                for (int k = 0; k < 4; ++k) map[c][k] = static_cast<uint16_t>(kColours[k][c] * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
        }
        if (pages.size() > 1) {
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(n), static_cast<uint16_t>(pages.size()));
        }
        std::vector<uint8_t> row(static_cast<std::size_t>(kW) * page.samples * 2);
        for (int y = 0; y < kH; ++y) {
            std::size_t at = 0;
            for (int x = 0; x < kW; ++x) {
                for (int k = 0; k < page.samples; ++k) {
                    const uint16_t v = page.sample(x, page.bottomUp ? kH - 1 - y : y, k);
                    if (page.bits == 16) {
                        const uint16_t native = v;  // libtiff writes samples in the machine's order
                        std::memcpy(&row[at], &native, 2);
                        at += 2;
                    } else {
                        row[at++] = static_cast<uint8_t>(v >> 8);
                    }
                }
            }
            ASSERT_GE(TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0), 0);
        }
        ASSERT_TRUE(TIFFWriteDirectory(tif));
    }
    TIFFClose(tif);
}

// The lambda holds its own copy of the page number, as it is called long after this function has
// returned. Page 0 has the same pixels as Rgb gives.
TiffPage RgbPage(int page = 0) {
    TiffPage p;
    p.sample = [page](int x, int y, int k) { return static_cast<uint16_t>(kColours[ColourAt(x, y, page)][k] * 257); };
    return p;
}

// Returns ink amounts, not light: 0 is no ink and 0xFFFF full ink. The 16-bit CMYK case and its
// 8-bit reference both use it, and the high byte of each value is the exact 8-bit amount.
uint16_t CmykInk(int x, int y, int k) {
    // the four colours as inks: white none, red M+Y, blue C+M, black K
    static const uint8_t kInks[4][4] = {{0, 0, 0, 0}, {0, 255, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 255}};
    return static_cast<uint16_t>(kInks[ColourAt(x, y)][k] * 257);
}

// Runs the tool with the same options for each call, so two outputs can differ through their
// inputs alone. The inputs go last, in the order given, which is the order of the job's pages.
RunResult Print(const TempDir& dir, const std::vector<std::string>& inputs, const std::string& out) {
    std::vector<std::string> args = {"print", "-o", out, "--no-progress", "--no-scale"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    return RunTool(args, dir);
}

// Each hostile file is refused in far less memory than the image its
// header claims would take.
constexpr uint64_t kHostileMemory = uint64_t(384) << 20;

// Runs `print` with its memory bounded: the address space in a plain build;
// under the sanitizers, which reserve terabytes of address space, the
// resident size (the sanitizer's own watch ends the run above it).
RunResult PrintWithin(uint64_t bytes, const TempDir& dir, const std::vector<std::string>& inputs,
                      const std::string& out) {
#ifdef RASTEROUT_SANITIZED
    const char* given = std::getenv("ASAN_OPTIONS");
    const std::string saved = given != nullptr ? given : "";
    const std::string options = saved + (saved.empty() ? "" : ":") + "hard_rss_limit_mb=" + std::to_string(bytes >> 20);
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    RunResult r = Print(dir, inputs, out);
    if (given != nullptr) setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
    return r;
#else
    struct rlimit old;
    getrlimit(RLIMIT_AS, &old);
    struct rlimit bounded = old;
    bounded.rlim_cur = std::min<rlim_t>(old.rlim_max, static_cast<rlim_t>(bytes));
    setrlimit(RLIMIT_AS, &bounded);
    RunResult r = Print(dir, inputs, out);
    setrlimit(RLIMIT_AS, &old);
    return r;
#endif
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Writers of FIFOs made by the cases, ended after each case.
std::vector<pid_t> fifoWriters;

// Makes `path` a FIFO and a child that writes the bytes of `file` into it
// at once and closes it; for 20 s after, each time the FIFO is opened
// again, it is given an empty stream (opened and closed at once), so that
// a tool that read it twice finds it empty rather than waiting.
void FeedThroughFifo(const std::string& path, const std::string& file) {
    const Bytes bytes = ReadAll(file);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int fd = open(path.c_str(), O_WRONLY);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(1);
        close(fd);
        for (int k = 0; k < 2000; ++k) {
            fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);  // fails unless a reader waits
            if (fd >= 0) close(fd);
            usleep(10000);
        }
        _exit(0);
    }
    fifoWriters.push_back(pid);
}

void EndFifoWriters() {
    for (pid_t pid : fifoWriters) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    fifoWriters.clear();
}

// ---- Files that are refused ----

struct Refused {
    const char* name;
    // Name inside the temporary directory; the error message has to contain it.
    const char* file;
    std::function<void(const std::string& path)> write;  // null: the file does not exist
    // Text that must occur somewhere in the message, not the whole message.
    const char* reason;
};

Bytes PngHeaderOnly(uint32_t width, uint32_t height, const TempDir& dir, uint8_t colourType = 0, uint8_t interlace = 0,
                    std::size_t trailing = 0) {
    // A real PNG of one white row, with the size in its header changed
    // (and the header's checksum made right again).
    const std::string path = dir.File("row.png");
    PngLayout layout;
    layout.width = 1;
    layout.height = 1;
    layout.colourType = PNG_COLOR_TYPE_GRAY;
    layout.sample = [](int, int, int) { return uint16_t{0xFFFF}; };
    WritePng(path, layout);
    Bytes bytes = ReadAll(path);
    for (int k = 0; k < 4; ++k) {
        bytes[16 + k] = static_cast<uint8_t>(width >> (24 - 8 * k));
        bytes[20 + k] = static_cast<uint8_t>(height >> (24 - 8 * k));
    }
    bytes[25] = colourType;
    bytes[28] = interlace;
    const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + 12, 17));
    for (int k = 0; k < 4; ++k) bytes[29 + k] = static_cast<uint8_t>(crc >> (24 - 8 * k));
    // Bytes after the end, which make the file large enough for the size
    // its header claims.
    bytes.insert(bytes.end(), trailing, 0);
    return bytes;
}

// A little-endian TIFF of one directory: grey 8-bit samples in one strip
// of the bytes given (16 zeros unless told), with fields changed or added
// by `changes` (tag, value).
Bytes TiffBytes(uint32_t width, uint32_t height, std::vector<std::pair<uint16_t, uint32_t>> changes = {},
                Bytes strip = Bytes(16, 0)) {
    auto u16 = [](Bytes& b, uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); };
    auto u32 = [](Bytes& b, uint32_t v) { for (int k = 0; k < 4; ++k) b.push_back((v >> (8 * k)) & 0xFF); };
    std::vector<std::pair<uint16_t, uint32_t>> fields = {{256, width}, {257, height}, {258, 8}, {259, 1},
                                                         {262, 1},     {273, 8},      {277, 1}, {278, height},
                                                         {279, static_cast<uint32_t>(strip.size())}};
    for (const auto& change : changes) {
        auto at = std::find_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == change.first; });
        if (at != fields.end()) at->second = change.second;
        else fields.push_back(change);
    }
    std::sort(fields.begin(), fields.end());
    Bytes b = {'I', 'I', 42, 0};
    u32(b, static_cast<uint32_t>(8 + strip.size()));
    b.insert(b.end(), strip.begin(), strip.end());
    u16(b, static_cast<uint16_t>(fields.size()));
    for (const auto& f : fields) {
        // Sizes and offsets as LONG, the rest as SHORT.
        const bool wide = f.first == 256 || f.first == 257 || f.first == 273 || f.first == 278 || f.first == 279;
        u16(b, f.first);
        u16(b, wide ? 4 : 3);
        u32(b, 1);
        if (wide) {
            u32(b, f.second);
        } else {
            u16(b, static_cast<uint16_t>(f.second));
            u16(b, 0);
        }
    }
    u32(b, 0);
    return b;
}

Bytes TiffHeaderOnly(uint32_t width, uint32_t height) { return TiffBytes(width, height); }

// A grey JPEG of 64 x 64 pixels of busy detail (so that its data is most
// of the file), its size in the header then changed to width x height.
Bytes JpegBytes(uint16_t width = 64, uint16_t height = 64) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = 64;
    cinfo.image_height = 64;
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(64);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) row[x] = static_cast<uint8_t>((x * 37 + y * 11) % 256);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes bytes(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    for (std::size_t at = 2; at + 9 < bytes.size(); ++at) {
        if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) {  // the frame header: length, precision, height, width
            bytes[at + 5] = static_cast<uint8_t>(height >> 8);
            bytes[at + 6] = static_cast<uint8_t>(height & 0xFF);
            bytes[at + 7] = static_cast<uint8_t>(width >> 8);
            bytes[at + 8] = static_cast<uint8_t>(width & 0xFF);
            break;
        }
    }
    return bytes;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The picture as RGB or RGBA bytes, `alpha` giving each pixel's opacity.
Bytes Pixels(int channels, const std::function<uint8_t(int x, int y)>& alpha = nullptr, int page = 0) {
    Bytes b;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int k = 0; k < 3; ++k) b.push_back(kColours[ColourAt(x, y, page)][k]);
            if (channels == 4) b.push_back(alpha ? alpha(x, y) : 255);
        }
    }
    return b;
}

Bytes WebpPicture() { return webptest::Lossless(Pixels(3), kW, kH, 3); }

// A lossless WebP whose bitstream header claims `width` x `height` for the
// data of the small picture.
Bytes WebpClaiming(int width, int height) { return webptest::ClaimingSize(WebpPicture(), width, height); }

TEST(HostileFiles, RefusedAtOnceWithTheReasonAndNoOutput) {
    TempDir dir;
    const std::vector<Refused> cases = {
        {"empty file", "empty.png", [](const std::string& p) { WriteBytes(p, {}); }, "not a PNG, TIFF, JPEG, WebP, PDF or Netpbm file"},
        {"text with an image name", "notes.tif", [](const std::string& p) { WriteBytes(p, Text("a shopping list\n")); },
         "not a PNG, TIFF, JPEG, WebP, PDF or Netpbm file"},
        {"missing file", "missing.png", nullptr, "No such file or directory"},
        {"PNG of 100000 x 100000", "huge.png",
         [&](const std::string& p) { WriteBytes(p, PngHeaderOnly(100000, 100000, dir)); },
         "not a readable PNG: Image width exceeds user limit in IHDR"},
        {"TIFF of 100000 x 100000", "huge.tif", [](const std::string& p) { WriteBytes(p, TiffHeaderOnly(100000, 100000)); },
         "image size 100000x100000 is not supported"},
        {"PGM of 100000 x 100000", "huge.pgm", [](const std::string& p) { WriteBytes(p, Text("P5\n100000 100000\n255\n")); },
         "image size 100000x100000 is not supported"},
        {"PGM of 0 x 0", "zero.pgm", [](const std::string& p) { WriteBytes(p, Text("P5\n0 0\n255\n")); },
         "image size 0x0 is not supported"},
        {"PNG of 0 x 0", "zero.png", [&](const std::string& p) { WriteBytes(p, PngHeaderOnly(0, 0, dir)); },
         "not a readable PNG"},
        {"PNG cut in half", "cut.png",
         [](const std::string& p) {
             PngLayout layout;
             layout.sample = Rgb;
             WritePng(p, layout);
             Bytes bytes = ReadAll(p);
             bytes.resize(bytes.size() / 2);
             WriteBytes(p, bytes);
         },
         "PNG data cannot be decoded"},
        {"garbage after a TIFF signature", "garbage.tif",
         [](const std::string& p) {
             Bytes bytes = {'I', 'I', 42, 0};
             for (int k = 0; k < 300; ++k) bytes.push_back(static_cast<uint8_t>(k * 97 + 13));
             WriteBytes(p, bytes);
         },
         "not a readable TIFF"},
        // Headers that claim far more than the file holds are refused
        // before the image is made (a 15000 x 15000 image takes 900 MB).
        {"PNG header of 15000 x 15000 over one row", "claims.png",
         [&](const std::string& p) { WriteBytes(p, PngHeaderOnly(15000, 15000, dir)); }, "cannot fit in"},
        // 1 GiB of RGBA samples cannot come of 40 kB (deflate makes at most
        // 1032 bytes of one).
        {"RGBA PNG header of 16384 x 16384 over 40 kB", "claims-rgba.png",
         [&](const std::string& p) { WriteBytes(p, PngHeaderOnly(16384, 16384, dir, 6, 0, 40000)); },
         "PNG image of 16384x16384 pixels cannot fit in"},
        {"TIFF header of 15000 x 15000 over 16 bytes", "claims.tif",
         [](const std::string& p) { WriteBytes(p, TiffHeaderOnly(15000, 15000)); }, "cannot fit in"},
        {"PPM header of 15000 x 15000 without data", "claims.ppm",
         [](const std::string& p) { WriteBytes(p, Text("P6\n15000 15000\n255\n")); }, "Netpbm data ends early"},
        // Images past the tool's limit of 2^28 pixels, whatever their
        // compression: fax coding can claim any size in a few bytes.
        {"G4 fax TIFF of 23000 x 23000", "fax.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(23000, 23000, {{258, 1}, {259, 4}, {262, 0}})); },
         "image of 23000x23000 pixels is more than the limit of 268435456 pixels"},
        {"G4 fax TIFF of 7167 x 65515", "tall.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(7167, 65515, {{258, 1}, {259, 4}, {262, 0}})); },
         "image of 7167x65515 pixels is more than the limit"},
        {"PNG of 20000 x 20000", "big.png", [&](const std::string& p) { WriteBytes(p, PngHeaderOnly(20000, 20000, dir)); },
         "image of 20000x20000 pixels is more than the limit"},
        {"PGM of 16385 x 16385", "big.pgm", [](const std::string& p) { WriteBytes(p, Text("P5\n16385 16385\n255\n")); },
         "image of 16385x16385 pixels is more than the limit"},
        // A fax image within the limit whose data is not fax data: the
        // decoder's complaint is the reason, not a blank page.
        {"G4 fax TIFF of 16000 x 16000 over 16 bytes of noise", "noise.tif",
         [](const std::string& p) {
             Bytes noise;
             for (int k = 0; k < 16; ++k) noise.push_back(static_cast<uint8_t>(k * 37 + 5));
             WriteBytes(p, TiffBytes(16000, 16000, {{258, 1}, {259, 4}, {262, 0}}, noise));
         },
         "TIFF data cannot be decoded: Fax4Decode"},
        // Headers that make no sense, refused before libtiff is asked for
        // the buffers they imply.
        {"TIFF of 18761 samples per pixel", "samples.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(64, 64, {{277, 18761}})); },
         "TIFF with 18761 samples per pixel is not supported"},
        {"TIFF of 0 samples per pixel", "nosamples.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(4, 4, {{277, 0}})); }, "not a readable TIFF"},
        {"TIFF of 40 bits per sample", "bits.tif", [](const std::string& p) { WriteBytes(p, TiffBytes(4, 4, {{258, 40}})); },
         "TIFF with 40 bits per sample is not supported"},
        {"TIFF of planar configuration 9", "planes.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(4, 4, {{284, 9}})); },
         "Bad value 9 for \"PlanarConfiguration\" tag"},
        {"TIFF of photometric 99", "photometric.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(4, 4, {{262, 99}})); }, "TIFF cannot be decoded"},
        {"TIFF of unknown compression", "scheme.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(4, 4, {{259, 12345}})); },
         "TIFF compression scheme 12345 is not supported"},
        {"TIFF of 0 x 4", "narrow.tif", [](const std::string& p) { WriteBytes(p, TiffBytes(0, 4)); }, "not a readable TIFF"},
        // Corrupt data is refused with libtiff's reason, never printed black.
        {"LZW TIFF with corrupt data", "lzw.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(4, 4, {{259, 5}}, Bytes(16, 0xFF))); },
         "TIFF data cannot be decoded: "},
        {"deflate TIFF with corrupt data", "zip.tif",
         [](const std::string& p) { WriteBytes(p, TiffBytes(4, 4, {{259, 8}}, Bytes(16, 0x5A))); },
         "TIFF data cannot be decoded: ZIPDecode"},
        // Netpbm sizes as the file gives them.
        {"PAM of width -10", "negative.pam",
         [](const std::string& p) { WriteBytes(p, Text("P7\nWIDTH -10\nHEIGHT 10\nDEPTH 3\nMAXVAL 255\nENDHDR\n")); },
         "image size -10x10 is not supported"},
        {"PGM of -5 x 5", "negative.pgm", [](const std::string& p) { WriteBytes(p, Text("P5\n-5 5\n255\n")); },
         "image size -5x5 is not supported"},
        {"PAM of depth 18761", "depth.pam",
         [](const std::string& p) { WriteBytes(p, Text("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 18761\nMAXVAL 255\nENDHDR\n")); },
         "PAM depth 18761 is not supported"},
        {"PAM of maxval 0", "maxval.pam",
         [](const std::string& p) { WriteBytes(p, Text("P7\nWIDTH 4\nHEIGHT 4\nDEPTH 1\nMAXVAL 0\nENDHDR\n")); },
         "PAM maxval 0 is not supported"},
        // JPEG: the limit from the header, and data cut short refused
        // (libjpeg would warn and fill the rest with grey).
        {"JPEG of 60000 x 60000", "big.jpg", [](const std::string& p) { WriteBytes(p, JpegBytes(60000, 60000)); },
         "image of 60000x60000 pixels is more than the limit"},
        {"JPEG of 0 x 64", "empty.jpg", [](const std::string& p) { WriteBytes(p, JpegBytes(0, 64)); },
         "not a readable JPEG: "},
        {"JPEG cut short", "cut.jpg",
         [](const std::string& p) {
             Bytes bytes = JpegBytes();
             bytes.resize(bytes.size() / 2);
             WriteBytes(p, bytes);
         },
         "JPEG data cannot be decoded: Premature end of JPEG file"},
        {"WebP canvas of 70000 x 70000", "huge.webp",
         [](const std::string& p) { WriteBytes(p, webptest::ExtendedHeaderOnly(70000, 70000, 0)); },
         "image size 70000x70000 is not supported"},
        {"WebP canvas of 20000 x 20000", "many.webp",
         [](const std::string& p) { WriteBytes(p, webptest::ExtendedHeaderOnly(20000, 20000, 0)); },
         "image of 20000x20000 pixels is more than the limit of 268435456 pixels"},
        {"animated WebP canvas of 16000 x 16000", "anim.webp",
         [](const std::string& p) { WriteBytes(p, webptest::ExtendedHeaderOnly(16000, 16000, 0x02)); },
         "animated WebP of 16000x16000 pixels needs 2685 MiB to decode, more than the limit of 1024 MiB"},
        // libwebp holds a lossless image whole as ARGB beside the decoded
        // one: 7 bytes a pixel for RGB, refused from the header above 1 GiB.
        {"lossless WebP of 16383 x 16383", "claims.webp",
         [](const std::string& p) { WriteBytes(p, WebpClaiming(16383, 16383)); },
         "lossless WebP of 16383x16383 pixels needs 1791 MiB to decode, more than the limit of 1024 MiB"},
        {"WebP of 16383 x 16383 holding 30 bytes", "short.webp",
         [](const std::string& p) { WriteBytes(p, webptest::ExtendedHeaderOnly(16383, 16383, 0)); },
         "WebP file is cut short: it holds 30 of the 1000008 bytes its header gives"},
        {"WebP cut in half", "cut.webp",
         [](const std::string& p) {
             Bytes b = WebpPicture();
             b.resize(b.size() / 2);
             WriteBytes(p, b);
         },
         "WebP file is cut short"},
        // A pipe has no size to check the header against: what it sends
        // is read as it comes, not a buffer of the size the header claims.
        {"WebP through a FIFO whose header claims 1 GiB", "claims-pipe.webp",
         [](const std::string& p) {
             Bytes b = WebpPicture();
             const uint32_t claimed = (1u << 30) - 16;
             for (int k = 0; k < 4; ++k) b[4 + k] = static_cast<uint8_t>(claimed >> (8 * k));
             WriteBytes(p + ".src", b);
             FeedThroughFifo(p, p + ".src");
         },
         "WebP file is cut short: it holds"},
        {"WebP whose chunk runs past the file's end", "chunk.webp",
         [](const std::string& p) {
             Bytes b = WebpPicture();
             b[16] = 0xFF;
             b[17] = 0xFF;
             WriteBytes(p, b);
         },
         "not a readable WebP"},
        {"RIFF of a sound", "sound.webp", [](const std::string& p) { WriteBytes(p, Text("RIFF\x24\0\0\0WAVEfmt ")); },
         "not a WebP file (RIFF, but not of WebP)"},
        {"PDF that holds no PDF", "notes.pdf", [](const std::string& p) { WriteBytes(p, Text("%PDF-1.4\nnothing\n")); },
         "Ghostscript cannot render page 1"},
#ifndef RASTEROUT_SANITIZED
        // Within the limits but beyond the memory given: an interlaced RGBA
        // PNG of 16384 x 16384 is held whole (1 GiB). The allocation fails
        // under the address-space limit and becomes the reason. (Under the
        // sanitizers the allocation succeeds and the watch on the resident
        // size ends the run instead, so the case is left to the plain build.)
        {"interlaced PNG of 16384 x 16384 beyond the memory given", "interlaced.png",
         [&](const std::string& p) { WriteBytes(p, PngHeaderOnly(16384, 16384, dir, 6, 1, 1100000)); },
         "not enough memory to decode the image"},
#endif
        {"endless zeros", "zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "not a PNG, TIFF, JPEG, WebP, PDF or Netpbm file"},
        // Read by offset: said so, rather than libtiff's or Ghostscript's
        // puzzlement at a stream missing its first bytes.
        {"TIFF through a FIFO", "pipe.tif",
         [](const std::string& p) {
             WriteBytes(p + ".src", TiffBytes(4, 4));
             FeedThroughFifo(p, p + ".src");
         },
         "a PDF or TIFF is read from a file, not a pipe or device"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.File(c.file);
        if (c.write) c.write(input);
        const std::string out = dir.File("out.prn");
        const RunResult r = PrintWithin(kHostileMemory, dir, {input}, out);
        EndFifoWriters();
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(Exists(out));
    }

    // A good page before a bad file: the job fails and leaves nothing.
    const std::string good = dir.File("good.png");
    PngLayout layout;
    layout.sample = Rgb;
    WritePng(good, layout);
    const std::string out = dir.File("out.prn");
    const RunResult r = Print(dir, {good, dir.File("cut.png")}, out);
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_FALSE(Exists(out));
}

// ---- Files that print ----


struct Printed {
    const char* name;
    std::function<void(const std::string& path)> write;       // the file under test
    std::function<void(const std::string& path)> reference;   // a plain file of the same pixels
};

TEST(HostileFiles, UnusualFilesPrintTheirPicture) {
    const std::vector<Printed> cases = {
        {"8-bit palette PNG",
         [](const std::string& p) {
             PngLayout s;
             s.colourType = PNG_COLOR_TYPE_PALETTE;
             s.palette = true;
             s.sample = [](int x, int y, int) { return static_cast<uint16_t>(ColourAt(x, y) << 8); };
             WritePng(p, s);
         },
         [](const std::string& p) { PngLayout s; s.sample = Rgb; WritePng(p, s); }},
        {"2-bit palette PNG",
         [](const std::string& p) {
             // four pixels a byte
             std::FILE* f = std::fopen(p.c_str(), "wb");
             png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
             png_infop info = png_create_info_struct(png);
             png_init_io(png, f);
             png_set_IHDR(png, info, kW, kH, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                          PNG_FILTER_TYPE_DEFAULT);
             png_color entries[4];
             for (int k = 0; k < 4; ++k) entries[k] = png_color{kColours[k][0], kColours[k][1], kColours[k][2]};
             png_set_PLTE(png, info, entries, 4);
             png_write_info(png, info);
             std::vector<uint8_t> row(kW / 4);
             for (int y = 0; y < kH; ++y) {
                 for (int x = 0; x < kW; ++x) {
                     if (x % 4 == 0) row[x / 4] = 0;
                     row[x / 4] |= static_cast<uint8_t>(ColourAt(x, y) << (6 - 2 * (x % 4)));
                 }
                 png_write_row(png, row.data());
             }
             png_write_end(png, info);
             png_destroy_write_struct(&png, &info);
             std::fclose(f);
         },
         [](const std::string& p) { PngLayout s; s.sample = Rgb; WritePng(p, s); }},
        {"16-bit RGB PNG",
         [](const std::string& p) { PngLayout s; s.depth = 16; s.sample = Rgb; WritePng(p, s); },
         [](const std::string& p) { PngLayout s; s.sample = Rgb; WritePng(p, s); }},
        {"16-bit grey PNG",
         [](const std::string& p) {
             PngLayout s;
             s.colourType = PNG_COLOR_TYPE_GRAY;
             s.depth = 16;
             s.sample = [](int x, int y, int) { return static_cast<uint16_t>(GreyAt(x, y) * 257); };
             WritePng(p, s);
         },
         [](const std::string& p) {
             PngLayout s;
             s.colourType = PNG_COLOR_TYPE_GRAY;
             s.sample = [](int x, int y, int) { return static_cast<uint16_t>(GreyAt(x, y) * 257); };
             WritePng(p, s);
         }},
        {"RGBA PNG, opaque",
         [](const std::string& p) {
             PngLayout s;
             s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
             s.sample = [](int x, int y, int k) { return k == 3 ? uint16_t{0xFFFF} : Rgb(x, y, k); };
             WritePng(p, s);
         },
         [](const std::string& p) { PngLayout s; s.sample = Rgb; WritePng(p, s); }},
        {"grey and alpha PNG: black where opaque, nothing where transparent",
         [](const std::string& p) {
             PngLayout s;
             s.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
             s.sample = [](int x, int y, int k) {
                 return k == 0 ? uint16_t{0} : static_cast<uint16_t>(ColourAt(x, y) == 3 ? 0xFFFF : 0);
             };
             WritePng(p, s);
         },
         [](const std::string& p) {
             PngLayout s;
             s.colourType = PNG_COLOR_TYPE_GRAY;
             s.sample = [](int x, int y, int) { return static_cast<uint16_t>(ColourAt(x, y) == 3 ? 0 : 0xFFFF); };
             WritePng(p, s);
         }},
        {"palette TIFF",
         [](const std::string& p) {
             TiffPage page;
             page.samples = 1;
             page.photometric = PHOTOMETRIC_PALETTE;
             page.palette = true;
             page.sample = [](int x, int y, int) { return static_cast<uint16_t>(ColourAt(x, y) << 8); };
             WriteTiff(p, {page});
         },
         [](const std::string& p) { WriteTiff(p, {RgbPage()}); }},
        {"RGBA TIFF, opaque",
         [](const std::string& p) {
             TiffPage page = RgbPage();
             page.samples = 4;
             page.alpha = true;
             page.sample = [](int x, int y, int k) { return k == 3 ? uint16_t{0xFFFF} : Rgb(x, y, k); };
             WriteTiff(p, {page});
         },
         [](const std::string& p) { WriteTiff(p, {RgbPage()}); }},
        {"16-bit RGB TIFF",
         [](const std::string& p) {
             TiffPage page = RgbPage();
             page.bits = 16;
             WriteTiff(p, {page});
         },
         [](const std::string& p) { WriteTiff(p, {RgbPage()}); }},
        {"TIFF stored bottom-up",
         [](const std::string& p) {
             TiffPage page = RgbPage();
             page.bottomUp = true;
             WriteTiff(p, {page});
         },
         [](const std::string& p) { WriteTiff(p, {RgbPage()}); }},
        {"16-bit CMYK TIFF",
         [](const std::string& p) {
             TiffPage page;
             page.samples = 4;
             page.bits = 16;
             page.photometric = PHOTOMETRIC_SEPARATED;
             page.sample = CmykInk;
             WriteTiff(p, {page});
         },
         [](const std::string& p) {
             TiffPage page;
             page.samples = 4;
             page.photometric = PHOTOMETRIC_SEPARATED;
             page.sample = CmykInk;
             WriteTiff(p, {page});
         }},
        {"lossless WebP", [](const std::string& p) { WriteBytes(p, WebpPicture()); },
         [](const std::string& p) { PngLayout s; s.sample = Rgb; WritePng(p, s); }},
        {"RGBA WebP: half-transparent black over white where the picture is black, opaque elsewhere",
         [](const std::string& p) {
             const Bytes rgba = Pixels(4, [](int x, int y) { return ColourAt(x, y) == 3 ? 128 : 255; });
             WriteBytes(p, webptest::Lossless(rgba, kW, kH, 4));
         },
         [](const std::string& p) {
             PngLayout s;
             // 0 at 128/255 over 255: (255 * 127 + 127) / 255 = 127.
             s.sample = [](int x, int y, int k) {
                 return static_cast<uint16_t>((ColourAt(x, y) == 3 ? 127 : kColours[ColourAt(x, y)][k]) * 257);
             };
             WritePng(p, s);
         }},
        {"animated WebP: its first frame",
         [](const std::string& p) {
             WriteBytes(p, webptest::Animation({Pixels(4), Pixels(4, nullptr, 1), Pixels(4, nullptr, 2)}, kW, kH));
         },
         [](const std::string& p) { PngLayout s; s.sample = Rgb; WritePng(p, s); }},
        {"WebP through a FIFO",
         [](const std::string& p) {
             WriteBytes(p + ".webp", WebpPicture());
             FeedThroughFifo(p, p + ".webp");
         },
         [](const std::string& p) { PngLayout s; s.sample = Rgb; WritePng(p, s); }},
        // Read once, as it comes: counting the pages must not take its
        // first bytes (it did, and the PNG was "not a PNG").
        {"PNG through a FIFO",
         [](const std::string& p) {
             PngLayout s;
             s.sample = Rgb;
             WritePng(p + ".png", s);
             FeedThroughFifo(p, p + ".png");
         },
         [](const std::string& p) { PngLayout s; s.sample = Rgb; WritePng(p, s); }},
    };
    TempDir dir;
    for (const Printed& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.File("input"), reference = dir.File("reference");
        unlink(input.c_str());
        c.write(input);
        c.reference(reference);
        const RunResult printed = Print(dir, {input}, dir.File("input.prn"));
        EndFifoWriters();
        ASSERT_EQ(printed.exitCode, 0) << printed.err;
        const RunResult plain = Print(dir, {reference}, dir.File("reference.prn"));
        ASSERT_EQ(plain.exitCode, 0) << plain.err;
        const Stream stream(dir.File("input.prn"));
        ASSERT_TRUE(stream.parsed);
        EXPECT_EQ(stream.Count('H'), 1u);
        EXPECT_GT(stream.Count('o'), 0u) << "the page has ink";
        EXPECT_TRUE(stream.bytes == ReadAll(dir.File("reference.prn"))) << "the same stream as the plain file";
    }
}

// Every page of a multi-page TIFF prints, in order: the job's stream is the
// streams of the pages printed one file each, one after the other; up to
// the page cap, past which the file is refused.
TEST(HostileFiles, MultiPageTiffPrintsEveryPage) {
    TempDir dir;
    const std::string input = dir.File("pages.tif");
    WriteTiff(input, {RgbPage(0), RgbPage(1), RgbPage(2)});
    const RunResult r = Print(dir, {input}, dir.File("pages.prn"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes expected;
    for (int page = 0; page < 3; ++page) {
        const std::string single = dir.File("page" + std::to_string(page) + ".tif");
        WriteTiff(single, {RgbPage(page)});
        ASSERT_EQ(Print(dir, {single}, dir.File("page.prn")).exitCode, 0);
        const Bytes bytes = ReadAll(dir.File("page.prn"));
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    const Stream stream(dir.File("pages.prn"));
    EXPECT_EQ(stream.Count('H'), 3u);
    EXPECT_TRUE(stream.bytes == expected);

    // A cap of as many pages as the file has prints them all; one fewer
    // refuses the file before anything is written, whichever input it is,
    // and the old output stays as it was.
    const std::string out = dir.File("pages.prn"), single = dir.File("page0.tif");
    RunResult capped = RunTool({"print", "-o", out, "--no-progress", "--no-scale", "--max-pages", "3", input}, dir);
    ASSERT_EQ(capped.exitCode, 0) << capped.err;
    EXPECT_TRUE(ReadAll(out) == expected);
    capped = RunTool({"print", "-o", out, "--no-progress", "--no-scale", "--max-pages", "2", single, input}, dir);
    EXPECT_EQ(capped.exitCode, 3);
    EXPECT_EQ(capped.err, "rasterout: " + input + ": has 3 pages, more than the limit of 2 (--max-pages raises it)\n");
    EXPECT_TRUE(ReadAll(out) == expected);
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
