#include "pdf_filter.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media.h"
#include "printer_driver.h"

extern char** environ;

namespace rasterout::app {

namespace {

// Ghostscript as a child process: its standard output is the raster
// stream, its messages go to an unnamed scratch file.
class Ghostscript {
public:
    ~Ghostscript() {
        Stop();
        if (messages_ >= 0) close(messages_);
    }

    bool Start(const std::vector<std::string>& args, std::string& error) {
        std::string pattern = std::string(papplGetTempDir()) + "/rasterout-gs-XXXXXX";
        messages_ = mkostemp(pattern.data(), O_CLOEXEC);
        if (messages_ >= 0) unlink(pattern.c_str());
        int pipeFds[2];
        if (messages_ < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) {
            error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
            return false;
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, messages_, 2);
        // Nothing of the server (listening sockets, spool files) reaches
        // the child.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        const int failed = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (failed != 0) {
            close(pipeFds[0]);
            pid_ = -1;
            error = std::string("cannot start Ghostscript: ") + std::strerror(failed);
            return false;
        }
        output_ = pipeFds[0];
        return true;
    }

    int output() const { return output_; }
    pid_t pid() const { return pid_; }

    // Waits for the child; true when it exited with status 0.
    bool Wait() {
        if (output_ >= 0) close(output_);
        output_ = -1;
        if (pid_ < 0) return false;
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void Stop() {
        if (pid_ > 0) kill(pid_, SIGTERM);
        Wait();
    }

    // The first error line Ghostscript printed, or its last line.
    std::string Message() const {
        std::string text;
        if (messages_ >= 0 && lseek(messages_, 0, SEEK_SET) == 0) {
            char buffer[4096];
            ssize_t got = 0;
            while (text.size() < 65536 && (got = read(messages_, buffer, sizeof buffer)) > 0)
                text.append(buffer, static_cast<std::size_t>(got));
        }
        std::string first, last;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            if (line.empty()) continue;
            if (first.empty() && line.find("rror") != std::string::npos) first = line;
            last = line;
        }
        return !first.empty() ? first : last;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    int messages_ = -1;
};

// Ghostscript renders at the print mode's own resolution (xdpi x ydpi):
// the pages then reach the module without resampling.
// Stops Ghostscript within a tenth of a second of the job's cancel. While
// it renders a page no row reaches the driver's callbacks, which is where a
// cancel is otherwise seen, and a page can take seconds to render.
class CancelWatch {
public:
    CancelWatch(pappl_job_t* job, pid_t pid)
        : thread_([this, job, pid] {
              std::unique_lock<std::mutex> hold(lock_);
              while (!wake_.wait_for(hold, std::chrono::milliseconds(100), [this] { return done_; })) {
                  if (papplJobIsCanceled(job)) {
                      kill(pid, SIGTERM);
                      break;
                  }
              }
          }) {}
    // Before the child is waited for: its pid is not signalled once reaped.
    ~CancelWatch() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

std::vector<std::string> GhostscriptArgs(const char* file, const pappl_pr_options_t& options, bool colour, int xdpi,
                                         int ydpi) {
    // Hundredths of a millimetre to points.
    const double width = options.media.size_width * 72.0 / 2540.0;
    const double length = options.media.size_length * 72.0 / 2540.0;
    char size[128];
    std::vector<std::string> args = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dNOINTERPOLATE",
                                     "-sDEVICE=pwgraster", "-sstdout=%stderr", "-sOutputFile=-"};
    std::snprintf(size, sizeof size, "-r%dx%d", xdpi, ydpi);
    args.push_back(size);
    std::snprintf(size, sizeof size, "-dDEVICEWIDTHPOINTS=%.2f", width);
    args.push_back(size);
    std::snprintf(size, sizeof size, "-dDEVICEHEIGHTPOINTS=%.2f", length);
    args.push_back(size);
    args.push_back("-dFIXEDMEDIA");
    args.push_back("-dPDFFitPage");
    // sRGB or sGray, 8 bits per colour: the types the driver advertises.
    args.push_back(colour ? "-dcupsColorSpace=19" : "-dcupsColorSpace=18");
    args.push_back("-dcupsBitsPerColor=8");
    if (options.first_page > 1) args.push_back("-dFirstPage=" + std::to_string(options.first_page));
    if (options.last_page > 0 && options.last_page < 0x7fffffff)
        args.push_back("-dLastPage=" + std::to_string(options.last_page));
    args.push_back("-f");
    args.push_back(file);
    return args;
}

}  // namespace

bool PrintPdf(pappl_job_t* job, pappl_device_t* device, void*) {
    const InkSet ink = InkOfPrinter(papplJobGetPrinter(job));
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, ink == InkSet::Colour);
    if (options == nullptr) {
        FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, "cannot make the job's print options");
        return false;
    }
    const bool colour = ink == InkSet::Colour &&
                        (options->print_color_mode & (PAPPL_COLOR_MODE_MONOCHROME | PAPPL_COLOR_MODE_AUTO_MONOCHROME |
                                                      PAPPL_COLOR_MODE_BI_LEVEL)) == 0;
    const char* file = papplJobGetFilename(job);
    bool ok = StartJob(job, options, device);
    int pages = 0;
    const int copies = options->copies > 0 ? options->copies : 1;
    int xdpi = options->printer_resolution[0] > 0 ? options->printer_resolution[0] : 300;
    int ydpi = options->printer_resolution[1] > 0 ? options->printer_resolution[1] : xdpi;
    if (ok) JobResolution(job, xdpi, ydpi);
    for (int copy = 0; ok && copy < copies && !papplJobIsCanceled(job); ++copy) {
        Ghostscript gs;
        std::string error;
        if (!gs.Start(GhostscriptArgs(file, *options, colour, xdpi, ydpi), error)) {
            FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, error);
            ok = false;
            break;
        }
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Ghostscript renders the document at %dx%d dpi.", xdpi, ydpi);
        auto watch = std::make_unique<CancelWatch>(job, gs.pid());
        cups_raster_t* raster = cupsRasterOpen(gs.output(), CUPS_RASTER_READ);
        std::vector<unsigned char> row;
        unsigned page = 1;
        while (ok && raster != nullptr && cupsRasterReadHeader2(raster, &options->header)) {
            if (papplJobIsCanceled(job)) break;
            if (!StartPage(job, options, device, page)) {
                ok = false;
                break;
            }
            const unsigned bytes = options->header.cupsBytesPerLine;
            row.assign(bytes, 0);
            for (unsigned y = 0; ok && y < options->header.cupsHeight; ++y) {
                if (cupsRasterReadPixels(raster, row.data(), bytes) != bytes) break;
                ok = WriteLine(job, options, device, y, row.data());
            }
            if (!ok || !EndPage(job, options, device, page)) {
                ok = false;
                break;
            }
            if (papplJobIsCanceled(job)) break;
            papplJobSetImpressionsCompleted(job, 1);
            ++pages;
            ++page;
        }
        if (raster != nullptr) cupsRasterClose(raster);
        watch.reset();
        if (papplJobIsCanceled(job)) {
            gs.Stop();
            break;
        }
        const bool exited = gs.Wait();
        if (ok && (!exited || page == 1)) {
            const std::string message = gs.Message();
            FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                    "Ghostscript could not read the document" + (message.empty() ? std::string() : ": " + message));
            ok = false;
        }
    }
    papplJobSetImpressions(job, pages);
    if (!EndJob(job, options, device)) ok = false;
    papplJobDeletePrintOptions(options);
    return ok || papplJobIsCanceled(job);
}

}  // namespace rasterout::app
