/*
 * Turns raw bytes into packets, packets into typed payloads, and packet lists into pages and
 * passes. ParsePackets comes first; its packets point into the caller's buffer, which must
 * therefore outlive them. The single-command decoders test the payload size before they read, and
 * WalkJob drives the ones for pass data and feeds as a state machine over the current page, the
 * current pass and the feed not yet assigned. DecodeJob and CheckJob are that same walk with and
 * without keeping the data, while AddToSummary takes packets singly and needs no walk.
 */
#include "stream/stream.h"

namespace rasterout::stream {

namespace {

// Built byte by byte, so neither alignment nor the host's byte order matters: 34 12 gives 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit.
uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// ParsePackets leaves `payload` null exactly when the size is 0, so an empty payload passes
// without a pointer.
bool HasPayload(const Packet& packet, char letter, std::size_t size) {
    return packet.letter == letter && packet.payloadSize == size && (size == 0 || packet.payload != nullptr);
}

std::string Hex(std::size_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The low digit comes out first, hence the insertion at the front; testing after the body
    // makes zero print as 0x0.
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

}  // namespace

bool ParsePackets(const uint8_t* data, std::size_t size, std::vector<Packet>& packets, StreamError& error) {
    packets.clear();
    error = StreamError{};
    if (data == nullptr && size != 0) {
        error.message = "no data";
        return false;
    }
    std::size_t at = 0;
    while (at < size) {
        const std::size_t left = size - at;
        // With nine bytes present, p[0] to p[8] can be read below, including the letter used in
        // the overrun message.
        if (left < kEnvelopeBytes) {
            error.offset = at;
            error.message = "truncated packet envelope (" + std::to_string(left) + " bytes left)";
            return false;
        }
        const uint8_t* p = data + at;
        if (p[0] != 0x1B || p[1] != '(' || p[2] != 'z') {
            error.offset = at;
            error.message = "expected ESC ( z at " + Hex(at);
            return false;
        }
        const uint16_t length = U16(p + 3);
        // The length counts the identifier, class and letter before the payload; anything below 4
        // would wrap the payload size computed further down.
        if (length < 4) {
            error.offset = at;
            error.message = "packet length " + std::to_string(length) + " is below 4";
            return false;
        }
        // The escape sequence and the length field are not counted in the length: a feed with 3
        // payload bytes has length 7 and takes 12 bytes. The sum is made in size_t, since length
        // 65535 plus 5 does not fit 16 bits.
        const std::size_t total = static_cast<std::size_t>(length) + 5;
        if (total > left) {
            error.offset = at;
            error.message = "packet '" + std::string(1, static_cast<char>(p[8])) + "' of " + std::to_string(total) +
                            " bytes runs past the end of the stream (" + std::to_string(left) + " bytes left)";
            return false;
        }
        Packet packet;
        packet.offset = at;
        packet.length = length;
        // The identifier is sent high byte first, unlike the length and the payload values.
        packet.id = static_cast<uint16_t>((p[5] << 8) | p[6]);
        packet.packetClass = p[7];
        packet.letter = static_cast<char>(p[8]);
        packet.payloadSize = static_cast<std::size_t>(length) - 4;
        packet.payload = packet.payloadSize != 0 ? p + kEnvelopeBytes : nullptr;
        packets.push_back(packet);
        at += total;
    }
    return true;
}

uint8_t ExpectedClass(char letter) {
    switch (letter) {
        case 'H': case 'K': case 'L': case 'N': case 'x':
            return 0;
        case 'M': case 'm': case 'n': case 's': case 't': case 'u':
            return 2;
        default:
            return 1;
    }
}

bool DecodeFeed(const Packet& packet, Feed& feed) {
    if (!(HasPayload(packet, 'm', 3) || HasPayload(packet, 'n', 3))) return false;
    feed.units = U16(packet.payload);
    feed.trailing = packet.payload[2];
    return true;
}

bool DecodeResolution(const Packet& packet, Resolution& resolution) {
    if (!HasPayload(packet, 'd', 4)) return false;
    resolution.base = U16(packet.payload);
    resolution.dotsPerInch = U16(packet.payload + 2);
    return true;
}

bool DecodePageMode(const Packet& packet, PageMode& mode) {
    if (!HasPayload(packet, 'h', 7)) return false;
    const uint8_t* p = packet.payload;
    mode = PageMode{p[0], p[1], p[2], p[3], p[4], p[5], p[6]};
    return true;
}

// This and the two decoders below test only the size, not the letter, so the caller must already
// know which command it holds.
bool DecodeU32(const Packet& packet, uint32_t& value) {
    if (packet.payloadSize != 4 || packet.payload == nullptr) return false;
    value = U32(packet.payload);
    return true;
}

bool DecodeU16(const Packet& packet, uint16_t& value) {
    if (packet.payloadSize != 2 || packet.payload == nullptr) return false;
    value = U16(packet.payload);
    return true;
}

bool DecodeByte(const Packet& packet, uint8_t& value) {
    if (packet.payloadSize != 1 || packet.payload == nullptr) return false;
    value = packet.payload[0];
    return true;
}

bool DecodeBandDensity(const Packet& packet, BandDensity& density) {
    if (!HasPayload(packet, 'l', 2)) return false;
    density.band = packet.payload[0];
    density.value = packet.payload[1];
    return true;
}

bool DecodeDotTotal(const Packet& packet, uint32_t& count) {
    if (!HasPayload(packet, 'v', 8)) return false;
    // The first four bytes are skipped without being checked.
    count = U32(packet.payload + 4);
    return true;
}

bool DecodePassHeader(const Packet& packet, PassHeader& header) {
    if (!HasPayload(packet, 'o', 10)) return false;
    const uint8_t* p = packet.payload;
    // The columns are signed, so FF FF reads as -1.
    header.start = static_cast<int16_t>(U16(p));
    header.end = static_cast<int16_t>(U16(p + 2));
    // Direction is not a field of its own but follows from the order of the ends; equal ends count
    // as a forward pass of one column.
    header.reverse = header.start > header.end;
    header.option = p[4];
    header.colourHasDots = p[5];
    header.a = p[6];
    header.b = p[7];
    header.blocks = p[8];
    header.k = p[9];
    return true;
}

int PassSpan(const PassHeader& header) {
    // Widened to int because the span can exceed 16 bits: -32768 to 32767 covers 65536 columns. A
    // reverse pass from 100 to 40 covers 61.
    const int start = header.start;
    const int end = header.end;
    return (start > end ? start - end : end - start) + 1;
}

bool DecodePlaneEntry(const Packet& packet, PlaneEntry& entry) {
    if (!HasPayload(packet, 'p', 3)) return false;
    entry.id = packet.payload[0];
    entry.p1 = packet.payload[1];
    entry.p2 = packet.payload[2];
    return true;
}

int EntryLines(const PlaneEntry& entry) { return 16 * entry.p2; }

const char* EntryName(uint8_t id) {
    switch (id) {
        case 0x10: return "K";
        case 0x20: return "K'";
        case 0x11: return "C";
        case 0x12: return "M";
        case 0x13: return "Y";
        case 0x21: return "c";
        case 0x22: return "m";
        case 0x23: return "y";
        default: return "?";
    }
}

bool DecodeCommandI(const Packet& packet, uint8_t (&bytes)[3]) {
    if (!HasPayload(packet, 'i', 3)) return false;
    for (int k = 0; k < 3; ++k) bytes[k] = packet.payload[k];
    return true;
}

bool DecodeMaskSlots(const Packet& packet, std::vector<uint8_t>& slots) {
    slots.clear();
    // An empty payload is accepted and gives an empty list; the loop then does not run, so the
    // null pointer is not read. Only the slot byte of each group is used, the other three are not
    // checked.
    if (packet.letter != 'L' || packet.payloadSize % 4 != 0) return false;
    for (std::size_t k = 0; k < packet.payloadSize; k += 4) slots.push_back(packet.payload[k + 2]);
    return true;
}

bool DecodeMaskSizes(const Packet& packet, std::vector<uint16_t>& sizes) {
    sizes.clear();
    if (packet.letter != 'K' || packet.payloadSize % 4 != 0) return false;
    for (std::size_t k = 0; k < packet.payloadSize; k += 4) sizes.push_back(U16(packet.payload + k));
    return true;
}

// A header below 0x80 copies the next header + 1 bytes, one above 0x80 repeats the next byte 257 -
// header times. So 02 41 42 43 FF 00 80 decodes to 41 42 43 00 00 with `consumed` at 7. Bytes
// appended to `out` before a failure stay there.
bool DecodePackBitsEntry(const uint8_t* data, std::size_t size, std::size_t& consumed, std::vector<uint8_t>* out) {
    consumed = 0;
    if (data == nullptr) return false;
    std::size_t at = 0;
    while (at < size) {
        const uint8_t header = data[at];
        if (header == kEntryEnd) {
            consumed = at + 1;
            return true;
        }
        if (header < 0x80) {
            const std::size_t count = static_cast<std::size_t>(header) + 1;
            // Compared by subtraction, which cannot wrap because `at` is below `size`. On failure
            // `consumed` stops at the header of the faulty run, which DecodeBlock relies on to
            // word its error.
            if (count > size - at - 1) {
                consumed = at;
                return false;
            }
            if (out != nullptr) out->insert(out->end(), data + at + 1, data + at + 1 + count);
            at += 1 + count;
        } else {
            if (size - at < 2) {
                consumed = at;
                return false;
            }
            const std::size_t count = 257 - static_cast<std::size_t>(header);
            if (out != nullptr) out->insert(out->end(), count, data[at + 1]);
            at += 2;
        }
    }
    // The data ended between runs without an end-of-entry byte; `consumed` equals `size` only on
    // this failing path.
    consumed = at;
    return false;
}

// Takes the longest run of equal bytes at each step and decides whether it joins the open literal.
// For 41 42 42 43 43 43, the 41 opens a literal, the pair joins it and the triple becomes a
// repeat: 02 41 42 42 FE 43. The open header is kept as an index because `out` may reallocate as
// it grows.
void EncodePackBits(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out) {
    std::size_t literalHeader = 0;  // index in `out` of the open literal's header
    bool literalOpen = false;
    std::size_t at = 0;
    while (at < size) {
        const uint8_t b = data[at];
        std::size_t r = 1;
        while (at + r < size && data[at + r] == b) ++r;
        at += r;
        if (literalOpen && r == 1) {
            ++out[literalHeader];
            out.push_back(b);
            // 0x7F stands for 128 bytes, the longest literal. One more increment would turn the
            // header into 0x80, the end-of-entry byte.
            if (out[literalHeader] == 0x7F) literalOpen = false;
            continue;
        }
        if (literalOpen && r == 2) {
            // The header holds the length less one, so the sum is the length with the pair added.
            // A pair may fill a literal to 127 bytes at most; at a header of 125 or more it starts
            // a new literal, which stays open for what follows.
            if (out[literalHeader] + 1 + 2 < 128) {
                out[literalHeader] = static_cast<uint8_t>(out[literalHeader] + 2);
            } else {
                literalHeader = out.size();
                out.push_back(0x01);
            }
            out.push_back(b);
            out.push_back(b);
            continue;
        }
        literalOpen = false;
        if (r > 128) {
            // Splits off full repeats of 128 so that 1 to 128 bytes remain. A run of 300 gives q =
            // 2 and leaves 44, written as 81 b 81 b D5 b; a run of 129 leaves a single byte, which
            // opens a literal.
            const std::size_t q = (r - 129) / 128 + 1;
            for (std::size_t k = 0; k < q; ++k) {
                out.push_back(0x81);
                out.push_back(b);
            }
            r -= 128 * q;
        }
        if (r >= 2) {
            // Lengths 2 to 128 map to 0xFF down to 0x81, so a repeat header cannot be mistaken for
            // the end-of-entry byte.
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(r)));
            out.push_back(b);
        } else {
            literalHeader = out.size();
            literalOpen = true;
            out.push_back(0x00);
            out.push_back(b);
        }
    }
}

