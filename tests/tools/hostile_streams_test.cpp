// Streams as someone careless or malicious hands them to `inspect` and
// `preview`: endless, huge, cut short, with drops absurdly far apart, with
// a page count or plane entries that would cost gigabytes. Each ends with
// its exit code and a message naming the cause, under an address-space
// limit (the plain build) or an RSS limit (the sanitizer build, whose
// shadow memory rules out an address-space limit), quickly.
//
// The streams are made in the test from the test page's stream, changed
// where the case needs it.

#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "stream/stream.h"
#include "tool_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;
using rasterout::stream::Packet;
using tooltest::Quote;
using tooltest::ReadBytes;
using tooltest::ReadText;
using tooltest::RunResult;
using tooltest::TempDir;

#ifdef RASTEROUT_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The memory a run may take: 1 GiB of address space in the plain build
// (the tool on /dev/zero used to grow to 4.2 GB), 1.5 GB of RSS under the
// sanitizers.
constexpr long kAddressSpaceKiB = 1L << 20;
constexpr int kSanitizedRssMiB = 1536;

// Runs the tool through the shell with `input` as its standard input (a
// shell redirection or pipeline head: "</dev/null", "cat /dev/zero |"),
// under the memory limit, or `addressSpaceKiB` where it is given.
RunResult RunLimited(const std::vector<std::string>& args, const TempDir& dir, const std::string& input = "",
                     long addressSpaceKiB = kAddressSpaceKiB) {
    std::string tool = Quote(RASTEROUT_TOOL_PATH);
    for (const std::string& a : args) tool += " " + Quote(a);
    const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
    tool += " >" + Quote(out) + " 2>" + Quote(err);
    std::string command;
    if (kSanitized) {
        command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}hard_rss_limit_mb=" + std::to_string(kSanitizedRssMiB) +
                  "\"; export ASAN_OPTIONS; ";
    } else {
        command = "ulimit -v " + std::to_string(addressSpaceKiB) + "; ";
    }
    if (input.empty() || input[0] == '<') {
        command += tool + " " + (input.empty() ? "</dev/null" : input);
    } else {
        command += input + " " + tool;
    }
    RunResult result;
    const int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// Width and height of a PNG from its IHDR chunk; 0 x 0 when it is none.
