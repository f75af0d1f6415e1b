// rasterout-printer-app end to end, without a printer: the server runs on
// a free loopback port with a scratch spool and a file device, ipptool
// submits documents made by Ghostscript from pages.ps, and every stream the
// device receives is read back with the stream decoder and run through the
// virtual printer: the right pages, every page ended, and the drops where
// the page's ink is.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/raster.h>
#include <iconv.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../tools/webp_files.h"
#include "colour/ink_model.h"
#include "driver.h"
#include "image/image_io.h"
#include "message_text.h"
#include "mode_info.h"
#include "options.h"
#include "preview.h"
#include "raster_size.h"
#include "printer/geometry.h"
#include "printer/virtual_printer.h"
#include "stream/stream.h"
#include "test_server.h"

namespace {

using rasterout::apptest::Answers;
using rasterout::apptest::FreePort;
using rasterout::apptest::ReadText;
using rasterout::apptest::RunProgram;
using rasterout::printer::PageLine;
using rasterout::printer::PageSummary;
using rasterout::printer::PrinterGeometry;

const std::string kData = RASTEROUT_PRINTERAPP_TEST_DIR;

// The spool's limit the test server is started with: above every document
// the tests print (a few kilobytes each), below the ones meant to be
// refused.
constexpr long long kMaxDocumentBytes = 1000000;

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// What ipptool showed of a job when it ended (the last value of each
// attribute it displayed).
struct JobResult {
    int exitCode = -1;
    std::map<std::string, std::string> values;
    std::string output;
    std::string Get(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
    int Impressions() const { return std::atoi(Get("job-impressions-completed").c_str()); }
};

// The tests' server: the shared test server with the spool's limit these
// tests are written for; one of them serves the whole program (Get).
class Server : public rasterout::apptest::TestServer {
public:
    Server() { AddOption("max-document-size=" + std::to_string(kMaxDocumentBytes)); }

    static Server& Get() {
        static Server server;
        return server;
    }

    // Runs ipptool on one of the .test files here (its output in `log`,
    // one per thread for runs at once).
    JobResult Ipptool(const std::string& test, const std::string& file, const std::map<std::string, std::string>& vars,
                      const std::string& printer = std::string(), const std::string& logName = "ipptool.txt") {
        std::vector<std::string> args = {"ipptool", "-t", "-T", "900", "-f", file};
        // Every job prints on the 4x6 inch sheet, its images fitted to the
        // printable area, unless it says otherwise.
        std::map<std::string, std::string> all = {{"width", "10160"}, {"length", "15240"}, {"scaling", "auto"}};
        for (const auto& [name, value] : vars) all[name] = value;
        for (const auto& [name, value] : all) {
            args.push_back("-d");
            args.push_back(name + "=" + value);
        }
        args.push_back(printer.empty() ? uri() : printer);
        args.push_back(kData + "/" + test);
        JobResult result;
        const std::string log = File(logName);
        result.exitCode = RunProgram(args, log);
        result.output = ReadText(log);
        // Lines such as "        job-state (enum) = completed".
        std::size_t at = 0;
        while (at < result.output.size()) {
            std::size_t end = result.output.find('\n', at);
            if (end == std::string::npos) end = result.output.size();
            const std::string line = result.output.substr(at, end - at);
            at = end + 1;
            const std::size_t paren = line.find(" ("), equals = line.find(") = ");
            if (paren == std::string::npos || equals == std::string::npos || equals < paren) continue;
            std::size_t first = line.find_first_not_of(' ');
            result.values[line.substr(first, paren - first)] = line.substr(equals + 4);
        }
        return result;
    }

    // Makes pages.pdf in the scratch folder from pages.ps (Ghostscript's
    // output in gs.txt).
    bool MakePagesPdf() const {
        return RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                           "-sOutputFile=" + File("pages.pdf"), kData + "/data/pages.ps"},
                          File("gs.txt")) == 0;
    }

    // Adds the printer "rasterout" on the device folder (the ordinary mode),
    // through the client sub-command, which finds the server's socket in
    // $SNAP_COMMON.
    bool AddPrinter() {
        setenv("SNAP_COMMON", dir().c_str(), 1);
        const int status = RunProgram({RASTEROUT_PRINTER_APP_PATH, "add", "-d", "rasterout", "-m", "rasterout_colour",
                                       "-v", "file://" + File("out")},
                                      File("add.txt"));
        unsetenv("SNAP_COMMON");
        return status == 0;
    }
};

// ---- What the page looks like -----------------------------------------------

// pages.ps, 4x6 inch pages, in inches from the top left: page k has a
// black and a cyan square, an inch each, at x 0.5..1.5 and 2.5..3.5, from
// y = 0.5 + 1.5 (k - 1); every page has a magenta band at x 2.5..3.5,
// y 5..5.75. The jobs print on 4x6 inch sheets, a quarter of A4, to keep
// the sanitizer build's run short.
struct Box {
    double left, top, right, bottom;
};
enum Ink { kCyan, kMagenta, kYellow, kBlack, kInks };

struct Picture {
    Box black, cyan, magenta;
};
Picture PageOf(int page) {
    const double top = 0.5 + 1.5 * (page - 1);
    return {{0.5, top, 1.5, top + 1}, {2.5, top, 3.5, top + 1}, {2.5, 5, 3.5, 5.75}};
}

// The virtual printer's drops summed over eighth-inch cells of the page.
constexpr double kCell = 0.125;
constexpr double kSheetWidth = 4, kSheetHeight = 6;
constexpr int16_t kSheetCode = 52;  // the module's 4x6 inch paper
struct CellCounts {
    uint64_t dots = 0;          // dot positions of the cell the page holds
    uint64_t inked[kInks] = {};  // of them, the ones with drops of each ink
    uint64_t any = 0;            // the ones with drops of any ink
};
struct PrintedPage {
    int across = 600;  // page columns per inch
    int down = 600;    // page lines per inch
    int columns = 1, rows = 1;
    std::vector<CellCounts> cells;
    bool planeUsed[rasterout::printer::kPlanes] = {};
    PageSummary summary;
    const CellCounts& At(int column, int row) const { return cells[static_cast<std::size_t>(row) * columns + column]; }
};

class CellSink : public rasterout::printer::PageSink {
public:
    void BeginPage(int, const PrinterGeometry& g) override {
        pages.emplace_back();
        geometry = g;
        PrintedPage& p = pages.back();
        // As the preview sees the page: resolution across from `d`, two
        // page columns per dot column in doubled feed units; page lines are
        // ring lines, 1200 per inch there and 600 otherwise.
        p.across = g.resolution != 0 ? g.resolution : 600;
        if (g.halfColumns) p.across *= 2;
        p.down = g.unitsPerLine == 1 ? 1200 : 600;
        p.columns = static_cast<int>(kSheetWidth / kCell) + 1;
        p.rows = static_cast<int>(kSheetHeight / kCell) + 1;
        p.cells.assign(static_cast<std::size_t>(p.columns) * p.rows, CellCounts{});
    }
    // Cells are measured on the sheet, from its top-left corner: page line
    // and column 0 lie where the print mode puts them (inside the sheet with
    // borders, past its edges without).
    void Line(const PageLine& line) override {
        PrintedPage& p = pages.back();
        const int64_t y = geometry.SheetY(line.line);
        if (y < 0) return;
        const int row = static_cast<int>(y / (kCell * 1200));
        if (row >= p.rows) return;
        std::size_t widest = 0;
        for (int plane = 0; plane < rasterout::printer::kPlanes; ++plane) {
            widest = std::max(widest, line.planes[plane].counts.size());
            if (!line.planes[plane].counts.empty()) p.planeUsed[plane] = true;
        }
        for (std::size_t x = 0; x < widest; ++x) {
            const int64_t sheetX = geometry.SheetX(static_cast<int64_t>(x));
            if (sheetX < 0) continue;
            const int column = static_cast<int>(sheetX / (kCell * 1200));
            if (column >= p.columns) break;
            CellCounts& cell = p.cells[static_cast<std::size_t>(row) * p.columns + column];
            bool any = false;
            bool inks[kInks] = {};
            for (int plane = 0; plane < rasterout::printer::kPlanes; ++plane) {
                const std::vector<uint8_t>& counts = line.planes[plane].counts;
                if (x < counts.size() && counts[x] != 0) inks[plane % 4] = any = true;
            }
            for (int ink = 0; ink < kInks; ++ink) cell.inked[ink] += inks[ink];
            cell.any += any;
        }
    }
    void EndPage(const PageSummary& summary) override { pages.back().summary = summary; }
    std::vector<PrintedPage> pages;
    PrinterGeometry geometry;
};

// A decoded stream: its packets, pages, and what the virtual printer made
// of it.
struct PrintedJob {
    std::vector<uint8_t> bytes;
    std::vector<rasterout::stream::Packet> packets;
    std::vector<rasterout::stream::PageRecord> records;
    std::string decodeError;
    bool parsed = false;
    std::vector<PrintedPage> pages;
    std::vector<rasterout::printer::StreamFault> faults;
    rasterout::stream::PageMode firstMode;
};

// Runs the virtual printer on a stream printed on the module's sheet
// `paperCode`, with the job's options as the stream tells them. False when
// the stream has no page.
bool RunPrinter(const std::vector<uint8_t>& bytes, int16_t paperCode, rasterout::printer::PageSink& sink,
                std::vector<rasterout::printer::StreamFault>& faults, rasterout::tool::JobOptions* taken = nullptr) {
    rasterout::tool::JobOptions options;
    options.paperSizeCode = paperCode;
    std::string note;
    if (!rasterout::tool::OptionsFromStream(bytes, options, note)) return false;
    if (taken != nullptr) *taken = options;
    auto record = std::make_shared<rasterout::tool::ParamsRecord>();
    rasterout::tool::BuildParams(options, *record);
    auto geometry = std::make_shared<rasterout::printer::JobGeometry>(record->params);
    rasterout::printer::RunVirtualPrinter(
        bytes.data(), bytes.size(),
        [record, geometry](int, bool printed, PrinterGeometry& g) { return geometry->NextPage(record->params, printed, g); },
        sink, faults);
    return true;
}

PrintedJob ReadJob(const std::string& path) {
    PrintedJob job;
    const std::string text = ReadText(path);
    job.bytes.assign(text.begin(), text.end());
    rasterout::stream::StreamError error;
    job.parsed = rasterout::stream::ParsePackets(job.bytes.data(), job.bytes.size(), job.packets, error) &&
                 rasterout::stream::DecodeJob(job.packets, job.records, job.decodeError);
    if (!error.message.empty()) job.decodeError = error.message;
    for (const auto& packet : job.packets) {
        if (packet.letter == 'h') {
            rasterout::stream::DecodePageMode(packet, job.firstMode);
            break;
        }
    }
    CellSink sink;
    RunPrinter(job.bytes, kSheetCode, sink, job.faults);
    job.pages = std::move(sink.pages);
    return job;
}

// Every dot position of a cell: the fraction of them with ink.
double Share(const PrintedPage& page, const CellCounts& cell, int ink) {
    const double dots = kCell * page.across * kCell * page.down;
    return (ink < 0 ? cell.any : cell.inked[ink]) / dots;
}

bool Inside(const Box& box, double x0, double y0, double x1, double y1, double guard) {
    return x0 >= box.left + guard && x1 <= box.right - guard && y0 >= box.top + guard && y1 <= box.bottom - guard;
}
bool Touches(const Box& box, double x0, double y0, double x1, double y1, double guard) {
    return x1 > box.left - guard && x0 < box.right + guard && y1 > box.top - guard && y0 < box.bottom + guard;
}

// How the picture's colours print.
enum class Inking { Colour, BlackOnly };