bool DecodeBlock(const Packet& packet, std::vector<BlockEntry>& entries, std::string& error) {
    entries.clear();
    error.clear();
    if (packet.letter != 's') {
        error = "not an s packet";
        return false;
    }
    std::size_t at = 0;
    // A successful entry consumes at least its end byte, so the loop always advances. An empty
    // payload succeeds with no entries.
    while (at < packet.payloadSize) {
        BlockEntry entry;
        entry.offset = at;
        std::size_t consumed = 0;
        if (!DecodePackBitsEntry(packet.payload + at, packet.payloadSize - at, consumed, &entry.data)) {
            // The decoder stops short of the payload's end when a run is cut off, and exactly at
            // it when only the end byte is absent.
            error = "entry " + std::to_string(entries.size()) + " at payload byte " + std::to_string(at) +
                    (at + consumed < packet.payloadSize ? ": a run reaches past the packet"
                                                        : ": no end-of-entry byte");
            return false;
        }
        entry.compressedSize = consumed - 1;
        entries.push_back(std::move(entry));
        at += consumed;
    }
    return true;
}

namespace {

// DecodeJob, and with `keep` false the same checks holding only the page
// and the pass being read (their data, block sizes and control indices not
// kept): memory independent of the stream.
bool WalkJob(const std::vector<Packet>& packets, std::vector<PageRecord>& pages, std::string& error, bool keep) {
    pages.clear();
    error.clear();
    // Both point into vectors that grow, so they are set again after each emplace_back; an older
    // pointer could dangle. A null `pass` means that pass commands are refused until the next `o`.
    PageRecord* page = nullptr;
    PassRecord* pass = nullptr;
    bool passHasData = false;
    // Feed not yet assigned: an `o` moves it into the pass's feedBefore, `N` or the end of the
    // page into feedAfter. Feeds of 100 and 50 before an `o` give feedBefore 150.
    uint32_t feed = 0;
    auto fail = [&](const Packet& packet, const std::string& why) {
        error = std::string("packet '") + packet.letter + "' at byte " + std::to_string(packet.offset) + ": " + why;
        return false;
    };
    for (std::size_t index = 0; index < packets.size(); ++index) {
        const Packet& packet = packets[index];
        const char letter = packet.letter;
        if (letter == 'H') {
            // Must come before the clear and the emplace_back, which invalidate `page`. A page
            // closed by `N` already has its feedAfter.
            if (page != nullptr && !page->ended) page->feedAfter = feed;
            if (!keep) pages.clear();
            pages.emplace_back();
            page = &pages.back();
            page->packet = index;
            pass = nullptr;
            feed = 0;
            continue;
        }
        if (page == nullptr) return fail(packet, "before the first page");
        switch (letter) {
            case 'm':
            case 'n': {
                Feed f;
                if (!DecodeFeed(packet, f)) return fail(packet, "malformed feed");
                feed += f.units;
                pass = nullptr;  // a feed belongs to the next pass
                if (keep) page->control.push_back(index);
                break;
            }
            case 'o': {
                if (!keep) page->passes.clear();
                page->passes.emplace_back();
                pass = &page->passes.back();
                passHasData = false;
                pass->packet = index;
                pass->feedBefore = feed;
                feed = 0;
                if (!DecodePassHeader(packet, pass->header)) return fail(packet, "malformed pass header");
                break;
            }
            case 'p': case 'i': case 'L': case 'K': case 'M': case 's': {
                if (pass == nullptr) return fail(packet, "outside a pass");
                if (letter == 'p') {
                    PlaneEntry entry;
                    if (!DecodePlaneEntry(packet, entry)) return fail(packet, "malformed plane entry");
                    // The entry list is fixed once data has arrived, because entryData and the
                    // sizes of each block are matched to it by position.
                    if (passHasData) return fail(packet, "plane entry after the pass data");
                    pass->entries.push_back(entry);
                    if (keep) pass->entryData.emplace_back();
                } else if (letter == 'i') {
                    if (!DecodeCommandI(packet, pass->commandI)) return fail(packet, "malformed payload");
                    pass->hasCommandI = true;
                } else if (letter == 'L') {
                    if (!DecodeMaskSlots(packet, pass->maskSlots)) return fail(packet, "malformed mask slots");
                } else if (letter == 'K') {
                    if (!DecodeMaskSizes(packet, pass->maskSizes)) return fail(packet, "malformed mask sizes");
                } else if (letter == 'M') {
                    // An empty payload has a null pointer, and then maskData is left as it was.
                    if (keep && packet.payloadSize != 0) {
                        pass->maskData.assign(packet.payload, packet.payload + packet.payloadSize);
                    }
                } else {
                    std::vector<BlockEntry> entries;
                    std::string why;
                    if (!DecodeBlock(packet, entries, why)) return fail(packet, why);
                    if (entries.size() != pass->entries.size()) {
                        return fail(packet, std::to_string(entries.size()) + " entries for " +
                                                std::to_string(pass->entries.size()) + " plane entries");
                    }
                    passHasData = true;
                    // Leaves the switch, not the packet loop; when only checking, the decompressed
                    // data is dropped here with `entries`.
                    if (!keep) break;
                    pass->blockSizes.emplace_back();
                    // Blocks are joined per entry, and blockSizes, indexed by block and then by
                    // entry, tells where to cut them again. If entry 0 has 10 bytes in the first
                    // block and 12 in the second, entryData[0] holds 22, with blockSizes[0][0] =
                    // 10 and blockSizes[1][0] = 12.
                    for (std::size_t k = 0; k < entries.size(); ++k) {
                        std::vector<uint8_t>& data = pass->entryData[k];
                        data.insert(data.end(), entries[k].data.begin(), entries[k].data.end());
                        pass->blockSizes.back().push_back(static_cast<uint32_t>(entries[k].data.size()));
                    }
                }
                break;
            }
            default:
                // Any other command closes the pass too, so a plane entry or block after it needs
                // a new `o`.
                pass = nullptr;
                if (keep) page->control.push_back(index);
                if (letter == 'N') {
                    page->feedAfter = feed;
                    feed = 0;
                    page->ended = true;
                }
                break;
        }
    }
    if (page != nullptr && !page->ended) page->feedAfter = feed;
    return true;
}

}  // namespace

