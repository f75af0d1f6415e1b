#include "job_gate.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <vector>

#include "document_filters.h"
#include "job_journal.h"
#include "printer_driver.h"

// The framework's job entry points (exported by libpappl, declared in no
// public header), and its check for the next job.
extern "C" {
void* _papplJobProcess(pappl_job_t* job);
void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client);
}

namespace rasterout::app {

namespace {

using ProcessFn = void* (*)(pappl_job_t*);
using ProcessRasterFn = void (*)(pappl_job_t*, pappl_client_t*);
using CancelFn = void (*)(pappl_job_t*);
using CancelAllFn = void (*)(pappl_printer_t*);
using HoldFn = bool (*)(pappl_job_t*, const char*, const char*, time_t);

ProcessFn RealProcess() {
    static const ProcessFn real = reinterpret_cast<ProcessFn>(dlsym(RTLD_NEXT, "_papplJobProcess"));
    return real;
}
ProcessRasterFn RealProcessRaster() {
    static const ProcessRasterFn real = reinterpret_cast<ProcessRasterFn>(dlsym(RTLD_NEXT, "_papplJobProcessRaster"));
    return real;
}
CancelFn RealCancel() {
    static const CancelFn real = reinterpret_cast<CancelFn>(dlsym(RTLD_NEXT, "papplJobCancel"));
    return real;
}
CancelAllFn RealCancelAll() {
    static const CancelAllFn real = reinterpret_cast<CancelAllFn>(dlsym(RTLD_NEXT, "papplPrinterCancelAllJobs"));
    return real;
}
HoldFn RealHold() {
    static const HoldFn real = reinterpret_cast<HoldFn>(dlsym(RTLD_NEXT, "papplJobHold"));
    return real;
}

// One gate per printer, by printer id; a printer's gate lives as long as
// the process (a few bytes for each printer ever made).
std::mutex g_gatesLock;
std::map<int, std::unique_ptr<std::mutex>> g_gates;

std::mutex& GateOf(pappl_printer_t* printer) {
    std::lock_guard<std::mutex> hold(g_gatesLock);
    std::unique_ptr<std::mutex>& gate = g_gates[papplPrinterGetID(printer)];
    if (!gate) gate = std::make_unique<std::mutex>();
    return *gate;
}

thread_local pappl_job_t* t_gatedJob = nullptr;

// The job each printer's gate has chosen (by printer id) until the
// framework has moved it to processing. The framework's job start sets a
// job processing whatever its state, so a job cancelled or held between
// the choice and the start would come back to life: cancelled while
// pending, it has already lost its document (a filter then reads no file)
// and been counted among the printer's ended jobs, where it would be
// counted once more when it ends. So a cancel or a hold of a chosen job
// waits until the job is processing (a few milliseconds), and then takes
// effect as on any printing job. While a cancel or a hold is on its way to
// a job, no gate chooses that job.
struct Choice {
    pappl_job_t* job;
    std::thread::id by;  // the thread that starts it
};
std::mutex g_choiceLock;
std::condition_variable g_choiceMoved;
std::map<int, Choice> g_chosen;
std::multiset<pappl_job_t*> g_reached;  // jobs a cancel or a hold is reaching
std::multiset<int> g_allReached;        // printers (by id) a cancel of all jobs is reaching

// Whether a cancel or a hold is on its way to the job (g_choiceLock held).
bool BeingReached(pappl_job_t* job) {
    return g_reached.count(job) != 0 || g_allReached.count(papplPrinterGetID(papplJobGetPrinter(job))) != 0;
}

// The longest a cancel or a hold waits for a chosen job's start. The
// start follows the choice within milliseconds; the bound only keeps a
// caller that holds something the job's thread needs on its way (the
// journal's recovery at start-up) from waiting for good.
constexpr auto kStartWait = std::chrono::seconds(5);

// Waits, with g_choiceLock held by `hold`, until no job of `printer` that
// `matches` is chosen and still pending. The choosing thread itself never
// waits (it would wait for itself).
template <typename Matches>
void WaitUntilStarted(std::unique_lock<std::mutex>& hold, pappl_printer_t* printer, Matches matches) {
    if (printer == nullptr) return;
    const int id = papplPrinterGetID(printer);
    const auto waiting = [&] {
        const auto it = g_chosen.find(id);
        return it != g_chosen.end() && it->second.by != std::this_thread::get_id() && matches(it->second.job) &&
               papplJobGetState(it->second.job) == IPP_JSTATE_PENDING;
    };
    // The start sets the state under the framework's locks, which no
    // waiter holds: polled, since nothing here learns of it.
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    while (waiting()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "A job chosen to print has not started after %d s.",
                            static_cast<int>(kStartWait.count()));
            return;
        }
        g_choiceMoved.wait_for(hold, std::chrono::milliseconds(2));
    }
}

