/*
 * Turns a client's choice of media, sheet and quality into a print mode, and works out from the
 * tool's tables which sheets, media types, quality names and resolutions can be offered. Prints is
 * the common test: it builds the module parameters for a set of options and asks whether they
 * describe a supported mode, so the offered lists and ResolveJob rest on the same answer. Table
 * sizes come in 1/600 inch and are converted to hundredths of a millimetre before anything is
 * compared. The sheet and quality lists are built once on first use; media types and resolutions
 * are worked out again on each call.
 */
#include "media.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "mode_info.h"

namespace rasterout::app {

namespace {

using tool::JobOptions;
using tool::ModeInfo;

// 1/600 inch to hundredths of a millimetre.
int Hundredths(int units) { return static_cast<int>((static_cast<int64_t>(units) * 2540 + 300) / 600); }

// The PWG name of a sheet: the standard size's name where one lies within
// a millimetre, otherwise a self-describing name made of the tool's name
// of the sheet ("55x91mm" gives "om_55x91mm_55x91mm").
std::string PwgName(const tool::PaperSize& size, int width, int length) {
    // CUPS can answer an unknown size with a made-up "custom_" name, so that prefix is turned down
    // as well as a null, and a match must lie within 100 hundredths (1 mm) on both sides.
    const pwg_media_t* media = pwgMediaForSize(width, length);
    if (media != nullptr && std::strncmp(media->pwg, "custom_", 7) != 0 && std::abs(media->width - width) <= 100 &&
        std::abs(media->length - length) <= 100)
        return media->pwg;
    const std::string name = size.name;
    // The length check keeps size() - 2 from wrapping round on a very short name. A name such as
    // "4x6in" gives "oe_4x6in_4x6in".
    const bool inches = name.size() > 2 && name.compare(name.size() - 2, 2, "in") == 0;
    return std::string(inches ? "oe_" : "om_") + name + "_" + name;
}

// Sum of the differences on both sides, used to rank sheets that already passed the 1 mm test.
int Distance(const Sheet& sheet, int width, int length) {
    return std::abs(sheet.width - width) + std::abs(sheet.length - length);
}

// The index of a quality code in the tool's list, which runs from the
// draft class (0) to the photo class (4).
int QualityClassOf(int16_t code) {
    const std::vector<tool::NamedCode>& names = tool::QualityNames();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].code == code) return static_cast<int>(i);
    }
    // A code missing from the list counts as the draft class.
    return 0;
}

// Fills `mode` even when the answer is false; ResolveJob needs that description for its error
// message.
bool Prints(const JobOptions& options, InkSet ink, ModeInfo& mode) {
    tool::ParamsRecord record;
    tool::BuildParams(options, record);
    mode = tool::DescribeMode(record.params);
    // A black-only printer takes only the modes of plane 3 alone.
    return mode.supported() && (ink == InkSet::Colour || mode.colorPrinting == 0);
}

// The IPP keyword of one of the tool's media: "stationery" for plain
// paper, and a dash between the letters and the digits of the others.
std::string IppKeyword(const tool::NamedCode& media) {
    if (media.code == 0) return "stationery";
    std::string keyword;
    for (const char* c = media.name; *c != '\0'; ++c) {
        const bool digit = *c >= '0' && *c <= '9';
        // A dash goes in only where a digit follows something other than a digit or a dash:
        // "photo2" becomes "photo-2", while "photo-2" and the second digit of "photo12" get none.
        if (digit && !keyword.empty() && !(keyword.back() >= '0' && keyword.back() <= '9') && keyword.back() != '-')
            keyword += '-';
        keyword += *c;
    }
    return keyword;
}

