// What clients see of rasterout-printer-app, from a test server on a
// loopback port: the stock ipptool suites of cups-ipp-utils (IPP/1.1,
// IPP/2.0, IPP Everywhere), with every document they print made here
// (Debian ships none); the pages the printer's attributes point to; and
// the media types as a CUPS driverless queue sends them back, through
// libcups's own PPD code.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_server.h"

// libcups's driverless PPD code (cups/ppd-private.h, not installed): the
// PPD a CUPS 2.4 queue made with `lpadmin -m everywhere` gets from the
// printer's attributes, and the media-type keyword its jobs send for a
// PPD choice.
struct _ppd_cache_s;
extern "C" {
char* _ppdCreateFromIPP(char* buffer, size_t bufsize, ipp_t* response);
_ppd_cache_s* _ppdCacheCreateWithPPD(ppd_file_t* ppd);
const char* _ppdCacheGetType(_ppd_cache_s* pc, const char* media_type);
void _ppdCacheDestroy(_ppd_cache_s* pc);
}

namespace {

using rasterout::apptest::Answers;
using rasterout::apptest::ReadText;
using rasterout::apptest::RunProgram;
using rasterout::apptest::TestServer;

const std::string kData = RASTEROUT_PRINTERAPP_TEST_DIR;
const std::string kSuites = "/usr/share/cups/ipptool";

// A one-page PostScript program that draws on whatever sheet it is given:
// a black and a cyan square and a line of text near the top left.
constexpr const char* kPage =
    "%!PS\n"
    "/inch { 72 mul } def\n"
    "/h currentpagedevice /PageSize get 1 get def\n"
    "0 0 0 setrgbcolor 1 inch h 2 inch sub 1 inch 1 inch rectfill\n"
    "0 1 1 setrgbcolor 2.5 inch h 2 inch sub 1 inch 1 inch rectfill\n"
    "0 0 0 setrgbcolor /Helvetica findfont 18 scalefont setfont\n"
    "1 inch h 3 inch sub moveto (stock suite page) show\n";

// The test server and its scratch folder, with the suites copied beside
// the documents they name (ipptool looks for a test's files in the test
// file's folder).
class Suites : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new TestServer;
        ASSERT_TRUE(server_->Start()) << server_->Log();
        dir_ = server_->dir();
        for (const char* suite : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"})
            ASSERT_EQ(std::system(("cp " + kSuites + "/" + suite + " " + dir_ + "/").c_str()), 0) << suite;
        MakeDocuments();
        port_ = server_->port();
        // printer-up-time counts whole seconds from the start, and the
        // suites want it above 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        if (kDefaultSheet != nullptr) {
            const std::string log = dir_ + "/set-media-default.txt";
            ASSERT_EQ(RunProgram({"ipptool", "-t", "-d", std::string("media=") + kDefaultSheet, Uri(),
                                  kData + "/set-media-default.test"},
                                 log),
                      0)
                << ReadText(log);
        }
    }

    // The sheet of the jobs that name none. The sanitizer build, whose
    // pages print many times slower, prints the suites' documents on the
    // smallest sheet instead of A4, so that the IPP Everywhere samples
    // take minutes, not a quarter of an hour.
#ifdef RASTEROUT_SANITIZER_BUILD
    static constexpr const char* kDefaultSheet = "om_54x86mm_54x86mm";
#else
    static constexpr const char* kDefaultSheet = nullptr;
