// The separation on charts, through the ink model: the grey ramp, where
// black may go and where it must, the media's ink limits, black text in
// the 300-dpi modes, CMYK kept as given, black-only lightness, blank paper,
// and embedded profiles honoured (the same colours as ROMM RGB and as sRGB
// print alike).

#include <gtest/gtest.h>

#include <lcms2.h>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "colour/ink_model.h"
#include "colour/separation.h"
#include "colour/source_colour.h"
#include "modes_table.h"

namespace {

using namespace rasterout::tool;
using namespace rasterout::tool::colour;

struct Rgb {
    uint8_t r, g, b;
};

// One patch as printed: the amounts, the model's volumes and colour.
struct Printed {
    float amounts[kPlanes];
    double volume[kInks];
    Lab lab;  // media-relative
};

std::vector<Printed> PrintXyz(const ModeInfo& info, const std::vector<float>& xyz, RowEncoding encoding,
                              const SeparationSettings& settings = {}) {
    const int n = static_cast<int>(xyz.size() / 4);
    Separator separator(info, settings, n);
    std::vector<float> amounts(static_cast<std::size_t>(n) * kPlanes);
    separator.Row(xyz.data(), encoding, amounts.data());
    const InkModel model(info);
    std::vector<Printed> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        Printed& p = out[static_cast<std::size_t>(i)];
        for (int plane = 0; plane < kPlanes; ++plane) p.amounts[plane] = amounts[static_cast<std::size_t>(plane) * n + i];
        model.VolumeFromAmounts(p.amounts, p.volume);
        p.lab = PrintedColour(info, p.amounts);
    }
    return out;
}

std::vector<float> Decode(const std::vector<Rgb>& patches, const std::vector<uint8_t>& icc = {}) {
    std::vector<uint8_t> bytes;
    for (const Rgb& p : patches) bytes.insert(bytes.end(), {p.r, p.g, p.b});
    SourceDecoder decoder(ColourSpace::Rgb, icc);
    std::vector<float> xyz(patches.size() * 4);
    decoder.Decode(bytes.data(), static_cast<int>(patches.size()), xyz.data());
    return xyz;
}

Lab SourceLab(const std::vector<float>& xyz, std::size_t i) {
    return XyzToLab({xyz[4 * i], xyz[4 * i + 1], xyz[4 * i + 2]});
}

// One combination per print mode, media set and page grid; the sanitizer
// build takes a few that cover black and no black, 300 and 600 dpi, both
// media sets and both dot sets.
std::vector<ModeInfo> ColourModes(bool blackOnly = false) {
    std::vector<ModeInfo> modes;
    std::set<std::tuple<int, std::string, int>> seen;
#ifdef RASTEROUT_SANITIZED
    const std::set<int> few = {0, 2, 3, 9, 13, 15};
#endif
    for (const Combination& c : SupportedCombinations(3, 0)) {
        if ((c.info.colorPrinting == 0) != blackOnly) continue;
#ifdef RASTEROUT_SANITIZED
        if (few.count(c.info.printMode) == 0) continue;
#endif
        if (seen.insert({c.info.printMode, MediaFor(c.info.mediaClass).name, c.info.lineStep}).second) {
            modes.push_back(c.info);
        }
    }
    return modes;
}

std::string Name(const ModeInfo& info) {
    return "mode " + std::to_string(info.printMode) + " on " + MediaFor(info.mediaClass).name;
}

const char* IntentName(RenderingIntent intent) {
    return intent == RenderingIntent::Perceptual ? "perceptual" : "relative";
}

TEST(Separation, GreyRampFollowsTheInputInEveryColourMode) {
    std::vector<Rgb> ramp;
    for (int v = 0; v <= 255; v += 3) ramp.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
    const std::vector<float> xyz = Decode(ramp);
    for (const RenderingIntent intent : {RenderingIntent::Perceptual, RenderingIntent::RelativeColorimetric}) {
        SeparationSettings settings;
        settings.intent = intent;
        for (const ModeInfo& info : ColourModes()) {
            const std::vector<Printed> printed = PrintXyz(info, xyz, RowEncoding::Xyz, settings);
            const double black = printed.front().lab.L;
            for (std::size_t i = 0; i < printed.size(); ++i) {
                const Lab& lab = printed[i].lab;
                EXPECT_LE(std::hypot(lab.a, lab.b), 2.0) << Name(info) << ", " << IntentName(intent) << ", grey " << 3 * i;
                if (i > 0) {
                    EXPECT_GE(lab.L, printed[i - 1].lab.L - 0.02)
                        << Name(info) << ", " << IntentName(intent) << ", grey " << 3 * i;
                }
                // Above the shadows that the intent compresses, as the input.
                const double L = SourceLab(xyz, i).L;
                if (L > black + 12) {
                    EXPECT_NEAR(lab.L, L, 1.0) << Name(info) << ", " << IntentName(intent) << ", grey " << 3 * i;
                }
            }
        }
    }
}

