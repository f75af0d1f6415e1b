/*
 * Logs identify requests and refills the ink supplies when PAPPL asks for status; neither function
 * keeps state of its own.
 */
#include "printer_status.h"

#include <string>

#include "supplies.h"

namespace rasterout::app {

void Identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
    std::string how;
    // The actions are bits, so several can add a word, giving "asked for: display sound" in the
    // log.
    if (actions & PAPPL_IDENTIFY_ACTIONS_DISPLAY) how += " display";
    if (actions & PAPPL_IDENTIFY_ACTIONS_FLASH) how += " flash";
    if (actions & PAPPL_IDENTIFY_ACTIONS_SOUND) how += " sound";
    if (actions & PAPPL_IDENTIFY_ACTIONS_SPEAK) how += " speak";
    const char* text = message != nullptr && *message != '\0' ? message : "(no message)";
    papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "Identify-Printer (asked for:%s): %s",
                    how.empty() ? " none" : how.c_str(), text);
}

bool UpdateStatus(pappl_printer_t* printer) {
    SetInkSupplies(printer);
    return true;
}

}  // namespace rasterout::app