#endif

    // Stops the server (its folder stays after a failure, see TestServer).
    static void TearDownTestSuite() {
        if (server_ == nullptr) return;
        double seconds = 0;
        server_->Stop(seconds, 5);
        delete server_;
        server_ = nullptr;
    }

    // A Ghostscript run that renders kPage (`pages` times) to `out`.
    struct Render {
        std::string out;
        std::vector<std::string> device;
        int pages;
    };

    // Runs the renders, a few at a time; each writes its own source and log.
    static void RunRenders(const std::vector<Render>& renders) {
        constexpr std::size_t kAtOnce = 4;
        for (std::size_t first = 0; first < renders.size(); first += kAtOnce) {
            std::vector<std::pair<pid_t, std::size_t>> running;
            for (std::size_t i = first; i < renders.size() && i < first + kAtOnce; ++i) {
                const Render& r = renders[i];
                const std::string source = dir_ + "/page" + std::to_string(i) + ".ps";
                {
                    std::ofstream ps(source);
                    for (int p = 0; p < r.pages; ++p) ps << kPage << "showpage\n";
                }
                std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
                args.insert(args.end(), r.device.begin(), r.device.end());
                args.insert(args.end(), {"-o", r.out, source});
                pid_t pid = -1;
                ASSERT_EQ(RunProgram(args, source + ".txt", &pid), 0) << r.out;
                running.emplace_back(pid, i);
            }
            for (const auto& [pid, i] : running) {
                int status = 0;
                waitpid(pid, &status, 0);
                const std::string log = dir_ + "/page" + std::to_string(i) + ".ps.txt";
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << renders[i].out << ": " << ReadText(log);
            }
        }
    }

    // The documents the suites print: PDF, PostScript and JPEG by name,
    // and the PWG raster samples of IPP Everywhere for each resolution and
    // type the printer lists (the suite skips the others).
    static void MakeDocuments() {
        const std::vector<std::string> a4 = {"-sPAPERSIZE=a4", "-dFIXEDMEDIA"};
        const std::vector<std::string> letter = {"-sPAPERSIZE=letter", "-dFIXEDMEDIA"};
        const std::vector<std::string> photo = {"-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432", "-dFIXEDMEDIA"};
        auto with = [](std::vector<std::string> base, std::vector<std::string> more) {
            base.insert(base.end(), more.begin(), more.end());
            return base;
        };
        std::vector<Render> renders = {
            {dir_ + "/document.pdf", with({"-sDEVICE=pdfwrite"}, a4), 1},
            {dir_ + "/document-a4.pdf", with({"-sDEVICE=pdfwrite"}, a4), 2},
            {dir_ + "/document-letter.pdf", with({"-sDEVICE=pdfwrite"}, letter), 2},
            {dir_ + "/document-a4.ps", with({"-sDEVICE=ps2write"}, a4), 2},
            {dir_ + "/document-letter.ps", with({"-sDEVICE=ps2write"}, letter), 2},
            {dir_ + "/color.jpg", with({"-sDEVICE=jpeg", "-r100"}, photo), 1},
            {dir_ + "/gray.jpg", with({"-sDEVICE=jpeggray", "-r100"}, photo), 1},
        };
        struct Type {
            const char* dir;
            const char* colourSpace;  // the PWG raster colour space Ghostscript writes
        };
        for (int dpi : {300, 600}) {
            for (Type type : {Type{"sgray-8", "18"}, Type{"srgb-8", "19"}}) {
                const std::string folder =
                    dir_ + "/pwg-raster-samples-" + std::to_string(dpi) + "dpi/" + type.dir + "/";
                ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
                const std::vector<std::string> pwg = {"-sDEVICE=pwgraster", "-r" + std::to_string(dpi),
                                                      std::string("-dcupsColorSpace=") + type.colourSpace,
                                                      "-dcupsBitsPerColor=8"};
                const std::string tail = std::string("-") + type.dir + "-" + std::to_string(dpi) + "dpi.pwg";
                renders.push_back({folder + "color.jpg-4x6" + tail, with(pwg, photo), 1});
                renders.push_back({folder + "gray.jpg-4x6" + tail, with(pwg, photo), 1});
                renders.push_back({folder + "onepage-a4" + tail, with(pwg, a4), 1});
                renders.push_back({folder + "onepage-letter" + tail, with(pwg, letter), 1});
                renders.push_back({folder + "document-a4" + tail, with(pwg, a4), 2});
                renders.push_back({folder + "document-letter" + tail, with(pwg, letter), 2});
            }
        }
        RunRenders(renders);
        // ipptool reads every FILE of a suite before it runs a test, also
        // those of tests it skips: the samples of resolutions and types
        // the printer does not list (skipped as such) are empty files.
        std::istringstream suite(ReadText(kSuites + "/ipp-everywhere.test"));
        for (std::string line; std::getline(suite, line);) {
            const std::string key = "SKIP-IF-MISSING ";
            const std::size_t at = line.find(key);
            if (at == std::string::npos) continue;
            const std::string path = dir_ + "/" + line.substr(at + key.size());
            if (access(path.c_str(), F_OK) == 0) continue;
            ASSERT_EQ(std::system(("mkdir -p " + path.substr(0, path.rfind('/'))).c_str()), 0);
            std::ofstream(path).flush();
        }
    }

    static std::string Uri() { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/rasterout"; }

    // The printer's attributes: all of them, or (`asCups`) as a CUPS queue
    // asks for them, all those of the registry's groups and the media
    // database (which leaves out printer-strings-uri, one CUPS 2.4 does
    // not know).
    static ipp_t* PrinterAttributes(bool asCups) {
        http_t* http = httpConnect2("localhost", port_, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
        if (http == nullptr) return nullptr;
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Uri().c_str());
        const char* const all[] = {"all", "media-col-database"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", asCups ? 2 : 1, nullptr,
                      all);
        ipp_t* response = cupsDoRequest(http, request, "/ipp/print/rasterout");
        httpClose(http);
        return response;
    }

    // GETs an http URI of the server (or POSTs `form` to it, URL-encoded):
    // the status, the body and its type.
    static http_status_t Fetch(const std::string& uri, std::string& body, std::string& type,
                               const std::string* form = nullptr) {
        char scheme[32], user[256], host[256], resource[1024];
        int port = 0;
        if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host,
                            sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK)
            return HTTP_STATUS_ERROR;
        http_t* http = httpConnect2(host, port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 10000, nullptr);
        if (http == nullptr) return HTTP_STATUS_ERROR;
        httpClearFields(http);
        http_status_t status = HTTP_STATUS_ERROR;
        bool sent = false;
        if (form == nullptr) {
            sent = httpGet(http, resource) == 0;
        } else {
            httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
            httpSetLength(http, form->size());
            sent = httpPost(http, resource) == 0 &&
                   httpWrite2(http, form->data(), form->size()) == static_cast<ssize_t>(form->size());
        }
        if (sent) {
            while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
            }
            const char* field = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
            type = field != nullptr ? field : "";
            char buffer[8192];
            ssize_t got = 0;
            while ((got = httpRead2(http, buffer, sizeof buffer)) > 0 && body.size() < 4000000)
                body.append(buffer, static_cast<std::size_t>(got));
        }
        httpClose(http);
        return status;
    }

    // Runs one suite; its exit status, with ipptool's report in `report`.
    static int RunSuite(const std::string& suite, std::string& report) {
        const std::string log = dir_ + "/" + suite + ".txt";
        const int status = RunProgram({"ipptool", "-t", "-T", "60", "-f", dir_ + "/document.pdf", Uri(),
                                       dir_ + "/" + suite},
                                      log);
        report = ReadText(log);
        return status;
    }

    static TestServer* server_;
    static std::string dir_;  // the server's scratch folder
    static int port_;
};

