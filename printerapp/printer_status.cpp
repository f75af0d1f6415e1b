#include "printer_status.h"

#include <string>

#include "supplies.h"

namespace rasterout::app {

void Identify(pappl_printer_t* printer, pappl_identify_actions_t actions, const char* message) {
    std::string how;
    if (actions & PAPPL_IDENTIFY_ACTIONS_DISPLAY) how += " display";
    if (actions & PAPPL_IDENTIFY_ACTIONS_FLASH) how += " flash";
    if (actions & PAPPL_IDENTIFY_ACTIONS_SOUND) how += " sound";
    if (actions & PAPPL_IDENTIFY_ACTIONS_SPEAK) how += " speak";
    papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "Identify-Printer (asked for:%s): %s", how.empty() ? " none" : how.c_str(),
                    message != nullptr && *message != '\0' ? message : "(no message)");
}

bool UpdateStatus(pappl_printer_t* printer) {
    SetInkSupplies(printer);
    return true;
}

}  // namespace rasterout::app
