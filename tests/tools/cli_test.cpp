// The `rasterout` binary end to end: every input format, print options,
// standard output, errors, and `inspect` on what `print` wrote.

// The tool and its decoder are built only with the command-line tool on;
// without it these tests are absent.
#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "image/image_io.h"
#include "stream/stream.h"
#include "tool_runner.h"

namespace {

using rasterout::tool::ColourSpace;
using rasterout::tool::FileFormat;
using rasterout::tool::Image;
using tooltest::RunResult;
using tooltest::RunTool;
using tooltest::Stream;
using tooltest::TempDir;

// Draws one small picture in memory, writes it to a temporary directory as an image file, runs the
// tool on it and examines what comes out. Picture and Write make the inputs, Print assembles the
// command line, and Stream reads an output file back as bytes and packets, which the tests count
// by letter or decode. Comparisons of whole streams are byte for byte, so both runs need the same
// options and the same picture. Every test has its own TempDir, and within a test a print has to
// succeed before its file is read.
constexpr int kW = 48, kH = 32;

// A black rectangle on white, and (in colour) a red patch beside it.
bool InBlack(int x, int y) { return x >= 8 && x < 24 && y >= 4 && y < 20; }
// Covers x 28 to 43 and y 10 to 25, a 16 by 16 square like the black one. Columns 24 to 27 stay
// white between them, so no pixel belongs to both.
bool InRed(int x, int y) { return x >= 28 && x < 44 && y >= 10 && y < 26; }

// Only full and zero sample values are used, so even a one-bit format can hold the grey picture
// without loss. Asking for colour needs a space of at least three channels, because the red patch
// writes px[1] and px[2].
Image Picture(ColourSpace space, bool colour) {
    Image image;
    image.width = kW;
    image.height = kH;
    image.space = space;
    const int n = image.channels();
    // CMYK samples measure ink, so white paper is 0 there, while white is 255 in the additive
    // spaces.
    image.pixels.assign(static_cast<std::size_t>(kW) * kH * n, space == ColourSpace::Cmyk ? 0 : 255);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            uint8_t* px = image.pixels.data() + (static_cast<std::size_t>(y) * kW + x) * n;
            if (InBlack(x, y)) {
                // Black goes into the K sample alone; the other three inks stay 0.
                if (space == ColourSpace::Cmyk) px[3] = 255;
                else std::fill(px, px + n, 0);
            } else if (colour && InRed(x, y)) {
                // Red is full magenta plus full yellow in CMYK. In RGB the first sample keeps its
                // 255 and the other two drop to 0.
                if (space == ColourSpace::Cmyk) px[1] = px[2] = 255;
                else px[1] = px[2] = 0;
            }
        }
    }
    return image;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// write the path is still returned and the test goes on, so a later tool failure may only be a
// consequence of this one.
std::string Write(const TempDir& dir, const std::string& name, const Image& image, FileFormat format,
                  bool bilevel = false) {
    const std::string path = dir.File(name);
    std::string error;
    EXPECT_TRUE(rasterout::tool::WriteImage(path, image, format, error, bilevel)) << name << ": " << error;
    return path;
}