TestServer* Suites::server_ = nullptr;
std::string Suites::dir_;
int Suites::port_ = 0;

// A failed test of ipptool's report: its name and what it expected.
struct Failure {
    std::string name;
    std::vector<std::string> expected;  // "EXPECTED: ..." lines, trimmed
    std::string text;                   // the test's lines of the report
};

std::string Trimmed(const std::string& line) {
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

std::vector<Failure> Failures(const std::string& report) {
    std::vector<Failure> failures;
    bool failing = false;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        const std::size_t mark = line.find("[FAIL]");
        if (mark != std::string::npos) {
            Failure failure;
            failure.name = Trimmed(line.substr(0, mark));
            while (!failure.name.empty() && failure.name.back() == ' ') failure.name.pop_back();
            failures.push_back(failure);
            failing = true;
        } else if (line.find("[PASS]") != std::string::npos || line.find("[SKIP]") != std::string::npos ||
                   line.find("Summary:") != std::string::npos || line.rfind("\"", 0) == 0) {
            failing = false;
        }
        if (!failing) continue;
        failures.back().text += line + "\n";
        if (Trimmed(line).rfind("EXPECTED:", 0) == 0) failures.back().expected.push_back(Trimmed(line));
    }
    return failures;
}

class StockSuite : public Suites, public ::testing::WithParamInterface<const char*> {};

