// What image reading hands on: the pixels of JPEG files in each of their
// colour spaces, the embedded ICC profile of PNG, TIFF and JPEG files byte
// for byte (WebP's too), and the pages of a PDF rendered by Ghostscript.
// Every fixture is written by the test with libjpeg, libpng, libtiff and
// libwebp, or as bytes.

#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

// libjpeg's header needs FILE and size_t declared first.
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/ghostscript.h"
#include "image/image_io.h"
#include "tool_runner.h"
#include "webp_files.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rasterout::tool::ColourSpace;
using rasterout::tool::Image;
using rasterout::tool::ImagePages;
using rasterout::tool::LoadImage;
using rasterout::tool::RenderTarget;
using tooltest::RunResult;
using tooltest::RunTool;
using tooltest::Stream;
using tooltest::TempDir;

// The picture: 4 x 2 blocks of 8 x 8 pixels (JPEG's own blocks, so that
// each decodes to its flat colour), each block one value per channel.
constexpr int kW = 32, kH = 16;
uint8_t Value(int x, int y, int c) {
    const int block = (y / 8) * 4 + x / 8;
    return static_cast<uint8_t>((block * 37 + c * 71 + 20) % 256);
}

// An ICC profile's header that libpng accepts (size, 'acsp', the colour
// space, a D50 illuminant), an empty tag table, then `extra` bytes of
// filler (a multiple of 4).
Bytes Profile(const char* space, std::size_t extra) {
    Bytes p(132 + extra, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) p[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    put32(0, static_cast<uint32_t>(p.size()));
    put32(8, 0x02100000);
    std::memcpy(&p[12], "mntr", 4);
    std::memcpy(&p[16], space, 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    put32(68, 0x0000F6D6);
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    for (std::size_t k = 132; k < p.size(); ++k) p[k] = static_cast<uint8_t>(k * 7 + 3);
    return p;
}

struct JpegFile {
    J_COLOR_SPACE stored;  // the file's colour space
    int channels;
    bool adobe = false;    // an Adobe marker, and CMYK stored as 255 - ink
    Bytes icc;
};

void WriteJpeg(const std::string& path, const JpegFile& jpeg) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = kW;
    cinfo.image_height = kH;
    cinfo.input_components = jpeg.channels;
    cinfo.in_color_space = jpeg.channels == 1 ? JCS_GRAYSCALE : (jpeg.channels == 3 ? JCS_RGB : JCS_CMYK);
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, jpeg.stored);
    jpeg_set_quality(&cinfo, 100, TRUE);
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    cinfo.write_Adobe_marker = jpeg.adobe ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    if (!jpeg.icc.empty()) jpeg_write_icc_profile(&cinfo, jpeg.icc.data(), static_cast<unsigned>(jpeg.icc.size()));
    std::vector<uint8_t> row(static_cast<std::size_t>(kW) * jpeg.channels);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int c = 0; c < jpeg.channels; ++c) {
                const uint8_t v = Value(x, y, c);
                row[x * jpeg.channels + c] = jpeg.adobe && jpeg.channels == 4 ? static_cast<uint8_t>(255 - v) : v;
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// Every sample within `tolerance` of the picture's.
void ExpectPicture(const Image& image, int channels, int tolerance) {
    ASSERT_EQ(image.width, kW);
    ASSERT_EQ(image.height, kH);
    ASSERT_EQ(image.channels(), channels);
    int worst = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int c = 0; c < channels; ++c) worst = std::max(worst, std::abs(image.row(y)[x * channels + c] - Value(x, y, c)));
        }
    }
    EXPECT_LE(worst, tolerance);
}

