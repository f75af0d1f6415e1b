#include "job_journal.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "file_device.h"

// libpappl's exported job functions, declared in no public header: the ones
// its state file loader uses to bring back a job, the submission of a
// spooled document (which the executable takes over, below), and its check
// for the next job to print.
extern "C" {
pappl_job_t* _papplJobCreate(pappl_printer_t* printer, int job_id, const char* username, const char* format,
                             const char* job_name, ipp_t* attrs);
void _papplJobSetState(pappl_job_t* job, ipp_jstate_t state);
void _papplJobSubmitFile(pappl_job_t* job, const char* filename);
void _papplPrinterCheckJobs(pappl_printer_t* printer);
void _papplSystemConfigChanged(pappl_system_t* system);
}

namespace rasterout::app {

namespace {

using SubmitFn = void (*)(pappl_job_t*, const char*);

SubmitFn RealSubmit() {
    static const SubmitFn real = reinterpret_cast<SubmitFn>(dlsym(RTLD_NEXT, "_papplJobSubmitFile"));
    return real;
}

constexpr const char* kNotWhole = "the server stopped before this job ended: it did not print whole";
constexpr const char* kNotArrived = "the server stopped before this job's document had all arrived";

std::mutex g_lock;
std::string g_spool;   // the spool folder, empty when no journal is kept
std::string g_folder;  // SPOOL/jobs
// Set on the thread that brings jobs back: the making of those jobs is not
// journalled again.
thread_local bool t_recovering = false;
// The thread that made the system: the jobs made there are those PAPPL's
// state file brings back (before the system runs) and those made again
// here, never a client's.
std::thread::id g_mainThread;

// The job template attributes a job's printing reads (PAPPL's print options
// and the driver's own), and the job's description that a client sees.
const char* const kKeptAttributes[] = {
    "copies", "finishings", "finishings-col", "media", "media-col", "orientation-requested", "output-bin",
    "page-ranges", "print-color-mode", "print-content-optimize", "print-darkness", "print-quality",
    "print-rendering-intent", "print-scaling", "print-speed", "printer-resolution", "sides", "job-priority",
    "multiple-document-handling", "job-name", "job-impressions", "document-name-supplied",
    "document-format-supplied", "document-format-detected",
};

std::string EntryName(int printer, int job) { return g_folder + "/" + std::to_string(printer) + "-" + std::to_string(job); }

// Writes through a temporary file: a kill leaves the old content or the new.
void WriteFile(const std::string& path, const std::string& text) {
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) return;
    }
    std::rename(temp.c_str(), path.c_str());
}

