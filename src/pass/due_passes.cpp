#include "pass/due_passes.h"

#include "core/status.h"
#include "pass/pass_loop.h"
#include "tables/mode_tables.h"

namespace rasterout {

namespace {

// The pass-loop state a pass moves on.
struct PassProgress {
    int32_t headLine;
    int16_t passPhase;
    int16_t feedIndex;
    int16_t linesSincePass;
    int16_t passInterval;

    explicit PassProgress(const OutputInstance& inst)
        : headLine(inst.headLine),
          passPhase(inst.passPhase),
          feedIndex(inst.feedIndex),
          linesSincePass(inst.linesSincePass),
          passInterval(inst.passInterval) {}

    bool SameAs(const OutputInstance& inst) const {
        return headLine == inst.headLine && passPhase == inst.passPhase && feedIndex == inst.feedIndex &&
               linesSincePass == inst.linesSincePass && passInterval == inst.passInterval;
    }
};

bool IsDue(const OutputInstance& inst, const DuePasses& due) {
    switch (due.until) {
        case DueUntil::LinesSincePass: return inst.linesSincePass >= inst.passInterval;
        case DueUntil::LinesOwed: return due.lines >= inst.passInterval;
        case DueUntil::HeadPast: return int64_t{inst.headLine} < due.headEnd;
    }
    return false;
}

}  // namespace

uint16_t RunDuePasses(OutputInstance& inst, DuePasses& due) {
    uint16_t first = kStatusOk;
    while (IsDue(inst, due)) {
        const PassProgress before(inst);
        int32_t taken = inst.passInterval;
        const uint16_t status = RunPass(inst);
        if (status != kStatusOk) {
            NoteFailure(inst, status);
            if (first == kStatusOk) first = status;
        }
        if (due.until == DueUntil::LinesOwed) {
            // A fixed-band pass never changes the interval; an interval of 0
            // would never end (no page start sets one: the fixed-band modes
            // have no top-edge phase), so such a pass accounts for the band
            // it covers.
            const ModeTraits& traits = ModeTraitsOf(inst.printMode);
            if (taken <= 0 && traits.fixedBand) taken = traits.passBandHeight;
            due.lines -= taken;
        }
        if (before.SameAs(inst)) break;
    }
    return first;
}

}  // namespace rasterout