// Checks one printed page against page `number` of the picture. Cells
// `guard` or more inside a shape must carry its ink (and no ink of the
// other colours); cells `guard` or more away from every shape must carry
// none. The cells in between are not judged: a picture sent as an image is
// fitted to the printable area, a little off the page's own places, and
// JPEG rings around edges, so the guard is wider for them.
void ExpectPicture(const PrintedPage& page, int number, Inking inking, const std::string& what, double guard = kCell) {
    SCOPED_TRACE(what + ", page " + std::to_string(number));
    const Picture picture = PageOf(number);
    int judgedInside = 0, judgedWhite = 0;
    for (int row = 0; row < page.rows; ++row) {
        for (int column = 0; column < page.columns; ++column) {
            const double x0 = column * kCell, y0 = row * kCell, x1 = x0 + kCell, y1 = y0 + kCell;
            if (x1 > kSheetWidth || y1 > kSheetHeight) continue;  // past the sheet
            const CellCounts& cell = page.At(column, row);
            const std::string where = "cell at " + std::to_string(x0) + "," + std::to_string(y0) + " in";
            const bool white = !Touches(picture.black, x0, y0, x1, y1, guard) &&
                               !Touches(picture.cyan, x0, y0, x1, y1, guard) &&
                               !Touches(picture.magenta, x0, y0, x1, y1, guard);
            if (white) {
                ++judgedWhite;
                EXPECT_LE(Share(page, cell, -1), 0.002) << where << " should be blank";
                continue;
            }
            if (Inside(picture.black, x0, y0, x1, y1, guard)) {
                ++judgedInside;
                EXPECT_GE(Share(page, cell, -1), 0.4) << where << " should be black";
                if (inking == Inking::BlackOnly) {
                    EXPECT_GE(Share(page, cell, kBlack), 0.4) << where;
                }
            } else if (Inside(picture.cyan, x0, y0, x1, y1, guard)) {
                ++judgedInside;
                if (inking == Inking::Colour) {
                    // sRGB cyan is lighter and greener than the cyan ink:
                    // colour-managed, it prints as a lighter cyan with a
                    // touch of yellow, and no magenta or black.
                    EXPECT_GE(Share(page, cell, kCyan), 0.1) << where << " should be cyan";
                    EXPECT_LE(Share(page, cell, kYellow), 0.25 * Share(page, cell, kCyan)) << where << " should be cyan";
                    EXPECT_LE(Share(page, cell, kMagenta) + Share(page, cell, kBlack), 0.01)
                        << where << " should be cyan without magenta or black";
                } else {
                    // Cyan's lightness (L* 91) in black: a light grey, some
                    // drops, far fewer than black's.
                    EXPECT_GT(Share(page, cell, kBlack), 0.01) << where;
                    EXPECT_LT(Share(page, cell, kBlack), 0.3) << where;
                }
            } else if (Inside(picture.magenta, x0, y0, x1, y1, guard)) {
                ++judgedInside;
                if (inking == Inking::Colour) {
                    // A trace of cyan, as colour management takes sRGB
                    // magenta to the ink's hue.
                    EXPECT_GE(Share(page, cell, kMagenta), 0.4) << where << " should be magenta";
                    EXPECT_LE(Share(page, cell, kCyan), 0.05) << where << " should be magenta";
                    EXPECT_LE(Share(page, cell, kYellow) + Share(page, cell, kBlack), 0.01)
                        << where << " should be magenta without yellow or black";
                } else {
                    EXPECT_GT(Share(page, cell, kBlack), 0.05) << where;
                }
            }
        }
    }
    // With a guard of one cell the shapes hold 6 x 6 + 6 x 6 + 6 x 4 cells.
    EXPECT_GE(judgedInside, guard > kCell ? 40 : 96);
    EXPECT_GT(judgedWhite, 500);
    if (inking == Inking::BlackOnly) {
        for (int plane = 0; plane < rasterout::printer::kPlanes; ++plane) {
            EXPECT_EQ(page.planeUsed[plane], plane == 3) << "plane " << plane;
        }
    }
}

// Decodes the job's stream and checks its pages.
void ExpectStream(const std::string& path, const std::vector<int>& pictures, Inking inking, const std::string& what,
                  double guard = kCell) {
    SCOPED_TRACE(what);
    const PrintedJob job = ReadJob(path);
    ASSERT_FALSE(job.bytes.empty()) << "no stream at " << path;
    ASSERT_TRUE(job.parsed) << job.decodeError;
    ASSERT_EQ(job.records.size(), pictures.size());
    for (const auto& record : job.records) EXPECT_TRUE(record.ended) << "a page without its end";
    EXPECT_TRUE(job.faults.empty()) << job.faults.front().message;
    ASSERT_EQ(job.pages.size(), pictures.size());
    for (std::size_t k = 0; k < pictures.size(); ++k) ExpectPicture(job.pages[k], pictures[k], inking, what, guard);
}

class PrinterApp : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Server& server = Server::Get();
        ASSERT_TRUE(server.Start()) << server.Log();
        // The documents, made from pages.ps: a 3-page PDF, a 3-page PWG
        // raster (sRGB, 150 dpi), page 1 as PNG and as JPEG (100 dpi), and
        // the PNG's pixels and ICC profile (Ghostscript's sRGB) as a
        // lossless WebP, which states no resolution.
        const std::string ps = kData + "/data/pages.ps";
        const std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
        auto make = [&](std::vector<std::string> extra, const std::string& out) {
            std::vector<std::string> args = gs;
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back("-sOutputFile=" + server.File(out));
            args.push_back(ps);
            ASSERT_EQ(RunProgram(args, server.File("gs.txt")), 0) << ReadText(server.File("gs.txt"));
        };
        make({"-sDEVICE=pdfwrite"}, "pages.pdf");
        make({"-sDEVICE=pwgraster", "-r150", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}, "pages.pwg");
        make({"-sDEVICE=png16m", "-r100", "-dLastPage=1"}, "page.png");
        make({"-sDEVICE=jpeg", "-r100", "-dJPEGQ=95", "-dLastPage=1"}, "page.jpg");
        rasterout::tool::Image png;
        std::string error;
        ASSERT_TRUE(rasterout::tool::LoadImage(server.File("page.png"), png, error)) << error;
        ASSERT_EQ(png.space, rasterout::tool::ColourSpace::Rgb);
        ASSERT_TRUE(
            WriteBytes(server.File("page.webp"), webptest::Lossless(png.pixels, png.width, png.height, 3, png.icc)));
    }

    // Prints a document and waits for its job to end.
    static JobResult Print(const std::string& job, const std::string& file, const std::string& format,
                           const std::map<std::string, std::string>& choices = {}) {
        std::map<std::string, std::string> vars = {{"jobname", job},         {"format", format},
                                                   {"quality", "3"},         {"colormode", "auto"},
                                                   {"margin", "300"},        {"mediatype", "stationery"}};
        for (const auto& [name, value] : choices) vars[name] = value;
        Server& server = Server::Get();
        return server.Ipptool("print-job.test", server.File(file), vars);
    }
};

// Each input format at draft quality (300 dpi, print mode 0), and the PWG
// raster again at high quality (600 dpi: two-bit colour planes and masked
// black).
TEST_F(PrinterApp, EveryFormatPrintsItsPages) {
    struct Case {
        const char* job;
        const char* file;
        const char* format;
        const char* quality;
        std::vector<int> pictures;
        double guard;
    };
    const Case cases[] = {
        {"pdf", "pages.pdf", "application/pdf", "3", {1, 2, 3}, kCell},
        {"pwg", "pages.pwg", "image/pwg-raster", "3", {1, 2, 3}, kCell},
        {"png", "page.png", "image/png", "3", {1}, 2 * kCell},
        {"jpeg", "page.jpg", "image/jpeg", "3", {1}, 2 * kCell},
        {"webp", "page.webp", "image/webp", "3", {1}, 2 * kCell},
        // Untyped: the printer reads what its first bytes say.
        {"webp-untyped", "page.webp", "application/octet-stream", "3", {1}, 2 * kCell},
        {"pwg-high", "pages.pwg", "image/pwg-raster", "5", {1, 2, 3}, kCell},
    };
    Server& server = Server::Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const JobResult result = Print(c.job, c.file, c.format, {{"quality", c.quality}});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.Get("job-state"), "completed") << result.output << server.Log();
        EXPECT_EQ(result.Get("job-state-reasons"), "job-completed-successfully");
        EXPECT_EQ(result.Impressions(), static_cast<int>(c.pictures.size()));
        ExpectStream(server.Stream(c.job), c.pictures, Inking::Colour, c.job, c.guard);
    }
    // The WebP holds the PNG's pixels and, stating no resolution, is fitted
    // to the margins as the PNG too large for them at its 100 ppi is: the
    // printer gets the same stream.
    const std::string png = ReadText(server.Stream("png"));
    ASSERT_FALSE(png.empty());
    EXPECT_TRUE(ReadText(server.Stream("webp")) == png) << "the WebP printed otherwise than the PNG of its pixels";
    EXPECT_TRUE(ReadText(server.Stream("webp-untyped")) == png);
}

// Zero margins: a borderless print mode, said so in the page mode command.
TEST_F(PrinterApp, ZeroMarginsPrintBorderless) {
    Server& server = Server::Get();
    const JobResult result = Print("borderless", "page.jpg", "image/jpeg", {{"quality", "5"}, {"margin", "0"}});
    ASSERT_EQ(result.Get("job-state"), "completed") << result.output << server.Log();
    ExpectStream(server.Stream("borderless"), {1}, Inking::Colour, "borderless", 2 * kCell);
    const PrintedJob job = ReadJob(server.Stream("borderless"));
    EXPECT_EQ(job.firstMode.borderless, 0x80);
}

// print-color-mode monochrome on plain paper: a black-only print mode,
// drops on the black plane alone.
TEST_F(PrinterApp, MonochromePrintsWithBlackAlone) {
    Server& server = Server::Get();
    const JobResult result = Print("black", "pages.pdf", "application/pdf", {{"quality", "4"}, {"colormode", "monochrome"}});
    ASSERT_EQ(result.Get("job-state"), "completed") << result.output << server.Log();
    ExpectStream(server.Stream("black"), {1, 2, 3}, Inking::BlackOnly, "black");
}

// A second printer with the black-only driver, added through the client
// sub-command (which finds the server's socket in the spool directory). On
// class5 media normal quality has no black-only mode: the job prints at
// the nearest quality that has one.
TEST_F(PrinterApp, BlackOnlyPrinterTakesTheNearestQuality) {
    Server& server = Server::Get();
    setenv("SNAP_COMMON", server.File("spool").c_str(), 1);
    ASSERT_EQ(RunProgram({RASTEROUT_PRINTER_APP_PATH, "add", "-d", "black", "-m", "rasterout_black", "-v",
                          "file://" + server.File("out")},
                         server.File("add.txt")),
              0)
        << ReadText(server.File("add.txt"));
    const JobResult result = server.Ipptool(
        "print-job.test", server.File("pages.pdf"),
        {{"jobname", "black-printer"}, {"format", "application/pdf"}, {"quality", "4"}, {"colormode", "monochrome"},
         {"margin", "300"}, {"mediatype", "class5"}},
        "ipp://localhost:" + std::to_string(server.port()) + "/ipp/print/black");
    ASSERT_EQ(result.Get("job-state"), "completed") << result.output << server.Log();
    ExpectStream(server.Stream("black-printer"), {1, 2, 3}, Inking::BlackOnly, "black printer");
    const PrintedJob job = ReadJob(server.Stream("black-printer"));
    EXPECT_EQ(job.firstMode.media, 16);   // class5
    EXPECT_EQ(job.firstMode.quality, 2);  // quality class 2: high
    EXPECT_NE(server.Log().find("printing at quality high"), std::string::npos);
}

// Cancelled after its first page: the job ends cancelled, and the stream
// holds whole pages only, the last one ended with its closing commands.
TEST_F(PrinterApp, CancelEndsThePageInProgress) {
    Server& server = Server::Get();
    // Three copies of the PDF at normal quality: nine pages, so the cancel
    // arrives mid-job.
    const JobResult result = server.Ipptool(
        "cancel-job.test", server.File("pages.pdf"),
        {{"jobname", "cancel"}, {"format", "application/pdf"}, {"copies", "3"}});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.Get("job-state"), "canceled") << result.output;
    EXPECT_NE(result.Get("job-state-reasons").find("job-canceled-by-user"), std::string::npos);
    const PrintedJob job = ReadJob(server.Stream("cancel"));
    ASSERT_TRUE(job.parsed) << job.decodeError;
    ASSERT_GE(job.records.size(), 1u);
    EXPECT_LT(job.records.size(), 9u);
    for (const auto& record : job.records) EXPECT_TRUE(record.ended) << "a page without its end";
    EXPECT_TRUE(job.faults.empty());
    // Whole pages before the cancel show their picture.
    for (int k = 0; k < result.Impressions() && k < static_cast<int>(job.pages.size()); ++k)
        ExpectPicture(job.pages[static_cast<std::size_t>(k)], k % 3 + 1, Inking::Colour, "cancel");
    // The cancel reached the job: the application ended the page it caught
    // ("Cancelled on page ..."), or, when it came between two pages (the
    // impressions count lags the stream by a page at that moment), the job
    // stopped before the next one.
    const std::string log = server.Log();
    EXPECT_TRUE(log.find("Cancelled") != std::string::npos || log.find("Canceled") != std::string::npos);
}

// The PWG raster page header at `offset` in `pwg` (after the 4-byte sync
// word), with the width, height and row size changed (big-endian, at 372,
// 376 and 392 of the header) and the bits per colour and per pixel (384,
// 388) when given.
std::string PageHeader(const std::string& pwg, uint32_t width, uint32_t height, uint32_t bytesPerLine,
                       uint32_t bitsPerColor = 0, uint32_t bitsPerPixel = 0) {
    std::string header = pwg.substr(4, 1796);
    auto put = [&](std::size_t offset, uint32_t value) {
        for (int k = 0; k < 4; ++k) header[offset + k] = static_cast<char>(value >> (24 - 8 * k));
    };
    put(372, width);
    put(376, height);
    put(392, bytesPerLine);
    if (bitsPerColor != 0) put(384, bitsPerColor);
    if (bitsPerPixel != 0) put(388, bitsPerPixel);
    return header;
}

