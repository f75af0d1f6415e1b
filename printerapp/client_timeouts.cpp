#include "client_timeouts.h"
#include "job_journal.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "printer_driver.h"

// The framework's acceptance of a connection and its reception of a job's
// document (exported by libpappl, declared in no public header).
extern "C" {
pappl_client_t* _papplClientCreate(pappl_system_t* system, int sock);
void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
}

namespace rasterout::app {

namespace {

using CreateFn = pappl_client_t* (*)(pappl_system_t*, int);
using CopyFn = void (*)(pappl_client_t*, pappl_job_t*);
using SubmitFn = void (*)(pappl_job_t*, const char*);

CreateFn RealCreate() {
    static const CreateFn real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "_papplClientCreate"));
    return real;
}
CopyFn RealCopy() {
    static const CopyFn real = reinterpret_cast<CopyFn>(dlsym(RTLD_NEXT, "_papplJobCopyDocumentData"));
    return real;
}
SubmitFn RealSubmit() {
    static const SubmitFn real = reinterpret_cast<SubmitFn>(dlsym(RTLD_NEXT, "_papplJobSubmitFile"));
    return real;
}

std::atomic<int> g_timeout{kDefaultClientTimeout};

// How often a silent connection is looked at: the longest a cancel waits
// for a reader blocked on it.
constexpr double kPollSeconds = 0.25;

// The jobs whose document was cut, by id (a few bytes each, for the life
// of the process; ids are never given twice).
std::mutex g_cutLock;
std::set<int> g_cut;

struct Upload {
    pappl_job_t* job;
    http_t* http;
    bool gaveUp = false;
};

// The document the calling thread receives, if any.
thread_local Upload* t_upload = nullptr;

void MarkCut(pappl_job_t* job) {
    std::lock_guard<std::mutex> hold(g_cutLock);
    g_cut.insert(papplJobGetID(job));
}

void GiveUp(http_t* http, Upload& upload) {
    upload.gaveUp = true;
    MarkCut(upload.job);
    shutdown(httpGetFd(http), SHUT_RD);
}

// libcups calls this each time a read has waited kPollSeconds for data:
// 1 waits on, 0 ends the read.
int OnSilence(http_t* http, void* data) {
    Upload& upload = *static_cast<Upload*>(data);
    if (upload.gaveUp) return 0;
    if (papplJobIsCanceled(upload.job)) {
        papplLogJob(upload.job, PAPPL_LOGLEVEL_INFO, "%s while its document arrived: the rest is not read.",
                    papplJobGetState(upload.job) == IPP_JSTATE_ABORTED ? "Failed" : "Cancelled");
        GiveUp(http, upload);
        return 0;
    }
    // libcups stamps the connection at the start of every read.
    const int timeout = g_timeout.load();
    if (std::time(nullptr) - httpGetActivity(http) < timeout) return 1;
    FailJob(upload.job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
            "the client sent no document data for " + std::to_string(timeout) + " s: the document was not read to its end");
    GiveUp(http, upload);
    return 0;
}

}  // namespace

void SetClientTimeout(int seconds) { g_timeout = seconds < 1 ? 1 : seconds; }

bool UploadWasCut(pappl_job_t* job) {
    std::lock_guard<std::mutex> hold(g_cutLock);
    return g_cut.count(papplJobGetID(job)) != 0;
}

}  // namespace rasterout::app

extern "C" pappl_client_t* _papplClientCreate(pappl_system_t* system, int sock) {
    const rasterout::app::CreateFn real = rasterout::app::RealCreate();
    pappl_client_t* client = real != nullptr ? real(system, sock) : nullptr;
    if (client != nullptr)
        httpSetTimeout(papplClientGetHTTP(client), rasterout::app::g_timeout.load(), nullptr, nullptr);
    return client;
}

extern "C" void _papplJobCopyDocumentData(pappl_client_t* client, pappl_job_t* job) {
    const rasterout::app::CopyFn real = rasterout::app::RealCopy();
    if (real == nullptr) return;
    http_t* http = papplClientGetHTTP(client);
    rasterout::app::Upload upload{job, http};
    if (http != nullptr) httpSetTimeout(http, rasterout::app::kPollSeconds, rasterout::app::OnSilence, &upload);
    rasterout::app::t_upload = http != nullptr ? &upload : nullptr;
    real(client, job);
    rasterout::app::t_upload = nullptr;
    if (http != nullptr) httpSetTimeout(http, rasterout::app::g_timeout.load(), nullptr, nullptr);
}

// The framework hands a spooled document to the printer once its reads
// return no more data; a client that closed the connection before the end
// of the request's body ends the reads the same way (libcups then says
// EPIPE), and its part of a document would print as the whole one.
extern "C" void _papplJobSubmitFile(pappl_job_t* job, const char* filename) {
    rasterout::app::Upload* upload = rasterout::app::t_upload;
    if (upload != nullptr && upload->job == job && papplJobGetState(job) == IPP_JSTATE_HELD && papplJobIsCanceled(job)) {
        // Cancelled while its document arrived: it ends now rather than
        // once the printer is free to reach it. Not yet handed over, the
        // job does not know its file, which goes here.
        unlink(filename);
        papplJobCancel(job);
        return;
    }
    if (upload != nullptr && upload->job == job && !upload->gaveUp && httpError(upload->http) == EPIPE) {
        rasterout::app::FailJob(job, PAPPL_JREASON_ABORTED_BY_SYSTEM,
                                "the client closed the connection before the end of the document");
        rasterout::app::MarkCut(job);
    }
    rasterout::app::JournalSubmittedDocument(job, filename);
    if (const rasterout::app::SubmitFn real = rasterout::app::RealSubmit()) real(job, filename);
}