bool DecodeJob(const std::vector<Packet>& packets, std::vector<PageRecord>& pages, std::string& error) {
    return WalkJob(packets, pages, error, true);
}

bool CheckJob(const std::vector<Packet>& packets, std::string& error) {
    // Holds at most one page with one pass, as the walk clears the earlier ones when not keeping.
    std::vector<PageRecord> current;
    return WalkJob(packets, current, error, false);
}

void AddToSummary(StreamSummary& summary, const Packet& packet) {
    // A plain char may be signed; converted, it stays within the 256 counters.
    const uint8_t letter = static_cast<uint8_t>(packet.letter);
    ++summary.packets;
    summary.bytesByLetter[letter] += static_cast<uint64_t>(packet.length) + 5;
    ++summary.countByLetter[letter];
    switch (packet.letter) {
        case 'H':
            ++summary.pages;
            break;
        case 'o':
            ++summary.passes;
            break;
        case 'm':
        case 'n': {
            Feed feed;
            if (DecodeFeed(packet, feed)) summary.totalFeed += feed.units;
            break;
        }
        case 's': {
            ++summary.blocks;
            std::vector<BlockEntry> entries;
            std::string error;
            // The result is ignored on purpose of counting: entries decoded before a fault still
            // enter the byte totals, and the packet counts as a block either way.
            DecodeBlock(packet, entries, error);
            for (const BlockEntry& entry : entries) {
                summary.compressedBytes += entry.compressedSize;
                summary.decompressedBytes += entry.data.size();
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace rasterout::stream