// Runs `call`, the framework's cancel or hold of `job` (null: of all the
// printer's jobs), once no chosen job it reaches is still waiting for its
// start, and with no gate choosing such a job meanwhile.
template <typename Call>
auto Reach(pappl_printer_t* printer, pappl_job_t* job, Call call) {
    const int id = printer != nullptr ? papplPrinterGetID(printer) : 0;
    {
        std::unique_lock<std::mutex> hold(g_choiceLock);
        WaitUntilStarted(hold, printer, [job](pappl_job_t* chosen) { return job == nullptr || chosen == job; });
        if (job != nullptr) g_reached.insert(job);
        else g_allReached.insert(id);
    }
    const auto done = [&] {
        {
            std::lock_guard<std::mutex> hold(g_choiceLock);
            if (job != nullptr) g_reached.erase(g_reached.find(job));
            else g_allReached.erase(g_allReached.find(id));
        }
        g_choiceMoved.notify_all();
    };
    if constexpr (std::is_void_v<decltype(call())>) {
        call();
        done();
    } else {
        const auto result = call();
        done();
        return result;
    }
}

void Choose(pappl_printer_t* printer, pappl_job_t* job) {
    g_chosen[papplPrinterGetID(printer)] = Choice{job, std::this_thread::get_id()};
}

void Unchoose(pappl_printer_t* printer) {
    {
        std::lock_guard<std::mutex> hold(g_choiceLock);
        g_chosen.erase(papplPrinterGetID(printer));
    }
    g_choiceMoved.notify_all();
}

bool IsRasterFormat(const char* format) {
    return format != nullptr && (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

// The printer's pending jobs: the oldest one with a document, and those
// released without one.
struct Pending {
    pappl_job_t* oldest = nullptr;
    int oldestId = INT_MAX;
    std::vector<pappl_job_t*> documentless;
};

// (Called with g_choiceLock held.)
void Consider(pappl_job_t* job, void* data) {
    auto* pending = static_cast<Pending*>(data);
    if (papplJobGetState(job) != IPP_JSTATE_PENDING || BeingReached(job)) return;
    if (papplJobGetFilename(job) != nullptr) {
        if (papplJobGetID(job) < pending->oldestId) {
            pending->oldestId = papplJobGetID(job);
            pending->oldest = job;
        }
    } else if (!IsRasterFormat(papplJobGetFormat(job))) {
        // A raster job without a file is one a client thread is printing
        // as it arrives (or about to); the others wait for a document.
        pending->documentless.push_back(job);
    }
}

// Reads the rest of a request's document, as the framework does for a job
// it refuses, so that the connection stays usable.
void FlushDocument(pappl_client_t* client) {
    http_t* http = papplClientGetHTTP(client);
    if (http == nullptr || httpGetState(http) != HTTP_STATE_POST_RECV) return;
    char buffer[8192];
    while (httpRead2(http, buffer, sizeof buffer) > 0) {
    }
}

// What a raster stream starts with: a CUPS or PWG raster sync word, or
// Apple raster's.
bool LooksLikeRaster(const unsigned char* head, ssize_t size) {
    if (size < 4) return false;
    static const char* const words[] = {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR", "UNIR"};
    for (const char* word : words) {
        if (std::memcmp(head, word, 4) == 0) return true;
    }
    return false;
}

// While the framework cannot open a job's device it retries every five
// seconds, in a sleep that sees no cancel: a job cancelled meanwhile would
// stay processing for up to five seconds. A watch beside the job's thread
// interrupts that sleep (a signal whose handler does nothing) as soon as
// the job is cancelled while its printer waits for the device; the
// framework then sees the cancel and ends the job.
constexpr int kWakeSignal = SIGUSR2;

void Ignore(int) {}

void InstallWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = Ignore;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the sleep ends
        sigaction(kWakeSignal, &action, nullptr);
    });
}

