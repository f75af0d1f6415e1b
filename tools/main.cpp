// rasterout: print images to a printer command stream through the module,
// describe a stream, list the print modes.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver.h"
#include "inspect.h"
#include "modes_table.h"
#include "options.h"
#include "output_file.h"
#include "preview.h"

using namespace rasterout::tool;

namespace {

// Formats one aligned row per code for the help text. A row has to fit in 159 characters: snprintf
// would cut a longer one and its newline with it.
std::string NameTable(const std::vector<NamedCode>& names) {
    std::string text;
    for (const NamedCode& n : names) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-16s code %-3d %s\n", n.name, n.code, n.meaning);
        text += line;
    }
    return text;
}

// Like NameTable, but with the alternative name in the last column when there is one; an empty
// alias marks a size without it.
std::string PaperTable() {
    std::string text;
    for (const PaperSize& p : PaperSizes()) {
        char line[160];
        // The temporary string behind c_str() lives until the end of this whole call, so snprintf
        // can still read it. Moving the pointer into a variable first would leave it dangling.
        std::snprintf(line, sizeof line, "  %-10s code %-3d %s\n", p.name, p.code,
                      p.alias[0] != '\0' ? (std::string("also ") + p.alias).c_str() : "");
        text += line;
    }
    return text;
}

// Joins the fixed text with tables made from QualityNames, MediaNames and SliceNames, the lists
// Run also hands to ParseCode. A name added to one of them therefore shows in the help and is
// accepted on the command line together.
std::string PrintFooter() {
    return "\nPlanes and inks: plane 3 black; planes 0, 1, 2 cyan, magenta, yellow; planes 4, 5, 6\n"
           "cyan, magenta, yellow of the second dot set. Modes 4, 8 and 16 print levels of planes\n"
           "0..2 with dots of both sets; modes 9 and 10 print colour on planes 4..6 alone.\n"
           "Colour: images decode through their embedded ICC profile (sRGB, or an sRGB-curve grey,\n"
           "when they have none) and go to the inks through tables built from the ink model for\n"
           "the mode and media (docs/ink-model.md): black only in dark neutrals, rich black in the\n"
           "shadows, the media's ink limits kept. Black-only modes print lightness (L*) on plane 3.\n"
           "A CMYK TIFF or PAM without a profile gives its four inks as they are (within the ink\n"
           "limits), where the mode has all four. 1-bit planes: error diffusion; 2- and 4-bit\n"
           "planes: multi-level error diffusion onto the levels the mode prints.\n"
           "\nQuality (--quality NAME or code):\n" +
           NameTable(QualityNames()) + "\nMedia (--media NAME or code; codes not listed are class 0):\n" +
           NameTable(MediaNames()) + "\nMode slice (--mode-slice NAME or code):\n" + NameTable(SliceNames()) +
           "\nPaper (--paper NAME or code; sizes by their sheet rectangle; other codes print on a\n"
           "9x9in sheet):\n" +
           PaperTable() +
           "\nImages are scaled at the mode's resolution (see `rasterout modes`) to fit inside the\n"
           "printable area, keeping their shape, and centred: the whole sheet when borderless, else\n"
           "the sheet less the printer's margins. --fill covers the area instead (cutting off what\n"
           "runs past it); --no-scale, --scale PERCENT and --width print the image from the area's\n"
           "top-left corner at that size. The test page fills the printable area.\n"
           "\nThe output is written beside its target and takes its place only when whole: a failed\n"
           "or interrupted job leaves an existing file as it was. A symbolic link is followed (the\n"
           "file it points to is replaced); a device or FIFO is written in place. An output that is\n"
           "one of the inputs is refused.\n"
           "\nExit codes: 0 done, 2 usage (also: the output is an input), 3 unreadable input (also:\n"
           "a file of more pages than --max-pages), 4 unsupported combination, 5 module failure\n"
           "(with its status name), 6 output not writable (also a closed pipe), 7 --verify found\n"
           "dots whose drops differ from their planes, 8 out of memory.\n";
}

// Messages go to standard error because standard output may be carrying the stream, the JSON or a
// table.
void Fail(const std::string& message) { std::fprintf(stderr, "rasterout: %s\n", message.c_str()); }

