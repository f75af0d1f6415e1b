// What the printer application offers, drawn from the command-line tool's
// tables and the module's own mode resolution: sheets with their PWG names,
// media types, qualities, and the job options a print job's IPP choices
// become.
#ifndef RASTEROUT_PRINTERAPP_MEDIA_H
#define RASTEROUT_PRINTERAPP_MEDIA_H

#include <cstdint>
#include <string>
#include <vector>

#include "mode_info.h"
#include "options.h"

namespace rasterout::app {

// The two ink sets the module prints with: every plane, or black alone.
enum class InkSet { Colour, Black };

// A sheet of the tool's table, portrait, with its PWG self-describing name
// and its size in hundredths of a millimetre.
struct Sheet {
    int16_t paperSizeCode;
    std::string pwgName;
    int width;
    int length;
};
// Every portrait sheet once (where two codes share a PWG size, the closer one).
const std::vector<Sheet>& Sheets();
// The sheet of a media size (hundredths of a millimetre), within 1 mm; null
// when there is none.
const Sheet* SheetOfSize(int width, int length);

// An IPP media-type keyword, the tool's name of the media (`rasterout
// print --media`) and the media code it prints with.
struct MediaType {
    std::string keyword;
    std::string toolName;
    int16_t mediaCode;
};
// The media types an ink set prints on: those with a print mode for it at
// some quality. Plain paper is "stationery"; the tool's "classN" is
// "class-N", the form a CUPS driverless queue sends back (it names the PPD
// choice "ClassN" and turns a letter followed by a digit into
// letter-dash-digit on the way back), so the keyword survives the queue.
std::vector<MediaType> MediaTypes(InkSet ink);

// The type a client's media-type keyword names, or null: the keyword
// itself, the tool's name ("class5", "plain"), and the forms a PPD-based
// client makes of either (any case, with or without dashes or
// underscores: "Class5", "class_5").
const MediaType* FindMediaType(const std::vector<MediaType>& types, const std::string& keyword);

// The vendor option that reaches the qualities print-quality has no value
// for, and its values ("auto" leaves the choice to print-quality).
constexpr const char* kQualityOption = "rasterout-quality";
const std::vector<std::string>& QualityOptionValues();

// The IPP choices of a job that decide its print mode.
struct JobChoices {
    InkSet ink = InkSet::Colour;
    int printQuality = 4;            // IPP print-quality: 3 draft, 4 normal, 5 high
    std::string qualityOption;       // rasterout-quality, or empty
    std::string mediaType;           // media-type keyword, or empty
    int mediaWidth = 0;              // media size, hundredths of a millimetre
    int mediaLength = 0;
    bool zeroMargins = false;        // all four margins 0: borderless
    bool monochrome = false;         // print-color-mode asks for one ink
};

// A job's options and its print mode.
struct ResolvedJob {
    tool::JobOptions options;
    tool::ModeInfo mode;
    std::string note;  // how the quality was changed to reach a print mode, or empty
};

// Maps the choices to the module's codes. A media type or sheet that is not
// offered is refused; a quality without a print mode on the media becomes
// the nearest one that has one (higher first), named in `note`. False with
// a one-line reason when nothing prints.
bool ResolveJob(const JobChoices& choices, ResolvedJob& job, std::string& error);

// The printer-resolution values the printer lists for draft, normal and high
// print-quality: for each, the finest resolution any print mode of that
// quality needs, made square, without repeats (PAPPL takes the first,
// middle and last).
struct Resolution {
    int x;
    int y;
};
std::vector<Resolution> Resolutions(InkSet ink);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_MEDIA_H