// Leaves the exit code to the caller, which has to check it before reading the output. Passing "-"
// as the output name sends the stream to standard output, where it arrives in RunResult::out.
RunResult Print(const TempDir& dir, const std::vector<std::string>& inputs, const std::string& out,
                std::vector<std::string> options) {
    std::vector<std::string> args = {"print", "-o", out, "--no-progress"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    return RunTool(args, dir);
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct FormatCase {
    const char* name;
    ColourSpace space;
    FileFormat format;
    // Handed to WriteImage beside the format. The bitmap.pbm row needs it because Pnm also covers
    // grey and colour files; bilevel TIFF has a FileFormat value of its own and leaves this false.
    bool bilevel;
};

// The same picture in every format the tool reads gives the same stream
// as the grey PGM: the readers agree on every pixel.
TEST(Print, EveryInputFormatReadsTheSamePicture) {
    TempDir dir;
    const std::string reference = Write(dir, "ref.pgm", Picture(ColourSpace::Grey, false), FileFormat::Pnm);
    // The reference and every variant are printed with these same options; a difference here would
    // change the stream for reasons unrelated to the readers.
    const std::vector<std::string> options = {"--black-only", "--no-scale"};
    ASSERT_EQ(Print(dir, {reference}, dir.File("ref.prn"), options).exitCode, 0);
    const Stream expected(dir.File("ref.prn"));
    ASSERT_TRUE(expected.parsed);
    // Without this, readers that all produced a blank page would still agree with each other and
    // the test would pass.
    ASSERT_GT(expected.Count('o'), 0u) << "the picture prints passes";

    const FormatCase cases[] = {
        {"grey.png", ColourSpace::Grey, FileFormat::Png, false},
        {"rgb.png", ColourSpace::Rgb, FileFormat::Png, false},
        {"grey.tif", ColourSpace::Grey, FileFormat::Tiff, false},
        {"rgb.tif", ColourSpace::Rgb, FileFormat::Tiff, false},
        {"bilevel.tif", ColourSpace::Grey, FileFormat::TiffBilevel, false},
        {"cmyk.tif", ColourSpace::Cmyk, FileFormat::Tiff, false},
        {"bitmap.pbm", ColourSpace::Grey, FileFormat::Pnm, true},
        {"rgb.ppm", ColourSpace::Rgb, FileFormat::Pnm, false},
        {"grey.pam", ColourSpace::Grey, FileFormat::Pam, false},
        {"cmyk.pam", ColourSpace::Cmyk, FileFormat::Pam, false},
    };
    std::vector<std::string> inputs;
    for (const FormatCase& c : cases) inputs.push_back(Write(dir, c.name, Picture(c.space, false), c.format, c.bilevel));

    // Netpbm variants written by hand: ASCII bitmap and grey (with a
    // comment), 16-bit grey, and a black-and-white PAM.
    std::string p1 = "P1\n# comment\n48 32\n", p2 = "P2\n48 32\n# comment\n255\n", p5 = "P5\n48 32\n65535\n";
    // The size is spelled out in these headers, so a change of kW or kH has to be repeated here.
    // With MAXVAL 1 a PAM sample of 1 is white, the opposite of PBM, where 1 is black.
    std::string pam = "P7\nWIDTH 48\nHEIGHT 32\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n";
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const bool black = InBlack(x, y);
            p1 += black ? '1' : '0';  // PBM packs ASCII bits without spaces too
            p2 += black ? "0 " : "255 ";
            // Each 16-bit sample takes two bytes. The count constructor is needed for black, since
            // a literal of zero bytes would end at its first one and append nothing.
            p5 += black ? std::string(2, '\0') : std::string(2, '\xFF');
            pam += black ? '\0' : '\1';
        }
        // Only the two ASCII formats get a line break. In the binary rasters an extra byte would
        // be taken as a sample and shift every following row.
        p1 += '\n';
        p2 += '\n';
    }
    for (const auto& [name, text] : {std::pair<const char*, std::string>{"ascii.pbm", p1}, {"ascii.pgm", p2},
                                     {"deep.pgm", p5}, {"bw.pam", pam}}) {
        const std::string path = dir.File(name);
        // Binary mode keeps the platform from translating newline bytes in the header or raster.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The length comes from the string's size, because the binary rasters contain zero bytes
        // at which a C string function would stop.
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        inputs.push_back(path);
    }
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        // The output name is derived from the input's, so each input keeps a stream of its own and
        // none is compared with another's leftovers.
        const std::string out = input + ".prn";
        const RunResult run = Print(dir, {input}, out, options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // A mismatch is recorded without leaving the loop, so one run shows every format that
        // disagrees. A failed print above ends the test instead.
        EXPECT_TRUE(Stream(out).bytes == expected.bytes);
    }
}