// Declared here because main comes before the definition. The second unnamed namespace further
// down is the same one, so the definition there matches this declaration.
int Run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
    // Before anything is written: a closed pipe becomes a write error, and
    // an interrupted job takes its temporary output with it.
    InstallOutputSignals();
    try {
        // Run returns the exit code for outcomes it handles itself; the handlers below are for
        // exceptions that got past it.
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        Fail("out of memory");
    } catch (const std::length_error& e) {
        // Containers throw length_error when asked for more elements than they can ever hold, so
        // it is reported as a memory failure too. It has to be caught ahead of std::exception, its
        // base class.
        Fail(std::string("out of memory (") + e.what() + ")");
    } catch (const std::exception& e) {
        Fail(std::string("unexpected failure: ") + e.what());
    } catch (...) {
        // Catches what does not derive from std::exception. Without it such an exception would end
        // in std::terminate, with no message from the tool and no defined exit code.
        Fail("unexpected failure");
    }
    // What was being written was dropped as the exception unwound.
    return kExitNoMemory;
}

namespace {

// Declares the four subcommands, parses the arguments, then converts and checks the options of the
// chosen one and runs it. The parser writes through references to the local variables here, so
// these must outlive app.parse, and an option that is not given keeps its initial value.
// Conversion to codes waits until parsing is done, which lets mistakes in names be reported in the
// tool's own words with kExitUsage.
int Run(int argc, char** argv) {
    CLI::App app{"rasterout: prints images to a printer command stream through the raster output module, "
                 "describes streams, and lists the print modes."};
    // Exactly one subcommand must be given. The chain of parsed() tests at the end relies on this
    // and has no final else.
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "Help for every subcommand");