bool WriteMessage(const std::string& path, ipp_t* message) {
    const std::string temp = path + ".new";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ippWriteFile(fd, message) == IPP_STATE_DATA;
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

ipp_t* ReadMessage(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    ipp_t* message = ippNew();
    const ipp_state_t state = ippReadFile(fd, message);
    close(fd);
    if (state != IPP_STATE_DATA) {
        ippDelete(message);
        return nullptr;
    }
    return message;
}

int ReadNextId() {
    std::ifstream in(g_folder + "/next-job-id");
    int next = 0;
    if (!(in >> next) || next < 1) return 1;
    return next;
}

void RemoveEntries(int printer, int job) {
    const std::string entry = EntryName(printer, job);
    for (const char* suffix : {"", ".job", ".printing"}) unlink((entry + suffix).c_str());
}

// How a job ended (P-J.ended: state, reasons and pages, then its message),
// kept until PAPPL's state file has surely been saved with it: PAPPL saves
// a job's end only with a later change, so after a kill its state file may
// still show an ended job pending or printing.
constexpr int kEndedKeptSeconds = 600;

void RecordEnd(int printer, pappl_job_t* job) {
    const char* message = papplJobGetMessage(job);
    WriteFile(EntryName(printer, papplJobGetID(job)) + ".ended",
              std::to_string(static_cast<int>(papplJobGetState(job))) + " " +
                  std::to_string(static_cast<unsigned>(papplJobGetReasons(job))) + " " +
                  std::to_string(papplJobGetImpressionsCompleted(job)) + "\n" + (message != nullptr ? message : "") +
                  "\n");
    // Now and then the records PAPPL's state file holds by now go.
    static int ended = 0;
    if (++ended % 64 != 0) return;
    const time_t old = time(nullptr) - kEndedKeptSeconds;
    if (DIR* dir = opendir(g_folder.c_str())) {
        std::vector<std::string> doomed;
        while (dirent* entry = readdir(dir)) {
            const std::size_t length = std::strlen(entry->d_name);
            if (length < 6 || std::strcmp(entry->d_name + length - 6, ".ended") != 0) continue;
            const std::string path = g_folder + "/" + entry->d_name;
            struct stat info {};
            if (stat(path.c_str(), &info) == 0 && info.st_mtime < old) doomed.push_back(path);
        }
        closedir(dir);
        for (const std::string& path : doomed) unlink(path.c_str());
    }
}

void RemoveDocuments(int printer, int job, const char* onlyExtension = nullptr);

void OnEvent(pappl_system_t*, pappl_printer_t* printer, pappl_job_t* job, pappl_event_t event, void*) {
    // Only lock-free accessors here: PAPPL calls this with the job's and
    // the printer's locks held.
    if (job == nullptr || printer == nullptr || t_recovering) return;
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_folder.empty()) return;
    const int id = papplJobGetID(job);
    if (event == PAPPL_EVENT_JOB_CREATED) {
        if (std::this_thread::get_id() == g_mainThread) return;
        if (id >= ReadNextId()) WriteFile(g_folder + "/next-job-id", std::to_string(id + 1) + "\n");
        const char* name = papplJobGetName(job);
        const char* user = papplJobGetUsername(job);
        WriteFile(EntryName(papplPrinterGetID(printer), id),
                  std::string(name != nullptr ? name : "") + "\n" + (user != nullptr ? user : "") + "\n");
    } else if (event == PAPPL_EVENT_JOB_COMPLETED) {
        // PAPPL also says so when a printing job (or one whose document is
        // still arriving) is only marked cancelled: it ends later.
        if (papplJobGetState(job) < IPP_JSTATE_CANCELED) return;
        RemoveEntries(papplPrinterGetID(printer), id);
        RecordEnd(papplPrinterGetID(printer), job);
        // PAPPL saves its state file after a change only: the job's end is one.
        _papplSystemConfigChanged(papplPrinterGetSystem(printer));
        // PAPPL's state file keeps the attributes of an active job beside
        // its document, and removes them only at its next save.
        RemoveDocuments(papplPrinterGetID(printer), id, ".ipp");
    }
}

// What it takes to make the job again: written before PAPPL queues it, so
// that no job a client was told is accepted is missing from the journal.
void JournalDocument(pappl_job_t* job, const char* filename) {
    if (job == nullptr || filename == nullptr || t_recovering) return;
    pappl_printer_t* printer = papplJobGetPrinter(job);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_folder.empty()) return;
    }
    ipp_t* message = ippNew();
    ippAddString(message, IPP_TAG_OPERATION, IPP_TAG_TEXT, "document-file", nullptr, filename);
    if (const char* format = papplJobGetFormat(job))
        ippAddString(message, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    if (const char* user = papplJobGetUsername(job))
        ippAddString(message, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user);
    if (const char* name = papplJobGetName(job))
        ippAddString(message, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name);
    std::vector<std::string> names(std::begin(kKeptAttributes), std::end(kKeptAttributes));
    pappl_pr_driver_data_t data;
    if (papplPrinterGetDriverData(printer, &data) != nullptr) {
        for (int i = 0; i < data.num_vendor; ++i) {
            if (data.vendor[i] != nullptr) names.push_back(data.vendor[i]);
        }
    }
    bool hasName = false;
    for (const std::string& name : names) {
        ipp_attribute_t* attr = papplJobGetAttribute(job, name.c_str());
        if (attr == nullptr) continue;
        if (ipp_attribute_t* copy = ippCopyAttribute(message, attr, 0)) ippSetGroupTag(message, &copy, IPP_TAG_JOB);
        if (name == "job-name") hasName = true;
    }
    // PAPPL's own job copies carry job-name among the job's attributes.
    if (!hasName && papplJobGetName(job) != nullptr)
        ippAddString(message, IPP_TAG_JOB, IPP_TAG_NAME, "job-name", nullptr, papplJobGetName(job));
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!WriteMessage(EntryName(papplPrinterGetID(printer), papplJobGetID(job)) + ".job", message))
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Cannot keep the job in the journal: a restart would not print it.");
    }
    ippDelete(message);
}

