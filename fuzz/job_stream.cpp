/*
 * Judges whether the byte stream of one print job is well formed, stopping at the first breach and
 * describing it in a caller's string. The stream is split into packets, and each packet is checked
 * alone before the order of commands within and between pages is walked. Only a stream that passes
 * both is decoded into page and pass records, whose block and mask sizes are then compared with
 * the pass headers. The stages build on each other: the order check relies on the packet list not
 * being empty, and the size check relies on the decoded records pointing back into that same list.
 */
#include "job_stream.h"

#include <cstddef>

#include "stream/stream.h"

namespace fuzzcheck {

namespace rs = rasterout::stream;

namespace {

constexpr uint16_t kPacketId = 0x2220;

// Returns false every time, so a check can record its reason and leave in one statement. The
// offset is the packet's own, so the message leads to the place in the stream.
bool Fail(std::string& why, const rs::Packet& packet, const std::string& what) {
    why = std::string("packet '") + packet.letter + "' at byte " + std::to_string(packet.offset) + ": " + what;
    return false;
}

bool IsPassLetter(char letter) {
    return letter == 'p' || letter == 'i' || letter == 'L' || letter == 'K' || letter == 'M' || letter == 's';
}

// The order EmitPass writes a pass in: o, one p per plane entry, i (print
// mode 10), the mask commands L K M together, then the s blocks.
class PassOrder {
public:
    void Start() { phase_ = kAfterHeader; }
    // Lets the caller tell a pass command that has no o before it from one that is merely out of
    // order.
    bool Open() const { return phase_ != kNone; }
    // False when `letter` cannot follow what the pass holds so far.
    bool Take(char letter) {
        switch (letter) {
            case 'p': return Step(phase_ == kAfterHeader || phase_ == kEntries, kEntries);
            case 'i': return Step(phase_ == kEntries, kCommandI);
            case 'L': return Step(phase_ == kEntries || phase_ == kCommandI, kSlots);
            case 'K': return Step(phase_ == kSlots, kSizes);
            case 'M': return Step(phase_ == kSizes, kMask);
            // Blocks are refused in kSlots and kSizes: once L has been taken, K and M must follow
            // before the first s. For example o p p L K M s s is accepted, while o p L s is not.
            case 's': return Step(phase_ == kEntries || phase_ == kCommandI || phase_ == kMask || phase_ == kBlocks, kBlocks);
            default: return false;
        }
    }
    // A pass may end only after its first block.
    bool End() {
        // kNone counts as whole because callers also end the pass where none is open, as between
        // two feeds. The phase is reset either way, so a following pass command is refused until
        // Start is called again.
        const bool whole = phase_ == kNone || phase_ == kBlocks;
        phase_ = kNone;
        return whole;
    }

private:
    // Each value names the last command accepted, not the next one expected; Step moves on only
    // when the transition is allowed.
    enum Phase { kNone, kAfterHeader, kEntries, kCommandI, kSlots, kSizes, kMask, kBlocks };
    bool Step(bool allowed, Phase next) {
        if (!allowed) return false;
        phase_ = next;
        return true;
    }
    Phase phase_ = kNone;
};

// Page by page: the set-up commands after H, the feed letters, where N
// stands, and the order of every pass's commands.
bool CheckPages(const std::vector<rs::Packet>& packets, const JobFacts& facts, std::string& why) {
    int ends = 0;
    std::size_t at = 0;
    while (at < packets.size()) {
        if (packets[at].letter != 'H') return Fail(why, packets[at], "outside a page");
        // The page runs from at up to, but not including, next, which is the following H or the
        // end of the stream.
        std::size_t next = at + 1;
        while (next < packets.size() && packets[next].letter != 'H') ++next;

        std::string setup;
        std::size_t k = at + 1;
        for (; k < next; ++k) {
            const char letter = packets[k].letter;
            // These letters belong to the body of a page. Any other letter is gathered into setup,
            // so an unexpected command among the opening ones shows up in the message below.
            if (letter == 'm' || letter == 'n' || letter == 'o' || letter == 'N' || letter == 'l' || letter == 'v') break;
            setup += letter;
        }
        if (setup != "adhbrf" && setup != "adhbrfx" && setup != "hbrf") {
            return Fail(why, packets[at], "page opens with \"" + setup + "\" after H");
        }
        // The length is tested first, which keeps the reads at k and k + 1 inside the page.
        if (setup == "hbrf" && (next - k != 2 || packets[k].letter != 'm' || packets[k + 1].letter != 'N')) {
            return Fail(why, packets[at], "a page without d is the blank page H h b r f m N");
        }

        bool fed = false;
        bool ended = false;
        PassOrder pass;
        for (; k < next; ++k) {
            const rs::Packet& packet = packets[k];
            const char letter = packet.letter;
            if (ended) return Fail(why, packet, "after the page's N");
            if (letter == 'o') {
                // An o closes the previous pass as well as opening the next, so End has to come
                // before Start; the other way round, the phase to be judged would be lost.
                if (!pass.End()) return Fail(why, packet, "the previous pass has no block");
                pass.Start();
                continue;
            }
            if (IsPassLetter(letter)) {
                if (!pass.Open() || !pass.Take(letter)) return Fail(why, packet, "out of place in a pass");
                continue;
            }
            if (!pass.End()) return Fail(why, packet, "ends a pass that has no block");
            if (letter == 'm' || letter == 'n') {
                // Both wrong cases in one comparison: an n while fed is still false, and an m once
                // it is true.
                if ((letter == 'm') == fed) return Fail(why, packet, "the first feed of a page is m, every later one n");
                fed = true;
            } else if (letter == 'N') {
                ended = true;
                ++ends;
            } else if (letter != 'l' && letter != 'v') {
                return Fail(why, packet, "not a command of a page's passes or of its end");
            }
        }
        if (!pass.End()) return Fail(why, packets[next - 1], "the page's last pass has no block");
        // In the ordinary order every page but the last must be closed by N; in the alternate
        // order N may stand only on the last page. A last page without N passes here in both, and
        // the count against facts.flushes below decides.
        const bool last = next == packets.size();
        if (!facts.alternateOrder && !ended && !last) return Fail(why, packets[next], "a page opens before the previous one is closed");
        if (facts.alternateOrder && ended && !last) return Fail(why, packets[next], "a page after the job's end");
        at = next;
    }
    if (ends != facts.flushes) {
        why = std::to_string(ends) + " pages closed by N for " + std::to_string(facts.flushes) + " OutputFlush calls";
        return false;
    }
    return true;
}

// One pass: its blocks against its header, every entry's block sizes
// against its lines, the mask commands against the masked entries.
bool CheckPass(const rs::PassRecord& pass, const rs::Packet& header, std::string& why) {
    const std::size_t blocks = pass.blockSizes.size();
    const int span = rs::PassSpan(pass.header);
    // A block covers 64 columns and the last may be shorter: a span of 130 gives (130 + 63) / 64 =
    // 3 blocks. The header is compared with the low byte only, so 300 blocks match a header value
    // of 44.
    if (blocks == 0 || blocks != static_cast<std::size_t>((span + 63) / 64) || (blocks & 0xFF) != pass.header.blocks) {
        return Fail(why, header, std::to_string(blocks) + " blocks for a span of " + std::to_string(span) +
                                     " columns and a header of " + std::to_string(pass.header.blocks));
    }

    const std::size_t maskedEntries = pass.maskSlots.size();
    if (maskedEntries > 0) {
        if (pass.maskSizes.empty() || pass.maskSizes[0] == 0) return Fail(why, header, "mask commands without a mask size");
        for (uint16_t size : pass.maskSizes) {
            if (size != pass.maskSizes[0]) return Fail(why, header, "masks of different sizes");
        }
        // All masks share one size by now, so the data must be count times size: 3 masks of 512
        // bytes need 1536.
        if (pass.maskData.size() != pass.maskSizes.size() * pass.maskSizes[0]) {
            return Fail(why, header, "M carries " + std::to_string(pass.maskData.size()) + " bytes for " +
                                         std::to_string(pass.maskSizes.size()) + " masks of " +
                                         std::to_string(pass.maskSizes[0]));
        }
    }

    // Each entry's blocks fit an unmasked entry (8w bytes a block, groups of
    // 2w in the last), a masked one (4w, groups of w), or both (an empty
    // entry, or a single short block).
    std::size_t mustMask = 0, mayMask = 0;
    uint32_t seen = 0;
    for (std::size_t e = 0; e < pass.entries.size(); ++e) {
        const rs::PlaneEntry& entry = pass.entries[e];
        const int id = entry.id;
        const bool known = std::string(rs::EntryName(entry.id)) != "?";
        // One bit per entry id, to find repeats: 0x21 would give 1 + 4 * 1, bit 5. The shift is
        // made only for ids that EntryName knows, since others could give a negative or too large
        // count.
        const uint32_t bit = known ? 1u << ((id & 0x0F) + 4 * ((id >> 4) - 1)) : 0;
        if (!known || (seen & bit) != 0) {
            return Fail(why, header, "plane entry " + std::to_string(id) + " unknown or repeated");
        }
        seen |= bit;
        const std::size_t w = static_cast<std::size_t>(rs::EntryLines(entry));
        if (w == 0) return Fail(why, header, "a plane entry of no lines");
        bool empty = true;
        // Both readings start as possible and each block can only rule them out. With w = 2 a full
        // block is 16 bytes plain or 8 masked; a last block is a multiple of 4 up to 16, or a
        // multiple of 2 up to 8. A size of 1 stands for an empty block and fits both.
        bool plain = true, masked = true;
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::size_t size = pass.blockSizes[b][e];
            if (size != 1) empty = false;
            if (b + 1 < blocks) {
                plain = plain && (size == 8 * w || size == 1);
                masked = masked && (size == 4 * w || size == 1);
            } else {
                plain = plain && (size == 1 || (size % (2 * w) == 0 && size <= 8 * w));
                masked = masked && (size == 1 || (size % w == 0 && size <= 4 * w));
            }
        }
        if (!empty) {
            // an entry without data is empty in every block
            for (std::size_t b = 0; b + 1 < blocks; ++b) {
                if (pass.blockSizes[b][e] == 1) plain = masked = false;
            }
        }
        if (!plain && !masked) {
            std::string sizes;
            for (std::size_t b = 0; b < blocks; ++b) sizes += " " + std::to_string(pass.blockSizes[b][e]);
            return Fail(why, header, std::string("entry ") + rs::EntryName(entry.id) + " of " + std::to_string(w) +
                                         " lines decompresses to" + sizes);
        }
        // With w = 2, a single block of 6 bytes can only be masked, one of 12 only plain, and one
        // of 4 either. The sizes cannot settle the last kind, so the number of masked entries is
        // held to a range instead of one value.
        if (masked && !plain) ++mustMask;
        if (masked && plain) ++mayMask;
    }
    if (maskedEntries < mustMask || maskedEntries > mustMask + mayMask) {
        return Fail(why, header, "mask commands for " + std::to_string(maskedEntries) + " entries, blocks sized for " +
                                     std::to_string(mustMask) + " to " + std::to_string(mustMask + mayMask));
    }
    return true;
}

}  // namespace