TEST(Separation, RelativeIntentPrintsColoursInsideTheGamutAsTheyAre) {
    // Muted colours of everyday pictures, inside the gamut of every colour
    // mode (plain paper's too) and lighter than any mode's black by more
    // than the shadows the black-point compensation lifts: relative
    // colorimetry prints them as they are, up to the table's interpolation.
    const std::vector<Rgb> inside = {{128, 128, 128}, {200, 200, 200}, {224, 172, 150}, {190, 140, 110},
                                     {110, 130, 170}, {130, 160, 120}, {210, 150, 160}, {210, 190, 140},
                                     {120, 160, 165}, {180, 175, 200}};
    // The shadows: black lands on the printer's black, and the darkest
    // greys stay apart rather than all printing as that black.
    const std::vector<Rgb> shadows = {{0, 0, 0}, {12, 12, 12}, {24, 24, 24}, {36, 36, 36}, {48, 48, 48}};
    const std::vector<float> insideXyz = Decode(inside), shadowXyz = Decode(shadows);
    SeparationSettings relative;
    relative.intent = RenderingIntent::RelativeColorimetric;
    for (const ModeInfo& info : ColourModes()) {
        const std::vector<Printed> printed = PrintXyz(info, insideXyz, RowEncoding::Xyz, relative);
        for (std::size_t i = 0; i < inside.size(); ++i) {
            const Lab source = SourceLab(insideXyz, i);
            ASSERT_LT(GamutDistance(info, source), 0.5) << Name(info) << ", patch " << i << " is not inside the gamut";
            EXPECT_LE(DeltaE00(printed[i].lab, source), 2.0) << Name(info) << ", patch " << i;
        }
        const std::vector<Printed> dark = PrintXyz(info, shadowXyz, RowEncoding::Xyz, relative);
        const double printerBlack = PrintXyz(info, shadowXyz, RowEncoding::Xyz)[0].lab.L;  // perceptual's black
        EXPECT_NEAR(dark[0].lab.L, printerBlack, 1.0) << Name(info);
        // Clipped shadows would all print at the black; compensated, each
        // step is lighter than the one before, and the last one clearly.
        for (std::size_t i = 1; i < dark.size(); ++i) {
            EXPECT_GT(dark[i].lab.L, dark[i - 1].lab.L + 0.01) << Name(info) << ", grey " << 12 * i;
        }
        EXPECT_GT(dark.back().lab.L, dark[0].lab.L + 0.25) << Name(info);
    }
}

TEST(Separation, BlackOnlyInDarkColoursAndTheMediaLimitsHold) {
    // Highlights, light skin, pastels: no black at all.
    const std::vector<Rgb> light = {{194, 150, 130}, {230, 190, 165}, {240, 205, 185}, {225, 180, 150},
                                    {250, 240, 200}, {200, 200, 200}, {170, 200, 240}, {255, 200, 200}};
    // Dark neutrals: black with colour under it.
    const std::vector<Rgb> dark = {{0, 0, 0}, {25, 25, 25}, {45, 45, 45}};
    std::vector<Rgb> cube;
    for (int r = 0; r <= 255; r += 51)
        for (int g = 0; g <= 255; g += 51)
            for (int b = 0; b <= 255; b += 51) cube.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    const std::vector<float> lightXyz = Decode(light), darkXyz = Decode(dark), cubeXyz = Decode(cube);
    for (const ModeInfo& info : ColourModes()) {
        const MediaModel& media = MediaFor(info.mediaClass);
        const bool hasBlack = info.inputBits[3] != 0;
        for (const Printed& p : PrintXyz(info, lightXyz, RowEncoding::Xyz)) {
            EXPECT_EQ(p.volume[3], 0.0) << Name(info);
        }
        for (const Printed& p : PrintXyz(info, darkXyz, RowEncoding::Xyz)) {
            if (hasBlack) {
                EXPECT_GT(p.volume[3], 0.0) << Name(info);
            }
            for (int i = 0; i < 3; ++i) EXPECT_GT(p.volume[i], 0.0) << Name(info) << ", ink " << i;
        }
        for (const Printed& p : PrintXyz(info, cubeXyz, RowEncoding::Xyz)) {
            double total = 0;
            for (int i = 0; i < kInks; ++i) {
                EXPECT_LE(p.volume[i], media.inkLimit * 1.001) << Name(info) << ", ink " << i;
                total += p.volume[i];
            }
            EXPECT_LE(total, media.totalLimit * 1.001) << Name(info);
        }
    }
}