// PAPPL keeps a job's format and name as the pointers it was given: those of
// the jobs made again live as long as the process.
const char* Kept(const std::string& text) {
    static std::mutex lock;
    static std::set<std::string> kept;
    std::lock_guard<std::mutex> hold(lock);
    return kept.insert(text).first->c_str();
}

// PAPPL's spool file names: pPPPPPjJJJJJJJJJ-NAME.EXT (and .ipp, the
// attributes its state file keeps beside). All of the job's, or those
// ending in `onlyExtension`.
void RemoveDocuments(int printer, int job, const char* onlyExtension) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "p%05dj%09d-", printer, job);
    DIR* dir = opendir(g_spool.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> doomed;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix, std::strlen(prefix)) != 0) continue;
        if (onlyExtension != nullptr) {
            const std::size_t length = std::strlen(entry->d_name), tail = std::strlen(onlyExtension);
            if (length < tail || std::strcmp(entry->d_name + length - tail, onlyExtension) != 0) continue;
        }
        doomed.push_back(g_spool + "/" + entry->d_name);
    }
    closedir(dir);
    for (const std::string& path : doomed) unlink(path.c_str());
}

// Ends a job that did not print whole as aborted by the system, among the
// printer's ended jobs. PAPPL only lets a job that is not printing end at
// once (and then moves it to the ended ones): the job is made pending
// first, cancelled, and then called aborted.
void EndAborted(pappl_job_t* job, const char* message) {
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) _papplJobSetState(job, IPP_JSTATE_PENDING);
    papplJobCancel(job);
    _papplJobSetState(job, IPP_JSTATE_ABORTED);
    papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_JOB_CANCELED_BY_USER);
    papplJobSetMessage(job, "%s", message);
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "Reported aborted: %s.", message);
}

// Ends a job PAPPL's state file brought back as not ended, although it
// ended before the kill, the way it ended.
void EndAsRecorded(pappl_job_t* job, const std::string& record) {
    std::istringstream in(record);
    int state = 0, pages = 0;
    unsigned reasons = 0;
    std::string message;
    if (!(in >> state >> reasons >> pages) || state < IPP_JSTATE_CANCELED || state > IPP_JSTATE_COMPLETED) return;
    in.ignore(1);
    std::getline(in, message);
    if (papplJobGetState(job) == IPP_JSTATE_PROCESSING) _papplJobSetState(job, IPP_JSTATE_PENDING);
    papplJobCancel(job);
    _papplJobSetState(job, static_cast<ipp_jstate_t>(state));
    papplJobSetReasons(job, static_cast<pappl_jreason_t>(reasons), static_cast<pappl_jreason_t>(~reasons));
    if (pages > papplJobGetImpressionsCompleted(job))
        papplJobSetImpressionsCompleted(job, pages - papplJobGetImpressionsCompleted(job));
    if (!message.empty()) papplJobSetMessage(job, "%s", message.c_str());
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Ended before the server stopped: reported as it ended.");
}

void AddJob(pappl_job_t* job, void* data) { static_cast<std::vector<pappl_job_t*>*>(data)->push_back(job); }

struct Journalled {
    bool documented = false;  // P-J.job: its document was spooled
    bool printing = false;    // P-J.printing
    bool ended = false;       // P-J.ended (and none of the above)
};

// A made job, its document still to be submitted.
struct Remade {
    pappl_job_t* job;
    std::string file;
};

