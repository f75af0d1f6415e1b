#include "printer_setup.h"

#include "job_messages.h"
#include "supplies.h"

namespace rasterout::app {

void SetUpPrinter(pappl_printer_t* printer, void*) {
    SetInkSupplies(printer);
    AddSuppliesPage(printer);
    AddJobMessagesPage(printer);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    if (!papplSystemIsRunning(system)) return;  // the system advertises its printers when it starts
    char name[256];
    // Setting the service name (to the one it has) registers the service.
    if (papplPrinterGetDNSSDName(printer, name, sizeof name) != nullptr && name[0] != '\0')
        papplPrinterSetDNSSDName(printer, name);
}

}  // namespace rasterout::app