TEST(ImageReading, JpegInEachColourSpace) {
    struct Case {
        const char* name;
        JpegFile file;
        ColourSpace space;
    };
    const std::vector<Case> cases = {
        {"grey", {JCS_GRAYSCALE, 1, false, {}}, ColourSpace::Grey},
        {"YCbCr", {JCS_YCbCr, 3, false, {}}, ColourSpace::Rgb},
        {"RGB stored as RGB", {JCS_RGB, 3, false, {}}, ColourSpace::Rgb},
        // CMYK values are ink: as given without an Adobe marker, inverted
        // back with one (which is how Adobe's programs store them).
        {"CMYK", {JCS_CMYK, 4, false, {}}, ColourSpace::Cmyk},
        {"CMYK, Adobe", {JCS_CMYK, 4, true, {}}, ColourSpace::Cmyk},
        {"YCCK, Adobe", {JCS_YCCK, 4, true, {}}, ColourSpace::Cmyk},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("picture.jpg");
        WriteJpeg(path, c.file);
        Image image;
        std::string error;
        ASSERT_TRUE(LoadImage(path, image, error)) << error;
        EXPECT_EQ(image.space, c.space);
        // Quality 100 without subsampling: flat blocks come back within
        // rounding (YCbCr and YCCK through a colour transform each way).
        ExpectPicture(image, c.file.channels, c.file.stored == JCS_YCbCr || c.file.stored == JCS_YCCK ? 3 : 1);
        EXPECT_TRUE(image.icc.empty());
    }
}

// The profile comes back byte for byte, whatever the format; none gives none.
TEST(ImageReading, EmbeddedProfileAsGiven) {
    TempDir dir;
    const Bytes rgb = Profile("RGB ", 400);
    // More than one APP2 marker holds (65519 bytes): the pieces are joined.
    const Bytes large = Profile("RGB ", 150000);

    const auto writePng = [&](const std::string& path, const Bytes* icc) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (icc != nullptr)
            png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, icc->data(), static_cast<png_uint_32>(icc->size()));
        png_write_info(png, info);
        std::vector<uint8_t> row(kW * 3);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW * 3; ++x) row[x] = Value(x / 3, y, x % 3);
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    };
    const auto writeTiff = [&](const std::string& path, const Bytes* icc, bool cmyk) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        const int channels = cmyk ? 4 : 3;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(kW));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(kH));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(channels));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, cmyk ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        if (icc != nullptr) TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(icc->size()), icc->data());
        std::vector<uint8_t> row(kW * channels);
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW * channels; ++x) row[x] = Value(x / channels, y, x % channels);
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        }
        TIFFClose(tif);
    };
    const Bytes cmykProfile = Profile("CMYK", 64);
    const auto writeWebp = [&](const std::string& path, const Bytes* icc) {
        Bytes rgbPixels;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW * 3; ++x) rgbPixels.push_back(Value(x / 3, y, x % 3));
        }
        const Bytes file = webptest::Lossless(rgbPixels, kW, kH, 3, icc != nullptr ? *icc : Bytes());
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    };
    struct Case {
        const char* name;
        const char* file;
        const Bytes* icc;
        std::function<void(const std::string&)> write;
    };
    const std::vector<Case> cases = {
        {"PNG iCCP", "p.png", &rgb, [&](const std::string& p) { writePng(p, &rgb); }},
        {"PNG without one", "n.png", nullptr, [&](const std::string& p) { writePng(p, nullptr); }},
        {"RGB TIFF", "p.tif", &rgb, [&](const std::string& p) { writeTiff(p, &rgb, false); }},
        {"CMYK TIFF", "c.tif", &cmykProfile, [&](const std::string& p) { writeTiff(p, &cmykProfile, true); }},
        {"TIFF without one", "n.tif", nullptr, [&](const std::string& p) { writeTiff(p, nullptr, false); }},
        {"JPEG, one marker", "p.jpg", &rgb, [&](const std::string& p) { WriteJpeg(p, {JCS_YCbCr, 3, false, rgb}); }},
        {"JPEG, three markers", "l.jpg", &large,
         [&](const std::string& p) { WriteJpeg(p, {JCS_YCbCr, 3, false, large}); }},
        {"CMYK JPEG", "c.jpg", &cmykProfile,
         [&](const std::string& p) { WriteJpeg(p, {JCS_CMYK, 4, true, cmykProfile}); }},
        {"WebP ICCP", "p.webp", &large, [&](const std::string& p) { writeWebp(p, &large); }},
        {"WebP without one", "n.webp", nullptr, [&](const std::string& p) { writeWebp(p, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.file);
        c.write(path);
        Image image;
        std::string error;
        ASSERT_TRUE(LoadImage(path, image, error)) << error;
        EXPECT_TRUE(image.icc == (c.icc != nullptr ? *c.icc : Bytes())) << image.icc.size() << " bytes";
        // With a profile the pixels are the file's own, for it to describe.
        ExpectPicture(image, image.channels(), std::string(c.file).find(".jpg") != std::string::npos ? 3 : 0);
    }
}

// A PDF whose pages are squares of 72 points filled with one colour each.
std::string PdfOf(const std::vector<const char*>& fills) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids;
    for (std::size_t k = 0; k < fills.size(); ++k) kids += std::to_string(3 + 2 * k) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(fills.size()) + " >>");
    for (std::size_t k = 0; k < fills.size(); ++k) {
        const std::string content = std::string(fills[k]) + " rg 0 0 72 72 re f";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents " + std::to_string(4 + 2 * k) +
                          " 0 R >>");
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < objects.size(); ++k) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(k + 1) + " 0 obj\n" + objects[k] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

