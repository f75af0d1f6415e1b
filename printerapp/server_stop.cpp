#include "server_stop.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

namespace rasterout::app {

namespace {

// 0 running; 1 a stop signal came and the jobs are being cancelled; 2 the
// jobs are cancelled and PAPPL's own handler takes the signal.
std::atomic<int> g_stage{0};
int g_wake[2] = {-1, -1};
pthread_t g_mainLoop;
struct sigaction g_previousTerm {};
struct sigaction g_previousInt {};

void Chain(const struct sigaction& previous, int signal) {
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
        previous.sa_handler != nullptr)
        previous.sa_handler(signal);
}

void OnStop(int signal) {
    const int saved = errno;
    if (g_stage.load() >= 2) {
        Chain(signal == SIGINT ? g_previousInt : g_previousTerm, signal);
    } else if (g_stage.exchange(1) == 0) {
        const char byte = static_cast<char>(signal);
        (void)!write(g_wake[1], &byte, 1);
    }
    errno = saved;
}

void AddJob(pappl_job_t* job, void* data) { static_cast<std::vector<pappl_job_t*>*>(data)->push_back(job); }

void AddPrinter(pappl_printer_t* printer, void* data) {
    static_cast<std::vector<pappl_printer_t*>*>(data)->push_back(printer);
}

void CancelJobsOf(pappl_printer_t* printer) {
    // Collected first: cancelling takes the printer's lock, which the
    // iteration holds.
    std::vector<pappl_job_t*> jobs;
    papplPrinterIterateActiveJobs(printer, AddJob, &jobs, 1, 0);
    for (pappl_job_t* job : jobs) {
        papplJobSetMessage(job, "cancelled: the server was stopped");
        papplJobCancel(job);
    }
}

// Runs on the main loop's thread, after PAPPL put in its handlers. The
// jobs are cancelled before PAPPL learns of the signal, so that its loop,
// which frees the printers once no job is active, cannot end meanwhile;
// then the signal goes to the main loop's thread again, for PAPPL.
bool InstallHandlers(pappl_system_t* system, void*) {
    static bool installed = false;
    if (installed || pipe2(g_wake, O_CLOEXEC) != 0) return true;
    installed = true;
    g_mainLoop = pthread_self();
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, &g_previousTerm);
    sigaction(SIGINT, &action, &g_previousInt);
    std::thread([system] {
        char signal = 0;
        while (read(g_wake[0], &signal, 1) < 0 && errno == EINTR) {
        }
        papplLog(system, PAPPL_LOGLEVEL_INFO, "Stopping: the active jobs are cancelled.");
        // Collected first as well: the iteration holds the system's lock,
        // and PAPPL takes a printer's lock before the system's (a job it
        // refuses as busy), so cancelling inside it could deadlock.
        std::vector<pappl_printer_t*> printers;
        papplSystemIteratePrinters(system, AddPrinter, &printers);
        for (pappl_printer_t* printer : printers) CancelJobsOf(printer);
        g_stage = 2;
        pthread_kill(g_mainLoop, signal);
    }).detach();
    // Kept (a timer that ends is not freed by PAPPL 1.3.1): it does nothing
    // more.
    return true;
}

}  // namespace

void StopJobsOnSignal(pappl_system_t* system) {
    papplSystemAddTimerCallback(system, time(nullptr), 86400, InstallHandlers, nullptr);
}

}  // namespace rasterout::app