struct Size {
    uint32_t width = 0, height = 0;
};
Size PngSize(const std::string& path) {
    const Bytes b = ReadBytes(path);
    if (b.size() < 24 || b[1] != 'P' || b[12] != 'I') return {};
    auto be = [&](std::size_t at) {
        return static_cast<uint32_t>(b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
    };
    return {be(16), be(20)};
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

Bytes MakePacket(char letter, const Bytes& payload) {
    const std::size_t length = payload.size() + 4;
    Bytes p = {0x1B, '(', 'z', static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8), 0x22, 0x20,
               rasterout::stream::ExpectedClass(letter), static_cast<uint8_t>(letter)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

Bytes Feed(uint16_t units) { return MakePacket('m', {static_cast<uint8_t>(units & 0xFF), static_cast<uint8_t>(units >> 8), 0}); }

// The test page's stream, split into its packets.
class TestPage {
public:
    explicit TestPage(const TempDir& dir) : path_(dir.File("page.prn")) {
        const RunResult run = tooltest::RunTool({"print", "--test-page", "--no-progress", "-o", path_}, dir);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        bytes = ReadBytes(path_);
        rasterout::stream::StreamError error;
        EXPECT_TRUE(rasterout::stream::ParsePackets(bytes.data(), bytes.size(), packets, error));
    }
    const std::string& path() const { return path_; }

    Bytes Of(const Packet& p) const { return Bytes(bytes.begin() + static_cast<long>(p.offset),
                                                   bytes.begin() + static_cast<long>(p.offset + p.length + 5)); }
    // The packets [from, to) as bytes.
    Bytes Span(std::size_t from, std::size_t to) const {
        Bytes out;
        for (std::size_t k = from; k < to && k < packets.size(); ++k) {
            const Bytes b = Of(packets[k]);
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    }
    std::size_t Index(char letter, bool last = false) const {
        std::size_t found = packets.size();
        for (std::size_t k = 0; k < packets.size(); ++k) {
            if (packets[k].letter != letter) continue;
            found = k;
            if (!last) break;
        }
        return found;
    }

    Bytes bytes;
    std::vector<Packet> packets;

private:
    std::string path_;
};

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The page with `feeds` feeds of 65535 units before its last pass: that
// pass's drops land 65535 x feeds / 2 lines below the others.
Bytes FarApart(const TestPage& page, int feeds) {
    const std::size_t last = page.Index('o', true);
    Bytes out = page.Span(0, last);
    for (int k = 0; k < feeds; ++k) {
        const Bytes f = Feed(65535);
        out.insert(out.end(), f.begin(), f.end());
    }
    const Bytes rest = page.Span(last, page.packets.size());
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// `count` pages without ink: the test page's set-up and `N`.
Bytes BlankPages(const TestPage& page, int count) {
    Bytes one;
    for (std::size_t k = 0; k < page.Index('o'); ++k) {
        if (page.packets[k].letter == 'm' || page.packets[k].letter == 'n') continue;
        const Bytes b = page.Of(page.packets[k]);
        one.insert(one.end(), b.begin(), b.end());
    }
    const Bytes end = MakePacket('N', {});
    one.insert(one.end(), end.begin(), end.end());
    Bytes out;
    for (int k = 0; k < count; ++k) out.insert(out.end(), one.begin(), one.end());
    return out;
}

// The page's set-up and its widest pass, sent with all eight plane
// entries 4080 lines tall (P2 255), then `N`. Each entry (32640 bytes, some
// 500 compressed) is empty but in the last block, which fires the last 16
// columns of every line: some 340 kB that reach (8160 + 6 x 4080) lines of
// some 5000 columns each, well over 2^26 dot positions at once.
Bytes HugeEntries(const TestPage& page) {
    std::size_t widest = page.packets.size();
    int blocks = 0;
    for (std::size_t k = 0; k < page.packets.size(); ++k) {
        rasterout::stream::PassHeader header;
        // A forward pass: its last block (the inked one below) lies at the
        // right, where the drops reach furthest across.
        if (rasterout::stream::DecodePassHeader(page.packets[k], header) && !header.reverse && header.blocks > blocks) {
            blocks = header.blocks;
            widest = k;
        }
    }
    EXPECT_GT(blocks, 64);
    Bytes out = Joined({page.Span(0, page.Index('o')), page.Span(widest, widest + 1)});
    const uint8_t ids[] = {0x10, 0x20, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23};
    for (uint8_t id : ids) {
        const Bytes b = MakePacket('p', {id, 0, 255});
        out.insert(out.end(), b.begin(), b.end());
    }
    // An entry's block is four groups of 16 columns, two bytes a line each.
    auto block = [&](bool inked) {
        Bytes data(8 * 4080, 0);
        if (inked) std::fill(data.begin() + 6 * 4080, data.end(), 0xFF);
        Bytes entry;
        rasterout::stream::EncodePackBits(data.data(), data.size(), entry);
        entry.push_back(rasterout::stream::kEntryEnd);
        Bytes payload;
        for (std::size_t e = 0; e < sizeof ids; ++e) payload.insert(payload.end(), entry.begin(), entry.end());
        return MakePacket('s', payload);
    };
    for (int b = 0; b < blocks; ++b) {
        const Bytes s = block(b == blocks - 1);
        out.insert(out.end(), s.begin(), s.end());
    }
    const Bytes end = MakePacket('N', {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// The page with its first pass's first block holding one entry fewer than
// the pass has plane entries (one empty entry).
Bytes BlockShort(const TestPage& page) {
    const std::size_t s = page.Index('s');
    return Joined({page.Span(0, s), MakePacket('s', {rasterout::stream::kEntryEnd}), page.Span(s + 1, page.packets.size())});
}

struct Case {
    const char* name;
    std::function<std::vector<std::string>(const TempDir&, const TestPage&)> args;
    std::string input;     // standard input: a redirection or a pipeline head
    int exitCode;
    std::string message;   // in standard error
    std::function<void(const TempDir&)> check;  // what was written
};

TEST(HostileStreams, EndWithTheirExitCodeAndMessageInBoundedMemory) {
    TempDir dir;
    const TestPage page(dir);
    ASSERT_FALSE(page.packets.empty());
    auto file = [&](const std::string& name, const Bytes& bytes) {
        WriteFile(dir.File(name), bytes);
        return dir.File(name);
    };
    const std::string png = dir.File("p.png");
    // A sparse file far past the limit costs nothing to make.
    const std::string sparse = dir.File("sparse.prn");
    ASSERT_EQ(truncate(file("sparse.prn", {}).c_str(), off_t{3} << 30), 0);
    const long streamBytes = static_cast<long>(page.bytes.size());

    const std::vector<Case> cases = {
        {"inspect /dev/zero", [](auto&, auto&) { return std::vector<std::string>{"inspect", "/dev/zero"}; }, "", 3,
         "/dev/zero: file too large (more than 268435456 bytes); --max-bytes raises the limit", nullptr},
        {"preview /dev/zero", [&](auto&, auto&) { return std::vector<std::string>{"preview", "/dev/zero", "-o", png}; },
         "", 3, "/dev/zero: file too large", [&](const TempDir&) { EXPECT_FALSE(Exists(png)); }},
        {"inspect endless standard input", [](auto&, auto&) { return std::vector<std::string>{"inspect", "-"}; },
         "cat /dev/zero |", 3, "standard input: file too large", nullptr},
        {"preview endless standard input",
         [&](auto&, auto&) { return std::vector<std::string>{"preview", "-", "-o", png}; }, "cat /dev/zero |", 3,
         "standard input: file too large", nullptr},
        {"a 3 GiB file is refused from its size",
         [&](auto&, auto&) { return std::vector<std::string>{"preview", sparse, "-o", png}; }, "", 3,
         "sparse.prn: file too large", nullptr},
        {"--max-bytes one byte short",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"inspect", "--summary", "--max-bytes", std::to_string(streamBytes - 1),
                                             p.path()};
         },
         "", 3, "file too large (more than " + std::to_string(streamBytes - 1) + " bytes)", nullptr},
        {"--max-bytes exactly the stream",
         [&](auto&, auto&) {
             return std::vector<std::string>{"inspect", "--summary", "--max-bytes", std::to_string(streamBytes),
                                             "-"};
         },
         "<" + Quote(page.path()), 0, "", nullptr},
        {"preview whose output is its stream",
         [&](auto&, const TestPage& p) { return std::vector<std::string>{"preview", p.path(), "-o", p.path()}; }, "", 2,
         "is also an input", nullptr},
        {"--max-side past the range",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"preview", p.path(), "-o", png, "--max-side", "2147483647"};
         },
         "", 2, "--max-side", nullptr},
        {"--max-side below the range",
         [&](auto&, const TestPage& p) { return std::vector<std::string>{"preview", p.path(), "-o", png, "--max-side", "1"}; },
         "", 2, "--max-side", nullptr},
        {"--max-side 16",
         [&](auto&, const TestPage& p) { return std::vector<std::string>{"preview", p.path(), "-o", png, "--max-side", "16"}; },
         "", 0, "",
         [&](const TempDir&) {
             // A4 with its surround: 16 pixels down at most (one more where
             // the last pixel takes the remainder), about 11 across.
             const Size s = PngSize(png);
             EXPECT_GE(s.height, 16u);
             EXPECT_LE(s.height, 17u);
             EXPECT_GE(s.width, 10u);
             EXPECT_LE(s.width, 13u);
         }},
        {"drops 2e8 lines apart",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"preview", file("far.prn", FarApart(p, 6200)), "-o", png};
         },
         "", 0, "drops miss the 210x297mm sheet",
         [&](const TempDir&) {
             // 6200 x 65535 units, 2 to a line: 2.03e8 lines to draw in
             // 3000 pixels, so each is some 67,700 lines (and as many
             // columns) square: the page is one pixel wide.
             const Size s = PngSize(png);
             EXPECT_GE(s.height, 2999u);
             EXPECT_LE(s.height, 3001u);
             EXPECT_EQ(s.width, 1u);
         }},
        {"drops beyond the printer's reach",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"preview", file("beyond.prn", FarApart(p, 9000)), "-o", png};
         },
         "", 3, "beyond the printer's reach", [&](const TempDir&) { EXPECT_TRUE(Exists(png)); }},
        {"101 blank pages: the first 100 drawn",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"preview", file("blank.prn", BlankPages(p, 101)), "-o", png,
                                             "--max-side", "16"};
         },
         "", 0, "drew the first 100 of its 101 pages (--max-pages 100)",
         [&](const TempDir& d) {
             EXPECT_TRUE(Exists(d.File("p-100.png")));
             EXPECT_FALSE(Exists(d.File("p-101.png")));
         }},
        {"--max-pages 2",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"preview", file("blank5.prn", BlankPages(p, 5)), "-o", png,
                                             "--max-side", "16", "--max-pages", "2", "--planes"};
         },
         "", 0, "drew the first 2 of its 5 pages",
         [&](const TempDir& d) {
             EXPECT_TRUE(Exists(d.File("p-2-black.png")));
             EXPECT_FALSE(Exists(d.File("p-3-black.png")));
         }},
        {"4080-line plane entries",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"preview", file("huge.prn", HugeEntries(p)), "-o", png};
         },
         "", 3, "dot positions at once", [&](const TempDir&) { EXPECT_TRUE(Exists(png)); }},
        {"inspect 4080-line plane entries",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"inspect", "--summary", file("huge2.prn", HugeEntries(p))};
         },
         "", 0, "", nullptr},
        {"preview of a cut stream",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{
                 "preview", file("cut.prn", Bytes(p.bytes.begin(), p.bytes.begin() + streamBytes / 2)), "-o", png};
         },
         "", 3, "cut short", [&](const TempDir&) { EXPECT_TRUE(Exists(png)); }},
        {"inspect of a cut stream",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{
                 "inspect", "--summary", file("cut2.prn", Bytes(p.bytes.begin(), p.bytes.begin() + streamBytes / 2))};
         },
         "", 3, "runs past the end of the stream", nullptr},
        {"preview of a block short of an entry",
         [&](auto&, const TestPage& p) {
             return std::vector<std::string>{"preview", file("short.prn", BlockShort(p)), "-o", png};
         },
         "", 3, "short.prn: the stream has faults", [&](const TempDir&) { EXPECT_TRUE(Exists(png)); }},
        {"a pass that repeats its plane entry 100 times",
         [&](auto&, const TestPage& p) {
             const std::size_t entry = p.Index('p');
             Bytes stream = p.Span(0, entry + 1);
             for (int k = 0; k < 100; ++k) {
                 const Bytes again = p.Of(p.packets[entry]);
                 stream.insert(stream.end(), again.begin(), again.end());
             }
             const Bytes rest = p.Span(entry + 1, p.packets.size());
             stream.insert(stream.end(), rest.begin(), rest.end());
             return std::vector<std::string>{"preview", file("repeat.prn", stream), "-o", png};
         },
         "", 3, "repeats plane identifier",
         [&](const TempDir& d) {
             // The repeats are ignored, so the pass's blocks still match
             // its one entry: one fault each, nothing else.
             const std::string err = ReadText(d.File("stderr.txt"));
             EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 101) << err.substr(0, 400);
             EXPECT_EQ(err.find("entries for"), std::string::npos);
             EXPECT_TRUE(Exists(png));
         }},
        {"3000 plane entries outside a pass",
         [&](auto&, const TestPage& p) {
             Bytes stream = BlankPages(p, 1);
             for (int k = 0; k < 3000; ++k) {
                 const Bytes e = MakePacket('p', {0x10, 0, 1});
                 stream.insert(stream.end() - 9, e.begin(), e.end());
             }
             return std::vector<std::string>{"preview", file("faults.prn", stream), "-o", png, "--max-side", "16"};
         },
         "", 3, "2000 more faults not listed",
         [&](const TempDir& d) {
             // 1000 faults listed, the line that counts the rest, the
             // message that ends the run.
             const std::string err = ReadText(d.File("stderr.txt"));
             EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1002);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(png.c_str());
        const RunResult run = RunLimited(c.args(dir, page), dir, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.check) c.check(dir);
    }
}

// Whatever runs out, no exception ends the tool: here the picture itself
// needs more address space than it is given.
TEST(HostileStreams, RunningOutOfMemoryIsAMessage) {
    if (kSanitized) GTEST_SKIP() << "an address-space limit needs the plain build";
    TempDir dir;
    const TestPage page(dir);
    const RunResult run =
        RunLimited({"preview", page.path(), "-o", dir.File("p.png"), "--max-side", "8192"}, dir, "", 256L << 10);
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_NE(run.err.find("page.prn: out of memory drawing the stream"), std::string::npos) << run.err;
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
