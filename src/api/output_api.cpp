// The ten exported entry points and the life of an instance.
//
// Every stateful entry point reads the instance through the caller's handle
// variable, asks the call-order machine whether the call is allowed, does
// its work through the subsystems, and moves the call order on as its last
// step. A call whose work fails returns its status without moving the call
// order, so the same call may be tried again, and leaves the instance safe
// to close.
#include "rasterout/output.h"

#include "api/call_order.h"
#include "command/chunks.h"
#include "command/packets.h"
#include "core/alloc.h"
#include "core/arith.h"
#include "core/instance.h"
#include "core/status.h"
#include "intake/store.h"
#include "mode/params.h"
#include "mode/resolve.h"
#include "mode/rings.h"
#include "mode/sequences.h"
#include "pass/due_passes.h"
#include "tables/bit_count_table.h"
#include "tables/mode_tables.h"
#include "tables/pass_key_table.h"

namespace rasterout {
namespace {

constexpr int16_t kParamsSizeShort = 0x0100;  // the two accepted record formats
constexpr int16_t kParamsSizeLong = 0x011C;

OutputInstance* InstanceOf(void** handle) {
    if (handle == nullptr) return nullptr;
    return static_cast<OutputInstance*>(*handle);
}

bool Allowed(OutputInstance& inst, int16_t event) { return CheckCallOrder(&inst.callOrder, event) >= 0; }

uint16_t Advance(OutputInstance& inst, int16_t event) {
    return AdvanceCallOrder(&inst.callOrder, event) < 0 ? kStatusOutOfOrder : kStatusOk;
}

// Releases the ring groups of the page (every group still held).
void ReleasePageRings(OutputInstance& inst) {
    ReleaseRings(inst);
    inst.ringsHeld = 0;
}

// The blocks OutputOpen obtains, released in reverse order.
void ReleaseOpenBlocks(OutputInstance*& inst, OutputListHolder*& holder, CallOrderState*& order) {
    FreeAndClear(&order);
    if (holder != nullptr) {
        FreeAndClear(&holder->initialEntry);
        FreeAndClear(&holder->header);
    }
    FreeAndClear(&holder);
    FreeAndClear(&inst);
}

uint16_t Unsupported() { return kStatusNotSupported; }

}  // namespace
}  // namespace rasterout

using namespace rasterout;