void RecoverPrinter(pappl_printer_t* printer, void* data) {
    auto* submissions = static_cast<std::vector<Remade>*>(data);
    const int printerId = papplPrinterGetID(printer);
    // The interrupted job's stream, before any job opens the device again.
    if (const char* uri = papplPrinterGetDeviceURI(printer)) FailLeftoverStreams(uri);
    std::map<int, Journalled> journal;
    std::vector<int> ended;
    if (DIR* dir = opendir(g_folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            int p = 0, j = 0, used = 0;
            if (std::sscanf(entry->d_name, "%d-%d%n", &p, &j, &used) != 2 || p != printerId || j < 1) continue;
            const std::string tail = entry->d_name + used;
            if (tail.empty()) journal[j];
            else if (tail == ".job") journal[j].documented = true;
            else if (tail == ".printing") journal[j].printing = true;
            else if (tail == ".ended") ended.push_back(j);
        }
        closedir(dir);
    }

    // The jobs PAPPL's state file brought back (the ordinary mode). Its
    // loader leaves a job processing for ever, and one whose attributes
    // or document it did not find on no list at all.
    std::vector<pappl_job_t*> all, active;
    papplPrinterIterateAllJobs(printer, AddJob, &all, 1, 0);
    papplPrinterIterateActiveJobs(printer, AddJob, &active, 1, 0);
    bool restartQueue = false;
    for (pappl_job_t* job : all) {
        const int id = papplJobGetID(job);
        const ipp_jstate_t state = papplJobGetState(job);
        const bool listed = std::find(active.begin(), active.end(), job) != active.end();
        auto known = journal.find(id);
        const bool endedBefore = known == journal.end() && std::find(ended.begin(), ended.end(), id) != ended.end();
        if (endedBefore && (state < IPP_JSTATE_CANCELED || papplJobGetTimeCompleted(job) == 0)) {
            std::ifstream in(EntryName(printerId, id) + ".ended");
            EndAsRecorded(job, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
        }
        if (endedBefore) {
            // (Ended either way now.)
        } else if (state == IPP_JSTATE_PROCESSING ||
                   (known != journal.end() && known->second.printing && state < IPP_JSTATE_CANCELED)) {
            EndAborted(job, kNotWhole);
        } else if (state < IPP_JSTATE_STOPPED && !listed) {
            EndAborted(job, kNotWhole);
        } else if (state == IPP_JSTATE_ABORTED && papplJobGetTimeCompleted(job) == 0) {
            EndAborted(job, kNotWhole);
        } else if (state == IPP_JSTATE_PENDING) {
            restartQueue = true;
        }
        if (known != journal.end()) {
            if (papplJobGetState(job) >= IPP_JSTATE_CANCELED) {
                RemoveEntries(printerId, id);
                RemoveDocuments(printerId, id);
            }
            journal.erase(known);
        }
    }

    // The journal's other jobs: made again under their own ids, oldest first
    // (PAPPL gives a new job the printer's next id).
    int next = std::max(ReadNextId(), papplPrinterGetNextJobID(printer));
    for (const auto& [id, entry] : journal) {
        next = std::max(next, id + 1);
        ipp_t* message = entry.documented ? ReadMessage(EntryName(printerId, id) + ".job") : nullptr;
        std::string file, format = "application/octet-stream", user = "unknown", name = "untitled";
        if (message != nullptr) {
            const auto text = [message](const char* attribute, ipp_tag_t tag, std::string& into) {
                if (const char* value = ippGetString(ippFindAttribute(message, attribute, tag), 0, nullptr)) into = value;
            };
            text("document-file", IPP_TAG_TEXT, file);
            text("document-format", IPP_TAG_MIMETYPE, format);
            text("requesting-user-name", IPP_TAG_NAME, user);
            text("job-name", IPP_TAG_NAME, name);
        } else {
            std::ifstream in(EntryName(printerId, id));
            std::string line;
            if (std::getline(in, line) && !line.empty()) name = line;
            if (std::getline(in, line) && !line.empty()) user = line;
        }
        struct stat info {};
        const bool printable = message != nullptr && !entry.printing && !file.empty() && stat(file.c_str(), &info) == 0;
        papplPrinterSetNextJobID(printer, id);
        pappl_job_t* job = _papplJobCreate(printer, 0, Kept(user), Kept(format), Kept(name),
                                           printable ? message : nullptr);
        ippDelete(message);
        if (job == nullptr || papplJobGetID(job) != id) {
            papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Cannot bring back job %d after the restart.", id);
            continue;
        }
        if (printable) {
            papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Queued before the server stopped: printed now.");
            submissions->push_back({job, file});
        } else {
            EndAborted(job, entry.printing || message != nullptr ? kNotWhole : kNotArrived);
            RemoveEntries(printerId, id);
            RemoveDocuments(printerId, id);
        }
    }
    papplPrinterSetNextJobID(printer, next);
    // The state file is saved with every job's end from here on.
    for (int id : ended) unlink((EntryName(printerId, id) + ".ended").c_str());
    if (restartQueue) submissions->push_back({nullptr, std::string()});
}

// Once, as the system starts running: after PAPPL's state file is loaded,
// and where a job's thread can print (before, PAPPL would put the job back
// and drop its document).
bool Recover(pappl_system_t* system, void*) {
    static bool done = false;
    if (done) return true;
    done = true;
    t_recovering = true;
    std::vector<Remade> submissions;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        papplSystemIteratePrinters(system, RecoverPrinter, &submissions);
    }
    // The documents, in id order: each submission starts the queue.
    for (const Remade& remade : submissions) {
        if (remade.job != nullptr) RealSubmit()(remade.job, remade.file.c_str());
    }
    t_recovering = false;
    // The pending jobs PAPPL's state file brought back: PAPPL does not
    // start them by itself.
    papplSystemIteratePrinters(
        system, [](pappl_printer_t* printer, void*) { _papplPrinterCheckJobs(printer); }, nullptr);
    _papplSystemConfigChanged(system);
    // Kept (a timer that ends is not freed by PAPPL 1.3.1): it does nothing
    // more.
    return true;
}

}  // namespace