TEST(Separation, BlackTextPrintsBlackInTheThreeHundredDpiModes) {
    // Black fires on half the dot positions there: alone it prints L* 54
    // on plain paper. From RGB and from CMYK black alike, colour goes under.
    const std::vector<float> black = Decode({{0, 0, 0}});
    const std::vector<float> cmykBlack = {0, 0, 0, 1};
    for (const ModeInfo& info : ColourModes()) {
        if (info.lineStep != 2 || info.inputBits[3] == 0) continue;
        for (const auto& [row, encoding] : {std::pair{black, RowEncoding::Xyz}, std::pair{cmykBlack, RowEncoding::Ink}}) {
            const Printed p = PrintXyz(info, row, encoding)[0];
            EXPECT_LT(p.lab.L, 35.0) << Name(info);
            EXPECT_EQ(p.amounts[3], 1.0f) << Name(info);
        }
    }
}

TEST(Separation, CmykKeepsItsInksWhereTheModeHasAllFour) {
    ModeInfo mode3;
    for (const ModeInfo& info : ColourModes()) {
        if (info.printMode == 3) mode3 = info;
    }
    ASSERT_EQ(mode3.printMode, 3);
    // C100 M100 Y100 stays three colours (no black), within the limit;
    // black alone stays black alone.
    const std::vector<float> inks = {1, 1, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0};
    const std::vector<Printed> p = PrintXyz(mode3, inks, RowEncoding::Ink);
    EXPECT_EQ(p[0].amounts[3], 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_GT(p[0].amounts[i], 0.5f);
    EXPECT_LE(p[0].volume[0] + p[0].volume[1] + p[0].volume[2], MediaFor(mode3.mediaClass).totalLimit * 1.001);
    EXPECT_GT(p[1].amounts[3], 0.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[1].amounts[i], 0.0f);
    for (int plane = 0; plane < kPlanes; ++plane) EXPECT_EQ(p[2].amounts[plane], 0.0f);
}

TEST(Separation, BlackOnlyModesPrintLightness) {
    // Pure green is L* 88: printed as a light grey, not by its luma.
    const std::vector<Rgb> patches = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {128, 128, 128}};
    const std::vector<float> xyz = Decode(patches);
    for (const ModeInfo& info : ColourModes(true)) {
        const std::vector<Printed> printed = PrintXyz(info, xyz, RowEncoding::Xyz);
        const double black = PrintXyz(info, Decode({{0, 0, 0}}), RowEncoding::Xyz)[0].lab.L;
        for (std::size_t i = 0; i < printed.size(); ++i) {
            for (int plane = 0; plane < kPlanes; ++plane) {
                if (plane != 3) {
                    EXPECT_EQ(printed[i].amounts[plane], 0.0f);
                }
            }
            const double L = SourceLab(xyz, i).L;
            if (L > black + 12) {
                EXPECT_NEAR(printed[i].lab.L, L, 1.0) << Name(info) << ", patch " << i;
            }
        }
    }
}

TEST(Separation, WhitePrintsNothing) {
    std::vector<float> rows = Decode({{255, 255, 255}});
    rows.insert(rows.end(), {0, 0, 0, 0});  // CMYK without ink
    std::vector<ModeInfo> modes = ColourModes();
    for (const ModeInfo& info : ColourModes(true)) modes.push_back(info);
    for (const ModeInfo& info : modes) {
        for (int row = 0; row < 2; ++row) {
            const std::vector<float> one(rows.begin() + 4 * row, rows.begin() + 4 * row + 4);
            const Printed p = PrintXyz(info, one, row == 0 ? RowEncoding::Xyz : RowEncoding::Ink)[0];
            for (int plane = 0; plane < kPlanes; ++plane) EXPECT_EQ(p.amounts[plane], 0.0f) << Name(info);
        }
    }
}

