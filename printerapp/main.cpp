// rasterout-printer-app: an IPP Everywhere printer application for the
// module, on PAPPL. papplMainloop gives it the usual sub-commands (server,
// add, submit, jobs, status, drivers, ...).
//
// `server -o device-uri=URI` (with spool-directory, server-port and
// log-file) is the test interface: no TLS, no state file, and a printer
// named "rasterout" on that device from the start. Either mode listens on
// loopback only unless `-o listen-host=NAME` (`*`: every interface) says
// otherwise (network_access.h).
// `-o max-document-size=BYTES` sets the largest document a job may bring
// (a spooled document: 512 MiB unless given; a raster stream: no limit
// unless given). `-o client-timeout=SECONDS` sets the longest pause a
// client may make in the middle of a request (client_timeouts.h).
// `-o log-max-size=BYTES` sets the size at which the log file is rotated
// (PAPPL's 1 MiB unless given; 0: never). `file:`
// device URIs use the application's own file devices (file_device.h): a
// failed job's stream is not left under the job's name.
#include <pappl/pappl.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "attribute_lookup.h"
#include "branding.h"
#include "document_filters.h"
#include "client_timeouts.h"
#include "file_device.h"
#include "job_gate.h"
#include "job_journal.h"
#include "network_access.h"
#include "printer_driver.h"
#include "printer_setup.h"
#include "server_stop.h"

namespace {

using rasterout::app::kColourDriver;
using rasterout::app::kDriverCount;
using rasterout::app::kDrivers;

constexpr const char* kVersion = "1.0.0";
// The web interface needs a footer (a null one crashes it); the main loop
// sets it on the system.
constexpr const char* kFooter =
    "rasterout printer application: an IPP Everywhere printer for the rasterout raster output module.";
constexpr const char* kTestPrinter = "rasterout";

// Whether this run serves (the `server` sub-command): only then does the
// system listen on the network. PAPPL also runs the system callback for
// sub-commands such as `drivers`.
bool g_serving = false;

bool Serving(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '-') {
            // Options that take the next argument as their value.
            if (std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "-d") == 0 || std::strcmp(arg, "-u") == 0 ||
                std::strcmp(arg, "-m") == 0 || std::strcmp(arg, "-n") == 0 || std::strcmp(arg, "-j") == 0 ||
                std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--") == 0)
                ++i;
            continue;
        }
        return std::strcmp(arg, "server") == 0;
    }
    return false;
}

pappl_loglevel_t LogLevel(const char* text) {
    if (text == nullptr) return PAPPL_LOGLEVEL_INFO;
    if (std::strcmp(text, "debug") == 0) return PAPPL_LOGLEVEL_DEBUG;
    if (std::strcmp(text, "warn") == 0) return PAPPL_LOGLEVEL_WARN;
    if (std::strcmp(text, "error") == 0) return PAPPL_LOGLEVEL_ERROR;
    if (std::strcmp(text, "fatal") == 0) return PAPPL_LOGLEVEL_FATAL;
    return PAPPL_LOGLEVEL_INFO;
}

bool KeepNoState(pappl_system_t*, void*) { return true; }

