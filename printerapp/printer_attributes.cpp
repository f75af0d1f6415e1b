#include "printer_attributes.h"

namespace rasterout::app {

void AddEverywhereAttributes(ipp_t* attrs) {
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-default", nullptr,
                 "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "print-rendering-intent-supported", nullptr,
                 "auto");
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    // The members an IPP Everywhere printer lists ("document-numbers", and
    // the "document-number" the IPP Everywhere suite asks for). PAPPL 1.3
    // takes an "overrides" job attribute without applying it.
    static const char* const kOverrides[] = {"document-number", "document-numbers", "pages"};
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "overrides-supported",
                  static_cast<int>(sizeof kOverrides / sizeof kOverrides[0]), nullptr, kOverrides);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "pwg-raster-document-sheet-back", nullptr,
                 "normal");
    // One page on each side of a sheet.
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "number-up-default", 1);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "number-up-supported", 1);
    // Nobody can set a message: it stays empty.
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-message-from-operator", nullptr, "");
    // What PAPPL 1.3's Set-Printer-Attributes takes that this printer has.
    static const char* const kSettable[] = {
        "media-col-default",          "media-col-ready",
        "media-default",              "media-ready",
        "orientation-requested-default", "print-color-mode-default",
        "print-content-optimize-default", "print-quality-default",
        "printer-contact-col",        "printer-geo-location",
        "printer-location",           "printer-organization",
        "printer-organizational-unit", "printer-resolution-default",
    };
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "printer-settable-attributes-supported",
                  static_cast<int>(sizeof kSettable / sizeof kSettable[0]), nullptr, kSettable);
}

}  // namespace rasterout::app
