#include "job_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

// Two of libpappl's exported job functions, declared in no public header:
// the ones its state file loader uses to bring back a job under its own id.
extern "C" {
pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int job_id, const char* username, const char* format,
                             const char* job_name, ipp_t* attrs);
void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);
}

namespace rasterout::app {

namespace {

std::mutex g_lock;
std::string g_spool;    // the spool folder, empty when no journal is kept
std::string g_folder;   // SPOOL/jobs
// Set while jobs are brought back: the events of their making are not
// journalled (and the lock is not taken again).
std::atomic<bool> g_recovering{false};

std::string EntryName(int printer, int job) { return g_folder + "/" + std::to_string(printer) + "-" + std::to_string(job); }

// Writes `text` to `path` through a temporary file: a kill leaves the old
// content or the new one.
void WriteFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return;
    }
    std::rename(temp.c_str(), path.c_str());
}

int ReadNextId() {
    std::ifstream in(g_folder + "/next-job-id");
    int next = 0;
    if (!(in >> next) || next < 1) return 1;
    return next;
}

void OnEvent(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void*) {
    // Only lock-free accessors here: PAPPL calls this with the job's and
    // the printer's locks held.
    if (job == nullptr || printer == nullptr || g_recovering) return;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_folder.empty()) return;
    const int id = papplJobGetID(job);
    if (event == PAPPL_EVENT_JOB_CREATED) {
        if (id >= ReadNextId()) WriteFile(g_folder + "/next-job-id", std::to_string(id + 1) + "\n");
        const char* name = papplJobGetName(job);
        const char* user = papplJobGetUsername(job);
        WriteFile(EntryName(papplPrinterGetID(printer), id),
                  std::string(name != nullptr ? name : "") + "\n" + (user != nullptr ? user : "") + "\n");
    } else if (event == PAPPL_EVENT_JOB_COMPLETED) {
        unlink(EntryName(papplPrinterGetID(printer), id).c_str());
    }
}

// PAPPL's spool file names: pPPPPPjJJJJJJJJJ-NAME.EXT.
void RemoveDocuments(int printer, int job) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "p%05dj%09d-", printer, job);
    DIR* dir = opendir(g_spool.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> doomed;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix, std::strlen(prefix)) == 0) doomed.push_back(g_spool + "/" + entry->d_name);
    }
    closedir(dir);
    for (const std::string& path : doomed) unlink(path.c_str());
}

}  // namespace

void StartJobJournal(pappl_system_t* system, const std::string& spool) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_spool = spool;
        g_folder = spool + "/jobs";
        mkdir(g_folder.c_str(), 0700);
    }
    papplSystemSetEventCallback(system, OnEvent, nullptr);
}

void RecoverJobs(pappl_printer_t* printer) {
    // Before the system runs: no event comes from elsewhere meanwhile.
    g_recovering = true;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_folder.empty()) {
        g_recovering = false;
        return;
    }
    const int printerId = papplPrinterGetID(printer);
    const int next = ReadNextId();
    if (next > papplPrinterGetNextJobID(printer)) papplPrinterSetNextJobID(printer, next);

    std::vector<int> ended;
    if (DIR* dir = opendir(g_folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            int p = 0, j = 0;
            char tail = 0;
            if (std::sscanf(entry->d_name, "%d-%d%c", &p, &j, &tail) == 2 && p == printerId && j > 0) ended.push_back(j);
        }
        closedir(dir);
    }
    for (int id : ended) {
        const std::string entry = EntryName(printerId, id);
        std::ifstream in(entry);
        std::string name, user;
        std::getline(in, name);
        std::getline(in, user);
        if (pappl_job_t* job = _papplJobCreate(printer, id, user.empty() ? "unknown" : user.c_str(), nullptr,
                                               name.empty() ? "untitled" : name.c_str(), nullptr)) {
            _papplJobSetState(job, IPP_JSTATE_ABORTED);
            papplJobSetMessage(job, "the server stopped before this job ended: it did not print whole");
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Ended with the server that was stopped before it: reported aborted.");
        }
        RemoveDocuments(printerId, id);
        unlink(entry.c_str());
    }
    g_recovering = false;
}

}  // namespace rasterout::app