class DeviceWaitWatch {
public:
    explicit DeviceWaitWatch(pappl_job_t* job) : target_(pthread_self()) {
        InstallWakeHandler();
        pappl_printer_t* printer = papplJobGetPrinter(job);
        thread_ = std::thread([this, job, printer] {
            std::unique_lock<std::mutex> hold(lock_);
            while (!wake_.wait_for(hold, std::chrono::milliseconds(100), [this] { return done_; })) {
                // The printer is stopped while the framework retries the
                // device; the signal only reaches a job that is cancelled.
                if (papplPrinterGetState(printer) == IPP_PSTATE_STOPPED && papplJobIsCanceled(job))
                    pthread_kill(target_, kWakeSignal);
            }
        });
    }
    ~DeviceWaitWatch() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    DeviceWaitWatch(const DeviceWaitWatch&) = delete;
    DeviceWaitWatch& operator=(const DeviceWaitWatch&) = delete;

private:
    pthread_t target_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace

bool JobGateReady(std::string& error) {
    if (RealProcess() == nullptr || RealProcessRaster() == nullptr || RealCancel() == nullptr ||
        RealCancelAll() == nullptr || RealHold() == nullptr) {
        error = "this libpappl has no _papplJobProcess/_papplJobProcessRaster/papplJobCancel/"
                "papplPrinterCancelAllJobs/papplJobHold to put the job gate in front of";
        return false;
    }
    // The executable's own definitions must be the ones the library calls.
    if (dlsym(RTLD_DEFAULT, "_papplJobProcess") != reinterpret_cast<void*>(&_papplJobProcess) ||
        dlsym(RTLD_DEFAULT, "_papplJobProcessRaster") != reinterpret_cast<void*>(&_papplJobProcessRaster) ||
        dlsym(RTLD_DEFAULT, "papplJobCancel") != reinterpret_cast<void*>(&papplJobCancel) ||
        dlsym(RTLD_DEFAULT, "papplPrinterCancelAllJobs") != reinterpret_cast<void*>(&papplPrinterCancelAllJobs) ||
        dlsym(RTLD_DEFAULT, "papplJobHold") != reinterpret_cast<void*>(&papplJobHold)) {
        error = "the job gate's entry points are not exported by the executable";
        return false;
    }
    return true;
}

pappl_job_t* GatedJob() { return t_gatedJob; }

}  // namespace rasterout::app

using rasterout::app::FailJob;