TEST(Print, ColourFormatsAgreeAndFillTheColourPlanes) {
    TempDir dir;
    const std::string reference = Write(dir, "ref.ppm", Picture(ColourSpace::Rgb, true), FileFormat::Pnm);
    const std::vector<std::string> options = {"--quality", "high", "--no-scale"};
    ASSERT_EQ(Print(dir, {reference}, dir.File("ref.prn"), options).exitCode, 0);
    const Stream expected(dir.File("ref.prn"));
    const std::vector<uint8_t> ids = expected.EntryIds();
    // The black rectangle has to show up in the black plane and the red patch in the magenta one.
    // This keeps the comparisons below from passing on a job that lost its colour.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x10), ids.end()) << "black plane";
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x12), ids.end()) << "magenta plane";

    for (const FormatCase& c : {FormatCase{"rgb.png", ColourSpace::Rgb, FileFormat::Png, false},
                                FormatCase{"rgb.tif", ColourSpace::Rgb, FileFormat::Tiff, false},
                                FormatCase{"rgb.pam", ColourSpace::Rgb, FileFormat::Pam, false}}) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.File(std::string(c.name) + ".prn");
        ASSERT_EQ(Print(dir, {Write(dir, c.name, Picture(c.space, true), c.format)}, out, options).exitCode, 0);
        EXPECT_TRUE(Stream(out).bytes == expected.bytes);
    }
    // Separated CMYK is used as it is: TIFF and PAM agree with each other.
    const Image cmyk = Picture(ColourSpace::Cmyk, true);
    // The two CMYK files are compared only with each other, not with the RGB reference, as their
    // ink values do not pass through the same conversion.
    ASSERT_EQ(Print(dir, {Write(dir, "c.tif", cmyk, FileFormat::Tiff)}, dir.File("c1.prn"), options).exitCode, 0);
    ASSERT_EQ(Print(dir, {Write(dir, "c.pam", cmyk, FileFormat::Pam)}, dir.File("c2.prn"), options).exitCode, 0);
    EXPECT_TRUE(Stream(dir.File("c1.prn")).bytes == Stream(dir.File("c2.prn")).bytes);
    // Rules out that the two CMYK streams agree merely because both are blank.
    EXPECT_GT(Stream(dir.File("c1.prn")).Count('o'), 0u);
}

// A stream field that an option sets.
struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    // A function rather than an expected value, since the options show up in different packets,
    // and some checks need a value captured from an earlier run.
    std::function<void(const Stream&)> check;
};

// Returns 0xEE when there is no 'h' packet or its payload is not 7 bytes long. No test expects
// that value, so a missing packet fails the comparison instead of reading out of bounds. The index
// itself is not checked and must be 0 to 6.
uint8_t HByte(const Stream& s, int index) {
    const auto* h = s.First('h');
    return h != nullptr && h->payloadSize == 7 ? h->payload[index] : 0xEE;
}

bool OnlyIds(const Stream& s, std::initializer_list<uint8_t> allowed) {
    const std::vector<uint8_t> ids = s.EntryIds();
    // An empty list would otherwise satisfy the loop without a single id being looked at. The
    // allowed ids need not all occur: a stream with only 0x10 passes for {0x10, 0x20}.
    if (ids.empty()) return false;
    for (uint8_t id : ids) {
        if (std::find(allowed.begin(), allowed.end(), id) == allowed.end()) return false;
    }
    return true;
}

// Gives -1 when the stream has no 'm' packet or the packet does not decode. feed is read only
// after DecodeFeed has succeeded, so its uninitialised state never shows.
int FirstFeed(const Stream& s) {
    rasterout::stream::Feed feed;
    const auto* m = s.First('m');
    return m != nullptr && rasterout::stream::DecodeFeed(*m, feed) ? feed.units : -1;
}