TEST(ImageReading, PdfPagesRenderedAtTheTargetResolution) {
    TempDir dir;
    const std::string path = dir.File("two.pdf");
    WriteText(path, PdfOf({"1 0 0", "0 0 1"}));
    EXPECT_EQ(ImagePages(path), 2);

    // One inch square pages at 100 x 50 dpi: 100 x 50 pixels each, or
    // fitted into a 60 x 40 target (its shape kept: 60 x 30, centred).
    const uint8_t colours[2][3] = {{255, 0, 0}, {0, 0, 255}};
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        RenderTarget own;
        own.dpiX = 100;
        own.dpiY = 50;
        Image image;
        std::string error;
        ASSERT_TRUE(LoadImage(path, image, error, page, own)) << error;
        EXPECT_EQ(image.width, 100);
        EXPECT_EQ(image.height, 50);
        ASSERT_EQ(image.space, ColourSpace::Rgb);
        EXPECT_TRUE(image.icc.empty());
        const uint8_t* centre = image.row(25) + 50 * 3;
        EXPECT_EQ(std::vector<uint8_t>(centre, centre + 3), std::vector<uint8_t>(colours[page], colours[page] + 3));

        RenderTarget fitted = own;
        fitted.width = 60;
        fitted.height = 40;
        ASSERT_TRUE(LoadImage(path, image, error, page, fitted)) << error;
        EXPECT_EQ(image.width, 60);
        EXPECT_EQ(image.height, 40);
        const uint8_t* middle = image.row(20) + 30 * 3;
        EXPECT_EQ(std::vector<uint8_t>(middle, middle + 3), std::vector<uint8_t>(colours[page], colours[page] + 3));
    }
    Image image;
    std::string error;
    EXPECT_FALSE(LoadImage(path, image, error, 2));
    EXPECT_NE(error.find("Ghostscript cannot render page 3"), std::string::npos) << error;

    RenderTarget none;
    none.documents = false;
    EXPECT_EQ(ImagePages(path, none), 1);
    EXPECT_FALSE(LoadImage(path, image, error, 0, none));

    // `print` prints a page for each page of the document.
    const RunResult r = RunTool({"print", "-o", dir.File("two.prn"), "--no-progress", "--paper", "65", path}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Stream stream(dir.File("two.prn"));
    ASSERT_TRUE(stream.parsed);
    EXPECT_EQ(stream.Count('H'), 2u);
}

// The child-process bounds, shown with a shell in Ghostscript's place: a
// run past its time is killed, and the temporary folder the child was
// given is gone with whatever it left there.
TEST(ImageReading, ChildRunsAreBoundedAndCleanedUp) {
    TempDir dir;
    std::string folder;
    {
        rasterout::tool::GhostscriptRun run;
        std::string error;
        ASSERT_TRUE(run.Start({"sh", "-c", "touch \"$TMPDIR/left-behind\"; printf %s \"$TMPDIR\""}, dir.File(""), 30,
                              error))
            << error;
        char buffer[512];
        ssize_t got;
        while ((got = read(run.output(), buffer, sizeof buffer)) > 0) folder.append(buffer, static_cast<std::size_t>(got));
        EXPECT_TRUE(run.Wait());
        EXPECT_FALSE(run.timedOut());
        struct stat st;
        EXPECT_EQ(stat((folder + "/left-behind").c_str(), &st), 0) << folder;
    }
    struct stat st;
    EXPECT_NE(stat(folder.c_str(), &st), 0) << folder << " is left";

    rasterout::tool::GhostscriptRun slow;
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(slow.Start({"sleep", "60"}, dir.File(""), 1, error)) << error;
    EXPECT_FALSE(slow.Wait());
    EXPECT_TRUE(slow.timedOut());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(slow.Message(), "Ghostscript did not finish in time");
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
