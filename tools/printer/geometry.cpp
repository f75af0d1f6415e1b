#include "printer/geometry.h"

#include <cstring>

#include "printer/tables.h"

namespace rasterout::printer {

namespace {

// The setup text key that carries the black row's registration: a sign
// byte ('-' negative, anything else positive) and two decimal digits
// follow it.
constexpr char kRegistrationKey[] = "REG:Y0600L";

bool ParseRegistration(const uint8_t* data, int32_t length, int& value) {
    const int32_t keyLength = static_cast<int32_t>(sizeof kRegistrationKey - 1);
    for (int32_t i = 0; i + keyLength <= length; ++i) {
        if (std::memcmp(data + i, kRegistrationKey, static_cast<std::size_t>(keyLength)) != 0) continue;
        const int32_t at = i + keyLength;
        if (at + 3 > length) return false;
        const int magnitude = (data[at + 1] - '0') * 10 + (data[at + 2] - '0');
        value = static_cast<int16_t>(data[at] == '-' ? -magnitude : magnitude);
        return true;
    }
    return false;
}

// The first parameter byte of the last framed `q` command (ESC ( q or
// ESC [ q) in the printer-command blobs of a record.
bool ScanSetupByte(const PrintParams& params, uint8_t& byte) {
    bool found = false;
    for (const SetupBlob* blob = params.setupBlobs; blob != nullptr; blob = blob->next) {
        if (blob->type != 0 || blob->length <= 0 || blob->data == nullptr) continue;
        const uint8_t* d = blob->data;
        const int32_t n = blob->length;
        int32_t i = 0;
        while (i < n) {
            if (d[i] != 0x1B) {
                i += 1;
            } else if (i + 1 < n && (d[i + 1] == '(' || d[i + 1] == '[')) {
                if (i + 4 >= n) break;  // the header reaches past the blob
                if (d[i + 2] == 'q' && i + 5 < n) {
                    byte = d[i + 5];
                    found = true;
                }
                i += d[i + 3] + 256 * d[i + 4] + 5;
            } else {
                i += 2;
            }
        }
    }
    return found;
}

}  // namespace

int EntryOfIdentifier(uint8_t id) {
    switch (id) {
        case 0x11: return 0;
        case 0x12: return 1;
        case 0x13: return 2;
        case 0x10: return 3;
        case 0x21: return 4;
        case 0x22: return 5;
        case 0x23: return 6;
        case 0x20: return 7;
        default: return -1;
    }
}

int RegistrationOf(const PrintParams& params) {
    int value = 0;
    for (const SetupBlob* blob = params.setupBlobs; blob != nullptr; blob = blob->next) {
        if (blob->type == 2 && blob->length > 0 && blob->data != nullptr) ParseRegistration(blob->data, blob->length, value);
    }
    return value;
}

JobGeometry::JobGeometry(const PrintParams& params) {
    mediaClass_ = tables::MediaClass(params.mediaCode);
    qualityClass_ = tables::QualityClass(params.qualityCode);
    modeSlice_ = tables::ModeSlice(params.modeSliceCode);
    mediaCode_ = params.mediaCode;
    paperSizeCode_ = params.paperSizeCode;
    planeMaskOption_ = params.planeMaskOption;
    borderless_ = params.borderless == 1;
    alternate_ = params.callOrderOption == 1;
    registration_ = RegistrationOf(params);
    pending_ = registration_;
}

bool JobGeometry::NextPage(const PrintParams& params, bool printed, PrinterGeometry& g) {
    const int m = mediaClass_, q = qualityClass_;
    const bool b = borderless_;
    // A borderless page, a media family without black-only printing, the
    // composite slice, or a record that does not ask for black only: colour.
    const bool colour = b || !(m == 0 || m == 1 || m == 5 || m == 10) || params.modeSliceCode == 1 ||
                        !(params.colorModeCode == 1 || params.colorModeCode == 2);
    int mode = tables::SelectMode(colour, modeSlice_, q, m);
    if (colour && b) {
        // Borderless pages on plain paper at quality class 2 and on media
        // families 1 and 10 print in the modes with page-edge feeds.
        if (m == 0 && q == 2) mode = 15;
        if ((m == 1 || m == 10) && q >= 1 && q <= 3) mode = q == 1 ? 15 : q == 2 ? 5 : 8;
    }
    if (mode == tables::kNoMode) {
        status_ = 0xFF80;
        return false;
    }
    status_ = 0;
    const tables::ModeRow& row = tables::Mode(mode);
    // The modes without a black plane take no registration, for the rest of
    // the job.
    if (row.family == 3 || row.family == 6) pending_ = 0;
    ScanSetupByte(params, setupByte_);

    g = PrinterGeometry{};
    g.printMode = mode;
    g.alternateCallOrder = alternate_;
    g.edgeFlags = tables::EdgeFlags(mode, m, b, paperSizeCode_);

    ModeFacts& f = g.mode;
    f.printMode = mode;
    f.qualityClass = q;
    f.mediaClass = m;
    f.modeSlice = modeSlice_;
    f.colorPrinting = colour ? 1 : 0;
    f.passCount = row.passCount;
    f.twoBitTables7 = modeSlice_ == 1 && m == 2 && q == 3;
    for (int p = 0; p < kPlanes; ++p) {
        const int group = p < 3 ? 0 : p == 3 ? 1 : 2;
        f.inputBits[p] = (f.twoBitTables7 && group == 0) ? 2 : row.inputBits[group];
    }
    const bool masksApply = colour && (planeMaskOption_ != 0 || m == 0);
    for (int e = 0; e < kEntries; ++e) f.maskedPlane[e] = masksApply && (row.maskedEntries & (1u << e)) != 0;
    f.splitPlaneMode = mode == 16;
    f.doubleFeedUnits = mode == 10;
    f.lineStep = (q == 0 || (q == 1 && m == 0)) ? 2 : 1;

    // Mask slots: black's mask (when masked) takes slot 1, the masked planes
    // 0..3 the next slots in plane order; entries 4..7 share the slot of the
    // plane four below them.
    uint8_t next = f.maskedPlane[3] ? 1 : 0;
    for (int e = 0; e < 4; ++e) {
        g.maskedEntry[e] = f.maskedPlane[e];
        if (f.maskedPlane[e]) g.maskSlot[e] = next++;
    }
    for (int e = 4; e < kEntries; ++e) {
        g.maskedEntry[e] = f.maskedPlane[e];
        g.maskSlot[e] = f.maskedPlane[e - 4] ? g.maskSlot[e - 4] : 0;
    }

    PageCommands& c = g.commands;
    const int dpi = tables::Resolution(mode, q);
    c.resolution[0] = 0xB0;
    c.resolution[1] = 0x04;
    c.resolution[2] = static_cast<uint8_t>(dpi & 0xFF);
    c.resolution[3] = static_cast<uint8_t>(dpi >> 8);
    tables::PageModeBytes(mode, colour, b, mediaCode_, q, m, c.pageMode);
    c.setupByte = setupByte_;
    c.paperFeed = tables::PaperFeedByte(paperSizeCode_, mediaCode_);
    c.hasFinalPhase = tables::FinalPhaseStart(mode, m, b, paperSizeCode_, c.finalPhaseStart);
    c.qualityZero = q == 0;
    c.borderless = b;
    c.bandDensity = (m == 0 || m == 1 || m == 10) && q >= 1 && q <= 3;
    c.mediaOption = tables::MediaOption(q, mediaCode_, b, colour);
    c.feedAdjusted = m == 6 && q == 2;

    g.headerDivisor = (mode == 0 || mode == 11 || mode == 19) ? 4 : 2;
    g.headerShift = tables::HeaderColumnShift(paperSizeCode_, b, g.headerDivisor);

    // Vertical placement. A black-only page takes the registration still
    // owed into its page-start feed (the whole page moves by it); the black
    // row itself sits `registration_` rows lower, so a page that no longer
    // takes it prints that much lower. On a colour page the driver moves
    // black within the page and colour stays in place.
    g.unitsPerLine = mode == 10 ? 1 : 2;
    g.lineBias = c.feedAdjusted ? 1 : 0;
    g.blackRowOffset = registration_;
    int32_t origin = tables::PageOriginUnits(mode) + tables::TopMarginUnits(paperSizeCode_, b);
    const bool hasBlack = f.inputBits[3] != 0;
    if (!colour) origin += 2 * (registration_ - pending_);
    g.originUnits = origin;
    if (mode == 13) {
        g.originNotes.push_back("print mode 13 places the page 16 lines (1/600 inch each) lower on the sheet than "
                                "the other modes; nothing moves relative to anything else");
    }
    if (hasBlack && registration_ != pending_) {
        g.originNotes.push_back(
            std::string(colour ? "black prints " : "the page prints ") + std::to_string(registration_ - pending_) +
            " lines lower than " + (colour ? "colour" : "the first black-only page of the job") +
            ": the driver took the registration of " + std::to_string(registration_) +
            " lines into an earlier black-only page only");
    }

    g.halfColumns = mode == 10;
    for (int e = 0; e < kEntries; ++e)
        for (int dir = 0; dir < 2; ++dir)
            g.columnShift[e][dir] = static_cast<int16_t>(tables::NozzleColumnShift(e, dir, q, b));

    // The sheet. The margin columns a page with borders adds (every nozzle
    // column's offset grows by the same amount) and the letter sheets'
    // header shift move page column 0 right of the borderless place.
    const tables::Sheet sheet = tables::SheetOf(paperSizeCode_);
    g.sheetWidth = 2 * sheet.width;
    g.sheetHeight = 2 * sheet.height;
    g.sheetKnown = sheet.known;
    g.resolution = dpi;
    g.columnPitch = 1200 / (g.halfColumns ? 2 * dpi : dpi);
    g.linePitch = g.unitsPerLine;
    const int marginColumns = tables::NozzleColumnShift(0, 0, q, b) - tables::NozzleColumnShift(0, 0, q, true);
    g.sheetLeft = (marginColumns + g.headerShift) * (1200 / dpi) - tables::kSheetLeftUnits;
    g.sheetTop = g.originUnits - g.lineBias - tables::kSheetTopUnits;

    // A black-only page that printed takes the registration into its
    // page-start feed; later pages no longer do.
    if (printed && !colour) pending_ = 0;
    return true;
}

}  // namespace rasterout::printer
