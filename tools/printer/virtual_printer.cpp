/*
 * Turns a stream of printer packets back into drops on paper: for every page it counts the drops
 * that land on each dot of each plane and hands the lines to a sink in ascending order. Run walks
 * the packets once, opening a page at `H` and a pass at `o`; the plane and mask commands that
 * follow describe the pass, and each `s` block is unpacked and placed with that description, the
 * feed so far and the page's geometry. Lines under work sit in a window keyed by line number and
 * leave it once no later pass should reach them. Disagreements in the stream are collected as
 * faults and the walk goes on; only a page without geometry stops it.
 */
#include "printer/virtual_printer.h"

#include <algorithm>
#include <cstdio>

#include "printer/tables.h"
#include "stream/stream.h"

namespace rasterout::printer {

namespace {

using stream::Packet;

// Every packet carries this identifier.
constexpr uint16_t kPacketId = 0x2220;

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Checked before a line number is narrowed to the 32-bit key of the window.
bool InReach(int64_t line) { return line >= -kLineReach && line <= kLineReach; }

int PopCount32(uint32_t v) {
    int n = 0;
    // v & (v - 1) clears the lowest set bit, so the loop runs once per set bit.
    for (; v != 0; v &= v - 1) ++n;
    return n;
}

// Spreads the bits of `packed`, lowest first, over the set bits of `mask`,
// lowest first: the inverse of packing the mask's bits of a word.
uint32_t Deposit(uint32_t packed, uint32_t mask) {
    // With mask 10110 and packed 101 (binary) the lowest mask bit takes 1, the next 0 and the
    // highest 1, which gives 10010. Packed bits beyond the mask's count are dropped.
    uint32_t out = 0;
    for (uint32_t bit = 1; mask != 0; bit <<= 1) {
        // A word and its two's complement negative share only their lowest set bit.
        const uint32_t low = mask & (~mask + 1);
        if ((packed & bit) != 0) out |= low;
        mask &= mask - 1;
    }
    return out;
}

// One plane entry of the pass being followed.
struct PassEntry {
    // Also the number of this entry's bit in the pass's `entries`.
    int entry = 0;
    int firstBlock = 0;  // P1: the entry's first nozzle block of 16 rows
    int lines = 0;       // 16 x P2
    bool masked = false;
    // Points into the printer's maskData_, which is why mask commands are refused once the pass's
    // first block has arrived.
    const uint8_t* mask = nullptr;  // bandBytes bytes, or null
};

// Follows one stream, holding the page and pass state between packets. The source, sink and fault
// list are held by reference and must outlive it. Page numbers run on from page_, so each stream
// needs a Printer of its own.
class Printer {
public:
    Printer(const GeometrySource& source, PageSink& sink, std::vector<StreamFault>& faults, bool record)
        : source_(source), sink_(sink), faults_(faults), record_(record) {}

    // Returns false only when the source gives no geometry for a page; faults alone leave the
    // result true.
    bool Run(const std::vector<Packet>& packets);

private:
    // The limit counts what the caller's list already holds, such as a packet error found before
    // the run. Faults past it are only counted, for EndRun to sum up.
    void Fault(std::size_t offset, const std::string& message) {
        if (faults_.size() < kKeptFaults) {
            faults_.push_back(StreamFault{offset, page_, message});
        } else {
            ++faultsNotKept_;
        }
    }
    // A fault of the page that is reported once per page (`flag` says
    // whether it was); `message` makes its text, only the first time (the
    // fault can recur for every drop of a stream).
    template <typename Message>
    void PageFault(bool& flag, std::size_t offset, const Message& message) {
        if (flag) return;
        flag = true;
        Fault(offset, message());
    }
    std::string WindowFull() const {
        return "the page's passes reach more than " + std::to_string(kWindowCells) +
               " dot positions at once: the rest are not placed";
    }
    // Must run on every way out of Run, or the faults past the limit would vanish. Its line goes
    // in past the limit, so the list can be one longer than kKeptFaults.
    void EndRun() {
        if (faultsNotKept_ == 0) return;
        faults_.push_back(StreamFault{0, -1, std::to_string(faultsNotKept_) + " more faults not listed"});
        faultsNotKept_ = 0;
    }
    void Keep(const Packet& packet);
    bool BeginPage(const std::vector<Packet>& packets, std::size_t at);
    void EndPage(bool ended);
    void BeginPass(const Packet& packet);
    void EndPass();
    void PlaneCommand(const Packet& packet);
    void MaskCommand(const Packet& packet);
    void Block(const Packet& packet);
    void PlaceEntryBlock(const PassEntry& entry, const std::vector<uint8_t>& data, int64_t block, std::size_t offset);
    PageLine* WindowLine(int64_t line, std::size_t offset);
    void AddDrop(int plane, PageLine* pageLine, int64_t column, std::size_t offset);
    int64_t LineOf(int entry, int n, int firstBlock) const;
    void FlushBefore(int64_t feed);
    void Flush(std::map<int32_t, PageLine>::iterator end);

