#include "server_stop.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

namespace rasterout::app {

namespace {

int g_wake[2] = {-1, -1};
struct sigaction g_previousTerm {};
struct sigaction g_previousInt {};

void Chain(const struct sigaction& previous, int signal) {
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
        previous.sa_handler != nullptr)
        previous.sa_handler(signal);
}

void OnStop(int signal) {
    const int saved = errno;
    if (g_wake[1] >= 0) {
        const char byte = 1;
        (void)!write(g_wake[1], &byte, 1);
    }
    Chain(signal == SIGTERM ? g_previousTerm : g_previousInt, signal);
    errno = saved;
}

void AddJob(pappl_job_t* job, void* data) { static_cast<std::vector<pappl_job_t*>*>(data)->push_back(job); }

void CancelJobsOf(pappl_printer_t* printer, void*) {
    // Collected first: cancelling takes the printer's lock, which the
    // iteration holds.
    std::vector<pappl_job_t*> jobs;
    papplPrinterIterateActiveJobs(printer, AddJob, &jobs, 1, 0);
    for (pappl_job_t* job : jobs) {
        papplJobSetMessage(job, "cancelled: the server was stopped");
        papplJobCancel(job);
    }
}

// Runs once, on the main loop's thread, after PAPPL put in its handlers.
bool InstallHandlers(pappl_system_t* system, void*) {
    if (pipe2(g_wake, O_CLOEXEC) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &g_previousTerm);
    sigaction(SIGINT, &action, &g_previousInt);
    std::thread([system] {
        char byte = 0;
        while (read(g_wake[0], &byte, 1) < 0 && errno == EINTR) {
        }
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: the active jobs are cancelled.");
        papplSystemIteratePrinters(system, CancelJobsOf, nullptr);
    }).detach();
    return false;
}

}  // namespace

void StopJobsOnSignal(pappl_system_t* system) {
    papplSystemAddTimerCallback(system, time(nullptr), 0, InstallHandlers, nullptr);
}

}  // namespace rasterout::app