TEST(Print, EveryOptionReachesTheStream) {
    TempDir dir;
    const std::string input = Write(dir, "in.ppm", Picture(ColourSpace::Rgb, true), FileFormat::Pnm);
    const std::vector<std::string> base = {"--width", "96"};
    ASSERT_EQ(Print(dir, {input}, dir.File("base.prn"), base).exitCode, 0);
    const Stream baseline(dir.File("base.prn"));
    // These baseline values must differ from what the cases expect, or a case could pass with its
    // option ignored. Byte 2 is 0x00 here and 0x80 with borderless; byte 3 is 1 here and 2 or 3 in
    // the quality cases.
    ASSERT_EQ(HByte(baseline, 2), 0x00);
    ASSERT_EQ(HByte(baseline, 3), 1) << "standard is quality class 1";
    ASSERT_EQ(baseline.Count('M'), 0u);
    const int baseFeed = FirstFeed(baseline);
    // The registration case also prints black only, so its feed is measured against a black-only
    // run rather than the colour baseline. Registration 5 is expected to shorten the first feed by
    // 10 units, two per step.
    ASSERT_EQ(Print(dir, {input}, dir.File("black.prn"), {"--width", "96", "--black-only"}).exitCode, 0);
    const int blackFeed = FirstFeed(Stream(dir.File("black.prn")));

    const std::vector<OptionCase> cases = {
        {"borderless", {"--borderless"}, [](const Stream& s) { EXPECT_EQ(HByte(s, 2), 0x80); }},
        {"quality by name", {"--quality", "high"}, [](const Stream& s) { EXPECT_EQ(HByte(s, 3), 2); }},
        {"quality by code", {"--quality", "5"}, [](const Stream& s) { EXPECT_EQ(HByte(s, 3), 3); }},
        {"draft prints at 300 dpi", {"--quality", "draft"},
         [](const Stream& s) {
             // A failing ASSERT inside a lambda leaves only the lambda, so the remaining option
             // cases still run.
             rasterout::stream::Resolution r;
             ASSERT_TRUE(s.First('d') && rasterout::stream::DecodeResolution(*s.First('d'), r));
             EXPECT_EQ(r.dotsPerInch, 300);
         }},
        {"media by name", {"--media", "class2", "--quality", "high"}, [](const Stream& s) { EXPECT_EQ(HByte(s, 1), 1); }},
        {"paper by code", {"--paper", "46"},
         [](const Stream& s) {
             const auto* f = s.First('f');
             ASSERT_TRUE(f && f->payloadSize == 1);
             EXPECT_EQ(f->payload[0], 1);
         }},
        {"black only", {"--black-only"}, [](const Stream& s) { EXPECT_TRUE(OnlyIds(s, {0x10, 0x20})); }},
        {"composite slice", {"--mode-slice", "composite"},
         [](const Stream& s) { EXPECT_TRUE(OnlyIds(s, {0x11, 0x12, 0x13})); }},
        {"plane mask on", {"--media", "class4", "--quality", "high", "--plane-mask", "on"},
         [](const Stream& s) { EXPECT_GT(s.Count('M'), 0u); }},
        {"plane mask off", {"--media", "class4", "--quality", "high", "--plane-mask", "off"},
         [](const Stream& s) { EXPECT_EQ(s.Count('M'), 0u); }},
        {"registration", {"--black-only", "--registration", "5"},
         [blackFeed](const Stream& s) { EXPECT_EQ(FirstFeed(s), blackFeed - 10); }},
    };
    // Also rejects the -1 that FirstFeed returns when it finds no usable feed.
    EXPECT_GT(baseFeed, 0);
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = base;
        options.insert(options.end(), c.options.begin(), c.options.end());
        // Every case overwrites this one file. The exit code is therefore asserted before the file
        // is read, so that a failed run cannot be judged by the previous case's stream.
        const std::string out = dir.File("option.prn");
        const RunResult run = Print(dir, {input}, out, options);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Stream stream(out);
        ASSERT_TRUE(stream.parsed);
        c.check(stream);
    }
}

