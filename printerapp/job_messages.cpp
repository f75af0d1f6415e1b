/*
 * Builds an HTML table of a printer's jobs and serves it through PAPPL's web server.
 * AddJobMessagesPage registers MessagesPage as the callback for the page's path, with the printer
 * as its data. On each request MessagesPage writes the header and table head, has PAPPL call Row
 * for each listed job, then closes the table. Nothing is stored between requests, so the page
 * shows the jobs as they stand when it is loaded.
 */
#include "job_messages.h"

#include <cstring>
#include <string>

namespace rasterout::app {

namespace {

// The most jobs the page lists.
constexpr int kListed = 100;

const char* StateName(ipp_jstate_t state) {
    switch (state) {
        case IPP_JSTATE_PENDING:
            return "pending";
        case IPP_JSTATE_HELD:
            return "held";
        case IPP_JSTATE_PROCESSING:
            return "processing";
        case IPP_JSTATE_STOPPED:
            return "stopped";
        case IPP_JSTATE_CANCELED:
            return "canceled";
        case IPP_JSTATE_ABORTED:
            return "aborted";
        case IPP_JSTATE_COMPLETED:
            return "completed";
    }
    return "unknown";
}

// The job-state-reasons keywords of the bits PAPPL keeps.
std::string Reasons(pappl_jreason_t reasons) {
    // The position in this table is the bit number, so the order must follow PAPPL's reason bits.
    // For example, 0x21 has bits 0 and 5 set and gives "aborted-by-system,
    // document-unprintable-error".
    static const char* const kNames[] = {
        "aborted-by-system",          "compression-error",          "document-format-error",
        "document-password-error",    "document-permission-error",  "document-unprintable-error",
        "errors-detected",            "job-canceled-at-device",     "job-canceled-by-user",
        "job-completed-successfully", "job-completed-with-errors",  "job-completed-with-warnings",
        "job-data-insufficient",      "job-incoming",               "job-printing",
        "job-queued",                 "job-spooling",               "printer-stopped",
        "printer-stopped-partly",     "processing-to-stop-point",   "queued-in-device",
        "warnings-detected",          "job-hold-until-specified",
    };
    std::string text;
    for (std::size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i) {
        if ((reasons & (1u << i)) == 0) continue;
        if (!text.empty()) text += ", ";
        text += kNames[i];
    }
    // Bits past the end of the table are not looked at, so a value holding only such bits also
    // gives "none".
    return text.empty() ? "none" : text;
}

// Called by PAPPL's job iteration; `data` is the client that MessagesPage passed on, and the row
// goes straight into its response.
void Row(pappl_job_t* job, void* data) {
    auto* client = static_cast<pappl_client_t*>(data);
    const char* name = papplJobGetName(job);
    const char* message = papplJobGetMessage(job);
    const std::string text = message != nullptr ? message : "";
    papplClientHTMLPrintf(client, "              <tr><td>%d</td><td>", papplJobGetID(job));
    // A job's name is free text and must be escaped to keep markup in it from breaking the table;
    // length 0 takes the whole string.
    papplClientHTMLEscape(client, name != nullptr ? name : "", 0);
    papplClientHTMLPrintf(client, "</td><td>%s</td><td>%s</td><td>", StateName(papplJobGetState(job)),
                          Reasons(papplJobGetReasons(job)).c_str());
    papplClientHTMLEscape(client, text.c_str(), 0);
    papplClientHTMLPuts(client, "</td></tr>\n");
}

bool MessagesPage(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    papplClientHTMLPrinterHeader(client, printer, "Job Messages", 0, nullptr, nullptr);
    papplClientHTMLPuts(client,
                        "          <table class=\"list\" summary=\"Job Messages\">\n"
                        "            <thead><tr><th>Job #</th><th>Name</th><th>State</th><th>Reasons</th>"
                        "<th>Message</th></tr></thead>\n"
                        "            <tbody>\n");
    // Job indexes start at 1 here, and kListed bounds the length of the page.
    papplPrinterIterateAllJobs(printer, Row, client, 1, kListed);
    papplClientHTMLPuts(client,
                        "            </tbody>\n"
                        "          </table>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void AddJobMessagesPage(pappl_printer_t* printer) {
    char path[256];
    // Without a path that fits the buffer, neither the page nor its link is added.
    if (papplPrinterGetPath(printer, "messages", path, sizeof path) == nullptr) return;
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", MessagesPage, printer);
    papplPrinterAddLink(printer, "Job Messages", path, PAPPL_LOPTIONS_STATUS);
}

}  // namespace rasterout::app
