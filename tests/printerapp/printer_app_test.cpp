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
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/raster.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "options.h"
#include "preview.h"
#include "raster_size.h"
#include "printer/geometry.h"
#include "printer/virtual_printer.h"
#include "stream/stream.h"

extern char** environ;

namespace {

using rasterout::printer::PageLine;
using rasterout::printer::PageSummary;
using rasterout::printer::PrinterGeometry;

const std::string kData = RASTEROUT_PRINTERAPP_TEST_DIR;

// The spool's limit the test server is started with: above every document
// the tests print (a few kilobytes each), below the ones meant to be
// refused.
constexpr long long kMaxDocumentBytes = 1000000;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program (no shell), its standard output and error to `log`.
int RunProgram(const std::vector<std::string>& args, const std::string& log) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A port nobody listens on now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

bool Answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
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

// One server for the whole program, with its scratch folder.
class Server {
public:
    static Server& Get() {
        static Server server;
        return server;
    }

    bool Start() {
        char name[] = "/tmp/rasterout_printerapp_XXXXXX";
        if (mkdtemp(name) == nullptr) return false;
        dir_ = name;
        if (std::system(("mkdir -p " + dir_ + "/spool " + dir_ + "/out").c_str()) != 0) return false;
        port_ = FreePort();
        std::vector<std::string> args = {RASTEROUT_PRINTER_APP_PATH,
                                         "server",
                                         "-o",
                                         "spool-directory=" + dir_ + "/spool",
                                         "-o",
                                         "server-port=" + std::to_string(port_),
                                         "-o",
                                         "device-uri=file://" + dir_ + "/out",
                                         "-o",
                                         "log-file=" + dir_ + "/server.log",
                                         "-o",
                                         "max-document-size=" + std::to_string(kMaxDocumentBytes)};
        // The framework's own allocations still held at exit are not the
        // printer application's to free (see lsan.supp).
        setenv("LSAN_OPTIONS", ("suppressions=" + kData + "/lsan.supp:print_suppressions=0").c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ + "/server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) return false;
        for (int i = 0; i < 300 && !Answers(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Answers(port_);
    }

    // SIGTERM; the exit status and the seconds it took.
    int Stop(double& seconds) {
        const auto start = std::chrono::steady_clock::now();
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    ~Server() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (dir_.empty()) return;
        // After a failure the streams and the server's log stay for a look.
        if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) {
            std::fprintf(stderr, "printer application test files kept in %s\n", dir_.c_str());
            return;
        }
        std::system(("rm -rf " + dir_).c_str());
    }

    int port() const { return port_; }
    std::string uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/rasterout"; }
    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    std::string Stream(const std::string& job) const { return dir_ + "/out/" + job + ".prn"; }
    std::string FailedStream(const std::string& job) const { return Stream(job) + ".failed"; }
    std::string Log() const { return ReadText(dir_ + "/server.log") + ReadText(dir_ + "/server.out"); }

    // Runs ipptool on one of the .test files here.
    JobResult Ipptool(const std::string& test, const std::string& file, const std::map<std::string, std::string>& vars,
                      const std::string& printer = std::string()) {
        std::vector<std::string> args = {"ipptool", "-t", "-T", "900", "-f", file};
        // Every job prints on the 4x6 inch sheet unless it says otherwise.
        std::map<std::string, std::string> all = {{"width", "10160"}, {"length", "15240"}};
        for (const auto& [name, value] : vars) all[name] = value;
        for (const auto& [name, value] : all) {
            args.push_back("-d");
            args.push_back(name + "=" + value);
        }
        args.push_back(printer.empty() ? uri() : printer);
        args.push_back(kData + "/" + test);
        JobResult result;
        const std::string log = File("ipptool.txt");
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

private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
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
    void Line(const PageLine& line) override {
        PrintedPage& p = pages.back();
        const int row = static_cast<int>(line.line / (kCell * p.down));
        if (line.line < 0 || row >= p.rows) return;
        std::size_t widest = 0;
        for (int plane = 0; plane < rasterout::printer::kPlanes; ++plane) {
            widest = std::max(widest, line.planes[plane].counts.size());
            if (!line.planes[plane].counts.empty()) p.planeUsed[plane] = true;
        }
        for (std::size_t x = 0; x < widest; ++x) {
            const int column = static_cast<int>(x / (kCell * p.across));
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
    // The job's options as the stream tells them, on the test sheet.
    rasterout::tool::JobOptions options;
    options.paperSizeCode = kSheetCode;
    std::string note;
    if (!rasterout::tool::OptionsFromStream(job.bytes, options, note)) return job;
    auto record = std::make_shared<rasterout::tool::ParamsRecord>();
    rasterout::tool::BuildParams(options, *record);
    auto geometry = std::make_shared<rasterout::printer::JobGeometry>(record->params);
    CellSink sink;
    rasterout::printer::RunVirtualPrinter(
        job.bytes.data(), job.bytes.size(),
        [record, geometry](int, bool printed, PrinterGeometry& g) { return geometry->NextPage(record->params, printed, g); },
        sink, job.faults);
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
        // raster (sRGB, 150 dpi), and page 1 as PNG and as JPEG (100 dpi).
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
    }

    // Prints a document and waits for its job to end.
    static JobResult Print(const std::string& job, const std::string& file, const std::string& format,
                           const std::map<std::string, std::string>& choices = {}) {
        std::map<std::string, std::string> vars = {{"jobname", job},  {"format", format},  {"quality", "3"},
                                                   {"colormode", "auto"}, {"margin", "300"}, {"mediatype", "stationery"}};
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
    // Three copies of the PDF at normal quality (rendered at 600 dpi): nine
    // pages, so the cancel arrives mid-job.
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
    EXPECT_NE(server.Log().find("Cancelled"), std::string::npos);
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