// A keyword as compared with a client's: lower case, without dashes and
// underscores.
std::string Folded(const std::string& keyword) {
    std::string folded;
    for (char c : keyword) {
        if (c == '-' || c == '_') continue;
        // Folds ASCII letters only, so the result does not depend on the locale: "Photo_Paper-2"
        // becomes "photopaper2".
        folded += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

int16_t QualityCode(const char* name) {
    for (const tool::NamedCode& q : tool::QualityNames()) {
        if (std::strcmp(q.name, name) == 0) return q.code;
    }
    // Reached only for a name the tool's list lacks; ResolveJob checks a client's value against
    // QualityOptionValues before it comes here.
    return 15;
}

}  // namespace

// One entry per PWG name, in the order of the tool's table. The list is never changed after its
// first use, so pointers into it, as SheetOfSize returns, stay valid.
const std::vector<Sheet>& Sheets() {
    static const std::vector<Sheet> sheets = [] {
        std::vector<Sheet> list;
        for (const tool::PaperSize& size : tool::PaperSizes()) {
            if (size.width > size.height) continue;  // PAPPL turns landscape pages itself
            Sheet sheet{size.code, PwgName(size, Hundredths(size.width), Hundredths(size.height)),
                        Hundredths(size.width), Hundredths(size.height)};
            // The size PAPPL knows the name by (the table's rectangle rounds
            // to a few hundredths of a millimetre more or less).
            if (const pwg_media_t* named = pwgMediaForPWG(sheet.pwgName.c_str())) {
                sheet.width = named->width;
                sheet.length = named->length;
            }
            auto same = std::find_if(list.begin(), list.end(), [&](const Sheet& s) { return s.pwgName == sheet.pwgName; });
            if (same == list.end()) {
                list.push_back(sheet);
                continue;
            }
            // Two codes of one PWG size: the one whose rectangle is closer.
            const tool::PaperSize* other = nullptr;
            // The stored entry may carry the PWG size instead of its own rectangle, so the
            // rectangle is looked up again by its code.
            for (const tool::PaperSize& s : tool::PaperSizes()) {
                if (s.code == same->paperSizeCode) other = &s;
            }
            // A rectangle of 4960 by 7016 units converts to 20997 by 29701, which is 3 + 1 = 4
            // away from a named size of 21000 by 29700. On a tie the earlier code stays.
            const int named = std::abs(Hundredths(size.width) - sheet.width) + std::abs(Hundredths(size.height) - sheet.length);
            if (other != nullptr && named < std::abs(Hundredths(other->width) - sheet.width) +
                                                std::abs(Hundredths(other->height) - sheet.length))
                *same = sheet;
        }
        return list;
    }();
    return sheets;
}

// Null when no sheet lies within 1 mm on both sides. Width and length are not swapped, so the
// caller passes the portrait size; of equally near sheets the first wins.
const Sheet* SheetOfSize(int width, int length) {
    const Sheet* best = nullptr;
    for (const Sheet& sheet : Sheets()) {
        if (std::abs(sheet.width - width) > 100 || std::abs(sheet.length - length) > 100) continue;
        if (best == nullptr || Distance(sheet, width, length) < Distance(*best, width, length)) best = &sheet;
    }
    return best;
}

// A type is listed when at least one quality prints on it with this ink set. Borderless is left at
// its default here, so a listed type can still have no mode for a particular job.
std::vector<MediaType> MediaTypes(InkSet ink) {
    std::vector<MediaType> types;
    for (const tool::NamedCode& media : tool::MediaNames()) {
        bool any = false;
        for (const tool::NamedCode& quality : tool::QualityNames()) {
            JobOptions options;
            options.mediaCode = media.code;
            options.qualityCode = quality.code;
            options.blackOnly = ink == InkSet::Black;
            ModeInfo mode;
            any = any || Prints(options, ink, mode);
        }
        if (any) types.push_back({IppKeyword(media), media.name, media.code});
    }
    return types;
}

// The result points into `types`, which must outlive it. Either the IPP keyword or the tool's own
// name matches.
const MediaType* FindMediaType(const std::vector<MediaType>& types, const std::string& keyword) {
    const std::string wanted = Folded(keyword);
    // A keyword made only of dashes and underscores folds to nothing and is refused like an empty
    // one.
    if (wanted.empty()) return nullptr;
    for (const MediaType& type : types) {
        if (Folded(type.keyword) == wanted || Folded(type.toolName) == wanted) return &type;
    }
    return nullptr;
}

const std::vector<std::string>& QualityOptionValues() {
    static const std::vector<std::string> values = [] {
        std::vector<std::string> v{"auto"};
        for (const tool::NamedCode& q : tool::QualityNames()) v.push_back(q.name);
        return v;
    }();
    return values;
}

// Clears `job` first, so after a failure it may be partly filled and must not be printed from. A
// change of quality is not an error: it is reported in job.note and the call succeeds.
bool ResolveJob(const JobChoices& choices, ResolvedJob& job, std::string& error) {
    job = ResolvedJob();
    JobOptions& options = job.options;

    const std::string typeName = choices.mediaType.empty() ? "stationery" : choices.mediaType;
    const std::vector<MediaType> types = MediaTypes(choices.ink);
    const MediaType* type = FindMediaType(types, typeName);
    if (type == nullptr) {
        error = "media-type '" + typeName + "' is not one this printer prints on";
        return false;
    }
    options.mediaCode = type->mediaCode;

    const Sheet* sheet = SheetOfSize(choices.mediaWidth, choices.mediaLength);
    if (sheet == nullptr) {
        error = "no sheet of " + std::to_string(choices.mediaWidth / 100) + "x" +
                std::to_string(choices.mediaLength / 100) + "mm in this printer's sizes";
        return false;
    }
    options.paperSizeCode = sheet->paperSizeCode;

    // A named quality option takes precedence over print-quality, which counts only when the
    // option is empty or "auto".
    if (!choices.qualityOption.empty() && choices.qualityOption != "auto") {
        const std::vector<std::string>& values = QualityOptionValues();
        if (std::find(values.begin(), values.end(), choices.qualityOption) == values.end()) {
            error = std::string(kQualityOption) + " '" + choices.qualityOption + "' is not a quality this printer knows";
            return false;
        }
        options.qualityCode = QualityCode(choices.qualityOption.c_str());
    } else {
        // IPP print-quality 3 is draft and 5 is high; all other values, including an unset one,
        // print as standard.
        options.qualityCode = QualityCode(choices.printQuality == 3 ? "draft" : choices.printQuality == 5 ? "high" : "standard");
    }
    options.borderless = choices.zeroMargins && choices.ink == InkSet::Colour;
    // Monochrome on a colour printer asks for black only, but Prints is still given the colour ink
    // set and so does not insist on a mode without colour printing.
    options.blackOnly = choices.ink == InkSet::Black || choices.monochrome;

    if (Prints(options, choices.ink, job.mode)) return true;

    // The nearest quality with a print mode on this media, the finer one first.
    const int wanted = QualityClassOf(options.qualityCode);
    const std::vector<tool::NamedCode>& qualities = tool::QualityNames();
    // Searches outwards by one class at a time. With five classes and class 2 wanted, the order is
    // 3, 1, 4, 0; indexes off either end are skipped.
    for (int step = 1; step < static_cast<int>(qualities.size()); ++step) {
        for (int candidate : {wanted + step, wanted - step}) {
            if (candidate < 0 || candidate >= static_cast<int>(qualities.size())) continue;
            // Tries run on a copy with a mode of their own, so if all fail, options and job.mode
            // still describe the quality first chosen and the message below is about that one.
            JobOptions other = options;
            other.qualityCode = qualities[static_cast<std::size_t>(candidate)].code;
            ModeInfo mode;
            if (!Prints(other, choices.ink, mode)) continue;
            job.note = std::string("quality ") + qualities[static_cast<std::size_t>(wanted)].name +
                       " has no print mode on media-type " + typeName + "; printing at quality " +
                       qualities[static_cast<std::size_t>(candidate)].name;
            // `options` refers to job.options, so this stores the substituted quality in the job.
            options = other;
            job.mode = mode;
            return true;
        }
    }
    error = tool::UnsupportedMessage(options, job.mode);
    return false;
}

std::vector<Resolution> Resolutions(InkSet ink) {
    std::vector<Resolution> list;
    for (const char* quality : {"draft", "standard", "high"}) {
        Resolution finest{0, 0};
        for (const MediaType& type : MediaTypes(ink)) {
            for (bool borderless : {false, true}) {
                // Mirrors ResolveJob, which never sets borderless for a black printer.
                if (borderless && ink == InkSet::Black) continue;
                JobOptions options;
                options.mediaCode = type.mediaCode;
                options.qualityCode = QualityCode(quality);
                options.borderless = borderless;
                options.blackOnly = ink == InkSet::Black;
                ModeInfo mode;
                if (!Prints(options, ink, mode)) continue;
                // The two maxima are taken separately and may come from different modes.
                finest.x = std::max(finest.x, mode.dpiX);
                finest.y = std::max(finest.y, mode.dpiY);
            }
        }
        // No media type has a mode at this quality, so it adds no resolution.
        if (finest.x == 0) continue;
        // Square: PAPPL 1.3 places PNG and JPEG images wrongly on pages of
        // a resolution that differs across and down (squeezed and shifted).
        finest.x = finest.y = std::max(finest.x, finest.y);
        // Neighbouring qualities of equal resolution share an entry: 600, 600, 1200 gives two. A
        // position in the list therefore does not identify a quality.
        if (list.empty() || list.back().x != finest.x || list.back().y != finest.y) list.push_back(finest);
    }
    return list;
}

}  // namespace rasterout::app
