// The soft proof's encoding: a page of known drops, previewed, gives the
// sRGB code values that the sRGB standard's own formulas make of the ink
// model's colours, each pixel the model's colour of its dots' mean drops
// (not a mean of code values), the paper white or its own colour as
// asked, and a PNG tagged sRGB. The gamut warning marks the colours of
// each page's own image, where print placed it.
#ifdef RASTEROUT_PRINTER

#include <gtest/gtest.h>

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "colour/ink_model.h"
#include "driver.h"
#include "image/image_io.h"
#include "mode_info.h"
#include "modes_table.h"
#include "options.h"
#include "preview.h"
#include "print_job.h"
#include "colour/colorimetry.h"
#include "printer/soft_proof.h"

namespace {

using namespace rasterout;
using rasterout::tool::colour::Xyz;

// sRGB codes of a colour given as XYZ against D50, from IEC 61966-2-1:
// Bradford D50 -> D65, the sRGB primaries, the piecewise tone curve.
void SrgbByHand(const Xyz& xyz, int (&rgb)[3]) {
    const double d65[3] = {0.9555766 * xyz.X - 0.0230393 * xyz.Y + 0.0631636 * xyz.Z,
                           -0.0282895 * xyz.X + 1.0099416 * xyz.Y + 0.0210077 * xyz.Z,
                           0.0122982 * xyz.X - 0.0204830 * xyz.Y + 1.3299098 * xyz.Z};
    const double linear[3] = {3.2404542 * d65[0] - 1.5371385 * d65[1] - 0.4985314 * d65[2],
                              -0.9692660 * d65[0] + 1.8760108 * d65[1] + 0.0415560 * d65[2],
                              0.0556434 * d65[0] - 0.2040259 * d65[1] + 1.0572252 * d65[2]};
    for (int c = 0; c < 3; ++c) {
        const double v = std::fmin(1.0, std::fmax(0.0, linear[c]));
        const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
        rgb[c] = static_cast<int>(std::lround(255.0 * encoded));
    }
}

class SoftProof : public ::testing::Test {
protected:
    void SetUp() override {
        // Class 1 media at standard quality: 600 x 600 dpi, one-bit black
        // that fires one drop per dot.
        options_.mediaCode = 7;
        options_.qualityCode = 15;
        tool::BuildParams(options_, record_);
        info_ = tool::DescribeMode(record_.params);
        ASSERT_TRUE(info_.supported());
        ASSERT_EQ(info_.inputBits[3], 1);
        // 64 x 32 pixels: the left half solid black; the right half a
        // checkerboard of black dots in the top 16 lines, bare paper below.
        printer::PreparedPage page;
        page.width = 64;
        for (int y = 0; y < 32; ++y) {
            std::vector<uint8_t> line(8, 0);
            for (int x = 0; x < 64; ++x) {
                const bool black = x < 32 || (y < 16 && (x + y) % 2 == 0);
                if (black) line[static_cast<std::size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
            page.SetLine(3, y, line.data(), line.size());
        }
        uint16_t status = 0;
        const printer::PrinterGeometry g = printertest::FirstPageGeometry(record_.params);
        const std::vector<uint8_t> stream = printertest::PrintJob(record_.params, g.mode, {page}, status);
        ASSERT_EQ(status, 0);
        const std::string base = ::testing::TempDir() + "soft_proof_" + std::to_string(getpid());
        streamFile_ = base + ".prn";
        proofFile_ = base + ".png";
        std::ofstream(streamFile_, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                          static_cast<std::streamsize>(stream.size()));
    }
    void TearDown() override {
        std::remove(streamFile_.c_str());
        std::remove(proofFile_.c_str());
    }

    // The proof, two dots by two lines to a pixel (32 x 16 pixels).
    tool::Image Proof(bool paperColour) {
        tool::PreviewRequest request;
        request.input = streamFile_;
        request.output = proofFile_;
        request.options = options_;
        request.crop = true;
        request.maxSide = 32;
        request.paperColour = paperColour;
        std::string error;
        EXPECT_EQ(tool::RunPreview(request, error), tool::kExitOk) << error;
        tool::Image image;
        EXPECT_TRUE(tool::LoadImage(proofFile_, image, error)) << error;
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 16);
        return image;
    }

    // The model's colour of an area with `drops` black drops per dot.
    Xyz Area(double drops) const {
        const tool::colour::InkModel model(info_);
        const double planes[tool::kPlanes] = {0, 0, 0, drops, 0, 0, 0};
        double volume[tool::colour::kInks], coverage[tool::colour::kInks];
        model.VolumeFromDrops(planes, volume);
        model.Coverage(volume, coverage);
        const tool::colour::Xyz c = model.XyzOfCoverage(coverage);
        return Xyz{c.X, c.Y, c.Z};
    }

    static void ExpectPixel(const tool::Image& image, int x, int y, const Xyz& xyz, const char* what) {
        int expected[3];
        SrgbByHand(xyz, expected);
        const uint8_t* px = image.row(y) + 3 * x;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(px[c], expected[c], 2) << what << ", channel " << c;
    }

    tool::JobOptions options_;
    tool::ParamsRecord record_;
    tool::ModeInfo info_;
    std::string streamFile_, proofFile_;
};

TEST_F(SoftProof, PixelsAreSrgbOfTheModelsColourOfTheirDots) {
    const Xyz paper = Area(0), black = Area(1);
    for (bool paperColour : {false, true}) {
        SCOPED_TRACE(paperColour ? "paper colour" : "media-relative");
        const tool::Image image = Proof(paperColour);
        auto seen = [&](const Xyz& c) { return paperColour ? c : rasterout::tool::colour::AdaptToD50(c, paper); };
        ExpectPixel(image, 4, 4, seen(black), "solid black");
        ExpectPixel(image, 24, 12, seen(paper), "bare paper");
        // Two of a pixel's four dots black: the model's colour of half a
        // drop per dot (its spread and Yule-Nielsen mixing), which lies
        // far from the mean of the black's and the paper's code values.
        ExpectPixel(image, 24, 4, seen(Area(0.5)), "half the dots black");
        const int meanOfCodes = (image.row(4)[3 * 4 + 1] + image.row(12)[3 * 24 + 1]) / 2;
        EXPECT_GT(std::abs(image.row(4)[3 * 24 + 1] - meanOfCodes), 20);
        if (!paperColour) {
            const uint8_t* white = image.row(12) + 3 * 24;
            EXPECT_EQ(white[0] + white[1] + white[2], 3 * 255);
        }
    }
}

TEST_F(SoftProof, PngSaysSrgb) {
    Proof(false);
    std::ifstream in(proofFile_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Chunks after the signature: length, type, data, CRC.
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
                                (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
                                static_cast<uint8_t>(bytes[at + 3]);
        types.push_back(bytes.substr(at + 4, 4));
        at += 12 + length;
    }
    EXPECT_NE(std::find(types.begin(), types.end(), "sRGB"), types.end());
    // No embedded profile that would say another encoding.
    EXPECT_EQ(std::find(types.begin(), types.end(), "iCCP"), types.end());
}

// --gamut-warning hatches the sheet where the source's colour cannot print:
// an sRGB blue of full chroma lies outside every ink set, a middle grey
// inside.
TEST_F(SoftProof, GamutWarningHatchesWhatCannotPrint) {
    const std::string sourceFile = proofFile_ + ".source.png";
    auto hatched = [&](uint8_t r, uint8_t g, uint8_t b) {
        tool::Image source;
        // The page's 64 x 32 pixels, placed as print placed them.
        source.width = 64;
        source.height = 32;
        source.space = tool::ColourSpace::Rgb;
        for (int k = 0; k < 64 * 32; ++k) source.pixels.insert(source.pixels.end(), {r, g, b});
        std::string error;
        EXPECT_TRUE(tool::WriteImage(sourceFile, source, tool::FileFormat::Png, error)) << error;
        tool::PreviewRequest request;
        request.input = streamFile_;
        request.output = proofFile_;
        request.options = options_;
        request.crop = true;
        request.maxSide = 32;
        request.gamutWarning = {sourceFile};
        request.gamutScaling.width = 64;
        EXPECT_EQ(tool::RunPreview(request, error), tool::kExitOk) << error;
        tool::Image proof;
        EXPECT_TRUE(tool::LoadImage(proofFile_, proof, error)) << error;
        int count = 0;
        for (std::size_t k = 0; k + 2 < proof.pixels.size(); k += 3)
            count += proof.pixels[k] == 255 && proof.pixels[k + 1] == 0 && proof.pixels[k + 2] == 255;
        return std::make_pair(count, proof.width * proof.height);
    };
    const auto blue = hatched(0, 0, 255);
    const auto grey = hatched(128, 128, 128);
    std::remove(sourceFile.c_str());
    // A third of the image (stripes two pixels in six), which is the
    // whole of the cropped proof.
    EXPECT_GT(blue.first, blue.second / 5);
    EXPECT_LT(blue.first, blue.second / 2);
    EXPECT_EQ(grey.first, 0);
}

TEST(InkGamut, DarkGreysAreInsideOnlyWhereTheModePrintsThem) {
    // Print mode 9 has no black ink: on coated media its darkest neutral,
    // all three colours within the total limit, is about L* 32, while
    // unbalanced colours reach darker (deep blue). A grey of L* 29 cannot
    // print there; in mode 3, with black, it can.
    auto gamutOf = [](int mode) {
        for (const tool::Combination& c : tool::SupportedCombinations(3, 0)) {
            if (c.info.printMode != mode || c.info.mediaClass == 0) continue;
            const tool::colour::InkModel model(c.info);
            bool planes[printer::kPlanes];
            for (int p = 0; p < printer::kPlanes; ++p) planes[p] = model.mode().topDrops[p] > 0;
            return std::make_unique<printer::InkGamut>(model, planes);
        }
        return std::unique_ptr<printer::InkGamut>();
    };
    const auto withoutBlack = gamutOf(9), withBlack = gamutOf(3);
    ASSERT_TRUE(withoutBlack && withBlack);
    EXPECT_LT(withoutBlack->minL(), 29.0);
    EXPECT_FALSE(withoutBlack->Contains({29.0, 0, 0}));
    EXPECT_TRUE(withoutBlack->Contains({45.0, 0, 0}));
    EXPECT_TRUE(withBlack->Contains({29.0, 0, 0}));
    EXPECT_TRUE(withBlack->Contains({20.0, 0.5, -0.5}));
}

// A TIFF of one flat colour per page, each page 16 x 16 pixels.
void WriteTiffPages(const std::string& path, const std::vector<std::vector<uint8_t>>& colours) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    for (const std::vector<uint8_t>& rgb : colours) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16u);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{3});
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{8});
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        std::vector<uint8_t> row;
        for (int x = 0; x < 16; ++x) row.insert(row.end(), rgb.begin(), rgb.end());
        for (uint32_t y = 0; y < 16; ++y) TIFFWriteScanline(tif, row.data(), y, 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// The box of a proof's pixels that pass `test`: x0, y0, x1, y1 (exclusive),
// all 0 when there is none; and how many pass.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0, count = 0;
};
template <typename Test>
Box BoxOf(const tool::Image& proof, Test test) {
    Box b;
    for (int y = 0; y < proof.height; ++y) {
        for (int x = 0; x < proof.width; ++x) {
            if (!test(proof.row(y) + 3 * x)) continue;
            if (b.count++ == 0) b = Box{x, y, x + 1, y + 1, 1};
            b.x0 = std::min(b.x0, x);
            b.y0 = std::min(b.y0, y);
            b.x1 = std::max(b.x1, x + 1);
            b.y1 = std::max(b.y1, y + 1);
        }
    }
    return b;
}