TEST(Print, StandardOutputCarriesTheSameStream) {
    TempDir dir;
    const std::string input = Write(dir, "in.pgm", Picture(ColourSpace::Grey, false), FileFormat::Pnm);
    ASSERT_EQ(Print(dir, {input}, dir.File("file.prn"), {"--width", "64"}).exitCode, 0);
    const RunResult run = Print(dir, {input}, "-", {"--width", "64"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<uint8_t> file = Stream(dir.File("file.prn")).bytes;
    EXPECT_FALSE(file.empty());
    // Any progress text or message mixed into standard output would break this equality. The check
    // before it excludes two empty results.
    EXPECT_TRUE(std::vector<uint8_t>(run.out.begin(), run.out.end()) == file);
}

TEST(Print, FailuresAreOneLineWithTheirOwnExitCode) {
    TempDir dir;
    const std::string input = Write(dir, "in.pgm", Picture(ColourSpace::Grey, false), FileFormat::Pnm);
    // The file starts with the correct eight-byte PNG signature and goes wrong only after it, so
    // recognising the signature is not enough to accept it.
    const std::string garbage = dir.File("garbage.png");
    { std::FILE* f = std::fopen(garbage.c_str(), "wb"); std::fputs("\x89PNG\r\n\x1a\nnot really", f); std::fclose(f); }
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // The rows expect 2 for a command line that is not accepted, 3 for an input that cannot be
        // read or decoded, and 4 for settings that no print mode covers.
        int exitCode;
        const char* mentions;
    } cases[] = {
        {"unsupported combination", {"print", "-o", dir.File("x.prn"), "--quality", "photo", input}, 4, "standard"},
        {"missing input", {"print", "-o", dir.File("x.prn"), dir.File("missing.png")}, 3, "missing.png"},
        {"undecodable input", {"print", "-o", dir.File("x.prn"), garbage}, 3, "garbage.png"},
        {"unknown paper", {"print", "-o", dir.File("x.prn"), "--paper", "huge", input}, 2, "a4"},
        {"registration out of range", {"print", "-o", dir.File("x.prn"), "--registration", "150", input}, 2, ""},
        {"no subcommand", {}, 2, ""},
        {"inspect a non-stream", {"inspect", input}, 3, "malformed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls the tool directly because some rows use another subcommand or none, which Print
        // cannot express.
        const RunResult run = RunTool(c.args, dir);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // Exactly one newline: both a silent failure and a message with extra usage text are
        // rejected.
        EXPECT_EQ(Lines(run.err), 1) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
    }
    // The unsupported combination names what the media does print.
    const RunResult run = RunTool({"print", "-o", dir.File("x.prn"), "--quality", "photo", input}, dir);
    EXPECT_NE(run.err.find("no print mode"), std::string::npos);
    EXPECT_FALSE(tooltest::ReadText(dir.File("x.prn")).size() > 0) << "no partial stream is left";
}

// `inspect` describes what `print` wrote: its summary counts the pages and
// passes of the stream, and one line per packet.
TEST(Inspect, SummaryAgreesWithThePrintedJob) {
    TempDir dir;
    const std::string a = Write(dir, "a.pgm", Picture(ColourSpace::Grey, false), FileFormat::Pnm);
    const std::string b = Write(dir, "b.ppm", Picture(ColourSpace::Rgb, true), FileFormat::Pnm);
    // Both call orders must give a stream that decodes to the same number of pages. Each order
    // writes its own file.
    for (const char* order : {"normal", "alternate"}) {
        SCOPED_TRACE(order);
        std::vector<std::string> options = {"--width", "80"};
        if (std::string(order) == "alternate") options.push_back("--alternate-order");
        const std::string out = dir.File(std::string(order) + ".prn");
        ASSERT_EQ(Print(dir, {a, b}, out, options).exitCode, 0);
        const Stream stream(out);
        ASSERT_TRUE(stream.parsed);
        EXPECT_EQ(stream.Count('H'), 2u);
        // The job has to end with the 'N' packet; anything written after it would become the last
        // packet and fail here.
        EXPECT_EQ(stream.packets.back().letter, 'N');

        std::vector<rasterout::stream::PageRecord> pages;
        std::string jobError;
        ASSERT_TRUE(rasterout::stream::DecodeJob(stream.packets, pages, jobError)) << jobError;
        // Has to be an ASSERT, because the next statement indexes pages[0] and pages[1].
        ASSERT_EQ(pages.size(), 2u);
        // Ties two independent counts together: the passes DecodeJob assigned to pages, and the
        // raw number of 'o' packets. The summary is then checked against the latter.
        EXPECT_EQ(pages[0].passes.size() + pages[1].passes.size(), stream.Count('o'));

        const RunResult run = RunTool({"inspect", out}, dir);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The comma after the number is part of the search text, so an expected 12 does not match
        // a printed 123.
        EXPECT_NE(run.out.find("pages 2, passes " + std::to_string(stream.Count('o')) + ","), std::string::npos)
            << run.out.substr(run.out.size() > 600 ? run.out.size() - 600 : 0);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test: the first line shows an 'H' packet at offset 0.
        EXPECT_EQ(run.out.rfind("00000000 H", 0), 0u) << "one line per packet from the first";
        // Adds up each packet that decodes as a feed, over both pages, to have a total that does
        // not come from the inspect output.
        uint64_t feed = 0;
        for (const auto& p : stream.packets) {
            rasterout::stream::Feed f;
            if (rasterout::stream::DecodeFeed(p, f)) feed += f.units;
        }
        EXPECT_NE(run.out.find("total feed " + std::to_string(feed) + " units"), std::string::npos);

        const RunResult json = RunTool({"inspect", "--json", "--summary", out}, dir);
        ASSERT_EQ(json.exitCode, 0);
        EXPECT_NE(json.out.find("\"pages\": 2"), std::string::npos) << json.out;
    }
}

TEST(Print, TestPageNeedsNoInput) {
    TempDir dir;
    const std::string out = dir.File("page.prn");
    const RunResult run = RunTool({"print", "--test-page", "--width", "240", "-o", out}, dir);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Stream stream(out);
    ASSERT_TRUE(stream.parsed);
    EXPECT_EQ(stream.Count('H'), 1u);
    const std::vector<uint8_t> ids = stream.EntryIds();
    // The test page must use all four planes. The id is converted to int for the message because a
    // uint8_t would print as a character; 0x10 appears as 16.
    for (uint8_t id : {0x10, 0x11, 0x12, 0x13}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "plane " << int(id);
    }
}

TEST(Modes, ListsTheCombinationsThatResolve) {
    TempDir dir;
    const RunResult run = RunTool({"modes"}, dir);
    ASSERT_EQ(run.exitCode, 0);
    // Photo quality prints only on media class 6, in mode 10 with 16 passes.
    EXPECT_NE(run.out.find("class6   photo     colour standard        no         |   10     16  192 c2 m2 y2"),
              std::string::npos)
        << run.out;
    // The spaces belong to the match: the media column is nine characters wide, as in the class6
    // row above. If the table layout changes, this text must change with it, or it would match
    // nothing and the check would pass regardless.
    EXPECT_EQ(run.out.find("plain    photo"), std::string::npos);
    for (const char* sub : {"print", "inspect", "modes"}) {
        const RunResult help = RunTool({sub, "--help"}, dir);
        EXPECT_EQ(help.exitCode, 0) << sub;
        EXPECT_NE(help.out.find("Usage"), std::string::npos) << sub;
    }
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