// Every test of the suite passes or is skipped by the suite itself (an
// optional feature the printer does not list), and the print tests run.
TEST_P(StockSuite, PassesWithoutFailure) {
    std::string report;
    RunSuite(GetParam(), report);
    EXPECT_EQ(report.find("ipptool:"), std::string::npos) << report;
    int printed = 0;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.find("Print-Job") != std::string::npos && line.find("[PASS]") != std::string::npos) ++printed;
    EXPECT_GE(printed, 5) << report;
    for (const Failure& failure : Failures(report)) ADD_FAILURE() << failure.text;
}

// ipp-everywhere.test includes ipp-2.0.test, which includes ipp-1.1.test:
// the sanitizer build runs the outermost one alone, every test of the three
// once.
#ifdef RASTEROUT_SANITIZER_BUILD
const char* const kStockSuites[] = {"ipp-everywhere.test"};
#else
const char* const kStockSuites[] = {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"};
#endif
INSTANTIATE_TEST_SUITE_P(Suites, StockSuite, ::testing::ValuesIn(kStockSuites),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // "ipp-1.1.test" is ipp_1_1.
                             std::string name(info.param);
                             name.erase(name.size() - 5);
                             for (char& c : name)
                                 if (c == '-' || c == '.') c = '_';
                             return name;
                         });

std::vector<std::string> Strings(ipp_t* response, const char* name) {
    std::vector<std::string> values;
    ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO);
    for (int i = 0; i < ippGetCount(attr); ++i) values.push_back(ippGetString(attr, i, nullptr));
    return values;
}