    const GeometrySource& source_;
    PageSink& sink_;
    std::vector<StreamFault>& faults_;
    const bool record_;  // keep which passes covered and last fired each dot (for the checks)
    std::size_t faultsNotKept_ = 0;

    // Page state.
    bool inPage_ = false;
    // Counted from 0, and -1 before the first `H`. It keeps its value after a page ends, so a
    // fault between two pages is listed under the earlier one.
    int page_ = -1;
    PrinterGeometry geometry_;
    PageSummary summary_;
    // Paper fed since the page began; a nozzle row is two of these units high.
    int64_t feed_ = 0;
    int minRow_ = 0;  // the least paper position of a row, in rows from black row 0
    // Ordered by line, so flushing from the front gives the sink ascending lines.
    std::map<int32_t, PageLine> window_;
    std::size_t windowCells_ = 0;  // entries of the window's counts and passes
    bool reachFaulted_ = false, windowFaulted_ = false, commandsFaulted_ = false, passesFaulted_ = false;

    // Pass state.
    bool inPass_ = false;
    PassInfo pass_;
    // In the order of the `p` commands. The entries of a block carry no plane of their own here
    // and are matched to these by position.
    std::vector<PassEntry> entries_;
    int64_t blocksSeen_ = 0;  // a pass can be sent any number of blocks, whatever its header says
    std::vector<uint8_t> maskSlots_;
    std::vector<uint16_t> maskSizes_;
    std::vector<uint8_t> maskData_;
    bool maskChecked_ = false;
    bool maskFaulted_ = false;
};

bool Printer::Run(const std::vector<Packet>& packets) {
    for (std::size_t k = 0; k < packets.size(); ++k) {
        const Packet& packet = packets[k];
        // A packet with the wrong identifier or class is reported but still obeyed, so one bad
        // header does not throw off everything placed after it.
        if (packet.id != kPacketId || packet.packetClass != stream::ExpectedClass(packet.letter)) {
            char text[96];
            std::snprintf(text, sizeof text, "'%c' with identifier 0x%04X and class %d (0x%04X and %d expected)",
                          packet.letter, packet.id, packet.packetClass, kPacketId,
                          stream::ExpectedClass(packet.letter));
            Fault(packet.offset, text);
        }
        if (packet.letter == 'H') {
            // A page the driver ended without `N` (a form feed in the
            // alternate call order) ends at the next page's `H`.
            if (inPage_) {
                // The pass must end first: EndPass writes it into the summary that EndPage hands
                // to the sink.
                if (inPass_) EndPass();
                EndPage(false);
            }
            if (!BeginPage(packets, k)) {
                EndRun();
                return false;
            }
            continue;
        }
        if (!inPage_) {
            Fault(packet.offset, std::string("'") + packet.letter + "' outside a page");
            continue;
        }
        switch (packet.letter) {
            case 'm':
            case 'n': {
                stream::Feed feed;
                // Decoded before anything changes, so a malformed feed neither ends the pass nor
                // moves the paper.
                if (!stream::DecodeFeed(packet, feed)) {
                    Fault(packet.offset, "malformed feed");
                    break;
                }
                if (inPass_) EndPass();
                Keep(packet);
                feed_ += feed.units;
                summary_.totalFeed += feed.units;
                break;
            }
            case 'o':
                BeginPass(packet);
                break;
            case 'p':
                PlaneCommand(packet);
                break;
            case 'i': {
                uint8_t bytes[3];
                if (!inPass_ || !stream::DecodeCommandI(packet, bytes)) {
                    Fault(packet.offset, "i outside a pass or malformed");
                    break;
                }
                // Read as each block is placed, so it holds for the blocks that follow, and a
                // later `i` in the same pass can change it.
                pass_.halfColumn = (bytes[2] & 0x04) != 0 ? 1 : 0;
                break;
            }
            case 'L':
            case 'K':
            case 'M':
                MaskCommand(packet);
                break;
            case 's':
                Block(packet);
                break;
            case 'N':
                if (inPass_) EndPass();
                Keep(packet);
                EndPage(true);
                break;
            default:
                // Control commands (a b d f h r x l v ...) fire nothing. A
                // pass ends at the first packet that is not one of its own.
                if (inPass_) EndPass();
                Keep(packet);
                break;
        }
    }
    // A stream that stops within a page still delivers the lines and summary gathered so far,
    // marked as not ended.
    if (inPage_) {
        if (inPass_) EndPass();
        EndPage(false);
    }
    EndRun();
    return true;
}

// Records a page command with its own copy of the payload. Callers end an open pass first, since
// passCount grows only in EndPass and passesBefore would otherwise miss that pass.
void Printer::Keep(const Packet& packet) {
    if (summary_.commands.size() >= kKeptCommands) {
        PageFault(commandsFaulted_, packet.offset, [] {
            return "more than " + std::to_string(kKeptCommands) + " page commands: the rest are not kept";
        });
        return;
    }
    PageCommand command;
    command.offset = packet.offset;
    command.letter = packet.letter;
    command.payload.assign(packet.payload, packet.payload + packet.payloadSize);
    command.passesBefore = static_cast<int>(std::min<std::size_t>(summary_.passCount, INT32_MAX));
    summary_.commands.push_back(std::move(command));
}

bool Printer::BeginPage(const std::vector<Packet>& packets, std::size_t at) {
    // A page without ink is its set-up, an empty feed and `N`; every other
    // page received an inked line (even one ended by a form feed before any
    // pass fell due).
    bool pass = false, feed = false, ended = false;
    // Looks ahead because the source must know whether the page prints before its first pass is
    // placed. Set-up, `m`, `N` gives printed = false; set-up, `m` and then another `H` gives true,
    // as no `N` was seen.
    for (std::size_t k = at + 1; k < packets.size() && packets[k].letter != 'H'; ++k) {
        pass = pass || packets[k].letter == 'o';
        feed = feed || packets[k].letter == 'm';
        if (packets[k].letter == 'N') {
            ended = true;
            break;
        }
    }
    const bool printed = pass || !(feed && ended);
    ++page_;
    // Reset first, so a field the source leaves unset does not keep the previous page's value.
    geometry_ = PrinterGeometry{};
    if (!source_(page_, printed, geometry_)) {
        Fault(packets[at].offset, "no geometry for page " + std::to_string(page_));
        return false;
    }
    inPage_ = true;
    summary_ = PageSummary{};
    summary_.page = page_;
    summary_.offset = packets[at].offset;
    feed_ = 0;
    // Colour row 0 lies kColourRowsAbove rows above black row 0, and the black row is moved by its
    // registration offset; whichever is higher bounds every row of a pass.
    minRow_ = std::min(-tables::kColourRowsAbove, geometry_.blackRowOffset);
    window_.clear();
    windowCells_ = 0;
    reachFaulted_ = windowFaulted_ = commandsFaulted_ = passesFaulted_ = false;
    sink_.BeginPage(page_, geometry_);
    return true;
}

void Printer::EndPage(bool ended) {
    // The sink must have every line of the page before it gets the summary.
    Flush(window_.end());
    summary_.ended = ended;
    sink_.EndPage(summary_);
    inPage_ = false;
}

void Printer::Flush(std::map<int32_t, PageLine>::iterator end) {
    for (auto it = window_.begin(); it != end; ++it) {
        sink_.Line(it->second);
        // Gives back what the line took of the window's budget: windowCells_ is the sum of these
        // two sizes over all lines held, and lastPass is not counted in it.
        for (const PlaneLine& pl : it->second.planes) windowCells_ -= pl.counts.size() + pl.passes.size();
    }
    window_.erase(window_.begin(), end);
}

// Every later pass fires at paper positions from feed + 2 x (its highest
// row) on, so the lines before that are final.
void Printer::FlushBefore(int64_t feed) {
    // Holds as long as the paper does not move back; a line flushed too early would be made anew
    // and reach the sink twice.
    const int64_t first = feed + 2 * static_cast<int64_t>(minRow_);
    const int64_t last = FloorDiv(first - 1 - geometry_.originUnits + geometry_.lineBias, geometry_.unitsPerLine) - 1;
    if (last < INT32_MIN) return;
    // upper_bound keeps line `last` itself among those flushed; the range tests come first because
    // narrowing an outlying value would pick a wrong line.
    Flush(last > INT32_MAX ? window_.end() : window_.upper_bound(static_cast<int32_t>(last)));
}

void Printer::BeginPass(const Packet& packet) {
    if (inPass_) EndPass();
    stream::PassHeader header;
    if (!stream::DecodePassHeader(packet, header)) {
        Fault(packet.offset, "malformed pass header");
        return;
    }
    // Done here because this pass's feed is now settled and it is the earliest that can still
    // fire.
    FlushBefore(feed_);
    inPass_ = true;
    pass_ = PassInfo{};
    // Equals the pass's position in the summary's list for as long as passes are still kept there.
    pass_.index = static_cast<int>(std::min<std::size_t>(summary_.passCount, INT32_MAX));
    pass_.offset = packet.offset;
    pass_.feed = feed_;
    pass_.reverse = header.reverse;
    pass_.blocks = header.blocks;
    pass_.option = header.option;
    const int d = geometry_.headerDivisor;
    const int start = header.start - geometry_.headerShift;
    const int end = header.end - geometry_.headerShift;
    // The header's ends include margins that depend on the direction. With d = 1 and no shift, a
    // forward pass from 100 to 1000 gets dots 116 to 969; a reverse pass from 1000 to 100 gets 116
    // to 937.
    if (!header.reverse) {
        pass_.leftDot = start + 16 / d;
        pass_.rightDot = end - 32 / d + 1;
    } else {
        pass_.rightDot = start - 64 / d + 1;
        pass_.leftDot = end + 16 / d;
    }
    // Adds the margins back, which leaves the header's own span, both ends included: 48 - 116 +
    // 969 = 901 columns forward and 80 - 116 + 937 = 901 in reverse, or 15 blocks of 64. On a
    // mismatch the header's count stays in force.
    const int span = (header.reverse ? 80 / d : 48 / d) - pass_.leftDot + pass_.rightDot;
    const int blocks = (span + 63) / 64;
    if (blocks != header.blocks) {
        Fault(packet.offset, "pass header gives " + std::to_string(header.blocks) + " blocks for a span of " +
                                 std::to_string(span) + " columns (" + std::to_string(blocks) + " expected)");
    }
    entries_.clear();
    blocksSeen_ = 0;
    maskSlots_.clear();
    maskSizes_.clear();
    maskData_.clear();
    maskChecked_ = false;
    maskFaulted_ = false;
}

void Printer::EndPass() {
    // Checked only now, since the number of blocks is known once the pass is over.
    if (blocksSeen_ != pass_.blocks) {
        Fault(pass_.offset, "pass " + std::to_string(pass_.index) + " has " + std::to_string(blocksSeen_) +
                                " s blocks, its header " + std::to_string(pass_.blocks));
    }
    if (summary_.passes.size() < kKeptPasses) {
        // Stored at the end because later commands of the pass still fill in its entries, mask
        // flag and half column.
        summary_.passes.push_back(pass_);
    } else {
        PageFault(passesFaulted_, pass_.offset, [] {
            return "more than " + std::to_string(kKeptPasses) + " passes on the page: the rest are not listed";
        });
    }
    ++summary_.passCount;
    inPass_ = false;
}

// The page line under row n of an entry when the pass fires: black entries
// hold the even (3) and odd (7) nozzles of the black row, which sits
// `blackRowOffset` rows lower than its place (the registration); colour
// rows start 80 rows above black row 0.
int64_t Printer::LineOf(int entry, int n, int firstBlock) const {
    const bool black = entry == 3 || entry == 7;
    const int nozzle = entry == 3 ? 2 * n : entry == 7 ? 2 * n + 1 : n;
    const int row = tables::kRowsPerBlock * firstBlock + nozzle;
    const int position = black ? row + geometry_.blackRowOffset : row - tables::kColourRowsAbove;
    const int64_t u = pass_.feed + 2 * static_cast<int64_t>(position);
    return FloorDiv(u - geometry_.originUnits + geometry_.lineBias, geometry_.unitsPerLine);
}

void Printer::PlaneCommand(const Packet& packet) {
    stream::PlaneEntry plane;
    // Refused once a block has arrived, because a new entry would upset the pairing of the blocks'
    // entries with the plane commands.
    if (!inPass_ || blocksSeen_ != 0 || !stream::DecodePlaneEntry(packet, plane)) {
        Fault(packet.offset, "p outside a pass header or malformed");
        return;
    }
    const int entry = EntryOfIdentifier(plane.id);
    if (entry < 0) {
        Fault(packet.offset, "p with unknown plane identifier " + std::to_string(plane.id));
        return;
    }
    // A pass sends each entry at most once; a repeated one would make its
    // blocks carry more entries than any pass has.
    if ((pass_.entries & (1u << entry)) != 0) {
        Fault(packet.offset, "p repeats plane identifier " + std::to_string(plane.id) + " in the pass: ignored");
        return;
    }
    PassEntry e;
    e.entry = entry;
    e.firstBlock = plane.p1;
    e.lines = stream::EntryLines(plane);
    entries_.push_back(e);
    pass_.entries = static_cast<uint8_t>(pass_.entries | (1u << entry));
    if (!record_) return;
    // The pass's rows of this plane cover these lines, fired or not.
    const int p = EntryPlane(entry);
    // These lines enter the window even if nothing fires on them, so a recording run also passes
    // drop-free lines to the sink.
    for (int n = 0; n < e.lines; ++n) {
        PageLine* pageLine = WindowLine(LineOf(entry, n, e.firstBlock), packet.offset);
        if (pageLine == nullptr) continue;
        std::vector<int32_t>& passes = pageLine->planes[p].passes;
        // Several rows can fall on one line. Passes are added in order, so this pass can only be
        // the last in the list.
        if (!passes.empty() && passes.back() == pass_.index) continue;
        if (windowCells_ >= kWindowCells) {
            PageFault(windowFaulted_, packet.offset, [this] { return WindowFull(); });
            continue;
        }
        passes.push_back(pass_.index);
        ++windowCells_;
    }
}

// The window's line `line`, made where it is new; null (and a fault) for a
// line beyond the printer's reach.
PageLine* Printer::WindowLine(int64_t line, std::size_t offset) {
    if (!InReach(line)) {
        PageFault(reachFaulted_, offset, [line] {
            return "drops on page line " + std::to_string(line) + ", beyond the printer's reach of " +
                   std::to_string(kLineReach) + " lines: not placed";
        });
        return nullptr;
    }
    // A std::map leaves its elements in place when others are added, so the returned pointer stays
    // good until the line is flushed.
    PageLine& pageLine = window_[static_cast<int32_t>(line)];
    pageLine.line = static_cast<int32_t>(line);
    return &pageLine;
}

void Printer::MaskCommand(const Packet& packet) {
    if (!inPass_ || blocksSeen_ != 0) {
        Fault(packet.offset, std::string(1, packet.letter) + " outside a pass header");
        return;
    }
    // Set before decoding, so that even a malformed command leads to the check at the first block.
    pass_.masked = true;
    bool ok = true;
    if (packet.letter == 'L') ok = stream::DecodeMaskSlots(packet, maskSlots_);
    if (packet.letter == 'K') ok = stream::DecodeMaskSizes(packet, maskSizes_);
    // Kept unchecked for now: its size can be judged only with `L` and `K` at hand, and they may
    // come in any order.
    if (packet.letter == 'M') maskData_.assign(packet.payload, packet.payload + packet.payloadSize);
    if (!ok) Fault(packet.offset, std::string("malformed ") + packet.letter);
}

void Printer::Block(const Packet& packet) {
    if (!inPass_) {
        Fault(packet.offset, "s outside a pass");
        return;
    }
    // Counted before decoding, so a damaged block keeps its place and the blocks after it still
    // land on their own columns.
    const int64_t block = blocksSeen_++;
    if (block == 0 && pass_.masked && !maskChecked_) {
        maskChecked_ = true;
        // The masked entries, in ascending order, take the slots of `L`;
        // `M` holds one mask of `K`'s size per slot in use, in slot order.
        std::vector<int> masked;
        for (int e = 0; e < kEntries; ++e)
            if (geometry_.maskedEntry[e]) masked.push_back(e);
        // Entries may share a slot, and a shared mask is sent once. Slots 0, 0, 1 for three masked
        // entries reduce to 0 and 1, so `M` must hold two masks.
        std::vector<uint8_t> used = maskSlots_;
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        const std::size_t bandBytes = maskSizes_.empty() ? 0 : maskSizes_[0];
        bool slotsAgree = masked.size() == maskSlots_.size();
        for (std::size_t k = 0; slotsAgree && k < masked.size(); ++k)
            slotsAgree = maskSlots_[k] == geometry_.maskSlot[masked[k]];
        // An empty band must be turned away here, because PlaceEntryBlock takes a remainder by its
        // size.
        if (!slotsAgree || used.size() != maskSizes_.size() || bandBytes == 0 ||
            maskData_.size() != used.size() * bandBytes) {
            Fault(pass_.offset, "mask commands do not match the mode's masked entries and their slots");
        } else {
            for (PassEntry& e : entries_) {
                for (std::size_t k = 0; k < masked.size(); ++k) {
                    if (masked[k] != e.entry) continue;
                    // The rank of the slot among those in use, not its number, finds the mask:
                    // with slots 2 and 5 in use, slot 5 has the second mask.
                    const std::size_t slot =
                        std::lower_bound(used.begin(), used.end(), maskSlots_[k]) - used.begin();
                    e.masked = true;
                    e.mask = maskData_.data() + slot * bandBytes;
                }
            }
        }
    }
    std::vector<stream::BlockEntry> data;
    std::string error;
    if (!stream::DecodeBlock(packet, data, error)) {
        Fault(packet.offset, "s block " + std::to_string(block) + ": " + error);
        return;
    }
    if (data.size() != entries_.size()) {
        Fault(packet.offset, "s block " + std::to_string(block) + " has " + std::to_string(data.size()) +
                                 " entries for " + std::to_string(entries_.size()) + " plane commands");
        return;
    }
    for (std::size_t k = 0; k < data.size(); ++k) PlaceEntryBlock(entries_[k], data[k].data, block, packet.offset);
}

void Printer::PlaceEntryBlock(const PassEntry& entry, const std::vector<uint8_t>& data, int64_t block,
                              std::size_t offset) {
    const int w = entry.lines;
    if (w <= 0) return;
    // A block is 64 columns wide, 8 bytes for each line, and a masked one carries half the bits.
    // For 32 lines that is 256 bytes, or 128 masked; a group of 16 columns is 64 or 32.
    const std::size_t full = static_cast<std::size_t>(entry.masked ? 4 * w : 8 * w);
    const std::size_t group = static_cast<std::size_t>(entry.masked ? w : 2 * w);
    const bool last = block == pass_.blocks - 1;
    int groups = 0;
    // A single zero byte stands for an entry that fires nothing in this block.
    if (data.size() == 1) {
        if (data[0] != 0) Fault(offset, "a one-byte entry that is not zero");
        return;
    }
    if (data.size() == full) {
        groups = 4;
    } else if (last && data.size() % group == 0 && data.size() / group >= 1 && data.size() / group <= 3) {
        groups = static_cast<int>(data.size() / group);
    } else {
        Fault(offset, "entry " + std::to_string(entry.entry) + " of block " + std::to_string(block) + " holds " +
                          std::to_string(data.size()) + " bytes (" + std::to_string(full) + " per block)");
        return;
    }

    // The entry's block as composed: groups x 16 columns, 2 bytes per line.
    std::vector<uint8_t> unpacked;
    const uint8_t* bytes = data.data();
    if (entry.masked) {
        if (entry.mask == nullptr) return;
        const std::size_t bandBytes = maskSizes_[0];
        unpacked.assign(static_cast<std::size_t>(groups) * 2 * w, 0);
        for (std::size_t q = 0; 4 * q < unpacked.size(); ++q) {
            // Each 2 packed bytes become 4 bytes of the block, low byte first on both sides.
            const uint32_t packed = static_cast<uint32_t>(data[2 * q] | (data[2 * q + 1] << 8));
            // The mask repeats along the whole pass, not per block, so its place comes from the
            // byte's position since the pass began. For 32 lines, block 2 and q = 5 give 2 * 256 +
            // 20 = 532, which in a band of 256 bytes is 20.
            const std::size_t source = static_cast<std::size_t>(block) * 8 * w + 4 * q;
            const std::size_t m = source % bandBytes;
            uint32_t mask = 0;
            for (int k = 0; k < 4; ++k)
                if (m + k < bandBytes) mask |= static_cast<uint32_t>(entry.mask[m + k]) << (8 * k);
            // The packed word has 16 bits: a mask with fewer loses some, one with more leaves dots
            // without data. It is told once per pass and the bits are placed all the same.
            if (PopCount32(mask) != 16 && !maskFaulted_) {
                maskFaulted_ = true;
                Fault(offset, "a mask group selects " + std::to_string(PopCount32(mask)) + " bits, not 16");
            }
            const uint32_t word = Deposit(packed, mask);
            for (int k = 0; k < 4; ++k) unpacked[4 * q + k] = static_cast<uint8_t>(word >> (8 * k));
        }
        bytes = unpacked.data();
    }

    const int plane = EntryPlane(entry.entry);
    const int dir = pass_.reverse ? 1 : 0;
    const int shift = geometry_.columnShift[entry.entry][dir];
    for (int n = 0; n < w; ++n) {
        PageLine* pageLine = nullptr;
        bool lineKnown = false;
        for (int g = 0; g < groups; ++g) {
            for (int h = 0; h < 2; ++h) {
                // Bytes run group by group, then line by line, two to a line. For 32 lines, g = 1,
                // n = 3, h = 1 is byte 64 + 6 + 1 = 71, which holds columns 24 to 31 of the block.
                const uint8_t byte = bytes[g * 2 * w + 2 * n + h];
                if (byte == 0) continue;
                // Looked up at the row's first drop, so empty rows make no lines; the flag also
                // keeps a row beyond reach from being looked up again.
                if (!lineKnown) {
                    pageLine = WindowLine(LineOf(entry.entry, n, entry.firstBlock), offset);
                    lineKnown = true;
                }
                for (int j = 0; j < 8; ++j) {
                    if ((byte & (0x80 >> j)) == 0) continue;
                    const int64_t c = 64 * block + 16 * g + 8 * h + j;
                    // In reverse the bytes run from right to left while the bits within each keep
                    // their left-to-right order. With rightDot 937, c = 0 to 7 land on 929 to 936
                    // and c = 8 on 921.
                    const int64_t x = pass_.reverse ? pass_.rightDot - 8 * (c / 8) - 8 + c % 8 : pass_.leftDot + c;
                    int64_t column = x - shift;
                    // The shift is taken off first and so counts whole columns: 50 with half
                    // column 1 becomes 101.
                    if (geometry_.halfColumns) column = 2 * column + pass_.halfColumn;
                    AddDrop(plane, pageLine, column, offset);
                }
            }
        }
    }
}

// A drop of `plane` at `column` of the window line (null: beyond reach).
void Printer::AddDrop(int plane, PageLine* pageLine, int64_t column, std::size_t offset) {
    // Each drop ends up in exactly one of two totals, `unplaced` or `drops`.
    if (pageLine == nullptr || column < 0 || column > kColumnReach) {
        ++summary_.unplaced[plane];
        return;
    }
    PlaneLine& pl = pageLine->planes[plane];
    const std::size_t x = static_cast<std::size_t>(column);
    if (x >= pl.counts.size()) {
        // At least doubles the row, so drops arriving from left to right do not resize it each
        // time: 100 counts and column 100 give 200, column 500 gives 501.
        const std::size_t size = std::max<std::size_t>(x + 1, 2 * pl.counts.size());
        // Tested before growing, so a stream with scattered drops cannot push memory past the
        // budget.
        if (windowCells_ + (size - pl.counts.size()) > kWindowCells) {
            PageFault(windowFaulted_, offset, [this] { return WindowFull(); });
            ++summary_.unplaced[plane];
            return;
        }
        windowCells_ += size - pl.counts.size();
        pl.counts.resize(size, 0);
        // Kept as long as counts, because both are indexed by the same column below.
        if (record_) pl.lastPass.resize(size, -1);
    }
    const int32_t line = pageLine->line;
    // A drop off the sheet is counted here and still placed on its line.
    if (!geometry_.OnSheet(line, column)) ++summary_.offSheet[plane];
    const int32_t c = static_cast<int32_t>(column);
    if (!summary_.any) {
        summary_.any = true;
        summary_.firstLine = summary_.lastLine = line;
        summary_.firstColumn = summary_.lastColumn = c;
    } else {
        summary_.firstLine = std::min(summary_.firstLine, line);
        summary_.lastLine = std::max(summary_.lastLine, line);
        summary_.firstColumn = std::min(summary_.firstColumn, c);
        summary_.lastColumn = std::max(summary_.lastColumn, c);
    }
    // Stops at 255 instead of wrapping to 0, which would make a heavily fired dot look blank; the
    // plane's total below goes on counting.
    if (pl.counts[x] != 255) ++pl.counts[x];
    if (record_) pl.lastPass[x] = pass_.index;
    ++summary_.drops[plane];
}

}  // namespace

bool RunVirtualPrinter(const uint8_t* data, std::size_t size, const GeometrySource& geometry, PageSink& sink,
                       std::vector<StreamFault>& faults, bool record) {
    std::vector<Packet> packets;
    stream::StreamError error;
    const bool whole = stream::ParsePackets(data, size, packets, error);
    // Added before the run, so it comes ahead of the faults found while following the packets that
    // could be parsed.
    if (!whole) faults.push_back(StreamFault{error.offset, -1, error.message});
    Printer printer(geometry, sink, faults, record);
    // Run stands first so that it is carried out even when parsing failed. True does not mean the
    // fault list is empty.
    return printer.Run(packets) && whole;
}

// Anything not stored reads as 0: a line the page never got, a negative column, or one past the
// end of the row, which reaches only as far as its drops needed.
int PrintedPage::At(int plane, int32_t line, int32_t column) const {
    auto it = lines.find(line);
    if (it == lines.end() || column < 0) return 0;
    const std::vector<uint8_t>& counts = it->second.planes[plane].counts;
    return static_cast<std::size_t>(column) < counts.size() ? counts[static_cast<std::size_t>(column)] : 0;
}

void CollectingSink::BeginPage(int, const PrinterGeometry& geometry) {
    pages.emplace_back();
    pages.back().geometry = geometry;
}

void CollectingSink::Line(const PageLine& line) {
    // Takes a copy, because the printer erases the line from its window right after the call.
    if (!pages.empty()) pages.back().lines[line.line] = line;
}

void CollectingSink::EndPage(const PageSummary& summary) {
    if (!pages.empty()) pages.back().summary = summary;
}

}  // namespace rasterout::printer