// The table's nodes are solved when rows first need them, on whichever
// thread gets there first: rows separated at once on several threads of a
// table nobody has used yet must read only finished nodes, and so give the
// amounts the same rows give once the table is whole.
TEST(Separation, RowsOnSeveralThreadsOfANewTableMatchTheWholeTable) {
    // A media class no other test here prints a colour mode on, with the
    // relative intent: a table this process has not built yet.
    std::set<std::pair<int, int>> used;
    for (const ModeInfo& info : ColourModes()) used.insert({info.printMode, info.mediaClass});
    ModeInfo fresh;
    bool found = false;
    for (const Combination& c : SupportedCombinations(3, 0)) {
        if (c.info.colorPrinting != 0 && used.count({c.info.printMode, c.info.mediaClass}) == 0) {
            fresh = c.info;
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found);
    SeparationSettings relative;
    relative.intent = RenderingIntent::RelativeColorimetric;
    // The sRGB cube in 16 steps (colours on the grid's cell faces among
    // them: the greys and the primaries).
    std::vector<Rgb> cube;
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17)
                cube.push_back({static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)});
    // A few more, past a multiple of eight: the row's last pixels take the
    // per-pixel path.
    for (int i = 1; i <= 7; ++i) cube.push_back({static_cast<uint8_t>(37 * i), static_cast<uint8_t>(91 * i), static_cast<uint8_t>(53 * i)});
    const std::vector<float> row = Decode(cube);
    const int width = static_cast<int>(cube.size());
    constexpr int kThreads = 4;
    std::vector<std::vector<float>> atOnce(kThreads, std::vector<float>(static_cast<std::size_t>(width) * kPlanes));
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                Separator separator(fresh, relative, width);
                // Each thread from its own end of the row, so that they meet
                // on nodes another one is solving.
                std::vector<float> mine(row);
                if (t % 2 == 1) {
                    for (int x = 0; x < width / 2; ++x)
                        std::swap_ranges(mine.begin() + 4 * x, mine.begin() + 4 * x + 4, mine.end() - 4 * (x + 1));
                }
                std::vector<float> amounts(static_cast<std::size_t>(width) * kPlanes);
                separator.Row(mine.data(), RowEncoding::Xyz, amounts.data());
                for (int p = 0; p < kPlanes; ++p)
                    for (int x = 0; x < width; ++x) {
                        const int at = t % 2 == 1 ? width - 1 - x : x;
                        atOnce[static_cast<std::size_t>(t)][static_cast<std::size_t>(p) * width + at] =
                            amounts[static_cast<std::size_t>(p) * width + x];
                    }
            });
        }
        for (std::thread& t : threads) t.join();
    }
    // The whole table: a row through every cell's middle builds every node
    // a colour can reach.
    std::vector<float> sweep;
    for (int l = 0; l < 20; ++l)
        for (int a = 0; a < 32; ++a)
            for (int b = 0; b < 32; ++b) {
                const Xyz x = LabToXyz({5.0 * l + 2.5, -124.0 + 8.0 * a, -124.0 + 8.0 * b});
                sweep.insert(sweep.end(), {static_cast<float>(std::max(0.0, x.X)), static_cast<float>(std::max(0.0, x.Y)),
                                           static_cast<float>(std::max(0.0, x.Z)), 0.0f});
            }
    Separator whole(fresh, relative, static_cast<int>(sweep.size() / 4));
    std::vector<float> ignored(sweep.size() / 4 * kPlanes);
    whole.Row(sweep.data(), RowEncoding::Xyz, ignored.data());
    const std::vector<Printed> later = PrintXyz(fresh, row, RowEncoding::Xyz, relative);
    for (int t = 0; t < kThreads; ++t) {
        int differ = 0;
        for (int p = 0; p < kPlanes; ++p)
            for (int x = 0; x < width; ++x) {
                if (atOnce[static_cast<std::size_t>(t)][static_cast<std::size_t>(p) * width + x] !=
                    later[static_cast<std::size_t>(x)].amounts[p]) {
                    ++differ;
                }
            }
        EXPECT_EQ(differ, 0) << "thread " << t << ", " << Name(fresh);
    }
}

