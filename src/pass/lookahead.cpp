// The pass steps of the modes that place each band by looking ahead in the
// rings: modes 0, 1, 11 and 12 (one pass per band, 192 or 320 lines high
// depending on where colour data starts) and mode 2 (two passes per cycle,
// five band classes, 192-line passes with a masked plane 3 and 320-line
// passes without).
#include "pass/lookahead.h"

#include <algorithm>

#include "core/arith.h"
#include "core/ring.h"
#include "core/status.h"
#include "pass/pass_loop.h"
#include "pass/prepare.h"

namespace rasterout {

namespace {

// Whether plane p has a stored line at scan line L of the band starting at
// the pass's headLine. Lines before the page (with the registration offset
// of plane 3 taken into account) are never found.
bool ScanHas(OutputInstance& inst, const PassDescriptor& pass, int p, int32_t line) {
    if (inst.ringLines[p] <= 0) return false;
    const int64_t r = static_cast<int64_t>(pass.headLine) + line;
    if (inst.registrationAdjust > 0) {
        if (inst.registrationAdjust + r < 0) return false;
    } else if (r < 0) {
        return false;
    }
    return LineRecordAt(inst, p, r).byteCount != 0;
}

}  // namespace

int ScanLookahead(OutputInstance& inst, PassDescriptor& pass) {
    const int16_t adjust = inst.registrationAdjust;
    bool nothingFound = true;
    bool noColourYet = true;
    bool plane3NotYet = true;
    int k = 0;
    for (int32_t line = 0; line < 512; ++line) {
        for (int p = 0; p < kPlaneCount; ++p) {
            if (inst.inputBitsPerPixel[p] == 0) continue;
            if (p == 3 && line >= 320) continue;
            if (!ScanHas(inst, pass, p, line)) continue;
            if (nothingFound) {
                // The band starts at the first inked line: anything further
                // down only moves the head there.
                if (adjust >= 0) {
                    if (line != 0) {
                        pass.firstLine = static_cast<int16_t>(line);
                        return 0;
                    }
                } else if (adjust + line > 0) {
                    pass.firstLine = static_cast<int16_t>(adjust + line);
                    return 0;
                }
                nothingFound = false;
            }
            if (p == 3) {
                if (plane3NotYet) pass.planeActive[3] = 1;
                plane3NotYet = false;
            } else {
                if (noColourYet) {
                    if (line < 384) {
                        k = 1;
                    } else {
                        pass.splitLine = static_cast<int16_t>(adjust > 0 ? ((line - 192) / 2) * 2 : line - 192);
                        k = 2;
                    }
                    noColourYet = false;
                }
                if (line < 192) pass.planeActive[p] = 1;
            }
            const int32_t at = adjust < 0 ? adjust + line : line;
            pass.firstLine = static_cast<int16_t>(std::min<int32_t>(pass.firstLine, at));
            pass.lastLine = static_cast<int16_t>(line);
        }
    }
    if (pass.firstLine < 0) pass.firstLine = 0;
    if (nothingFound) {
        pass.firstLine = 320;
        return 0;
    }
    return noColourYet ? 3 : k;
}

uint16_t RunLookaheadPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers) {
    const int k = ScanLookahead(inst, pass);
    if (k == 0) {
        // Nothing at the head: feed to the next inked line (at most 320 lines).
        pass.firstLine = std::min<int16_t>(pass.firstLine, 320);
        inst.pendingFeed += 2 * pass.firstLine;
        inst.headLine += pass.firstLine;
        inst.passInterval = pass.firstLine;
        inst.linesSincePass = 0;
        return kStatusOk;
    }
    if (k == 1) {
        pass.bandHeight = 192;
        inst.pendingFeed += 384;
        pass.lastLine = std::min<int16_t>(pass.lastLine, 191);
    } else if (k == 2) {
        // Plane 3 only, with colour starting far ahead: the 320-line band is
        // moved back so that it ends where the next band's colour begins.
        pass.bandHeight = 320;
        inst.pendingFeed += 2 * pass.splitLine - 32;
        const int32_t d = 320 - pass.splitLine;
        inst.headLine -= d;
        pass.firstLine = Wrap16(pass.firstLine + d);
        pass.lastLine = static_cast<int16_t>(std::min<int32_t>(pass.lastLine + d, 319));
    } else {
        pass.bandHeight = 320;
        inst.pendingFeed += 608;
    }

    pass.headLine = inst.headLine;
    uint16_t status = PreparePassBuffers(inst, pass, buffers);
    if (status == kStatusOk) status = ComposeAndPrintPass(inst, pass, buffers, false);

    if (k == 1) {
        inst.headLine += 192;
        inst.passInterval = 192;
    } else if (k == 2) {
        inst.pendingFeed += 32;
        inst.headLine += 320;
        inst.passInterval = pass.splitLine;
    } else {
        inst.pendingFeed += 32;
        inst.headLine += 320;
        inst.passInterval = 320;
    }
    inst.linesSincePass = 0;
    return status;
}

