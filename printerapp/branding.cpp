/*
 * Registers the built-in strings and icons with the system, and points a printer's attributes and
 * driver data at them. The strings are served and advertised under the same kStringsPath, so the
 * URI handed to clients matches the resource.
 */
#include "branding.h"

#include <string>

#include "network_access.h"
#include "resources.h"

namespace rasterout::app {

void AddBranding(pappl_system_t* system) {
    // No length is passed here, unlike for the icons, so the strings must end in a NUL.
    papplSystemAddResourceString(system, kStringsPath, "text/strings",
                                 reinterpret_cast<const char*>(resources::strings_en));
    papplSystemAddResourceData(system, "/favicon.png", "image/png", resources::icon128, resources::icon128_size);
    papplSystemAddResourceData(system, "/navicon.png", "image/png", resources::icon48, resources::icon48_size);
    papplSystemAddLink(system, kProductName, "/", PAPPL_LOPTIONS_NAVIGATION);
}

void AddStringsAttributes(pappl_system_t* system, ipp_t* attrs) {
    const std::string host = ServedHost(system);
    char uri[1024];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "http", nullptr, host.c_str(), papplSystemGetHostPort(system),
                    kStringsPath);
    // Copied by libcups, since the buffer is on the stack; IPP_CONST_TAG below stores the
    // literal's pointer instead.
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-strings-uri", nullptr, uri);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_LANGUAGE), "printer-strings-languages-supported",
                 nullptr, "en");
}

void SetDriverIcons(pappl_pr_driver_data_t* data) {
    const unsigned char* const pngs[3] = {resources::icon48, resources::icon128, resources::icon512};
    // Same order as pngs: index 1 pairs icon128 with icon128_size.
    const std::size_t sizes[3] = {resources::icon48_size, resources::icon128_size, resources::icon512_size};
    for (int i = 0; i < 3; ++i) {
        data->icons[i].filename[0] = '\0';
        data->icons[i].data = pngs[i];
        data->icons[i].datalen = sizes[i];
    }
}

}  // namespace rasterout::app