// Every page gets its own image's warning, where print put it; a stream
// and images that do not match are refused with a reason, not hatched
// wrongly. The TIFF's first page is a grey every mode prints, its second
// sRGB blue, which none reaches; print places them at 20 times their size
// from the printable area's corner, far from where the default fit would.
TEST(GamutWarning, FollowsEveryPageAndThePlacementPrintHad) {
    const std::string base = ::testing::TempDir() + "gamut_pages_" + std::to_string(getpid());
    const std::string tiff = base + ".tif", stream = base + ".prn", proof = base + ".png";
    const std::string proof2 = base + "-2.png";
    WriteTiffPages(tiff, {{128, 128, 128}, {0, 0, 255}});
    tool::PrintRequest print;
    print.options.paperSizeCode = 3;  // A4, plain paper, standard quality
    print.inputs = {tiff};
    print.output = stream;
    print.scaling.percent = 2000;
    std::string error;
    ASSERT_EQ(tool::RunPrint(print, error), tool::kExitOk) << error;

    tool::PreviewRequest request;
    request.input = stream;
    request.output = proof;
    request.options = print.options;
    request.maxSide = 300;
    request.gamutWarning = {tiff};
    request.gamutScaling = print.scaling;
    ASSERT_EQ(tool::RunPreview(request, error), tool::kExitOk) << error;
    const auto hatch = [](const uint8_t* px) { return px[0] == 255 && px[1] == 0 && px[2] == 255; };
    // Neither paper, nor the surround, nor the sheet's edge: ink or hatching.
    const auto marked = [](const uint8_t* px) {
        const bool grey = px[0] == px[1] && px[1] == px[2] && (px[0] == 255 || px[0] == 190 || px[0] == 64);
        return !grey;
    };
    for (const auto& [file, blue] : {std::make_pair(proof, false), std::make_pair(proof2, true)}) {
        SCOPED_TRACE(file);
        tool::Image image;
        ASSERT_TRUE(tool::LoadImage(file, image, error)) << error;
        const Box inked = BoxOf(image, marked), hatched = BoxOf(image, hatch);
        // 320 caller pixels of 300 dpi (plain standard) are 27 mm: some 27
        // of the proof's 300 pixels over the sheet's 297 mm and surround.
        EXPECT_GT(inked.x1 - inked.x0, 24);
        EXPECT_LT(inked.x1 - inked.x0, 31);
        EXPECT_LE(std::abs((inked.y1 - inked.y0) - (inked.x1 - inked.x0)), 1) << "square";
        EXPECT_LT(inked.x0, image.width / 8) << "at the area's left, not centred";
        EXPECT_LT(inked.y0, image.height / 8) << "at the area's top, not centred";
        if (!blue) {
            EXPECT_EQ(hatched.count, 0);
            continue;
        }
        // Stripes two pixels in six over the whole image, and nowhere else.
        EXPECT_GT(hatched.count, (inked.x1 - inked.x0) * (inked.y1 - inked.y0) / 5);
        EXPECT_LE(std::abs(hatched.x0 - inked.x0), 2);
        EXPECT_LE(std::abs(hatched.x1 - inked.x1), 2);
        EXPECT_LE(std::abs(hatched.y0 - inked.y0), 2);
        EXPECT_LE(std::abs(hatched.y1 - inked.y1), 2);
    }

    // What does not match the stream, and nothing written for it.
    struct Mismatch {
        const char* name;
        std::vector<std::string> files;
        tool::Scaling scaling;
        std::string message;
    };
    tool::Scaling fitted;
    const std::vector<Mismatch> cases = {
        {"the placement print did not use", {tiff}, fitted, "page 1 does not match the image given for it"},
        {"a file for each page, but twice", {tiff, tiff}, print.scaling, "files hold 4 pages, " + stream + " has 2"},
    };
    for (const Mismatch& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(proof.c_str());
        request.gamutWarning = c.files;
        request.gamutScaling = c.scaling;
        error.clear();
        EXPECT_EQ(tool::RunPreview(request, error), tool::kExitUsage);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(access(proof.c_str(), F_OK), 0) << "no proof for a page that does not match";
    }
    for (const std::string& f : {tiff, stream, proof, proof2}) std::remove(f.c_str());
}

}  // namespace

#endif  // RASTEROUT_PRINTER