    // ---- print
    PrintRequest print;
    // Held as text because each accepts a name or a number; ParseCode and ParsePaper turn them
    // into codes after parsing. The defaults go through the same conversion, so they must be names
    // those functions know.
    std::string media = "plain", quality = "standard", paper = "a4", slice = "standard", planeMask = "off";
    // Kept apart from print.options, because whether the option was given at all matters as well
    // as its value.
    int registration = 0;
    // The flag is a negative one, so it gets its own variable and is inverted into print.progress
    // below.
    bool noProgress = false;
    CLI::App* printCmd = app.add_subcommand("print", "Print images (one page each) or the test page to a stream");
    // Not marked as required, since --test-page needs no inputs. Having both is refused after
    // parsing.
    printCmd->add_option("inputs", print.inputs, "PNG, TIFF, JPEG, WebP, PBM/PGM/PPM or PAM images and PDF documents, one page each (every page of a multi-page TIFF or a PDF)");
    printCmd->add_option("-o,--output", print.output, "Output stream file, or - for standard output")->required();
    printCmd->add_flag("--test-page", print.testPage, "Print the built-in test page instead of images");
    // capture_default_str records the variable's value at this moment for the help text, so the
    // default has to be set before the option is added.
    printCmd->add_option("--media", media, "Media: a name or a mediaCode")->capture_default_str();
    printCmd->add_option("--quality", quality, "Quality: a name or a qualityCode")->capture_default_str();
    printCmd->add_option("--paper", paper, "Paper: a size name or a paperSizeCode")->capture_default_str();
    printCmd->add_flag("--borderless", print.options.borderless, "Print borderless");
    printCmd->add_flag("--black-only", print.options.blackOnly,
                       "Ask for black-only printing (used where the media and options allow it)");
    printCmd->add_option("--mode-slice", slice, "Colour mode table slice: a name or a modeSliceCode")
        ->capture_default_str();
    printCmd->add_option("--plane-mask", planeMask, "Plane-mask option: on, off, or the planeMaskOption code")
        ->capture_default_str();
    printCmd->add_flag("--alternate-order", print.options.alternateCallOrder,
                       "Alternate call order: OutputFormFeed ends each page, one OutputFlush ends the job");
    // The option itself is kept so that count() can later tell "--registration 0" from no
    // registration given.
    CLI::Option* regOption =
        printCmd->add_option("--registration", registration, "Vertical registration of black, -99..99 lines")
            ->check(CLI::Range(-99, 99));
    // The range starts at 1 because 0 in print.scaling.width means "not given" when the sizing
    // options are counted below. The same holds for --scale.
    printCmd->add_option("--width", print.scaling.width, "Print images this many pixels wide (height follows)")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()));
    printCmd->add_flag("--no-scale", print.scaling.none, "Print images at their own pixel size");
    printCmd->add_option("--scale", print.scaling.percent, "Print images at PERCENT of their own pixel size")
        ->check(CLI::Range(1, 10000));
    printCmd->add_flag("--fill", print.scaling.fill, "Cover the printable area, cutting off what runs past it");
    std::string intent = "perceptual";
    // IsMember limits the value to these two words, so the code below needs to compare with only
    // one of them.
    printCmd->add_option("--intent", intent,
                         "Rendering intent for colours the printer cannot reach: perceptual, or relative "
                         "(relative colorimetric with black-point compensation)")
        ->check(CLI::IsMember({"perceptual", "relative"}))
        ->capture_default_str();
    printCmd->add_option("--icc-profile", print.printerProfile,
                         "A measured printer profile (ICC, CMYK or RGB) to separate through instead of the "
                         "ink model's tables");
    // The check works on the number given by the user; the default captured here is the one set in
    // PrintRequest.
    printCmd->add_option("--max-pages", print.maxPages,
                         "Most pages one input file (a multi-page TIFF, a PDF) may have; a file of more is "
                         "refused before anything is printed")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    printCmd->add_flag("--no-progress", noProgress, "No progress line, even on a terminal");
    printCmd->add_flag("-v,--verbose", print.verbose, "One line per page on standard error");
    printCmd->add_flag("--verify", print.verify,
                       "Run the stream through the virtual printer and check that every dot got the drops its "
                       "plane asks for (exit 7 when not)");
    // The footer text, tables included, is built on each run, whichever subcommand was chosen.
    printCmd->footer(PrintFooter());

    // ---- preview
    PreviewRequest preview;
    // Separate variables from those of print, because the options of all subcommands are
    // registered before it is known which one is used. These defaults match print's, so a stream
    // printed with the defaults is previewed under the same assumptions.
    std::string pvMedia = "plain", pvQuality = "standard", pvPaper = "a4", pvSlice = "standard", pvPlaneMask = "off";
    int pvRegistration = 0;
    CLI::App* previewCmd =
        app.add_subcommand("preview", "Render a stream as the printer would print it (virtual printer) to PNG");
    previewCmd->add_option("stream", preview.input, "Stream file, or - for standard input")->required();
    previewCmd->add_option("-o,--output", preview.output, "PNG file of the first page (later pages: NAME-2.png, ...)")
        ->required();
    previewCmd->add_flag("--planes", preview.planes,
                         "One image per plane (NAME-cyan.png, NAME-black.png, ...) instead of the composite");
    previewCmd->add_flag("--crop", preview.crop, "Only the inked part of the page, not the whole sheet");
    previewCmd->add_option("--max-side", preview.maxSide, "Longest side of an image in pixels; larger pages are "
                                                          "scaled down")
        ->capture_default_str()
        ->check(CLI::Range(kMinMaxSide, kMaxMaxSide));
    previewCmd->add_option("--max-pages", preview.maxPages, "Draw at most this many pages; later ones are counted")
        ->capture_default_str()
        ->check(CLI::Range(1, 1000000));
    // The lower bound is written as uint64_t so that both arguments of Range have one type; a
    // plain 1 would be an int.
    previewCmd->add_option("--max-bytes", preview.maxBytes, "Refuse a stream larger than this many bytes")
        ->capture_default_str()
        ->check(CLI::Range(uint64_t{1}, kMaxStreamLimit));
    previewCmd->add_option("--media", pvMedia, "Media, where the stream does not say")->capture_default_str();
    previewCmd->add_option("--quality", pvQuality, "Quality, where the stream does not say")->capture_default_str();
    previewCmd->add_option("--paper", pvPaper, "Paper the stream was printed for")->capture_default_str();
    previewCmd->add_flag("--borderless", preview.options.borderless, "Borderless, where the stream does not say");
    previewCmd->add_flag("--black-only", preview.options.blackOnly, "Black-only, where the stream does not say");
    previewCmd->add_option("--mode-slice", pvSlice, "Mode slice, where the stream does not tell")->capture_default_str();
    previewCmd->add_option("--plane-mask", pvPlaneMask, "Plane-mask option, where the stream does not tell")
        ->capture_default_str();
    // Kept for count(), as with print: zero given and nothing given are told apart.
    CLI::Option* pvRegOption =
        previewCmd->add_option("--registration", pvRegistration, "Vertical registration the stream was printed with")
            ->check(CLI::Range(-99, 99));
    // The default differs from print's, which is perceptual: here the intent is for the soft
    // proof, not for the separation into inks.
    std::string pvIntent = "relative";
    previewCmd->add_option("--intent", pvIntent, "Soft proof from CIELAB to sRGB: relative (colorimetric) or perceptual")
        ->capture_default_str()
        ->check(CLI::IsMember({"relative", "perceptual"}));
    previewCmd->add_flag("--paper-colour", preview.paperColour,
                         "Show the paper's own colour against the screen's white (else the paper is white)");
    // TakeAll keeps the values of repeated uses in the order they were given. That order matters,
    // because the files have to line up with print's inputs.
    previewCmd
        ->add_option("--gamut-warning", preview.gamutWarning,
                     "FILE the stream was printed from (once for each of print's inputs, in order; a page for each "
                     "of their pages): hatch their colours the print mode cannot print")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Where print put the images: the same options, for the gamut warning.
    previewCmd->add_option("--width", preview.gamutScaling.width, "The --gamut-warning images were printed this many "
                                                                   "pixels wide")
        ->check(CLI::Range(1, std::numeric_limits<int>::max()));
    previewCmd->add_flag("--no-scale", preview.gamutScaling.none, "They were printed at their own pixel size");
    previewCmd->add_option("--scale", preview.gamutScaling.percent, "They were printed at PERCENT of their own pixel size")
        ->check(CLI::Range(1, 10000));
    previewCmd->add_flag("--fill", preview.gamutScaling.fill, "They were printed covering the printable area");
    previewCmd->add_flag("-v,--verbose", preview.verbose, "What was taken from the stream, per page totals");
    previewCmd->footer(
        "\nThe virtual printer follows the stream packet by packet: feeds move the paper, each pass\n"
        "fires its blocks' dots through its masks from the rows and columns of its head, so the\n"
        "picture is the sheet as printed: the whole sheet at its size (white, its edge drawn, a grey\n"
        "surround), the print where the drops land. Drops that miss the sheet are drawn in orange and\n"
        "counted on standard error. Media, quality, borderless and black-only come from the stream's\n"
        "page commands, with the mode slice and plane-mask option that make them; the paper and the\n"
        "registration come from the options (the same as `print` takes).\n"
        "Composite: a soft proof. The drops of each pixel's dot positions go through the ink model\n"
        "(volume per area, coverage, the paper's and inks' colours and their mixing;\n"
        "docs/ink-model.md) to the colour of that area, written as sRGB through LittleCMS (the PNG's\n"
        "sRGB tag is true). The paper shows white unless --paper-colour. --planes draws each plane's\n"
        "dots as dark as its drops over the most its plane fires. Pixels are made square by\n"
        "combining rows or columns where the resolutions differ.\n"
        "\nExit codes: 0 every page drawn (pages past --max-pages are counted, not drawn), 2 usage\n"
        "(also: the output is the stream; the --gamut-warning files do not match it), 3 the stream\n"
        "is unreadable, larger than --max-bytes, cut short or has faults (what could be drawn is\n"
        "written), 4 no print mode for the options, 6 an image not writable, 8 out of memory.\n");

    // ---- inspect
    InspectRequest inspect;
    // The options of this subcommand are written straight into the request, which is why nothing
    // is converted before RunInspect is called.
    CLI::App* inspectCmd = app.add_subcommand("inspect", "Describe a command stream packet by packet, with a summary");
    inspectCmd->add_option("stream", inspect.input, "Stream file, or - for standard input")->required();
    inspectCmd->add_flag("--json", inspect.json, "JSON for tools");
    inspectCmd->add_flag("--summary", inspect.summaryOnly, "Only the summary");
    inspectCmd->add_option("--max-bytes", inspect.maxBytes, "Refuse a stream larger than this many bytes")
        ->capture_default_str()
        ->check(CLI::Range(uint64_t{1}, kMaxStreamLimit));
    inspectCmd->footer(
        "\nOne line per packet: offset (hex), letter, class, length L, decoded payload. Pass data\n"
        "(s) shows each plane entry as compressed->decompressed bytes. The summary counts pages (H),\n"
        "passes (o), the total feed (m and n, in feed units) and the bytes of each command.\n"
        "A malformed stream is described up to the fault and exits with 3; so does a stream\n"
        "larger than --max-bytes, unread. Out of memory: 8.\n");

    // ---- modes
    ModesRequest modes;
    // As for print, the paper and the plane mask are read as text and turned into codes after
    // parsing. The remaining columns need no options, since the command lists the combinations
    // itself.
    std::string modesPaper = "a4", modesPlaneMask = "off";
    CLI::App* modesCmd = app.add_subcommand("modes", "List every parameter combination that has a print mode");
    modesCmd->add_flag("--json", modes.json, "JSON for tools");
    modesCmd->add_option("--paper", modesPaper, "Paper the page-edge phases are shown for")->capture_default_str();
    modesCmd->add_option("--plane-mask", modesPlaneMask, "Plane-mask option the masked planes are shown for")
        ->capture_default_str();
    modesCmd->footer(
        "\nColumns: the options (media, quality, ink asked for, mode slice, borderless), then the\n"
        "print mode, passes per feed cycle, band height in nozzle lines, the planes the mode takes\n"
        "with their bits per pixel (C M Y K; c m y the second dot set; +cmy: levels of C M Y also\n"
        "print with it), the resolution the tool prints images at (across x down), the page-edge\n"
        "phases on the paper, and the masked plane entries.\n");

    try {
        // May throw for a plain help request as well as for an error, so the handlers go from the
        // specific types to ParseError, their common base.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        // exit() prints the help text and returns 0 for a help request, so asking for help is not
        // a failure.
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        // The message is printed here instead of through app.exit, which would return CLI11's own
        // error numbers rather than the tool's kExitUsage.
        Fail(std::string(e.what()) + " (see rasterout --help)");
        return kExitUsage;
    }

    std::string error;
    ExitCode code = kExitOk;
    if (printCmd->parsed()) {
        // Refers to the options inside the request. The flags such as --borderless were already
        // stored there by the parser; the block below adds the converted codes.
        JobOptions& o = print.options;
        // ParseCode writes to this variable, and the result is copied into planeMaskOption once
        // all five conversions have succeeded.
        int16_t maskCode = 0;
        // Serves parsing alone and is not shown in a table, so the meanings are left empty.
        const std::vector<NamedCode> maskNames = {{"off", 0, ""}, {"on", 1, ""}};
        // The chain stops at the first value that does not convert, so error holds the message for
        // that one. With both a wrong media and a wrong paper, the media is reported.
        if (!ParseCode(media, MediaNames(), "media", o.mediaCode, error) ||
            !ParseCode(quality, QualityNames(), "quality", o.qualityCode, error) ||
            !ParsePaper(paper, o.paperSizeCode, error) ||
            !ParseCode(slice, SliceNames(), "mode slice", o.modeSliceCode, error) ||
            !ParseCode(planeMask, maskNames, "plane-mask option", maskCode, error)) {
            Fail(error);
            return kExitUsage;
        }
        o.planeMaskOption = maskCode;
        // IsMember has already refused other words, so anything that is not "relative" is
        // "perceptual".
        print.intent = intent == "relative" ? RenderingIntent::RelativeColorimetric : RenderingIntent::Perceptual;
        // Only an option that was really given sets hasRegistration; "--registration 0" does so
        // with a value of 0.
        if (regOption->count() > 0) {
            o.hasRegistration = true;
            o.registration = registration;
        }
        // Giving neither passes this test; it is then up to RunPrint.
        if (print.testPage && !print.inputs.empty()) {
            Fail("give input images or --test-page, not both");
            return kExitUsage;
        }
        // Counts how many of the four sizing options were used. "--fill --width 500" gives 2 and
        // is refused, one alone gives 1, and 0 leaves the default fit to the printable area.
        const int sizes = (print.scaling.none ? 1 : 0) + (print.scaling.width > 0 ? 1 : 0) +
                          (print.scaling.percent > 0 ? 1 : 0) + (print.scaling.fill ? 1 : 0);
        if (sizes > 1) {
            Fail("give one of --fill, --no-scale, --scale and --width");
            return kExitUsage;
        }
        print.progress = !noProgress;
        // The request is complete at this point: RunPrint gets the codes, the scaling and the
        // flags together, and fills error when it fails.
        code = RunPrint(print, error);
    } else if (previewCmd->parsed()) {
        // The same steps as for print, on the preview's own options and variables. A change to how
        // one command converts its codes usually has to be made in the other as well.
        JobOptions& o = preview.options;
        int16_t maskCode = 0;
        const std::vector<NamedCode> maskNames = {{"off", 0, ""}, {"on", 1, ""}};
        if (!ParseCode(pvMedia, MediaNames(), "media", o.mediaCode, error) ||
            !ParseCode(pvQuality, QualityNames(), "quality", o.qualityCode, error) ||
            !ParsePaper(pvPaper, o.paperSizeCode, error) ||
            !ParseCode(pvSlice, SliceNames(), "mode slice", o.modeSliceCode, error) ||
            !ParseCode(pvPlaneMask, maskNames, "plane-mask option", maskCode, error)) {
            Fail(error);
            return kExitUsage;
        }
        o.planeMaskOption = maskCode;
        // As with print, the value is passed on only when the option was given.
        if (pvRegOption->count() > 0) {
            o.hasRegistration = true;
            o.registration = pvRegistration;
        }
        preview.perceptual = pvIntent == "perceptual";
        // These describe where print put the images and do not scale the preview itself, whose
        // size is limited by --max-side.
        const Scaling& placed = preview.gamutScaling;
        const int sizes = (placed.none ? 1 : 0) + (placed.width > 0 ? 1 : 0) + (placed.percent > 0 ? 1 : 0) +
                          (placed.fill ? 1 : 0);
        if (sizes > 1) {
            Fail("give one of --fill, --no-scale, --scale and --width");
            return kExitUsage;
        }
        // Without gamut-warning files there are no images to place, so the option would silently
        // do nothing; it is refused instead.
        if (sizes > 0 && preview.gamutWarning.empty()) {
            Fail("--fill, --no-scale, --scale and --width place the --gamut-warning images: give them too");
            return kExitUsage;
        }
        code = RunPreview(preview, error);
    } else if (inspectCmd->parsed()) {
        // The report goes to stdout and a failure message to error, so a stream with a fault can
        // produce both.
        code = RunInspect(inspect, stdout, error);
    } else if (modesCmd->parsed()) {
        // Only the plane mask and the paper are converted here, since the table covers the other
        // options.
        int16_t maskCode = 0;
        const std::vector<NamedCode> maskNames = {{"off", 0, ""}, {"on", 1, ""}};
        if (!ParsePaper(modesPaper, modes.paperSizeCode, error) ||
            !ParseCode(modesPlaneMask, maskNames, "plane-mask option", maskCode, error)) {
            Fail(error);
            return kExitUsage;
        }
        modes.planeMaskOption = maskCode;
        code = RunModes(modes, stdout);
    }
    // What inspect and modes print goes to standard output: with SIGPIPE
    // ignored, a reader that went away shows here.
    if (code == kExitOk && (inspectCmd->parsed() || modesCmd->parsed()) &&
        (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) {
        // The flush above is needed because buffered text could otherwise fail to be written at
        // exit, after the code was chosen. ferror also finds an earlier failed write, for which
        // errno may be 0 by now; EIO then stands in, so that the message does not say success.
        error = std::string("cannot write standard output: ") + std::strerror(errno != 0 ? errno : EIO);
        // Replaces a success only. A command that already failed keeps its own code and message,
        // because the test above requires kExitOk.
        code = kExitOutput;
    }
    // Failures of the four commands are reported here once. The usage errors above print their own
    // message and return before reaching this line.
    if (code != kExitOk) Fail(error);
    return code;
}

}  // namespace