// A job thread of the framework: prints the printer's oldest pending job
// behind the printer's gate, whichever job the thread was started for.
extern "C" void* _papplJobProcess(pappl_job_t* started) {
    pappl_printer_t* printer = papplJobGetPrinter(started);
    std::unique_lock<std::mutex> hold(rasterout::app::GateOf(printer));
    rasterout::app::Pending pending;
    {
        std::lock_guard<std::mutex> choosing(rasterout::app::g_choiceLock);
        papplPrinterIterateActiveJobs(printer, rasterout::app::Consider, &pending, 1, 0);
        if (pending.oldest != nullptr) rasterout::app::Choose(printer, pending.oldest);
    }
    for (pappl_job_t* job : pending.documentless) {
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Released without a document: held until its document arrives.");
        papplJobHold(job, nullptr, nullptr, 0);
        // Its document may have arrived meanwhile: then it prints.
        if (papplJobGetFilename(job) != nullptr) papplJobRelease(job, nullptr);
    }
    if (pending.oldest == nullptr) return nullptr;
    const char* format = papplJobGetFormat(pending.oldest);
    if (!rasterout::app::ReadsFormat(format))
        FailJob(pending.oldest, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                std::string("this printer does not read documents of type ") + (format != nullptr ? format : "unknown") +
                    " (it reads PDF, JPEG, PNG, WebP, PWG raster and Apple raster)");
    rasterout::app::t_gatedJob = pending.oldest;
    rasterout::app::JournalJobPrinting(pending.oldest);
    {
        rasterout::app::DeviceWaitWatch watch(pending.oldest);
        rasterout::app::RealProcess()(pending.oldest);
    }
    rasterout::app::Unchoose(printer);
    rasterout::app::t_gatedJob = nullptr;
    return nullptr;
}

// A raster stream printed as it arrives, on the client's thread, behind the
// printer's gate. A stream that is no raster gets its message before the
// framework's reader refuses it, and one the reader refused without a cause
// gets one after.
extern "C" void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    std::unique_lock<std::mutex> hold(rasterout::app::GateOf(printer));
    bool pending = false;
    {
        std::unique_lock<std::mutex> choosing(rasterout::app::g_choiceLock);
        // A cancel on its way decides first.
        rasterout::app::g_choiceMoved.wait_for(choosing, rasterout::app::kStartWait,
                                               [job] { return !rasterout::app::BeingReached(job); });
        pending = papplJobGetState(job) == IPP_JSTATE_PENDING;
        if (pending) rasterout::app::Choose(printer, job);
    }
    if (!pending) {
        // Cancelled while it waited for the printer.
        rasterout::app::FlushDocument(client);
        return;
    }
    unsigned char head[8] = {};
    http_t* http = papplClientGetHTTP(client);
    const ssize_t got = http != nullptr ? httpPeek(http, reinterpret_cast<char*>(head), sizeof head) : 0;
    // (Fewer than four bytes at hand: too few to judge; the reader decides.)
    if (got >= 4 && !rasterout::app::LooksLikeRaster(head, got))
        FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                std::string("the document is not a ") +
                    (std::strcmp(papplJobGetFormat(job), "image/urf") == 0 ? "Apple" : "PWG") +
                    " raster stream: it does not start with a raster sync word");
    rasterout::app::t_gatedJob = job;
    rasterout::app::RealProcessRaster()(job, client);
    rasterout::app::Unchoose(printer);
    rasterout::app::t_gatedJob = nullptr;
    if (papplJobGetState(job) == IPP_JSTATE_ABORTED && papplJobGetMessage(job) == nullptr)
        FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "the raster stream cannot be read: its page header is not valid");
}

// Cancels and holds reach a job the gate has chosen once it is processing
// (see g_chosen); the others at once.
extern "C" void papplJobCancel(pappl_job_t* job) {
    const rasterout::app::CancelFn real = rasterout::app::RealCancel();
    if (real == nullptr || job == nullptr) return;
    rasterout::app::Reach(papplJobGetPrinter(job), job, [&] { real(job); });
}

extern "C" void papplPrinterCancelAllJobs(pappl_printer_t* printer) {
    const rasterout::app::CancelAllFn real = rasterout::app::RealCancelAll();
    if (real == nullptr || printer == nullptr) return;
    rasterout::app::Reach(printer, nullptr, [&] { real(printer); });
}

extern "C" bool papplJobHold(pappl_job_t* job, const char* username, const char* until, time_t until_time) {
    const rasterout::app::HoldFn real = rasterout::app::RealHold();
    if (real == nullptr || job == nullptr) return false;
    return rasterout::app::Reach(papplJobGetPrinter(job), job, [&] { return real(job, username, until, until_time); });
}