// Returns true for a sound stream and leaves why untouched; on false, why holds the first fault
// found.
bool CheckJobStream(const std::vector<uint8_t>& stream, const JobFacts& facts, std::string& why) {
    std::vector<rs::Packet> packets;
    rs::StreamError error;
    if (!rs::ParsePackets(stream.data(), stream.size(), packets, error)) {
        why = "at byte " + std::to_string(error.offset) + ": " + error.message;
        return false;
    }
    for (const rs::Packet& packet : packets) {
        if (packet.id != kPacketId) return Fail(why, packet, "identifier " + std::to_string(packet.id));
        if (packet.packetClass != rs::ExpectedClass(packet.letter)) return Fail(why, packet, "wrong class");
        if (packet.letter == 'L' || packet.letter == 'K') {
            // L: 00 00 slot 00 per masked entry; K: size, 01 00 per masked plane
            const uint8_t* p = packet.payload;
            // Without this test an empty payload would pass, as the loop below would not run at
            // all.
            if (packet.payloadSize == 0) return Fail(why, packet, "no payload");
            for (std::size_t k = 0; k < packet.payloadSize; k += 4) {
                const bool good = packet.letter == 'L' ? (p[k] == 0 && p[k + 1] == 0 && p[k + 3] == 0)
                                                       : (p[k + 2] == 1 && p[k + 3] == 0);
                if (!good) return Fail(why, packet, "malformed mask command");
            }
        }
    }
    // Has to come before the reads of packets[0] below.
    if (packets.empty()) return true;

    if (packets[0].letter != 'H') {
        // A job in the alternate order may end without a page: its flush
        // sends the job's end alone (the dot total v of a borderless job, N).
        if (!facts.alternateOrder || facts.flushes != 1) return Fail(why, packets[0], "before the first page");
        for (std::size_t k = 0; k < packets.size(); ++k) {
            const char letter = packets[k].letter;
            const bool last = k + 1 == packets.size();
            // The last packet must be N and those before it v or l, so a lone N is accepted too.
            if (last ? letter != 'N' : (letter != 'v' && letter != 'l')) return Fail(why, packets[k], "outside a page");
        }
        return true;
    }

    // Runs before the decoder so that a misplaced command is reported with its letter and offset.
    if (!CheckPages(packets, facts, why)) return false;

    std::vector<rs::PageRecord> pages;
    std::string fault;
    if (!rs::DecodeJob(packets, pages, fault)) {
        why = "decoder: " + fault;
        return false;
    }
    for (const rs::PageRecord& page : pages) {
        for (const rs::PassRecord& pass : page.passes) {
            // pass.packet is an index into packets, used here to place a fault at the packet the
            // pass came from.
            if (!CheckPass(pass, packets[pass.packet], why)) return false;
        }
    }
    return true;
}

}  // namespace fuzzcheck