pappl_system_t* MakeSystem(int numOptions, cups_option_t* options, void*) {
    const char* deviceUri = cupsGetOption("device-uri", numOptions, options);
    const char* spool = cupsGetOption("spool-directory", numOptions, options);
    const char* logFile = cupsGetOption("log-file", numOptions, options);
    const char* portText = cupsGetOption("server-port", numOptions, options);
    const char* name = cupsGetOption("server-name", numOptions, options);
    if (const char* limit = cupsGetOption("max-document-size", numOptions, options)) {
        char* end = nullptr;
        const long long value = std::strtoll(limit, &end, 10);
        if (end == limit || *end != '\0' || value < 1) {
            std::fprintf(stderr, "rasterout-printer-app: bad max-document-size '%s'\n", limit);
            return nullptr;
        }
        rasterout::app::SetMaxDocumentBytes(value);
    }
    if (const char* timeout = cupsGetOption("client-timeout", numOptions, options)) {
        char* end = nullptr;
        const long value = std::strtol(timeout, &end, 10);
        if (end == timeout || *end != '\0' || value < 1 || value > 86400) {
            std::fprintf(stderr, "rasterout-printer-app: bad client-timeout '%s'\n", timeout);
            return nullptr;
        }
        rasterout::app::SetClientTimeout(static_cast<int>(value));
    }
    long long logMaxSize = -1;
    if (const char* size = cupsGetOption("log-max-size", numOptions, options)) {
        char* end = nullptr;
        logMaxSize = std::strtoll(size, &end, 10);
        if (end == size || *end != '\0' || logMaxSize < 0) {
            std::fprintf(stderr, "rasterout-printer-app: bad log-max-size '%s'\n", size);
            return nullptr;
        }
    }
    const bool testing = deviceUri != nullptr;
    // The ordinary mode spools where a restart finds the queued jobs again
    // (job_journal.h).
    std::string stableSpool;
    if (spool == nullptr && !testing && g_serving && cupsGetOption("private-server", numOptions, options) == nullptr) {
        stableSpool = rasterout::app::StableSpoolFolder();
        if (!stableSpool.empty()) spool = stableSpool.c_str();
    }
    int port = 0;
    if (portText != nullptr) {
        char* end = nullptr;
        const long value = std::strtol(portText, &end, 10);
        if (end == portText || *end != '\0' || value < 1 || value > 65535) {
            std::fprintf(stderr, "rasterout-printer-app: bad server-port '%s'\n", portText);
            return nullptr;
        }
        port = static_cast<int>(value);
    }

    pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG;
    if (testing) soptions |= PAPPL_SOPTIONS_NO_TLS;
    else soptions |= PAPPL_SOPTIONS_WEB_SECURITY | PAPPL_SOPTIONS_WEB_TLS;
    pappl_system_t* system =
        papplSystemCreate(soptions, name != nullptr ? name : "rasterout printer application", port,
                          "_print,_universal", spool, logFile, LogLevel(cupsGetOption("log-level", numOptions, options)),
                          nullptr, false);
    if (system == nullptr) return nullptr;
    // PAPPL keeps one rotated log (NAME.O): a busy server overwrites what
    // came before it, so a log that must be read whole is told not to rotate.
    if (logMaxSize >= 0) papplSystemSetMaxLogSize(system, static_cast<size_t>(logMaxSize));
    papplSystemSetPrinterDrivers(system, kDriverCount, kDrivers, nullptr, rasterout::app::SetUpPrinter,
                                 rasterout::app::DriverCallback, nullptr);
    rasterout::app::RegisterDocumentFilters(system);
    rasterout::app::AddBranding(system);

    // A private server (started by a client sub-command when no server
    // answers) serves only on the local socket the main loop adds.
    if (!g_serving || cupsGetOption("private-server", numOptions, options) != nullptr) return system;
    if (!rasterout::app::AddListeners(system, cupsGetOption("listen-host", numOptions, options))) {
        papplSystemDelete(system);
        return nullptr;
    }
    if (testing) {
        // No state is loaded or saved, and the local socket of the client
        // sub-commands lies in the spool directory: PAPPL's main loop puts
        // it in $SNAP_COMMON when that is set, in /run otherwise.
        papplSystemSetSaveCallback(system, KeepNoState, nullptr);
        if (spool != nullptr) setenv("SNAP_COMMON", spool, 1);
        pappl_printer_t* printer =
            papplPrinterCreate(system, 0, kTestPrinter, kColourDriver, "MFG:rasterout;MDL:colour inkjet;", deviceUri);
        if (printer == nullptr) {
            std::fprintf(stderr, "rasterout-printer-app: cannot create the printer on '%s'\n", deviceUri);
            papplSystemDelete(system);
            return nullptr;
        }
        papplSystemSetDefaultPrinterID(system, papplPrinterGetID(printer));
        rasterout::app::FailLeftoverStreams(deviceUri);
    }
    // What keeps a restart on the same spool folder honest (job_journal.h).
    if (spool != nullptr) rasterout::app::StartJobJournal(system, spool);
    rasterout::app::StopJobsOnSignal(system);
    return system;
}

}  // namespace

int main(int argc, char* argv[]) {
    g_serving = Serving(argc, argv);
    std::string gateError;
    if (!rasterout::app::JobGateReady(gateError) || !rasterout::app::JobJournalReady(gateError) ||
        !rasterout::app::AttributeLookupReady(gateError)) {
        std::fprintf(stderr, "rasterout-printer-app: %s\n", gateError.c_str());
        return 1;
    }
    rasterout::app::RegisterFileDevice();
    return papplMainloop(argc, argv, kVersion, kFooter, kDriverCount, kDrivers, nullptr,
                         rasterout::app::DriverCallback, nullptr, nullptr, MakeSystem, nullptr, nullptr);
}