int ScanModeTwoBand(OutputInstance& inst, PassDescriptor& pass) {
    const int16_t phase = inst.passPhase;
    const int32_t h1 = inst.feedSequence[(phase ^ 1) & (kSequenceLength - 1)] / 2;
    const int32_t h0 = inst.feedSequence[phase & (kSequenceLength - 1)] / 2;
    int32_t first3 = 900;
    int32_t firstColour = 900;
    int32_t lastColour = 0;
    int k = 0;
    bool nothingFound = true;
    int32_t end = 513;
    for (int32_t line = 0; line < end; ++line) {
        for (int p = 0; p < kPlaneCount; ++p) {
            if (inst.inputBitsPerPixel[p] == 0) continue;
            if (p == 3 && line >= 320) continue;
            if (!ScanHas(inst, pass, p, line)) continue;
            if (p == 3) {
                pass.planeActive[3] = 1;
                if (first3 == 900) first3 = line;
            } else if (line < h1) {
                pass.planeActive[p] = 1;
                k = 2;
            } else if (line < h1 + 294) {
                k = 2;
                if (line < 192) pass.planeActive[p] = 1;
            }
            if (nothingFound) {
                if (line >= 320) return 0;
                pass.firstLine = static_cast<int16_t>(line);
                nothingFound = false;
            }
            pass.lastLine = static_cast<int16_t>(std::max<int32_t>(pass.lastLine, line));
            if (p != 3) {
                lastColour = line;
                firstColour = std::min(firstColour, line);
            }
            if (k == 2) end = h1 + 294 + h0;
        }
    }
    if (k == 2) {
        if (pass.firstLine >= 192) return 1;
        pass.lastLine = std::min<int16_t>(pass.lastLine, 191);
        if (first3 >= h1 + 96) pass.planeActive[3] = 0;
        if (lastColour < h1) pass.lastLine = static_cast<int16_t>(pass.planeActive[3] != 0 ? h1 - 1 : lastColour);
        return 2;
    }
    if (pass.firstLine > pass.lastLine) return 0;
    if (h1 + 294 <= firstColour && firstColour < end && pass.planeActive[3] != 0) {
        pass.splitLine = static_cast<int16_t>(firstColour);
        return 3;
    }
    if (pass.firstLine >= 96) return 1;
    return 4;
}