extern "C" {

uint16_t OutputOpen(void** handle) {
    if (handle == nullptr) return kOpenFailed;
    *handle = nullptr;
    auto* inst = static_cast<OutputInstance*>(AllocateBlock(sizeof(OutputInstance)));
    OutputListHolder* holder = nullptr;
    CallOrderState* order = nullptr;
    if (inst == nullptr) return kOpenFailed;
    holder = static_cast<OutputListHolder*>(AllocateBlock(sizeof(OutputListHolder)));
    if (holder != nullptr) holder->header = static_cast<OutputBufferList*>(AllocateBlock(sizeof(OutputBufferList)));
    if (holder != nullptr && holder->header != nullptr) {
        holder->initialEntry = static_cast<OutputBufferEntry*>(AllocateBlock(sizeof(OutputBufferEntry)));
    }
    if (holder != nullptr && holder->initialEntry != nullptr) {
        order = static_cast<CallOrderState*>(AllocateBlock(sizeof(CallOrderState)));
    }
    if (order == nullptr) {
        ReleaseOpenBlocks(inst, holder, order);
        return kOpenFailed;
    }
    order->state = 1;
    order->alternate = 0;
    inst->listHolder = holder;
    inst->callOrder = order;
    inst->currentChunk = &inst->firstChunk;
    *handle = inst;
    return kOpenSucceeded;
}

uint16_t OutputInitTwo(void** handle, const PrintParams* params, uint16_t paramsSize) {
    OutputInstance* inst = InstanceOf(handle);
    if (inst == nullptr) return kStatusNoMemory;
    if (inst->callOrder == nullptr || inst->callOrder->state != 1) return kStatusOutOfOrder;
    if (params == nullptr) return kStatusNotSupported;
    // Before anything of the instance changes: a refused record leaves the
    // job where it was.
    if (SetupBlobsLoop(*params)) return kStatusNotSupported;
    if (params->callOrderOption == 1) {
        inst->callOrder->alternate = 1;
        inst->callOrder->state = 9;
    }
    if (!Allowed(*inst, kEventInitTwo)) return kStatusOutOfOrder;
    const auto size = static_cast<int16_t>(paramsSize);
    if (size != kParamsSizeShort && size != kParamsSizeLong) return kStatusNotSupported;

    inst->packetId = 0x2220;
    inst->outputPending = 0;
    inst->pageHeaderPending = 0;
    inst->registrationAdjust = 0;
    OutputListHolder* holder = inst->listHolder;
    holder->header->count = 1;
    holder->header->entries = holder->initialEntry;

    MapJobParameters(*inst, *params);
    SetHeadColumnOffsets(*inst);
    ScanSetupBlobs(*inst, *params);
    inst->passKeys = passKeyTable;
    inst->bitCounts = bitCountTable;

    OutputChunk& first = inst->firstChunk;
    if (first.buffer == nullptr) first.buffer = static_cast<uint8_t*>(AllocateBlock(kChunkBytes));
    if (first.buffer == nullptr) return kStatusNoMemory;
    first.start = first.buffer;
    first.write = first.buffer;
    inst->currentChunk = &first;
    return Advance(*inst, kEventInitTwo);
}

uint16_t OutputInitPart(void** handle, const PrintParams* params) {
    OutputInstance* inst = InstanceOf(handle);
    if (inst == nullptr) return kStatusNoMemory;
    if (!Allowed(*inst, kEventInitPart)) return kStatusOutOfOrder;
    if (params == nullptr) return kStatusNotSupported;
    if (SetupBlobsLoop(*params)) return kStatusNotSupported;

    uint16_t status = ResolvePrintMode(*inst, *params);
    if (status != kStatusOk) return status;
    // In the alternate call order a page ended by OutputFormFeed still
    // holds its rings; they go before this page's rings are obtained.
    ReleasePageRings(*inst);

    if (inst->borderless == 1) SetPaperRect(*inst);
    inst->pendingFeed = 0;
    inst->lastDataLine = 0;
    inst->currentLine = 0;
    inst->firstFeedPending = 1;
    LoadFeedSequences(*inst);
    SetLeadLines(*inst);
    inst->pageHeaderPending = 1;
    inst->linesSincePass = 0;
    inst->headLine = 0;
    inst->previousBandClass = 0;
    inst->randomSeed = 1;
    ScanSetupBlobs(*inst, *params);
    inst->passPhase = 0;
    inst->feedIndex = 0;
    inst->printDirection = 0;

    status = AllocateRings(*inst);
    if (status != kStatusOk) return status;
    inst->ringsHeld = 1;

    inst->maskShift = 0;
    inst->bandBytes = Wrap16(int32_t{inst->bandHeight} * inst->maskTileWidth / 8);
    return Advance(*inst, kEventInitPart);
}

uint16_t OutputProduceTwo(void** handle, const PlaneRasterSet* set, OutputBufferList** list) {
    OutputInstance* inst = InstanceOf(handle);
    if (inst == nullptr) return kStatusNoMemory;
    if (!Allowed(*inst, kEventProduce)) return kStatusOutOfOrder;
    if (inst->outputPending == 1) return kStatusOutOfOrder;
    if (list == nullptr) return kStatusNotSupported;
    if (set == nullptr) return kStatusBadRaster;

    inst->callStatus = kStatusOk;
    // What can fail before the line is taken fails here, with nothing
    // changed. From here on the call keeps what it wrote even when a pass
    // fails: the next call hands it out.
    uint16_t status = StartCallOutput(*inst);
    if (status != kStatusOk) return status;
    // StoreRasterLines sets currentLine to lineStep x lineNumber once it has
    // accepted the set; a refused set changes nothing, its line included.
    const int16_t lineStep = LineStep(*inst);
    status = StoreRasterLines(*inst, set, lineStep);
    if (status != kStatusOk) return status;
    if (inst->lineStoredThisCall != 0) inst->linesSincePass = Wrap16(int32_t{inst->linesSincePass} + lineStep);
    DuePasses due = {DueUntil::LinesSincePass, 0, 0};
    RunDuePasses(*inst, due);
    // A pass or packet that could not be written: no stream with missing
    // bytes is handed out as a success.
    if (inst->callStatus != kStatusOk) return inst->callStatus;

    status = BuildOutputList(*inst, list);
    if (status != kStatusOk) return status;
    DetachChunks(*inst);
    return Advance(*inst, kEventProduce);
}

uint16_t OutputProduce(void) { return Unsupported(); }

uint16_t OutputInit(void) { return Unsupported(); }

uint16_t OutputComplete(void** handle) {
    OutputInstance* inst = InstanceOf(handle);
    if (inst == nullptr) return kStatusNoMemory;
    if (!Allowed(*inst, kEventComplete)) return kStatusOutOfOrder;
    inst->outputPending = 0;
    // In the alternate call order a page may end (OutputFormFeed,
    // OutputComplete) after a failed OutputProduceTwo: its bytes stay for
    // the next call's list.
    if (!HoldsUnreturnedBytes(*inst)) ReleaseChunks(*inst);
    return Advance(*inst, kEventComplete);
}

uint16_t OutputFlush(void** handle, OutputBufferList** list) {
    OutputInstance* inst = InstanceOf(handle);
    if (inst == nullptr) return kStatusNoMemory;
    if (!Allowed(*inst, kEventFlush)) return kStatusOutOfOrder;
    if (list == nullptr) return kStatusNotSupported;

    inst->callStatus = kStatusOk;
    if (StartCallOutput(*inst) != kStatusOk) return kStatusNoMemory;
    // The page's closing commands go out whole or not at all, so that the
    // flush made again after a failure writes them once. The feed and the
    // dot volume they consume are put back with them.
    struct Closing {
        ChunkMark mark;
        int32_t pendingFeed;
        double dotVolumeTotal;
    };
    const auto startClosing = [&] { return Closing{MarkChunks(*inst), inst->pendingFeed, inst->dotVolumeTotal}; };
    const auto failed = [&](const Closing& closing) {
        RewindChunks(*inst, closing.mark);
        inst->pendingFeed = closing.pendingFeed;
        inst->dotVolumeTotal = closing.dotVolumeTotal;
        return inst->callStatus;
    };
    // Once the closing commands are written: the list handed out, the
    // page's rings released and the flush recorded.
    const auto finish = [&](const Closing& closing) -> uint16_t {
        if (inst->callStatus != kStatusOk) return failed(closing);
        const uint16_t status = BuildOutputList(*inst, list);
        if (status != kStatusOk) return status;
        ReleasePageRings(*inst);
        DetachChunks(*inst);
        return Advance(*inst, kEventFlush);
    };
    if (inst->pageHeaderPending == 1) {
        // No inked line since OutputInitPart: the blank-page sequence.
        const Closing closing = startClosing();
        EmitBlankPage(*inst);
        return finish(closing);
    }

    // Drain the passes until the head is one band past the last line. Only
    // a page whose mode was resolved and whose rings are held has passes to
    // run: in the alternate call order OutputFlush may follow an
    // OutputInitPart that found no print mode (the previous page's rings
    // are still held, but no per-mode table has a row for mode 21), or
    // come straight after OutputInitTwo.
    const bool pageReady = inst->printMode >= 0 && inst->printMode < kModeCount && inst->ringsHeld != 0;
    if (pageReady) {
        const int32_t margin = inst->doubleFeedUnits != 0 ? 384 : 192;
        DuePasses due = {DueUntil::HeadPast, 0, int64_t{inst->currentLine} + inst->ringLeadLines[2] + margin};
        const uint16_t status = RunDuePasses(*inst, due);
        if (status != kStatusOk) return status;
    }
    // A pass of the drain that failed keeps what the drain wrote for the
    // next call; the closing commands wait for it.
    if (inst->callStatus != kStatusOk) return inst->callStatus;
    const Closing closing = startClosing();
    if (inst->bandDensityReport != 0) EmitBandDensityCommands(*inst);
    if (inst->borderless == 1) EmitDotTotalCommand(*inst);
    EmitControlCommand(*inst, 'N');
    return finish(closing);
}

uint16_t OutputFormFeed(void** handle) {
    OutputInstance* inst = InstanceOf(handle);
    if (inst == nullptr) return 0;
    if (Allowed(*inst, kEventFormFeed)) AdvanceCallOrder(&inst->callOrder, kEventFormFeed);
    return 0;
}

void OutputClose(void** handle) {
    OutputInstance* inst = InstanceOf(handle);
    if (inst == nullptr) return;
    // What a caller that closes without OutputComplete or OutputFlush
    // leaves behind: chunks behind the first, the entry array, the rings,
    // and mask buffers of a pass that did not finish.
    ReleasePageRings(*inst);
    for (uint8_t*& mask : inst->passMaskBuffers) FreeAndClear(&mask);

    FreeAndClear(&inst->callOrder);
    ReleaseAllChunks(*inst);
    OutputListHolder* holder = inst->listHolder;
    if (holder != nullptr) {
        FreeAndClear(&holder->header);
        FreeAndClear(&holder->initialEntry);
    }
    FreeAndClear(&inst->listHolder);
    ReleaseBlock(inst);
    *handle = nullptr;
}

}  // extern "C"
