/*
 * Builds a printer's ink list, stores it in PAPPL and renders it as an HTML table. The list goes
 * from InkSupplies through SetInkSupplies into the printer object; SuppliesPage reads it back from
 * there on each request, so the page and PAPPL share one record and this code keeps no copy.
 */
#include "supplies.h"

#include <cstdio>

#include "printer_driver.h"

namespace rasterout::app {

namespace {

pappl_supply_t Ink(pappl_supply_color_t colour, const char* description) {
    pappl_supply_t supply{};
    supply.color = colour;
    // Bounded by the field's size: a longer description is cut, still null-terminated.
    std::snprintf(supply.description, sizeof supply.description, "%s", description);
    supply.is_consumed = true;
    supply.level = -1;
    supply.type = PAPPL_SUPPLY_TYPE_INK;
    return supply;
}

// Null means the level is known and the caller prints the number: -1 gives "unknown", 0 gives
// "0%", 40 gives "40%".
const char* LevelText(int level) { return level < 0 ? "unknown" : nullptr; }

bool SuppliesPage(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
    const int count = papplPrinterGetSupplies(printer, PAPPL_MAX_SUPPLY, supplies);
    papplClientHTMLPrinterHeader(client, printer, "Supplies", 0, nullptr, nullptr);
    papplClientHTMLPuts(client,
                        "          <table class=\"list\" summary=\"Supplies\">\n"
                        "            <thead><tr><th>Ink</th><th>Level</th></tr></thead>\n"
                        "            <tbody>\n");
    for (int i = 0; i < count; ++i) {
        papplClientHTMLPuts(client, "              <tr><td>");
        // Escaped because the text comes from the printer's record and could hold HTML characters.
        papplClientHTMLEscape(client, supplies[i].description, 0);
        if (const char* text = LevelText(supplies[i].level))
            papplClientHTMLPrintf(client, "</td><td>%s</td></tr>\n", text);
        else
            papplClientHTMLPrintf(client, "</td><td>%d%%</td></tr>\n", supplies[i].level);
    }
    papplClientHTMLPuts(client,
                        "            </tbody>\n"
                        "          </table>\n"
                        "          <p>The printer reports no ink levels: they stay unknown until a device "
                        "tells them.</p>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

std::vector<pappl_supply_t> InkSupplies(InkSet ink) {
    std::vector<pappl_supply_t> list{Ink(PAPPL_SUPPLY_COLOR_BLACK, "Black Ink")};
    if (ink == InkSet::Colour) {
        list.push_back(Ink(PAPPL_SUPPLY_COLOR_CYAN, "Cyan Ink"));
        list.push_back(Ink(PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Ink"));
        list.push_back(Ink(PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Ink"));
    }
    return list;
}

void SetInkSupplies(pappl_printer_t* printer) {
    // With room for 0 entries and no array, the call only returns the count, so supplies set
    // earlier stay untouched.
    if (papplPrinterGetSupplies(printer, 0, nullptr) > 0) return;
    std::vector<pappl_supply_t> inks = InkSupplies(InkOfPrinter(printer));
    papplPrinterSetSupplies(printer, static_cast<int>(inks.size()), inks.data());
}

void AddSuppliesPage(pappl_printer_t* printer) {
    char path[256];
    if (papplPrinterGetPath(printer, "supplies", path, sizeof path) == nullptr) return;
    // The printer travels as the callback's data pointer, which SuppliesPage casts back; both must
    // keep the same type.
    papplSystemAddResourceCallback(papplPrinterGetSystem(printer), path, "text/html", SuppliesPage, printer);
    papplPrinterAddLink(printer, "Supplies", path, PAPPL_LOPTIONS_STATUS);
}

}  // namespace rasterout::app