void JournalSubmittedDocument(pappl_job_t* job, const char* filename) { JournalDocument(job, filename); }

bool JobJournalReady(std::string& error) {
    if (RealSubmit() == nullptr) {
        error = "this libpappl has no _papplJobSubmitFile for the job journal to note documents in";
        return false;
    }
    if (dlsym(RTLD_DEFAULT, "_papplJobSubmitFile") != reinterpret_cast<void*>(&_papplJobSubmitFile)) {
        error = "the job journal's document submission is not exported by the executable";
        return false;
    }
    return true;
}

std::string StableSpoolFolder() {
    // Beside PAPPL's state file where that lies in $SNAP_COMMON.
    const char* common = std::getenv("SNAP_COMMON");
    const std::string folder = common != nullptr && *common != '\0'
                                   ? std::string(common) + "/rasterout-printer-app.d"
                                   : std::string(papplGetTempDir()) + "/rasterout-printer-app-" +
                                         std::to_string(getuid()) + ".d";
    mkdir(folder.c_str(), 0700);
    // Only a folder of our own: another user could have made one by that
    // name in a shared temporary folder.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return std::string();
    return folder;
}

void StartJobJournal(pappl_system_t* system, const std::string& spool) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_spool = spool;
        g_folder = spool + "/jobs";
        g_mainThread = std::this_thread::get_id();
        mkdir(g_folder.c_str(), 0700);
    }
    // The printers made so far (the test mode's) give no id twice from the
    // first request on; those of PAPPL's state file are set when the
    // system runs.
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* printer, void*) {
            std::lock_guard<std::mutex> hold(g_lock);
            const int next = ReadNextId();
            if (next > papplPrinterGetNextJobID(printer)) papplPrinterSetNextJobID(printer, next);
        },
        nullptr);
    papplSystemSetEventCallback(system, OnEvent, nullptr);
    papplSystemAddTimerCallback(system, time(nullptr), 86400, Recover, nullptr);
}

void JournalJobPrinting(pappl_job_t* job) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_folder.empty() || job == nullptr) return;
    WriteFile(EntryName(papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)) + ".printing", "");
}

}  // namespace rasterout::app