// A PWG raster page of noise under `header` (sRGB, 8 bits, `width` x
// `height`): every row a line-repeat byte of 0 and literal records of 128
// pixels and the rest, no pixel equal to the one before it.
std::string NoisePage(const std::string& header, int width, int height) {
    std::string page = header;
    std::mt19937 random(19);
    for (int y = 0; y < height; ++y) {
        page += '\0';
        uint32_t previous = 0xFFFFFFFF;
        for (int x = 0; x < width; x += 128) {
            const int count = std::min(128, width - x);
            page += static_cast<char>(257 - count);
            for (int k = 0; k < count; ++k) {
                uint32_t pixel = random() & 0xFFFFFF;
                if (pixel == previous) pixel ^= 1;
                previous = pixel;
                page += static_cast<char>(pixel >> 16);
                page += static_cast<char>(pixel >> 8);
                page += static_cast<char>(pixel);
            }
        }
    }
    return page;
}

// The noise document of the size limit's case: one page of 600 x 900 sRGB
// pixels at 150 dpi (pages.pwg's first header).
constexpr int kNoiseWidth = 600, kNoiseHeight = 900;

// Hostile documents, each at the printer in turn: every one fails its job
// with a reason and a message, the job's stream is kept only as
// NAME.prn.failed (holding what was sent: `ended` whole pages, then the
// page the failure cut when `cut`), and the server prints the next job.
//
// The noise page's rows have no run of equal pixels and no equal
// neighbour: the count puts 4 + 1796 bytes before its rows and 1804 for
// each (a line-repeat byte, 5 record headers, 3 bytes for each of 599
// pixels, one for the last), 1001216 bytes by row 554.
TEST_F(PrinterApp, HostileDocumentsFailTheirJobOnly) {
    Server& server = Server::Get();
    {
        const std::string pwg = ReadText(server.File("pages.pwg"));
        std::ofstream(server.File("bad.pdf")) << "%PDF-1.7\nthis is not a PDF document\n";
        // Stops inside page 2.
        std::ofstream(server.File("cut.pwg"), std::ios::binary) << pwg.substr(0, pwg.size() * 2 / 3);
        // A first page of 100000 x 100000 pixels (row size to match, so the
        // raster reader takes it).
        std::ofstream(server.File("huge.pwg"), std::ios::binary)
            << pwg.substr(0, 4) + PageHeader(pwg, 100000, 100000, 300000) + pwg.substr(4 + 1796);
        // Three whole pages, then a header this printer refuses, or one of
        // 16 bits per colour that PAPPL's raster reader refuses.
        std::ofstream(server.File("between.pwg"), std::ios::binary) << pwg + PageHeader(pwg, 100000, 100000, 300000);
        std::ofstream(server.File("deep.pwg"), std::ios::binary)
            << pwg + PageHeader(pwg, 600, 900, 3600, 16, 48) + std::string(64, '\0');
        std::ofstream(server.File("noise.pwg"), std::ios::binary)
            << pwg.substr(0, 4) + NoisePage(pwg.substr(4, 1796), kNoiseWidth, kNoiseHeight);
        const std::string jpeg = ReadText(server.File("page.jpg"));
        std::ofstream(server.File("cut.jpg"), std::ios::binary) << jpeg.substr(0, jpeg.size() / 2);
        // Whole, but with markers strewn over its middle third; and a frame
        // header asking for 60000 x 60000 pixels.
        std::string corrupt = jpeg;
        for (std::size_t at = jpeg.size() / 3; at < jpeg.size() * 2 / 3; at += 97) corrupt.replace(at, 2, "\xFF\xD3");
        std::ofstream(server.File("corrupt.jpg"), std::ios::binary) << corrupt;
        std::string huge = jpeg;
        const std::size_t frame = huge.find("\xFF\xC0");
        ASSERT_NE(frame, std::string::npos);
        huge.replace(frame + 5, 4, "\xEA\x60\xEA\x60");
        std::ofstream(server.File("huge.jpg"), std::ios::binary) << huge;
        // The WebP cut in half; whole, but its lossless data overwritten
        // past its first bytes; and a small lossless WebP whose header
        // claims 16383 x 16383 pixels, which libwebp would decode in 1.75
        // GiB.
        const std::string webp = ReadText(server.File("page.webp"));
        std::ofstream(server.File("cut.webp"), std::ios::binary) << webp.substr(0, webp.size() / 2);
        std::string garbled = webp;
        const std::size_t lossless = garbled.find("VP8L");
        ASSERT_NE(lossless, std::string::npos);
        for (std::size_t at = lossless + 16; at < garbled.size(); at += 3) garbled[at] = '\xFF';
        std::ofstream(server.File("corrupt.webp"), std::ios::binary) << garbled;
        ASSERT_TRUE(WriteBytes(server.File("huge.webp"),
                               webptest::ClaimingSize(webptest::Lossless(std::vector<uint8_t>(8 * 8 * 3, 200), 8, 8, 3),
                                                      16383, 16383)));
        // A PDF that Ghostscript would print (a comment after its end).
        std::string big = ReadText(server.File("pages.pdf")) + "%";
        big.resize(static_cast<std::size_t>(kMaxDocumentBytes) + 1000, ' ');
        std::ofstream(server.File("big.pdf"), std::ios::binary) << big;
    }
    struct Case {
        const char* job;
        const char* file;
        const char* format;
        const char* reason;
        const char* message;
        std::size_t ended;  // whole pages in the failed job's stream
        bool cut;           // then a page without its end
    };
    const Case cases[] = {
        {"bad", "bad.pdf", "application/pdf", "document-format-error", "Ghostscript could not read the document", 0,
         false},
        {"cut", "cut.pwg", "image/pwg-raster", "document-format-error", "page 2 ended after", 1, true},
        {"huge", "huge.pwg", "image/pwg-raster", "document-format-error", "page 1: a page of 100000x100000", 0, false},
        {"between", "between.pwg", "image/pwg-raster", "document-format-error", "page 4: a page of 100000x100000", 3,
         false},
        {"deep", "deep.pwg", "image/pwg-raster", "document-format-error", "page 4: the raster data cannot be read", 3,
         false},
        {"noise", "noise.pwg", "image/pwg-raster", "document-unprintable-error",
         "larger than the 1000000 bytes a document may bring: it held at least 1001216 bytes by page 1, row 554", 0,
         true},
        {"cut-jpeg", "cut.jpg", "image/jpeg", "document-format-error", "the JPEG image is cut short", 0, false},
        {"corrupt-jpeg", "corrupt.jpg", "image/jpeg", "document-format-error",
         "the JPEG image cannot be read: JPEG data cannot be decoded", 0, false},
        {"huge-jpeg", "huge.jpg", "image/jpeg", "document-format-error",
         "the JPEG image cannot be read: image of 60000x60000 pixels is more than the limit", 0, false},
        {"cut-webp", "cut.webp", "image/webp", "document-format-error",
         "the WebP image cannot be read: WebP file is cut short", 0, false},
        {"corrupt-webp", "corrupt.webp", "image/webp", "document-format-error",
         "the WebP image cannot be read: WebP data cannot be decoded", 0, false},
        {"huge-webp", "huge.webp", "image/webp", "document-format-error",
         "the WebP image cannot be read: lossless WebP of 16383x16383 pixels needs 1791 MiB to decode", 0, false},
        {"big", "big.pdf", "application/pdf", "document-unprintable-error", "bytes the spool allows", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const JobResult result = Print(c.job, c.file, c.format);
        EXPECT_EQ(result.Get("job-state"), "aborted") << result.output << server.Log();
        EXPECT_NE(result.Get("job-state-reasons").find(c.reason), std::string::npos) << result.output;
        EXPECT_NE(result.Get("job-state-message").find(c.message), std::string::npos) << result.output;
        EXPECT_FALSE(std::filesystem::exists(server.Stream(c.job))) << "a failed job's stream under the job's name";
        ASSERT_TRUE(std::filesystem::exists(server.FailedStream(c.job)));
        const PrintedJob job = ReadJob(server.FailedStream(c.job));
        ASSERT_EQ(job.records.size(), c.ended + (c.cut ? 1 : 0)) << job.decodeError;
        for (std::size_t k = 0; k < job.records.size(); ++k) EXPECT_EQ(job.records[k].ended, k < c.ended) << k;
    }
    // The next job prints; under the name of a failed one, its stream takes
    // the place of the failed stream. Nothing is left under a temporary name.
    const JobResult after = Print("between", "page.png", "image/png");
    EXPECT_EQ(after.Get("job-state"), "completed") << after.output;
    EXPECT_TRUE(std::filesystem::exists(server.Stream("between")));
    EXPECT_FALSE(std::filesystem::exists(server.FailedStream("between")));
    for (const auto& entry : std::filesystem::directory_iterator(server.File("out")))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// The size a raster stream must have had, counted from its rows: hand-made
// rows here, and below the count against the real size of Ghostscript's
// PWG raster and of the noise page (read back by libcups, as PAPPL reads
// them).
TEST(RasterStreamSize, CountsTheFewestBytesTheRowsTake) {
    using rasterout::app::MinRowBytes;
    using rasterout::app::RasterStreamSize;
    struct RowCase {
        const char* what;
        std::vector<uint8_t> row;
        int64_t pixelBytes;
        int64_t bytes;
    };
    std::vector<uint8_t> alternating(300);
    for (std::size_t x = 0; x < alternating.size(); ++x) alternating[x] = x % 2 ? 0x10 : 0x20;
    std::vector<uint8_t> twoRuns(300, 0x40);
    std::fill(twoRuns.begin() + 130, twoRuns.end(), 0xFF);
    std::vector<uint8_t> rgb = {1, 2, 3, 1, 2, 3, 9, 9, 9, 7, 7, 7};
    const RowCase rows[] = {
        // The whole row one run: a single byte can end it.
        {"one run", std::vector<uint8_t>(300, 0x55), 1, 1},
        // 299 runs of one pixel, then the last: 3 record headers.
        {"no two pixels equal", alternating, 1, 3 + 299 + 1},
        // 130 equal pixels: two records of one pixel each.
        {"a run past 128", twoRuns, 1, 2 + 2 + 1},
        // Two equal RGB pixels, one other, then the last.
        {"three-byte pixels", rgb, 3, 1 + 3 + 3 + 1},
    };
    for (const RowCase& c : rows) {
        EXPECT_EQ(MinRowBytes(c.row.data(), static_cast<int64_t>(c.row.size()) / c.pixelBytes, c.pixelBytes), c.bytes)
            << c.what;
    }

    // Equal rows share one line-repeat byte up to 256 of them.
    RasterStreamSize pwg(RasterStreamSize::Kind::Pwg), apple(RasterStreamSize::Kind::Apple);
    for (RasterStreamSize* size : {&pwg, &apple}) {
        size->StartPage(300, 1);
        for (int y = 0; y < 300; ++y) size->Row(alternating.data());
        size->Row(twoRuns.data());
        size->StartPage(300, 1);
    }
    const int64_t rowBytes = 2 * (1 + 303) + (1 + 5);
    EXPECT_EQ(pwg.bytes(), 4 + 2 * 1796 + rowBytes);
    EXPECT_EQ(apple.bytes(), 12 + 2 * 32 + rowBytes);
}

TEST_F(PrinterApp, RasterSizeStaysBelowTheRealSize) {
    Server& server = Server::Get();
    const std::string pwg = ReadText(server.File("pages.pwg"));
    const std::string noise = pwg.substr(0, 4) + NoisePage(pwg.substr(4, 1796), kNoiseWidth, kNoiseHeight);
    struct FileCase {
        const char* what;
        std::string bytes;
        int64_t fewest;  // the bound at least
    };
    const FileCase files[] = {
        {"Ghostscript's three pages", pwg, 4 + 3 * 1796},
        {"noise", noise, 4 + 1796 + kNoiseHeight * 1804},
    };
    for (const FileCase& f : files) {
        SCOPED_TRACE(f.what);
        const std::string path = server.File("bound.pwg");
        std::ofstream(path, std::ios::binary) << f.bytes;
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
        rasterout::app::RasterStreamSize size(rasterout::app::RasterStreamSize::Kind::Pwg);
        cups_page_header2_t header;
        std::vector<uint8_t> row;
        while (cupsRasterReadHeader2(raster, &header)) {
            size.StartPage(header.cupsWidth, header.cupsBitsPerPixel / 8);
            row.resize(header.cupsBytesPerLine);
            for (unsigned y = 0; y < header.cupsHeight; ++y) {
                ASSERT_EQ(cupsRasterReadPixels(raster, row.data(), header.cupsBytesPerLine), header.cupsBytesPerLine);
                size.Row(row.data());
            }
        }
        cupsRasterClose(raster);
        close(fd);
        EXPECT_LE(size.bytes(), static_cast<int64_t>(f.bytes.size()));
        EXPECT_GE(size.bytes(), f.fewest);
    }
}

// Whether `text` is well-formed UTF-8 (glibc's converter refuses
// overlong forms, surrogates and code points past U+10FFFF).
bool ValidUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    std::vector<char> out(text.size() * 4 + 4);
    char* from = in.data();
    char* to = out.data();
    std::size_t left = in.size(), room = out.size();
    const std::size_t done = iconv(cd, &from, &left, &to, &room);
    iconv_close(cd);
    return done != static_cast<std::size_t>(-1) && left == 0;
}

// Any bytes under any document format end their own job within seconds:
// printed, or failed with a document reason (PAPPL takes formats the
// printer does not list, so they fail at the printer), a message that names the cause in valid
// UTF-8, and NAME.prn.failed. The server serves on after each.
TEST_F(PrinterApp, AnyBytesUnderAnyFormatEndTheirJob) {
    Server& server = Server::Get();
    std::string random(3000, '\0');
    std::mt19937 noise(7);
    for (char& c : random) c = static_cast<char>(noise());
    const std::string png = ReadText(server.File("page.png"));
    std::string corrupt = png;
    const std::size_t data = corrupt.find("IDAT");
    ASSERT_NE(data, std::string::npos);
    for (std::size_t k = data + 40; k < data + 100 && k < corrupt.size(); ++k) corrupt[k] = '\0';
    const std::pair<const char*, std::string> inputs[] = {
        {"text", "Hello, printer.\nA second line.\n"},
        {"postscript", "%!PS\n/Helvetica findfont 20 scalefont setfont 72 72 moveto (hi) show showpage\n"},
        {"random", random},
        {"pdf-head", "%PDF-1.7\n" + random},
        {"png-head", "\x89PNG\r\n\x1a\n" + random},
        {"jpeg-head", "\xFF\xD8\xFF\xE0" + random},
        {"pwg-head", "RaS2" + random},
        {"urf-head", std::string("UNIRAST\0", 8) + random},
        {"webp-head", std::string("RIFF\x40\x0B\0\0WEBPVP8L", 16) + random},
        {"cut-png", png.substr(0, png.size() / 2)},
        {"corrupt-png", corrupt},
    };
    const char* const formats[] = {"application/octet-stream", "text/plain", "application/postscript",
                                   "application/pdf", "image/jpeg", "image/png", "image/webp", "image/pwg-raster",
                                   "image/urf"};
    int refused = 0, printed = 0, failed = 0;
    for (const auto& [name, bytes] : inputs) {
        const std::string file = std::string("any-") + name;
        std::ofstream(server.File(file), std::ios::binary) << bytes;
        for (std::size_t f = 0; f < std::size(formats); ++f) {
            const std::string job = file + "-" + std::to_string(f);
            SCOPED_TRACE(job + " as " + formats[f]);
            const auto start = std::chrono::steady_clock::now();
            const JobResult result = Print(job, file, formats[f]);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_LT(seconds, 10.0);
            if (result.output.find("client-error-document-format-not-supported") != std::string::npos) {
                ++refused;
                continue;
            }
            const std::string state = result.Get("job-state");
            if (state == "completed") {
                ++printed;
                EXPECT_TRUE(std::filesystem::exists(server.Stream(job)));
                continue;
            }
            ++failed;
            ASSERT_EQ(state, "aborted") << result.output << server.Log();
            const std::string reasons = result.Get("job-state-reasons");
            EXPECT_TRUE(reasons.find("document-format-error") != std::string::npos ||
                        reasons.find("document-unprintable-error") != std::string::npos ||
                        reasons.find("document-format-not-supported") != std::string::npos)
                << reasons;
            const std::string message = result.Get("job-state-message");
            EXPECT_TRUE(ValidUtf8(message)) << message;
            EXPECT_NE(message, "Job aborted.");
            EXPECT_FALSE(message.empty());
            EXPECT_TRUE(std::filesystem::exists(server.FailedStream(job)));
            EXPECT_FALSE(std::filesystem::exists(server.Stream(job)));
        }
    }
    // Nearly every pair fails (PostScript under application/pdf may print:
    // Ghostscript reads it).
    EXPECT_EQ(refused + printed + failed, static_cast<int>(std::size(inputs) * std::size(formats)));
    EXPECT_LE(printed, 2);
    const JobResult after = Print("after-any", "page.png", "image/png");
    EXPECT_EQ(after.Get("job-state"), "completed") << after.output << server.Log();
    // Cut and corrupt PNGs fail through the application's own reader.
    const JobResult cut = Print("cut-png-again", "any-cut-png", "image/png");
    EXPECT_NE(cut.Get("job-state-message").find("the PNG image cannot be read"), std::string::npos) << cut.output;
}

// Create-Job without a document, then Hold-New-Jobs and
// Release-Held-New-Jobs: the released job waits for its document (held),
// and prints once it arrives.
TEST_F(PrinterApp, ReleasedJobWaitsForItsDocument) {
    Server& server = Server::Get();
    const JobResult result =
        server.Ipptool("create-release.test", server.File("page.png"), {{"jobname", "released"}});
    EXPECT_EQ(result.exitCode, 0) << result.output << server.Log();
    EXPECT_EQ(result.Get("job-state"), "completed") << result.output;
    EXPECT_EQ(result.Impressions(), 1);
    // On the printer's default sheet: one whole page.
    const PrintedJob job = ReadJob(server.Stream("released"));
    ASSERT_TRUE(job.parsed) << job.decodeError;
    ASSERT_EQ(job.records.size(), 1u);
    EXPECT_TRUE(job.records[0].ended);
}

// Thirty jobs of mixed formats sent at once to a fresh server, round after
// round: every job completes, and each leaves one stream of its own, whole,
// with its own number of pages; the spooled ones start oldest first (PAPPL could start two jobs at once on one
// printer, and their streams then interleaved or the server fell over). A
// PWG raster stream that finds the printer busy is refused with
// server-error-busy and sent again, as CUPS does.
TEST(JobsAtOnce, NeverRunTogetherNorMix) {
    // The sanitizer build runs fewer rounds: a job there takes several
    // times as long, and the race shows in the plain build's rounds.
#ifdef RASTEROUT_JOB_ROUNDS
    constexpr int kRounds = RASTEROUT_JOB_ROUNDS;
#else
    constexpr int kRounds = 20;
#endif
    constexpr int kJobs = 30;
    // The documents, made once: PDFs and PWG rasters of 1, 2 and 3 pages
    // (pages.ps's first ones, at 100 dpi for the rasters) and page 1 as PNG.
    char name[] = "/tmp/rasterout_jobs_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string docs = name;
    const std::string ps = kData + "/data/pages.ps";
    struct Document {
        std::string file;
        const char* format;
        int pages;
    };
    std::vector<Document> documents;
    for (int pages = 1; pages <= 3; ++pages) {
        const std::string last = "-dLastPage=" + std::to_string(pages);
        const std::string pdf = docs + "/p" + std::to_string(pages) + ".pdf";
        const std::string pwg = docs + "/p" + std::to_string(pages) + ".pwg";
        ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", last,
                              "-sOutputFile=" + pdf, ps},
                             docs + "/gs.txt"),
                  0);
        ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r100",
                              "-dcupsColorSpace=19", "-dcupsBitsPerColor=8", last, "-sOutputFile=" + pwg, ps},
                             docs + "/gs.txt"),
                  0);
        documents.push_back({pdf, "application/pdf", pages});
        documents.push_back({pwg, "image/pwg-raster", pages});
    }
    const std::string png = docs + "/p1.png";
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=png16m", "-r50", "-dLastPage=1",
                          "-sOutputFile=" + png, ps},
                         docs + "/gs.txt"),
              0);
    documents.push_back({png, "image/png", 1});

    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Server server;
        ASSERT_TRUE(server.Start()) << server.Log();
        std::vector<JobResult> results(kJobs);
        std::vector<std::thread> clients;
        for (int k = 0; k < kJobs; ++k) {
            clients.emplace_back([&, k] {
                const Document& d = documents[static_cast<std::size_t>(k) % documents.size()];
                // On the smallest sheet (54 x 86 mm), to keep the rounds short.
                const std::map<std::string, std::string> vars = {
                    {"jobname", "job" + std::to_string(k)}, {"format", d.format},  {"quality", "3"},
                    {"colormode", "auto"},                  {"margin", "300"},     {"mediatype", "stationery"},
                    {"width", "5400"},                      {"length", "8600"}};
                for (int attempt = 0; attempt < 1200; ++attempt) {
                    results[k] = server.Ipptool("print-job.test", d.file, vars, std::string(),
                                                "ipptool-" + std::to_string(k) + ".txt");
                    if (results[k].output.find("server-error-busy") == std::string::npos) break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }
        for (std::thread& client : clients) client.join();
        for (int k = 0; k < kJobs; ++k) {
            SCOPED_TRACE("job " + std::to_string(k));
            const Document& d = documents[static_cast<std::size_t>(k) % documents.size()];
            ASSERT_EQ(results[k].Get("job-state"), "completed") << results[k].output << server.Log();
            EXPECT_EQ(results[k].Impressions(), d.pages);
            const PrintedJob job = ReadJob(server.Stream("job" + std::to_string(k)));
            ASSERT_TRUE(job.parsed) << job.decodeError;
            ASSERT_EQ(job.records.size(), static_cast<std::size_t>(d.pages));
            for (const auto& record : job.records) EXPECT_TRUE(record.ended);
            EXPECT_TRUE(job.faults.empty()) << job.faults.front().message;
        }
        // Spooled jobs start in the order they arrived, oldest first (PAPPL
        // alone starts the newest pending one); raster streams print when
        // they find the printer idle, so they are left out.
        std::set<int> spooled;
        for (int k = 0; k < kJobs; ++k) {
            if (std::string(documents[static_cast<std::size_t>(k) % documents.size()].format) != "image/pwg-raster")
                spooled.insert(std::atoi(results[k].Get("job-id").c_str()));
        }
        std::vector<int> started;
        const std::string log = server.Log();
        for (std::size_t at = log.find("] Starting print job."); at != std::string::npos;
             at = log.find("] Starting print job.", at + 1)) {
            const std::size_t open = log.rfind("[Job ", at);
            const int id = std::atoi(log.c_str() + open + 5);
            if (spooled.count(id) != 0) started.push_back(id);
        }
        EXPECT_EQ(started.size(), spooled.size());
        EXPECT_TRUE(std::is_sorted(started.begin(), started.end())) << testing::PrintToString(started);
        double seconds = 0;
        EXPECT_EQ(server.Stop(seconds), 0) << server.Log();
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("%d rounds of %d jobs in %.1f s\n", kRounds, kJobs,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::filesystem::remove_all(docs);
}

// Where the drops of a page land on the sheet, in 1/1200 inch from its
// top-left corner: the extent of those inside each of a few windows.
class ExtentSink : public rasterout::printer::PageSink {
public:
    struct Window {
        int64_t left, top, right, bottom;  // where to look
        int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;  // what was found
    };
    explicit ExtentSink(std::vector<Window> windows) : windows(std::move(windows)) {}
    void BeginPage(int, const PrinterGeometry& g) override { geometry = g; }
    void Line(const PageLine& line) override {
        const int64_t y = geometry.SheetY(line.line);
        for (const auto& plane : line.planes) {
            for (std::size_t x = 0; x < plane.counts.size(); ++x) {
                if (plane.counts[x] == 0) continue;
                const int64_t sx = geometry.SheetX(static_cast<int64_t>(x));
                for (Window& w : windows) {
                    if (sx < w.left || sx >= w.right || y < w.top || y >= w.bottom) continue;
                    w.x0 = std::min(w.x0, sx);
                    w.y0 = std::min(w.y0, y);
                    w.x1 = std::max(w.x1, sx + geometry.columnPitch);
                    w.y1 = std::max(w.y1, y + geometry.linePitch);
                }
            }
        }
    }
    void EndPage(const PageSummary& s) override { summary = s; }
    std::vector<Window> windows;
    PrinterGeometry geometry;
    PageSummary summary;
};

// A page with a 10 mm black square 5 mm inside each corner of the sheet,
// sent as PDF, PNG and PWG raster on three sheets, with borders and
// without, printed and measured on the sheet through the virtual printer:
// every square's edges within 0.3 mm of where they belong (the page's
// corner on the sheet's corner), and with borders no drop off the sheet.
TEST_F(PrinterApp, PagesLandWhereTheyBelong) {
    Server& server = Server::Get();
    struct SheetCase {
        const char* name;
        double width, length;  // mm
        int16_t paperCode;     // the module's code for it
    };
    const SheetCase sheets[] = {
        {"a4", 210, 297, 3},
        {"letter", 215.9, 279.4, 13},
        {"4x6", 101.6, 152.4, 52},
    };
    constexpr double kInset = 5, kSide = 10, kTolerance = 0.3;  // mm
    const auto units = [](double mm) { return static_cast<int64_t>(std::lround(mm / 25.4 * 1200)); };
    for (const SheetCase& sheet : sheets) {
        // The page in PostScript, then as each format at 300 dpi.
        const double w = sheet.width / 25.4 * 72, h = sheet.length / 25.4 * 72, mm = 72 / 25.4;
        char ps[1024];
        std::snprintf(ps, sizeof ps,
                      "%%!PS\n<< /PageSize [%.3f %.3f] >> setpagedevice\n0 setgray\n"
                      "%.3f %.3f %.3f %.3f rectfill\n%.3f %.3f %.3f %.3f rectfill\n"
                      "%.3f %.3f %.3f %.3f rectfill\n%.3f %.3f %.3f %.3f rectfill\nshowpage\n",
                      w, h, kInset * mm, kInset * mm, kSide * mm, kSide * mm, w - (kInset + kSide) * mm, kInset * mm,
                      kSide * mm, kSide * mm, kInset * mm, h - (kInset + kSide) * mm, kSide * mm, kSide * mm,
                      w - (kInset + kSide) * mm, h - (kInset + kSide) * mm, kSide * mm, kSide * mm);
        const std::string base = std::string("squares-") + sheet.name;
        std::ofstream(server.File(base + ".ps")) << ps;
        const std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
        const std::pair<std::string, std::vector<std::string>> makes[] = {
            {base + ".pdf", {"-sDEVICE=pdfwrite"}},
            {base + ".png", {"-sDEVICE=png16m", "-r300"}},
            {base + ".pwg", {"-sDEVICE=pwgraster", "-r300", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}},
        };
        for (const auto& [out, extra] : makes) {
            std::vector<std::string> args = gs;
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back("-sOutputFile=" + server.File(out));
            args.push_back(server.File(base + ".ps"));
            ASSERT_EQ(RunProgram(args, server.File("gs.txt")), 0) << ReadText(server.File("gs.txt"));
        }
        const std::pair<const char*, const char*> formats[] = {
            {".pdf", "application/pdf"}, {".png", "image/png"}, {".pwg", "image/pwg-raster"}};
        for (const auto& [ext, format] : formats) {
            for (const bool borderless : {false, true}) {
                const std::string job = base + ext + (borderless ? "-borderless" : "-bordered");
                SCOPED_TRACE(job);
                // The PNG at its own size (300 dpi, the sheet's): not fitted
                // into the printable area.
                const JobResult result =
                    Print(job, base + ext, format,
                          {{"width", std::to_string(std::lround(sheet.width * 100))},
                           {"length", std::to_string(std::lround(sheet.length * 100))},
                           {"margin", borderless ? "0" : "300"},
                           {"quality", borderless ? "4" : "3"},
                           {"scaling", "none"}});
                ASSERT_EQ(result.Get("job-state"), "completed") << result.output << server.Log();
                const PrintedJob printed = ReadJob(server.Stream(job));
                ASSERT_TRUE(printed.parsed) << printed.decodeError;
                EXPECT_EQ(printed.firstMode.borderless != 0, borderless);
                // Each square, looked for within 4 mm around it.
                std::vector<ExtentSink::Window> windows;
                struct Expected {
                    double x0, y0;
                };
                const Expected squares[] = {{kInset, kInset},
                                            {sheet.width - kInset - kSide, kInset},
                                            {kInset, sheet.length - kInset - kSide},
                                            {sheet.width - kInset - kSide, sheet.length - kInset - kSide}};
                for (const Expected& e : squares)
                    windows.push_back({units(e.x0 - 4), units(e.y0 - 4), units(e.x0 + kSide + 4), units(e.y0 + kSide + 4)});
                ExtentSink sink(windows);
                std::vector<rasterout::printer::StreamFault> faults;
                rasterout::tool::JobOptions options;
                ASSERT_TRUE(RunPrinter(printed.bytes, sheet.paperCode, sink, faults, &options));
                EXPECT_TRUE(faults.empty()) << faults.front().message;
                // With borders a square is cut to the printable area (the
                // tool's), which on Letter starts right of 5 mm.
                rasterout::tool::ParamsRecord record;
                rasterout::tool::BuildParams(options, record);
                const rasterout::tool::ModeInfo mode = rasterout::tool::DescribeMode(record.params);
                const rasterout::tool::PrintableArea area = rasterout::tool::AreaOf(options, mode);
                const PrinterGeometry& g = sink.geometry;
                const auto mmOf = [](double u) { return u * 25.4 / 1200; };
                const double areaLeft = mmOf(g.sheetLeft + area.left * 1200.0 / mode.dpiX);
                const double areaRight = mmOf(g.sheetLeft + (area.left + area.width) * 1200.0 / mode.dpiX);
                const double areaTop = mmOf(g.sheetTop + area.top * 1200.0 / mode.dpiY);
                const double areaBottom = mmOf(g.sheetTop + (area.top + area.height) * 1200.0 / mode.dpiY);
                for (std::size_t k = 0; k < std::size(squares); ++k) {
                    SCOPED_TRACE("square " + std::to_string(k));
                    const ExtentSink::Window& found = sink.windows[k];
                    ASSERT_LE(found.x0, found.x1) << "no drops";
                    EXPECT_NEAR(mmOf(found.x0), std::max(squares[k].x0, areaLeft), kTolerance);
                    EXPECT_NEAR(mmOf(found.x1), std::min(squares[k].x0 + kSide, areaRight), kTolerance);
                    EXPECT_NEAR(mmOf(found.y0), std::max(squares[k].y0, areaTop), kTolerance);
                    EXPECT_NEAR(mmOf(found.y1), std::min(squares[k].y0 + kSide, areaBottom), kTolerance);
                }
                if (!borderless) {
                    for (int plane = 0; plane < rasterout::printer::kPlanes; ++plane)
                        EXPECT_EQ(sink.summary.offSheet[plane], 0u) << "plane " << plane;
                }
            }
        }
    }
}

// ---- Embedded profiles ------------------------------------------------------

// A 4x6 inch page at 100 ppi in a 2 x 3 grid of 2-inch patches, as 8-bit
// rows of N channels (RGB, or CMYK).
constexpr int kPatchPpi = 100, kPatchInches = 2, kPatchColumns = 2, kPatchRows = 3;
using Rgb8 = std::array<uint8_t, 3>;
template <std::size_t N>
std::vector<uint8_t> PatchPage(const std::vector<std::array<uint8_t, N>>& colours) {
    const int width = kPatchColumns * kPatchInches * kPatchPpi, height = kPatchRows * kPatchInches * kPatchPpi;
    std::vector<uint8_t> rows(static_cast<std::size_t>(width) * height * N);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto& c = colours[(y / (kPatchInches * kPatchPpi)) * kPatchColumns + x / (kPatchInches * kPatchPpi)];
            std::copy(c.begin(), c.end(), rows.begin() + (static_cast<std::size_t>(y) * width + x) * N);
        }
    }
    return rows;
}

// The rows as a PNG or a JPEG (quality 100, no chroma subsampling) stating
// 100 ppi, with `icc` embedded when it is not empty.
bool WritePatchPng(const std::string& path, const std::vector<uint8_t>& rows, const std::vector<uint8_t>& icc) {
    const int width = kPatchColumns * kPatchInches * kPatchPpi, height = kPatchRows * kPatchInches * kPatchPpi;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, 3937, 3937, PNG_RESOLUTION_METER);
    if (!icc.empty())
        png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, icc.data(), static_cast<png_uint_32>(icc.size()));
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, rows.data() + static_cast<std::size_t>(y) * width * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

