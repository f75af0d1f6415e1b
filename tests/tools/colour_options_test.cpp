// `print --intent` and `--icc-profile`: the intent changes how dark
// colours print, a measured printer profile replaces the model's tables,
// and a profile file that cannot be read is an error while one that
// LittleCMS cannot use is a warning.

#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>

#include <lcms2.h>

#include <fstream>
#include <string>
#include <vector>

#include "image/image_io.h"
#include "tool_runner.h"

namespace {

using tooltest::RunResult;
using tooltest::RunTool;
using tooltest::TempDir;

// Dark greys and colours, where the intents differ most.
std::string DarkPicture(const TempDir& dir) {
    rasterout::tool::Image image;
    image.width = 64;
    image.height = 32;
    image.space = rasterout::tool::ColourSpace::Rgb;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint8_t v = static_cast<uint8_t>(x * 2);
            image.pixels.insert(image.pixels.end(), {v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(y * 4)});
        }
    }
    const std::string path = dir.File("dark.png");
    std::string error;
    EXPECT_TRUE(rasterout::tool::WriteImage(path, image, rasterout::tool::FileFormat::Png, error)) << error;
    return path;
}

void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

TEST(ColourOptions, IntentAndPrinterProfileChangeTheStream) {
    TempDir dir;
    const std::string picture = DarkPicture(dir);
    const std::vector<std::string> common = {"print", picture, "--media", "class1", "--paper", "54", "--no-progress"};
    auto print = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = common;
        args.insert(args.end(), {"-o", dir.File(name)});
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTool(args, dir);
    };
    const RunResult perceptual = print("perceptual.prn", {});
    ASSERT_EQ(perceptual.exitCode, 0) << perceptual.err;
    const RunResult relative = print("relative.prn", {"--intent", "relative"});
    ASSERT_EQ(relative.exitCode, 0) << relative.err;
    EXPECT_NE(tooltest::ReadBytes(dir.File("perceptual.prn")), tooltest::ReadBytes(dir.File("relative.prn")));
    EXPECT_EQ(print("bad.prn", {"--intent", "saturation"}).exitCode, 2);

    // sRGB as a (fictitious) RGB printer profile: its device values are
    // laid as inks, which is not what the model's tables lay.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(srgb, bytes.data(), &size);
    cmsCloseProfile(srgb);
    Write(dir.File("printer.icc"), bytes);
    const RunResult profiled = print("profiled.prn", {"--icc-profile", dir.File("printer.icc")});
    ASSERT_EQ(profiled.exitCode, 0) << profiled.err;
    EXPECT_TRUE(profiled.err.empty()) << profiled.err;
    EXPECT_NE(tooltest::ReadBytes(dir.File("perceptual.prn")), tooltest::ReadBytes(dir.File("profiled.prn")));

    Write(dir.File("garbage.icc"), std::vector<uint8_t>(300, 0x41));
    const RunResult garbage = print("garbage.prn", {"--icc-profile", dir.File("garbage.icc")});
    EXPECT_EQ(garbage.exitCode, 0) << garbage.err;
    EXPECT_NE(garbage.err.find("printer profile cannot be read"), std::string::npos) << garbage.err;
    EXPECT_EQ(tooltest::ReadBytes(dir.File("perceptual.prn")), tooltest::ReadBytes(dir.File("garbage.prn")));

    const RunResult missing = print("missing.prn", {"--icc-profile", dir.File("none.icc")});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.err.find("none.icc"), std::string::npos) << missing.err;
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