uint16_t RunModeTwoPass(OutputInstance& inst, PassDescriptor& pass, PassBufferSet& buffers) {
    const int32_t h0 = inst.headLine;
    const int k = ScanModeTwoBand(inst, pass);
    const int16_t phase = inst.passPhase;
    const int16_t feed = inst.feedSequence[phase & (kSequenceLength - 1)];
    uint16_t status = kStatusOk;
    bool banded = false;  // a class 2, 3 or 4 band, printed or skipped
    bool print = false;
    // A 320-line band prints plane 3 from the head's first black row, a
    // 192-line band from row 112, so a 320-line band takes 224 feed units
    // more at the same head line; and once it is done, moving the head on by
    // 320 - 96 lines for 448 units leaves the paper 32 units short of where
    // the next 192-line band expects it. previousBandClass says which kind
    // of band printed last (page start counts as a 192-line one), and the
    // next band makes up the 32 units: class 2 feeds them, class 4 does not
    // take them off, class 3 moves its band 16 lines further back. The steps
    // that only feed (classes 0 and 1, and class 4 moving the head to
    // plane-3 data) keep the paper in step and leave it as it is.
    const bool after320 = inst.previousBandClass == 3 || inst.previousBandClass == 4;

    if (k == 0) {
        inst.pendingFeed += 640 - inst.feedSequence[0];
        inst.headLine += 320 - inst.feedSequence[0] / 2;
        inst.passPhase = 0;
    } else if (k == 1) {
        inst.pendingFeed += feed;
        inst.headLine += feed / 2;
        inst.passHeadLine = inst.headLine;
        inst.passPhase = 0;
    } else if (k == 4 && pass.firstLine != 0) {
        inst.pendingFeed += 2 * pass.firstLine;
        inst.headLine += pass.firstLine;
        inst.passHeadLine = inst.headLine;
    } else if (k == 4) {
        banded = print = true;
        pass.bandHeight = 320;
        inst.pendingFeed += feed + 256 - (after320 ? 0 : 32);
        pass.maskEnable = 0;
        pass.lastLine = std::min<int16_t>(pass.lastLine, 319);
    } else if (k == 2) {
        banded = true;
        pass.bandHeight = 192;
        pass.maskEnable = 1;
        inst.pendingFeed += feed;
        if (pass.firstLine <= 191) {
            if (after320) inst.pendingFeed += 32;
            print = true;
        }
    } else {
        // Class 3: a plane-3 band placed before colour data that starts far
        // ahead.
        banded = true;
        pass.bandHeight = 320;
        inst.pendingFeed += feed + 2 * pass.splitLine - 812;
        pass.maskEnable = 0;
        const int32_t d = inst.ringLeadLines[0] - pass.splitLine + 326 + (after320 ? 16 : 0);
        inst.headLine -= d;
        pass.firstLine = Wrap16(pass.firstLine + d);
        pass.lastLine = Wrap16(pass.lastLine + d);
        if (pass.firstLine < 320) {
            pass.lastLine = std::min<int16_t>(pass.lastLine, 319);
            print = true;
        }
    }

    if (print) {
        pass.headLine = inst.headLine;
        status = PreparePassBuffers(inst, pass, buffers);
        if (status == kStatusOk) {
            // 192-line passes compose plane 3 through its pass mask; the
            // intake also keys later plane-3 lines by this switch.
            const int16_t masked = pass.bandHeight == 192 ? 1 : 0;
            inst.maskedPlane[3] = masked;
            inst.maskedPlane[7] = masked;
            status = ComposeAndPrintPass(inst, pass, buffers, false);
        }
    }

    if (banded) {
        inst.passHeadLine = inst.headLine;
        if (k == 2) {
            const int16_t count = inst.passCount > 0 ? inst.passCount : 1;
            inst.passPhase = static_cast<int16_t>((inst.passPhase + 1) % count);
            inst.currentFeedSequence = PickFeedSequence(inst, inst.headLine);
            inst.headLine += inst.currentFeedSequence[inst.passPhase] / 2;
        } else {
            inst.headLine += 320 - inst.feedSequence[0] / 2;
            inst.passPhase = 0;
        }
    }

    inst.linesSincePass = 0;
    if (banded) inst.previousBandClass = static_cast<int16_t>(k);
    inst.passInterval = Wrap16(static_cast<int64_t>(inst.headLine) - h0);
    return status;
}

}  // namespace rasterout