// The bytes of an ICC profile made by LittleCMS.
std::vector<uint8_t> Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

TEST(SourceColour, EmbeddedProfilesAreHonoured) {
    // ROMM RGB: its primaries and white (D50), gamma 1.8.
    const cmsCIExyY white = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    const std::vector<uint8_t> romm = Saved(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(gamma);

    // sRGB colours and the same colours encoded in ROMM RGB.
    const std::vector<Rgb> srgb = {{200, 60, 50},  {60, 140, 70},  {70, 90, 180},  {230, 200, 90},
                                   {120, 120, 120}, {194, 150, 130}, {40, 40, 60},  {250, 250, 250}};
    std::vector<uint8_t> in, out(srgb.size() * 3);
    for (const Rgb& p : srgb) in.insert(in.end(), {p.r, p.g, p.b});
    cmsHPROFILE srgbProfile = cmsCreate_sRGBProfile();
    cmsHPROFILE rommProfile = cmsOpenProfileFromMem(romm.data(), static_cast<cmsUInt32Number>(romm.size()));
    cmsHTRANSFORM toRomm = cmsCreateTransform(srgbProfile, TYPE_RGB_8, rommProfile, TYPE_RGB_8,
                                              INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(toRomm, nullptr);
    cmsDoTransform(toRomm, in.data(), out.data(), static_cast<cmsUInt32Number>(srgb.size()));
    cmsDeleteTransform(toRomm);
    cmsCloseProfile(rommProfile);
    cmsCloseProfile(srgbProfile);
    std::vector<Rgb> encoded;
    for (std::size_t i = 0; i < srgb.size(); ++i) encoded.push_back({out[3 * i], out[3 * i + 1], out[3 * i + 2]});

    const std::vector<float> fromSrgb = Decode(srgb), fromRomm = Decode(encoded, romm);
    // Read as sRGB, the ROMM values are far off: the profile is what
    // makes them the same colours.
    const std::vector<float> ignored = Decode(encoded);
    double worstIgnored = 0;
    for (std::size_t i = 0; i < srgb.size(); ++i) {
        worstIgnored = std::max(worstIgnored, DeltaE00(SourceLab(fromSrgb, i), SourceLab(ignored, i)));
    }
    EXPECT_GT(worstIgnored, 5.0);
    for (const ModeInfo& info : ColourModes()) {
        if (info.printMode != 3 && info.printMode != 9) continue;
        const std::vector<Printed> a = PrintXyz(info, fromSrgb, RowEncoding::Xyz);
        const std::vector<Printed> b = PrintXyz(info, fromRomm, RowEncoding::Xyz);
        for (std::size_t i = 0; i < srgb.size(); ++i) {
            EXPECT_LE(DeltaE00(a[i].lab, b[i].lab), 1.0) << Name(info) << ", patch " << i;
        }
    }
}

TEST(SourceColour, UnusableProfilesAreIgnoredWithAWarning) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    const std::vector<uint8_t> grey = Saved(cmsCreateGrayProfile(cmsD50_xyY(), curve));
    cmsFreeToneCurve(curve);
    const std::vector<uint8_t> garbage(200, 0x5A);
    const std::vector<Rgb> patch = {{200, 60, 50}};
    const std::vector<float> plain = Decode(patch);
    for (const std::vector<uint8_t>* icc : {&grey, &garbage}) {
        SourceDecoder decoder(ColourSpace::Rgb, *icc);
        EXPECT_FALSE(decoder.warning().empty());
        EXPECT_EQ(decoder.encoding(), RowEncoding::Xyz);
        const uint8_t bytes[3] = {200, 60, 50};
        float xyz[4];
        decoder.Decode(bytes, 1, xyz);
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(xyz[c], plain[static_cast<std::size_t>(c)]);
    }
    // A grey image takes the grey profile; CMYK without one keeps its inks.
    EXPECT_TRUE(SourceDecoder(ColourSpace::Grey, grey).warning().empty());
    EXPECT_EQ(SourceDecoder(ColourSpace::Cmyk, {}).encoding(), RowEncoding::Ink);
    EXPECT_EQ(SourceDecoder(ColourSpace::Cmyk, garbage).encoding(), RowEncoding::Ink);
}

}  // namespace