// The pages the printer's attributes name exist and hold what they say:
// the supplies page every ink, the strings file a label for every media
// type and quality option value, the icons PNGs of 48, 128 and 512 pixels.
TEST_F(Suites, PagesTheAttributesNameAreServed) {
    ipp_t* response = PrinterAttributes(false);
    ASSERT_NE(response, nullptr) << cupsLastErrorString();
    std::string body, type;

    const std::vector<std::string> supplies = Strings(response, "printer-supply-description");
    EXPECT_EQ(supplies, (std::vector<std::string>{"Black Ink", "Cyan Ink", "Magenta Ink", "Yellow Ink"}));
    EXPECT_EQ(static_cast<std::size_t>(ippGetCount(ippFindAttribute(response, "printer-supply", IPP_TAG_STRING))),
              supplies.size());
    const std::vector<std::string> info = Strings(response, "printer-supply-info-uri");
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(Fetch(info[0], body, type), HTTP_STATUS_OK) << info[0];
    for (const std::string& ink : supplies) EXPECT_NE(body.find(ink), std::string::npos) << ink;

    const std::vector<std::string> strings = Strings(response, "printer-strings-uri");
    ASSERT_EQ(strings.size(), 1u);
    body.clear();
    ASSERT_EQ(Fetch(strings[0], body, type), HTTP_STATUS_OK) << strings[0];
    EXPECT_EQ(type, "text/strings");
    std::vector<std::string> keys;
    for (const std::string& media : Strings(response, "media-type-supported")) keys.push_back("media-type." + media);
    keys.push_back("rasterout-quality");
    for (const std::string& quality : Strings(response, "rasterout-quality-supported"))
        keys.push_back("rasterout-quality." + quality);
    EXPECT_GE(keys.size(), 14u);
    for (const std::string& key : keys) EXPECT_NE(body.find("\"" + key + "\" = \""), std::string::npos) << key;

    const std::vector<std::string> icons = Strings(response, "printer-icons");
    ASSERT_EQ(icons.size(), 3u);
    const uint32_t sides[3] = {48, 128, 512};
    for (int i = 0; i < 3; ++i) {
        const std::string& icon = icons[static_cast<std::size_t>(i)];
        body.clear();
        ASSERT_EQ(Fetch(icon, body, type), HTTP_STATUS_OK) << icon;
        ASSERT_GE(body.size(), 24u);
        ASSERT_EQ(body.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
        auto be32 = [&](std::size_t at) {
            return static_cast<uint32_t>(static_cast<unsigned char>(body[at])) << 24 |
                   static_cast<uint32_t>(static_cast<unsigned char>(body[at + 1])) << 16 |
                   static_cast<uint32_t>(static_cast<unsigned char>(body[at + 2])) << 8 |
                   static_cast<uint32_t>(static_cast<unsigned char>(body[at + 3]));
        };
        EXPECT_EQ(be32(16), sides[i]) << icon;
        EXPECT_EQ(be32(20), sides[i]) << icon;
    }
    ippDelete(response);
}

// A CUPS driverless queue: libcups makes the queue's PPD from the
// printer's attributes, and for each MediaType choice of it the job
// carries the keyword libcups maps the choice back to. Each comes back as
// the printer offered it, and each prints on its own media (a card-sized
// sheet, the smallest, keeps the jobs short).
TEST_F(Suites, MediaTypesSurviveACupsQueue) {
    ipp_t* response = PrinterAttributes(true);
    ASSERT_NE(response, nullptr) << cupsLastErrorString();
    const std::vector<std::string> offered = Strings(response, "media-type-supported");
    char ppdName[1024];
    ASSERT_NE(_ppdCreateFromIPP(ppdName, sizeof ppdName, response), nullptr) << cupsLastErrorString();
    ippDelete(response);
    ppd_file_t* ppd = ppdOpenFile(ppdName);
    ASSERT_NE(ppd, nullptr);
    _ppd_cache_s* cache = _ppdCacheCreateWithPPD(ppd);
    ASSERT_NE(cache, nullptr);
    ppd_option_t* option = ppdFindOption(ppd, "MediaType");
    ASSERT_NE(option, nullptr);
    std::vector<std::string> sent;
    for (int i = 0; i < option->num_choices; ++i) {
        const char* keyword = _ppdCacheGetType(cache, option->choices[i].choice);
        ASSERT_NE(keyword, nullptr) << option->choices[i].choice;
        sent.push_back(keyword);
    }
    _ppdCacheDestroy(cache);
    ppdClose(ppd);
    unlink(ppdName);
    EXPECT_EQ(sent, offered);

    const std::string document =
        dir_ + "/pwg-raster-samples-300dpi/srgb-8/color.jpg-4x6-srgb-8-300dpi.pwg";
    for (const std::string& keyword : sent) {
        const std::string job = "media-" + keyword;
        const std::string log = dir_ + "/" + job + ".txt";
        RunProgram({"ipptool", "-t", "-T", "60", "-f", document, "-d", "jobname=" + job, "-d",
                    "format=image/pwg-raster", "-d", "quality=4", "-d", "colormode=color", "-d", "width=5400", "-d",
                    "length=8600", "-d", "margin=300", "-d", "mediatype=" + keyword, "-d", "scaling=auto", Uri(),
                    kData + "/print-job.test"},
                   log);
        const std::string report = ReadText(log);
        EXPECT_NE(report.find("job-state (enum) = completed"), std::string::npos) << keyword << "\n" << report;
        // The tool's name of the media the job printed on: "class-5" is
        // class5, stationery plain paper.
        std::string tool = keyword == "stationery" ? "plain" : keyword;
        tool.erase(std::remove(tool.begin(), tool.end(), '-'), tool.end());
        const std::string server = ReadText(dir_ + "/server.log");
        EXPECT_NE(server.find(", media " + tool + ", "), std::string::npos) << keyword;
    }
}

// The job messages page shows how a job ended and why, which PAPPL's
// jobs page leaves out: a document that is not the JPEG it claims to be.
TEST_F(Suites, TheJobMessagesPageTellsWhyAJobEnded) {
    const std::string document = dir_ + "/not-a.jpg";
    {
        std::ofstream out(document, std::ios::binary);
        out << "this is not a JPEG image";
    }
    const std::string log = dir_ + "/not-a-jpeg.txt";
    RunProgram({"ipptool", "-t", "-T", "60", "-f", document, "-d", "jobname=not-a-jpeg", "-d", "format=image/jpeg",
                "-d", "quality=4", "-d", "colormode=auto", "-d", "width=10160", "-d", "length=15240", "-d",
                "margin=300", "-d", "mediatype=stationery", "-d", "scaling=auto", Uri(), kData + "/print-job.test"},
               log);
    const std::string report = ReadText(log);
    ASSERT_NE(report.find("job-state (enum) = aborted"), std::string::npos) << report;
    std::string body, type;
    ASSERT_EQ(Fetch("http://localhost:" + std::to_string(port_) + "/rasterout/messages", body, type), HTTP_STATUS_OK);
    const std::size_t row = body.find("<td>not-a-jpeg</td>");
    ASSERT_NE(row, std::string::npos) << body;
    const std::string line = body.substr(row, body.find("</tr>", row) - row);
    EXPECT_NE(line.find("<td>aborted</td>"), std::string::npos) << line;
    EXPECT_NE(line.find("document-format-error"), std::string::npos) << line;
}

// "Print Test Page" on the printer's web page prints the tool's test page
// as a job of its own.
TEST_F(Suites, TheWebPagesTestPagePrints) {
    const std::string page = "http://localhost:" + std::to_string(port_) + "/rasterout/";
    std::string body, type;
    ASSERT_EQ(Fetch(page, body, type), HTTP_STATUS_OK);
    // The form's token, as the page gives it.
    const std::string key = "name=\"session\" value=\"";
    const std::size_t at = body.find(key);
    ASSERT_NE(at, std::string::npos) << body;
    const std::string session = body.substr(at + key.size(), body.find('"', at + key.size()) - at - key.size());
    const std::string form = "session=" + session + "&action=print-test-page";
    body.clear();
    ASSERT_EQ(Fetch(page, body, type, &form), HTTP_STATUS_OK);
    EXPECT_NE(body.find("Test page printed."), std::string::npos) << body;
    const std::string stream = dir_ + "/out/Test Page.prn";
    for (int i = 0; i < 600 && access(stream.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(access(stream.c_str(), F_OK), 0) << ReadText(dir_ + "/server.log");
    EXPECT_GT(ReadText(stream).size(), 1000u);
    EXPECT_EQ(access((stream + ".failed").c_str(), F_OK), -1);
}

// The ordinary mode (no device-uri) listens on loopback only unless told
// otherwise: a client at one of the host's other addresses gets no answer.
TEST(OrdinaryMode, ListensOnLoopbackOnly) {
    in_addr_t other = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i != nullptr && other == 0; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
            const in_addr_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            if ((ntohl(a) >> 24) != 127) other = a;
        }
        freeifaddrs(list);
    }
    if (other == 0) GTEST_SKIP() << "no address but loopback";
    TestServer server;
    ASSERT_TRUE(server.Start(true)) << server.Log();
    EXPECT_FALSE(Answers(server.port(), other));
    double seconds = 0;
    server.Stop(seconds, 5);
}

}  // namespace