// RGB rows, or CMYK rows (4 channels) stored inverted with an Adobe marker
// as the CMYK files of most programs are, and a JFIF header for their
// resolution (libjpeg writes none for CMYK unless asked).
bool WritePatchJpeg(const std::string& path, const std::vector<uint8_t>& rows, const std::vector<uint8_t>& icc,
                    int channels = 3) {
    const int width = kPatchColumns * kPatchInches * kPatchPpi, height = kPatchRows * kPatchInches * kPatchPpi;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = width;
    c.image_height = height;
    c.input_components = channels;
    c.in_color_space = channels == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 100, TRUE);
    for (int k = 0; k < c.num_components; ++k) c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    c.write_JFIF_header = TRUE;
    c.density_unit = 1;
    c.X_density = c.Y_density = kPatchPpi;
    jpeg_start_compress(&c, TRUE);
    if (!icc.empty()) jpeg_write_icc_profile(&c, icc.data(), static_cast<unsigned>(icc.size()));
    const std::size_t stride = static_cast<std::size_t>(width) * channels;
    std::vector<uint8_t> inverted(stride);
    for (int y = 0; y < height; ++y) {
        const uint8_t* given = rows.data() + static_cast<std::size_t>(y) * stride;
        if (channels == 4) {
            for (std::size_t x = 0; x < stride; ++x) inverted[x] = static_cast<uint8_t>(255 - given[x]);
            given = inverted.data();
        }
        JSAMPROW row = const_cast<JSAMPROW>(given);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

// The RGB rows as a lossless WebP with `icc` in its ICCP chunk: WebP
// states no resolution.
bool WritePatchWebp(const std::string& path, const std::vector<uint8_t>& rows, const std::vector<uint8_t>& icc) {
    const int width = kPatchColumns * kPatchInches * kPatchPpi, height = kPatchRows * kPatchInches * kPatchPpi;
    return WriteBytes(path, webptest::Lossless(rows, width, height, 3, icc));
}

// ROMM RGB (D50 white, its primaries, gamma 1.8) made with LittleCMS, and
// the colours given in sRGB encoded in it (relative colorimetric: both
// profiles are on D50 in the PCS).
std::vector<uint8_t> RommProfile(const std::vector<Rgb8>& srgb, std::vector<Rgb8>& romm) {
    const cmsCIExyY white = {0.3457, 0.3585, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 1.8);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsHPROFILE source = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_RGB_8, profile, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    romm.resize(srgb.size());
    for (std::size_t k = 0; k < srgb.size(); ++k) cmsDoTransform(transform, srgb[k].data(), romm[k].data(), 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(source);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// The drops of each plane inside windows of the sheet.
class DropSink : public rasterout::printer::PageSink {
public:
    struct Window {
        int64_t left, top, right, bottom;  // sheet units (1200 per inch)
        uint64_t drops[rasterout::printer::kPlanes] = {};
    };
    explicit DropSink(std::vector<Window> windows) : windows(std::move(windows)) {}
    void BeginPage(int, const PrinterGeometry& g) override { geometry = g; }
    void Line(const PageLine& line) override {
        const int64_t y = geometry.SheetY(line.line);
        for (int plane = 0; plane < rasterout::printer::kPlanes; ++plane) {
            const std::vector<uint8_t>& counts = line.planes[plane].counts;
            for (std::size_t x = 0; x < counts.size(); ++x) {
                if (counts[x] == 0) continue;
                const int64_t sx = geometry.SheetX(static_cast<int64_t>(x));
                for (Window& w : windows) {
                    if (sx >= w.left && sx < w.right && y >= w.top && y < w.bottom) w.drops[plane] += counts[x];
                }
            }
        }
    }
    void EndPage(const PageSummary&) override {}
    std::vector<Window> windows;
    PrinterGeometry geometry;
};

// What a job printed in the middle inch of each patch of the grid: the
// drops of every plane, and through the job's own ink model the volume per
// mm^2 of each ink and the colour.
struct PatchPrint {
    std::vector<DropSink::Window> windows;
    std::vector<std::array<double, rasterout::tool::colour::kInks>> volumes;
    std::vector<rasterout::tool::colour::Lab> labs;
    rasterout::tool::colour::MediaModel media;
};
void MeasurePatches(const std::string& stream, PatchPrint& out) {
    const PrintedJob printed = ReadJob(stream);
    ASSERT_TRUE(printed.parsed) << printed.decodeError;
    ASSERT_EQ(printed.pages.size(), 1u);
    std::vector<DropSink::Window> windows;
    for (int k = 0; k < kPatchColumns * kPatchRows; ++k) {
        const int64_t left = (k % kPatchColumns * kPatchInches + 0.5) * 1200;
        const int64_t top = (k / kPatchColumns * kPatchInches + 0.5) * 1200;
        windows.push_back({left, top, left + 1200, top + 1200});
    }
    DropSink sink(windows);
    std::vector<rasterout::printer::StreamFault> faults;
    rasterout::tool::JobOptions options;
    ASSERT_TRUE(RunPrinter(printed.bytes, kSheetCode, sink, faults, &options));
    ASSERT_TRUE(faults.empty()) << faults.front().message;
    rasterout::tool::ParamsRecord record;
    rasterout::tool::BuildParams(options, record);
    const rasterout::tool::colour::InkModel model(rasterout::tool::DescribeMode(record.params));
    out.media = model.media();
    // Page-grid positions in a square inch, as the cell measurement counts them.
    const PrintedPage& page = printed.pages.front();
    const double positions = static_cast<double>(page.across) * page.down;
    for (const DropSink::Window& w : sink.windows) {
        double drops[rasterout::printer::kPlanes];
        std::array<double, rasterout::tool::colour::kInks> volume{};
        for (int p = 0; p < rasterout::printer::kPlanes; ++p) drops[p] = w.drops[p] / positions;
        model.VolumeFromDrops(drops, volume.data());
        out.volumes.push_back(volume);
        out.labs.push_back(model.LabOfVolume(volume.data()));
    }
    out.windows = sink.windows;
}

// The same colours sent in sRGB and in ROMM RGB with its profile embedded
// (PNG, JPEG and WebP) print alike: each patch's colour through the ink
// model, from the drops the virtual printer counts in its middle inch,
// within CIEDE2000 1 of the sRGB print's. The ROMM values sent without their
// profile (read as sRGB) print visibly otherwise, which shows the
// measurement sees a profile that is dropped.
TEST_F(PrinterApp, EmbeddedProfilesPrintTheirColours) {
    Server& server = Server::Get();
    // Colours well inside the inks' gamut on plain paper, and a grey.
    const std::vector<Rgb8> srgb = {{{190, 90, 70}},  {{80, 140, 90}},  {{90, 110, 170}},
                                    {{200, 180, 140}}, {{140, 90, 140}}, {{128, 128, 128}}};
    std::vector<Rgb8> romm;
    const std::vector<uint8_t> icc = RommProfile(srgb, romm);
    ASSERT_FALSE(icc.empty());
    ASSERT_TRUE(WritePatchPng(server.File("patches-srgb.png"), PatchPage(srgb), {}));
    ASSERT_TRUE(WritePatchPng(server.File("patches-romm.png"), PatchPage(romm), icc));
    ASSERT_TRUE(WritePatchJpeg(server.File("patches-romm.jpg"), PatchPage(romm), icc));
    ASSERT_TRUE(WritePatchWebp(server.File("patches-romm.webp"), PatchPage(romm), icc));
    ASSERT_TRUE(WritePatchPng(server.File("patches-untagged.png"), PatchPage(romm), {}));

    // Each patch's colour as printed by job `job`.
    const auto measure = [&](const std::string& job, std::vector<rasterout::tool::colour::Lab>& labs) {
        PatchPrint patches;
        MeasurePatches(server.Stream(job), patches);
        labs = patches.labs;
    };

    struct Case {
        const char* job;
        const char* file;
        const char* format;
        bool alike;  // prints as the sRGB page does
        // The PNG and JPEG pages print at the 100 ppi they state; the WebP,
        // which states none, fills the 4x6 inch sheet, which puts it there.
        const char* scaling = "none";
    };
    const Case cases[] = {
        {"patches-srgb", "patches-srgb.png", "image/png", true},
        {"patches-romm-png", "patches-romm.png", "image/png", true},
        {"patches-romm-jpeg", "patches-romm.jpg", "image/jpeg", true},
        {"patches-romm-webp", "patches-romm.webp", "image/webp", true, "fill"},
        {"patches-untagged", "patches-untagged.png", "image/png", false},
    };
    std::vector<rasterout::tool::colour::Lab> reference;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const JobResult result = Print(c.job, c.file, c.format, {{"scaling", c.scaling}});
        ASSERT_EQ(result.Get("job-state"), "completed") << result.output << server.Log();
        std::vector<rasterout::tool::colour::Lab> labs;
        measure(c.job, labs);
        if (HasFatalFailure()) return;
        if (reference.empty()) {
            reference = labs;
            continue;
        }
        double largest = 0;
        for (std::size_t k = 0; k < labs.size(); ++k) {
            const double difference = rasterout::tool::colour::DeltaE00(labs[k], reference[k]);
            largest = std::max(largest, difference);
            if (c.alike) {
                EXPECT_LE(difference, 1.0) << "patch " << k << ": L*a*b* " << labs[k].L << " " << labs[k].a << " "
                                           << labs[k].b << " against " << reference[k].L << " " << reference[k].a
                                           << " " << reference[k].b;
            }
        }
        if (!c.alike) {
            EXPECT_GT(largest, 3.0);
        }
    }
}

// A CMYK JPEG prints with its inks as given, not separated again: each
// patch's middle inch gets drops of the inks it holds and of no other
// (cyan, magenta, yellow, and their mix), black alone stays black alone,
// and four full inks are held to the media's limits.
TEST_F(PrinterApp, CmykImagesKeepTheirInks) {
    Server& server = Server::Get();
    using Inks = std::array<uint8_t, 4>;
    const std::vector<Inks> inks = {{{153, 0, 0, 0}}, {{0, 153, 0, 0}},     {{0, 0, 153, 0}},
                                    {{0, 0, 0, 153}}, {{153, 153, 0, 0}}, {{255, 255, 255, 255}}};
    ASSERT_TRUE(WritePatchJpeg(server.File("patches-cmyk.jpg"), PatchPage(inks), {}, 4));
    const JobResult result =
        Print("patches-cmyk", "patches-cmyk.jpg", "image/jpeg", {{"scaling", "none"}, {"quality", "5"}});
    ASSERT_EQ(result.Get("job-state"), "completed") << result.output << server.Log();
    PatchPrint patches;
    MeasurePatches(server.Stream("patches-cmyk"), patches);
    if (HasFatalFailure()) return;
    for (std::size_t k = 0; k + 1 < inks.size(); ++k) {
        SCOPED_TRACE("patch " + std::to_string(k));
        uint64_t held = 0;
        for (int plane = 0; plane < rasterout::printer::kPlanes; ++plane) {
            // Planes 4..6 are the second dot set of cyan, magenta and yellow.
            const uint64_t drops = patches.windows[k].drops[plane];
            if (inks[k][plane % 4] == 0) {
                EXPECT_EQ(drops, 0u) << "plane " << plane;
            } else {
                held += drops;
            }
        }
        EXPECT_GT(held, 0u);
    }
    // Per mm^2 of the full patch.
    double total = 0;
    for (int ink = 0; ink < rasterout::tool::colour::kInks; ++ink) {
        const double volume = patches.volumes.back()[static_cast<std::size_t>(ink)];
        EXPECT_LE(volume, patches.media.inkLimit * 1.02) << "ink " << ink;
        total += volume;
    }
    EXPECT_LE(total, patches.media.totalLimit * 1.02);
    EXPECT_GT(total, patches.media.totalLimit * 0.5);
}

// A server stopped in the middle of a job, with two more queued. SIGKILL,
// then a start on the same spool folder: the interrupted job is reported
// aborted, by the system, with a message (not completed), and its stream
// is kept as NAME.prn.failed; the queued ones print under their own ids
// with their own options (copies, quality, sheet); the next job gets a new
// id; no spooled document or journal entry of an ended job is left.
// SIGTERM in the middle of a job stops the server within two seconds.
// Both modes: the test mode keeps no state file, only the application's
// journal; the ordinary mode has PAPPL's state file as well, which brought
// the interrupted job back as processing for ever and lost the queued one.
class ServerStops : public ::testing::TestWithParam<bool> {};

TEST_P(ServerStops, NothingLostOrFalseAfterAKillAndSoonOnSigterm) {
    const bool ordinary = GetParam();
    Server server;
    ASSERT_TRUE(server.Start(ordinary)) << server.Log();
    if (ordinary) {
        ASSERT_TRUE(server.AddPrinter()) << ReadText(server.File("add.txt")) << server.Log();
    }
    const std::string spool = ordinary ? server.File("rasterout-printer-app.d") : server.File("spool");
    ASSERT_TRUE(server.MakePagesPdf()) << ReadText(server.File("gs.txt"));
    const auto startJob = [&](const std::string& name, int copies, int quality) {
        return server.Ipptool("start-job.test", server.File("pages.pdf"),
                              {{"jobname", name}, {"copies", std::to_string(copies)}, {"quality", std::to_string(quality)}});
    };
    // Rarely (about one run in a hundred, in the ordinary mode, soon after
    // the restart) one of ipptool's repeated questions on its kept-alive
    // connection is never read, and the server drops the connection at its
    // 30 s client timeout; the cause is not found yet. A poll that ends so
    // (and only so: a wrong answer still fails) is asked once more on a new
    // connection, and the stall is reported in the test's output and its
    // properties.
    const auto poll = [&](const std::string& test, const std::map<std::string, std::string>& vars) {
        JobResult result = server.Ipptool(test, server.File("pages.pdf"), vars);
        if (result.exitCode != 0 && result.output.find("Unable to read response") != std::string::npos) {
            std::fprintf(stderr, "A request on a kept-alive connection went unanswered (%s); asked again:\n%s\n",
                         test.c_str(), result.output.c_str());
            RecordProperty("unanswered_request", test);
            result = server.Ipptool(test, server.File("pages.pdf"), vars);
        }
        return result;
    };
    const auto jobState = [&](int id, int pages) {
        return poll("job-state.test", {{"id", std::to_string(id)}, {"after", std::to_string(pages - 1)}});
    };
    const auto jobEnd = [&](int id) { return poll("job-end.test", {{"id", std::to_string(id)}}); };
    ASSERT_EQ(startJob("killed", 20, 5).exitCode, 0);
    ASSERT_EQ(startJob("queued-1", 2, 3).exitCode, 0);
    ASSERT_EQ(startJob("queued-2", 1, 4).exitCode, 0);
    ASSERT_EQ(jobState(1, 1).exitCode, 0) << "job 1 never printed a page";
    server.Kill();
    ASSERT_TRUE(server.Restart()) << server.Log();
    const JobResult killed = jobEnd(1);
    EXPECT_EQ(killed.Get("job-state"), "aborted") << killed.output;
    EXPECT_NE(killed.Get("job-state-reasons").find("aborted-by-system"), std::string::npos);
    EXPECT_NE(killed.Get("job-state-message").find("did not print whole"), std::string::npos);
    // The queued jobs, each with its own copies and quality (draft: quality
    // class 0, normal: 1), on 4x6.
    const struct {
        int id;
        const char* name;
        std::size_t pages;
        int quality;
    } queued[] = {{2, "queued-1", 6, 0}, {3, "queued-2", 3, 1}};
    for (const auto& q : queued) {
        SCOPED_TRACE(q.name);
        const JobResult result = jobEnd(q.id);
        EXPECT_EQ(result.Get("job-state"), "completed") << result.output << server.Log();
        const PrintedJob job = ReadJob(server.Stream(q.name));
        ASSERT_TRUE(job.parsed) << job.decodeError;
        EXPECT_EQ(job.records.size(), q.pages);
        for (const auto& record : job.records) EXPECT_TRUE(record.ended);
        EXPECT_EQ(job.firstMode.quality, q.quality);
        for (std::size_t k = 0; k < job.pages.size(); ++k)
            ExpectPicture(job.pages[k], static_cast<int>(k % 3) + 1, Inking::Colour, q.name);
    }
    for (const auto& entry : std::filesystem::directory_iterator(spool))
        EXPECT_NE(entry.path().filename().string()[0], 'p') << "a spooled document left: " << entry.path();
    // (How the ended jobs ended stays a while, until PAPPL's state file
    // surely holds it.)
    for (const auto& entry : std::filesystem::directory_iterator(spool + "/jobs")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "next-job-id" || name.find(".ended") == name.size() - 6) << "a journal entry left: " << name;
    }
    // The killed job's stream is kept as a failed one, nothing under a
    // temporary name.
    EXPECT_TRUE(std::filesystem::exists(server.FailedStream("killed")));
    EXPECT_FALSE(std::filesystem::exists(server.Stream("killed")));
    for (const auto& entry : std::filesystem::directory_iterator(server.File("out")))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    const JobResult next = startJob("after-restart", 20, 5);
    EXPECT_EQ(next.Get("job-id"), "4") << next.output;

    // The new job prints on: SIGTERM in its middle.
    ASSERT_EQ(jobState(4, 1).exitCode, 0);
    double seconds = 0;
    EXPECT_EQ(server.Stop(seconds), 0) << server.Log();
    EXPECT_LE(seconds, 2.0);
}

INSTANTIATE_TEST_SUITE_P(BothModes, ServerStops, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Ordinary" : "Test"; });

// The ordinary mode: PAPPL saves a job's end only with a later change, so
// a kill right after a job completed left its state file showing the job
// processing, and a restart would call a completed job aborted. It is
// reported as it ended.
TEST(ServerStops, AJobThatEndedBeforeTheKillIsReportedAsItEnded) {
    Server server;
    ASSERT_TRUE(server.Start(true)) << server.Log();
    ASSERT_TRUE(server.AddPrinter()) << ReadText(server.File("add.txt")) << server.Log();
    ASSERT_TRUE(server.MakePagesPdf()) << ReadText(server.File("gs.txt"));
    ASSERT_EQ(server.Ipptool("start-job.test", server.File("pages.pdf"),
                             {{"jobname", "done"}, {"copies", "1"}, {"quality", "4"}})
                  .exitCode,
              0);
    // A new connection wakes PAPPL's main loop, which saves the job as it
    // stands then (pending or processing); the connection that waits for
    // the end stays open meanwhile, and nothing saves the job's end.
    const JobResult ended = server.Ipptool("job-end.test", server.File("pages.pdf"), {{"id", "1"}});
    ASSERT_EQ(ended.Get("job-state"), "completed") << ended.output << server.Log();
    server.Kill();
    ASSERT_TRUE(server.Restart()) << server.Log();
    const JobResult after = server.Ipptool("job-end.test", server.File("pages.pdf"), {{"id", "1"}});
    EXPECT_EQ(after.Get("job-state"), "completed") << after.output << server.Log();
    EXPECT_EQ(after.Impressions(), 3);
    double seconds = 0;
    EXPECT_EQ(server.Stop(seconds), 0) << server.Log();
}

// Cancel-Job takes effect within a second wherever the job stands: queued
// behind another, while the framework retries a device it cannot open
// (every five seconds), while Ghostscript renders a PDF, and in the middle
// of a page of a raster stream the client is still sending. Measured from
// the Cancel-Job request to the job's end as a client sees it.
TEST(CancelJob, TakesEffectWithinASecondAnywhere) {
    Server server;
    // The device's folder does not exist yet: the first job waits for it.
    ASSERT_TRUE(server.Start(false, "file://DIR/absent/stream.prn")) << server.Log();
    const std::string ps = kData + "/data/pages.ps";
    ASSERT_TRUE(server.MakePagesPdf()) << ReadText(server.File("gs.txt"));
    ASSERT_EQ(RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pwgraster", "-r600",
                          "-dcupsColorSpace=19", "-dcupsBitsPerColor=8", "-sOutputFile=" + server.File("pages.pwg"), ps},
                         server.File("gs.txt")),
              0);
    // Thirty pages at 600 dpi, long enough to be cancelled in a page.
    {
        const std::string pwg = ReadText(server.File("pages.pwg"));
        std::ofstream out(server.File("long.pwg"), std::ios::binary);
        out << pwg.substr(0, 4);
        for (int k = 0; k < 10; ++k) out << pwg.substr(4);
    }
    const auto startPdf = [&](const std::string& name) {
        return server.Ipptool("start-job.test", server.File("pages.pdf"),
                              {{"jobname", name}, {"copies", "20"}, {"quality", "5"}});
    };
    const auto waitFor = [&](const std::string& text) {
        for (int i = 0; i < 600 && server.Log().find(text) == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return server.Log().find(text) != std::string::npos;
    };
    // The seconds from Cancel-Job to the job's end, and the state it ended in.
    const auto cancel = [&](int id, std::string& state) {
        const auto start = std::chrono::steady_clock::now();
        const JobResult result = server.Ipptool("cancel-now.test", server.File("pages.pdf"), {{"id", std::to_string(id)}});
        state = result.Get("job-state");
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    struct Point {
        const char* what;
        int id;
        double seconds;
        std::string state;
    };
    std::vector<Point> points;

    ASSERT_EQ(startPdf("waiting").Get("job-id"), "1");
    ASSERT_EQ(startPdf("queued").Get("job-id"), "2");
    ASSERT_TRUE(waitFor("pausing queue")) << server.Log();
    // Well inside the framework's five-second wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    points.push_back({"queued behind another job", 2, 0, ""});
    points.back().seconds = cancel(2, points.back().state);
    points.push_back({"waiting for its device", 1, 0, ""});
    points.back().seconds = cancel(1, points.back().state);

    std::filesystem::create_directories(server.File("absent"));
    ASSERT_EQ(startPdf("rendering").Get("job-id"), "3");
    ASSERT_EQ(server.Ipptool("job-state.test", server.File("pages.pdf"), {{"id", "3"}, {"after", "0"}}).exitCode, 0)
        << server.Log();
    points.push_back({"while Ghostscript renders", 3, 0, ""});
    points.back().seconds = cancel(3, points.back().state);

    std::thread stream([&] {
        server.Ipptool("print-job.test", server.File("long.pwg"),
                       {{"jobname", "stream"}, {"format", "image/pwg-raster"}, {"quality", "5"}, {"colormode", "auto"},
                        {"margin", "300"}, {"mediatype", "stationery"}},
                       std::string(), "stream.txt");
    });
    const bool midPage = waitFor("[Job 4] Page 2: 25%");
    points.push_back({"in a page of a raster stream", 4, 0, ""});
    if (midPage) points.back().seconds = cancel(4, points.back().state);
    stream.join();
    ASSERT_TRUE(midPage) << server.Log();

    for (const Point& point : points) {
        SCOPED_TRACE(point.what);
        EXPECT_EQ(point.state, "canceled") << server.Log();
        EXPECT_LE(point.seconds, 1.0);
        std::printf("cancel %s: %.2f s\n", point.what, point.seconds);
    }
    double seconds = 0;
    EXPECT_EQ(server.Stop(seconds), 0) << server.Log();
}

// Through a real CUPS: cupsd started here on a loopback port with its own
// configuration folder, a driverless queue made with `lpadmin -m
// everywhere` from the printer's own attributes, and a PDF printed with
// `lp`: the job completes in CUPS and its three pages arrive whole.
TEST(CupsQueue, PrintsAPdfThroughADriverlessQueue) {
    if (access("/usr/sbin/cupsd", X_OK) != 0) GTEST_SKIP() << "cupsd is not installed";
    Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.MakePagesPdf()) << ReadText(server.File("gs.txt"));
    // CUPS runs its filters as its own user: they must reach its folders.
    std::filesystem::permissions(server.File(""), std::filesystem::perms::owner_all |
                                                      std::filesystem::perms::group_read |
                                                      std::filesystem::perms::group_exec |
                                                      std::filesystem::perms::others_read |
                                                      std::filesystem::perms::others_exec);
    const std::string root = server.File("cups");
    for (const char* dir : {"", "/spool", "/cache", "/state", "/log", "/tmp"})
        std::filesystem::create_directories(root + dir);
    std::filesystem::permissions(root + "/tmp", std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const int port = FreePort();
    const std::string host = "127.0.0.1:" + std::to_string(port);
    std::ofstream(root + "/cupsd.conf") << "Listen " << host << "\n"
                                        << "Browsing No\nBrowseLocalProtocols none\nDefaultAuthType None\n"
                                        << "LogLevel warn\nWebInterface No\n"
                                        << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        << "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        << "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                        << "</Policy>\n";
    std::ofstream(root + "/cups-files.conf") << "ServerRoot " << root << "\nRequestRoot " << root << "/spool\n"
                                             << "CacheDir " << root << "/cache\nStateDir " << root << "/state\n"
                                             << "TempDir " << root << "/tmp\nErrorLog " << root << "/log/error_log\n"
                                             << "AccessLog " << root << "/log/access_log\n"
                                             << "PageLog " << root << "/log/page_log\n"
                                             << "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n";
    const std::vector<std::string> cupsd = {"/usr/sbin/cupsd", "-f", "-c", root + "/cupsd.conf", "-s",
                                            root + "/cups-files.conf"};
    pid_t pid = -1;
    ASSERT_EQ(RunProgram(cupsd, root + "/cupsd.out", &pid), 0);
    for (int i = 0; i < 100 && !Answers(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string log = server.File("cups.txt");
    const auto cupsLog = [&] { return ReadText(log) + ReadText(root + "/cupsd.out") + ReadText(root + "/log/error_log"); };
    EXPECT_TRUE(Answers(port)) << cupsLog();
    EXPECT_EQ(RunProgram({"lpadmin", "-h", host, "-p", "rasterout", "-E", "-v", server.uri(), "-m", "everywhere"}, log),
              0)
        << cupsLog();
    // Prints the PDF through the queue as CUPS's job `id`: how that job
    // ended (0 when it was not queued or did not end within a minute).
    const auto print = [&](int id) {
        if (RunProgram({"lp", "-h", host, "-d", "rasterout", "-t", "through-cups", server.File("pages.pdf")}, log) != 0)
            return 0;
        int state = 0;
        for (int i = 0; i < 600 && state < IPP_JSTATE_CANCELED; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
            if (http == nullptr) continue;
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
            const std::string job = "ipp://" + host + "/jobs/" + std::to_string(id);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, job.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
            ipp_t* response = cupsDoRequest(http, request, "/jobs/");
            if (ipp_attribute_t* attr = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
                state = ippGetInteger(attr, 0);
            ippDelete(response);
            httpClose(http);
        }
        return state;
    };
    int state = print(1);
    // Now and then CUPS aborts a job of a queue just made before it sends
    // it anywhere ("Unable to convert file 0 to printable format" in its
    // log, and nothing reaches the printer application): then the job is
    // sent once more, and that is said in the test's output and properties.
    if (state == IPP_JSTATE_ABORTED && server.Log().find("[Job ") == std::string::npos &&
        ReadText(root + "/log/error_log").find("Unable to convert") != std::string::npos) {
        std::fprintf(stderr, "CUPS aborted its job before sending it; sent once more:\n%s\n", cupsLog().c_str());
        RecordProperty("cups_aborted_unsent", 1);
        state = print(2);
    }
    // CUPS calls its job completed once the backend has seen the printer
    // application's job end.
    EXPECT_EQ(state, IPP_JSTATE_COMPLETED) << cupsLog() << server.Log();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    // The stream takes its final name as the printer application's job
    // ends: it is read once it has it (whole or failed), and its absence
    // is said plainly.
    const std::string stream = server.Stream("through-cups");
    const auto landed = [&] {
        return access(stream.c_str(), F_OK) == 0 || access(server.FailedStream("through-cups").c_str(), F_OK) == 0;
    };
    for (int i = 0; i < 600 && !landed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(access(stream.c_str(), F_OK), 0) << server.Log();
    const PrintedJob job = ReadJob(stream);
    ASSERT_TRUE(job.parsed) << job.decodeError << server.Log();
    ASSERT_EQ(job.records.size(), 3u);
    for (const auto& record : job.records) EXPECT_TRUE(record.ended);
}

// Job messages as IPP text: valid UTF-8 on one line, at most 1000 bytes,
// cut at a character boundary.
TEST(MessageText, MakesValidUtf8OfAnyBytes) {
    using rasterout::app::MessageText;
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain text", "cannot read page 2", "cannot read page 2"},
        {"two, three and four-byte characters", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x96\xA8"},
        {"a lone continuation byte", "a\x80z", "a?z"},
        {"Latin-1 bytes", "caf\xE9 \xFF", "caf? ?"},
        {"an overlong slash", "\xC0\xAF", "??"},
        {"an overlong three-byte form", "\xE0\x80\xAF", "???"},
        {"a surrogate", "\xED\xA0\x80", "???"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"a sequence cut short", "ok \xE2\x82", "ok ??"},
        {"control characters", "line\none\ttab\x7F", "line one tab "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageText(c.in), c.out) << c.what;
        EXPECT_TRUE(ValidUtf8(MessageText(c.in))) << c.what;
    }
    // 999 bytes of text and a euro sign: the sign does not fit whole.
    const std::string longText = std::string(999, 'x') + "\xE2\x82\xAC";
    EXPECT_EQ(MessageText(longText), std::string(999, 'x'));
    EXPECT_EQ(MessageText(std::string(5000, 'y')).size(), rasterout::app::kMaxMessageBytes);
}

// ---- Clients that stall, and requests the framework lets through ----------

// A job as Get-Job-Attributes shows it now (state 0 when it cannot be
// asked for).
struct JobNow {
    int state = 0;
    std::string reasons;  // comma-separated
    std::string message;
};

JobNow AskJob(int port, int id) {
    JobNow now;
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) return now;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/print/rasterout";
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print/rasterout");
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) now.state = ippGetInteger(attr, 0);
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < ippGetCount(attr); ++i) now.reasons += std::string(i ? "," : "") + ippGetString(attr, i, nullptr);
    }
    if (ipp_attribute_t* attr = ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT))
        now.message = ippGetString(attr, 0, nullptr);
    ippDelete(response);
    httpClose(http);
    return now;
}

// Waits up to `limit` seconds for the job to end; what it ended as (or
// its last state), and the seconds it took.
JobNow AwaitJob(int port, int id, double limit, double& seconds) {
    const auto start = std::chrono::steady_clock::now();
    JobNow now;
    do {
        now = AskJob(port, id);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (now.state >= IPP_JSTATE_CANCELED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (seconds < limit);
    return now;
}

// A Print-Job request of the test printer for `format`; `job` adds the
// job's attributes.
ipp_t* PrintRequest(int port, const char* name, const char* format) {
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/print/rasterout";
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    return request;
}

// Image jobs on a sheet that cannot hold them fail with the cause, as PDF
// and raster jobs do: PAPPL's image filter aborted them without a word
// (PNG) or as an unreadable image (JPEG). One media-col names its size by
// an integer, which PAPPL takes and then finds no sheet for; the other's
// margins (80 mm at the top and at the bottom) pass the 4x6 inch sheet.
TEST_F(PrinterApp, ImagesOnAnImpossibleSheetFailWithTheCause) {
    Server& server = Server::Get();
    struct Sheet {
        const char* name;
        bool sizeless;
        const char* message;
    };
    const Sheet sheets[] = {{"sizeless", true, "no sheet of 0x0mm"}, {"margins", false, "leave the image no room"}};
    const std::pair<const char*, const char*> images[] = {
        {"image/png", "page.png"}, {"image/jpeg", "page.jpg"}, {"image/webp", "page.webp"}};
    for (const Sheet& sheet : sheets) {
        for (const auto& [format, file] : images) {
            const std::string job = std::string("sheet-") + sheet.name + "-" + (file + 5);
            SCOPED_TRACE(job);
            ipp_t* request = PrintRequest(server.port(), job.c_str(), format);
            ipp_t* col = ippNew();
            if (sheet.sizeless) {
                ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-size", 5);
            } else {
                ipp_t* size = ippNew();
                ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 10160);
                ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", 15240);
                ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
                ippDelete(size);
                ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-top-margin", 8000);
                ippAddInteger(col, IPP_TAG_ZERO, IPP_TAG_INTEGER, "media-bottom-margin", 8000);
            }
            ippAddCollection(request, IPP_TAG_JOB, "media-col", col);
            ippDelete(col);
            http_t* http =
                httpConnect2("127.0.0.1", server.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
            ASSERT_NE(http, nullptr);
            ipp_t* response = cupsDoFileRequest(http, request, "/ipp/print/rasterout", server.File(file).c_str());
            ipp_attribute_t* id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
            ASSERT_NE(id, nullptr) << cupsLastErrorString();
            double seconds = 0;
            const JobNow ended = AwaitJob(server.port(), ippGetInteger(id, 0), 20, seconds);
            ippDelete(response);
            httpClose(http);
            EXPECT_EQ(ended.state, IPP_JSTATE_ABORTED) << ended.message;
            EXPECT_NE(ended.reasons.find("document-unprintable-error"), std::string::npos) << ended.reasons;
            EXPECT_NE(ended.message.find(sheet.message), std::string::npos) << ended.message;
            EXPECT_TRUE(std::filesystem::exists(server.FailedStream(job)));
        }
    }
}

// A job cancelled or held after a job thread has chosen it and before the
// framework has started it. The framework's start made such a job
// processing whatever had happened to it: cancelled, it printed without
// its document, which the cancel had removed (the PDF filter fell over on
// the missing file and took the server down); held, it printed anyway.
// The job thread is made to pause there: the journal notes the job as
// printing (SPOOL/jobs/PRINTER-JOB.printing, written through a ".new"
// file) between the choice and the start, and here that file is a FIFO
// that holds the thread until the test opens it. An accepted cancel then
// ends its job cancelled, and the hold leaves its job held or is refused
// as the job prints, without printing a job it says it holds.
TEST(JobStart, JobsCancelledOrHeldAsTheyStartEndAsTold) {
    Server server;
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(server.MakePagesPdf()) << ReadText(server.File("gs.txt"));
    // Asks for `op` on job `id`: the status.
    const auto jobRequest = [&](ipp_op_t op, int id) {
        http_t* http =
            httpConnect2("127.0.0.1", server.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
        if (http == nullptr) return IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
        ipp_t* request = ippNewRequest(op);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.uri().c_str());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        ippDelete(cupsDoRequest(http, request, "/ipp/print/rasterout"));
        const ipp_status_t status = cupsLastError();
        httpClose(http);
        return status;
    };
    struct Case {
        const char* job;
        ipp_op_t op;
    };
    const Case cases[] = {{"cancelled", IPP_OP_CANCEL_JOB}, {"held", IPP_OP_HOLD_JOB}};
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        ++id;  // a fresh server numbers its jobs from 1, on printer 1
        const std::string pause = server.File("spool/jobs/1-" + std::to_string(id) + ".printing.new");
        ASSERT_EQ(mkfifo(pause.c_str(), 0600), 0) << pause;
        http_t* http =
            httpConnect2("127.0.0.1", server.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
        ASSERT_NE(http, nullptr);
        ipp_t* response = cupsDoFileRequest(http, PrintRequest(server.port(), c.job, "application/pdf"),
                                            "/ipp/print/rasterout", server.File("pages.pdf").c_str());
        httpClose(http);
        ipp_attribute_t* attr = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
        ASSERT_NE(attr, nullptr) << cupsLastErrorString() << server.Log();
        ASSERT_EQ(ippGetInteger(attr, 0), id);
        ippDelete(response);
        // Time for the job's thread to choose the job and reach the FIFO.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
        std::atomic<bool> answered{false};
        std::thread request([&] {
            status = jobRequest(c.op, id);
            answered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const bool answeredBeforeStart = answered;
        const int fd = open(pause.c_str(), O_RDONLY | O_NONBLOCK);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (fd >= 0) close(fd);
        request.join();
        // The request reached the job in the pause (answered before it, it
        // came before the choice, and the case tried nothing).
        EXPECT_FALSE(answeredBeforeStart);
        double seconds = 0;
        const JobNow ended = AwaitJob(server.port(), id, 20, seconds);
        if (c.op == IPP_OP_CANCEL_JOB) {
            EXPECT_EQ(status, IPP_STATUS_OK) << cupsLastErrorString();
            EXPECT_EQ(ended.state, IPP_JSTATE_CANCELED) << ended.message << server.Log();
        } else {
            // Processing by the time the hold reached it: refused.
            EXPECT_EQ(status, IPP_STATUS_ERROR_NOT_POSSIBLE);
            EXPECT_EQ(ended.state, IPP_JSTATE_COMPLETED) << ended.message << server.Log();
        }
    }
    double seconds = 0;
    EXPECT_EQ(server.Stop(seconds), 0) << server.Log();
}

// Clients that stop sending in the middle of a request and keep the
// connection open, each against a fresh server whose client timeout is 2 s.
// PAPPL read such a request for ever: a raster stream (printed as it
// arrives) held the printer, so that the job behind it never printed,
// Cancel-Job left it processing and SIGTERM did not stop the server; a
// spooled upload that never ended kept SIGTERM from stopping the server;
// a request cut in its attributes held its connection for good; and a
// PDF upload whose client went away printed the part that came as the
// whole document. Now the silent job fails on its own within the timeout,
// a cancel ends it within a second, SIGTERM stops the server within two,
// the cut request's connection is closed, the cut document fails its job,
// and the job behind prints.
TEST(StallingClients, NeverHoldTheServer) {
    enum class Then { Wait, Cancel, Sigterm, Close };
    struct Stall {
        const char* name;
        const char* format;  // null: a request cut in its attributes
        Then then;
        int state;            // the stalled job's end
        const char* reason;   // one of its job-state-reasons
        const char* message;  // a part of its job-state-message
    };
    const Stall stalls[] = {
        {"raster stream falls silent", "image/pwg-raster", Then::Wait, IPP_JSTATE_ABORTED, "aborted-by-system",
         "sent no document data for 2 s"},
        {"raster stream cancelled", "image/pwg-raster", Then::Cancel, IPP_JSTATE_CANCELED, "", ""},
        {"raster stream at SIGTERM", "image/pwg-raster", Then::Sigterm, 0, "", ""},
        {"PDF upload falls silent", "application/pdf", Then::Wait, IPP_JSTATE_ABORTED, "aborted-by-system",
         "sent no document data for 2 s"},
        {"PDF upload cancelled", "application/pdf", Then::Cancel, IPP_JSTATE_CANCELED, "", ""},
        {"PDF upload at SIGTERM", "application/pdf", Then::Sigterm, 0, "", ""},
        {"PDF upload cut by its client", "application/pdf", Then::Close, IPP_JSTATE_ABORTED, "aborted-by-system",
         "closed the connection before the end of the document"},
        {"request cut in its attributes", nullptr, Then::Wait, 0, "", ""},
    };
    for (const Stall& stall : stalls) {
        SCOPED_TRACE(stall.name);
        Server server;
        server.AddOption("client-timeout=2");
        ASSERT_TRUE(server.Start()) << server.Log();
        const std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
        auto make = [&](std::vector<std::string> device, const std::string& out) {
            std::vector<std::string> args = gs;
            args.insert(args.end(), device.begin(), device.end());
            args.insert(args.end(), {"-sOutputFile=" + server.File(out), kData + "/data/pages.ps"});
            ASSERT_EQ(RunProgram(args, server.File("gs.txt")), 0) << ReadText(server.File("gs.txt"));
        };
        make({"-sDEVICE=png16m", "-r50", "-dLastPage=1"}, "behind.png");
        // The stalled document: its first 3000 bytes (a raster stream's
        // page header and a few rows; a PDF's first objects).
        std::string document;
        if (stall.format != nullptr) {
            const bool raster = std::strcmp(stall.format, "image/pwg-raster") == 0;
            if (raster) make({"-sDEVICE=pwgraster", "-r150", "-dcupsColorSpace=19", "-dcupsBitsPerColor=8"}, "doc");
            else make({"-sDEVICE=pdfwrite"}, "doc");
            document = ReadText(server.File("doc")).substr(0, 3000);
        }

        http_t* stalled = nullptr;
        int cut = -1;
        if (stall.format != nullptr) {
            stalled =
                httpConnect2("127.0.0.1", server.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
            ASSERT_NE(stalled, nullptr);
            ipp_t* request = PrintRequest(server.port(), "stalled", stall.format);
            ASSERT_EQ(cupsSendRequest(stalled, request, "/ipp/print/rasterout", CUPS_LENGTH_VARIABLE),
                      HTTP_STATUS_CONTINUE);
            ippDelete(request);
            ASSERT_EQ(cupsWriteRequestData(stalled, document.data(), document.size()), HTTP_STATUS_CONTINUE);
            httpFlushWrite(stalled);
        } else {
            cut = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(server.port()));
            ASSERT_EQ(connect(cut, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            const std::string head =
                "POST /ipp/print/rasterout HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/ipp\r\n"
                "Content-Length: 1000\r\n\r\n\x02\x00\x00\x02\x00\x00\x00\x01\x01G\x00\x12";
            ASSERT_EQ(send(cut, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
        }
        // Let the stalled request reach its reader.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (stall.then == Then::Close) {
            httpClose(stalled);
            stalled = nullptr;
        }

        if (stall.then == Then::Sigterm) {
            double seconds = 0;
            EXPECT_EQ(server.Stop(seconds), 0) << server.Log();
            EXPECT_LE(seconds, 2.0) << server.Log();
        } else {
            // A job behind the stalled one, sent now: it prints.
            JobResult behind;
            std::thread print([&] {
                behind = server.Ipptool("print-job.test", server.File("behind.png"),
                                        {{"jobname", "behind"}, {"format", "image/png"}, {"quality", "3"},
                                         {"colormode", "auto"}, {"margin", "300"}, {"mediatype", "stationery"}},
                                        std::string(), "behind.txt");
            });
            if (stall.then == Then::Cancel) {
                http_t* http = httpConnect2("127.0.0.1", server.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                            5000, nullptr);
                ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, server.uri().c_str());
                ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", 1);
                ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
                ippDelete(cupsDoRequest(http, request, "/ipp/print/rasterout"));
                EXPECT_EQ(cupsLastError(), IPP_STATUS_OK) << cupsLastErrorString();
                httpClose(http);
            }
            if (stall.format != nullptr) {
                double seconds = 0;
                const JobNow ended = AwaitJob(server.port(), 1, 10, seconds);
                EXPECT_EQ(ended.state, stall.state) << ended.message << "\n" << server.Log();
                EXPECT_NE(ended.reasons.find(stall.reason), std::string::npos) << ended.reasons;
                EXPECT_NE(ended.message.find(stall.message), std::string::npos) << ended.message;
                // Cancelled: within a second; silent: within the timeout
                // (counted in whole seconds) and a second.
                EXPECT_LE(seconds, stall.then == Then::Cancel ? 1.0 : 3.5);
                // A failed job's stream is kept as failed (a cancelled
                // one ends its page and lands whole).
                if (stall.then != Then::Cancel) {
                    EXPECT_FALSE(std::filesystem::exists(server.Stream("stalled")));
                    EXPECT_TRUE(std::filesystem::exists(server.FailedStream("stalled")));
                }
            } else {
                // The server closes the cut request's connection.
                timeval wait{5, 0};
                setsockopt(cut, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                const auto start = std::chrono::steady_clock::now();
                char answer[256];
                const ssize_t got = recv(cut, answer, sizeof answer, 0);
                const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                EXPECT_TRUE(got >= 0) << "still open after " << seconds << " s";
                EXPECT_LE(seconds, 3.5);
            }
            print.join();
            EXPECT_EQ(behind.Get("job-state"), "completed") << behind.output << server.Log();
        }
        if (stalled != nullptr) httpClose(stalled);
        if (cut >= 0) close(cut);
    }
}

// Runs last (gtest keeps the order of a file's tests): SIGTERM stops the
// server within two seconds, and it exits cleanly.
TEST_F(PrinterApp, StopsOnSigtermWithinTwoSeconds) {
    Server& server = Server::Get();
    double seconds = 0;
    const int status = server.Stop(seconds);
    EXPECT_EQ(status, 0) << server.Log();
    EXPECT_LE(seconds, 2.0);
}

}  // namespace
