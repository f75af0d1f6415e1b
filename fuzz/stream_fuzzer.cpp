// The command-line tool's stream decoder on arbitrary bytes: splitting into
// packets, every payload decoder on every packet, the block decoder and the
// summary must never read outside the input, whatever it holds. The input
// also goes through the decoder's PackBits pair (encode, then decode back)
// and is compared with the module's own encoder, which must agree byte for
// byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/packbits.h"
#include "stream/stream.h"

namespace rs = rasterout::stream;

namespace {

[[noreturn]] void Fail() { std::abort(); }

// Every decoder on one packet; only the one for its letter may succeed,
// and none may read past the payload.
void DecodeAll(const rs::Packet& packet, rs::StreamSummary& summary) {
    rs::Feed feed;
    rs::Resolution resolution;
    rs::PageMode mode;
    uint32_t u32 = 0;
    uint16_t u16 = 0;
    uint8_t byte = 0;
    rs::BandDensity density;
    rs::PassHeader header;
    rs::PlaneEntry entry;
    uint8_t three[3];
    std::vector<uint8_t> slots;
    std::vector<uint16_t> sizes;
    std::vector<rs::BlockEntry> entries;
    std::string error;
    (void)rs::DecodeFeed(packet, feed);
    (void)rs::DecodeResolution(packet, resolution);
    (void)rs::DecodePageMode(packet, mode);
    (void)rs::DecodeU32(packet, u32);
    (void)rs::DecodeU16(packet, u16);
    (void)rs::DecodeByte(packet, byte);
    (void)rs::DecodeBandDensity(packet, density);
    (void)rs::DecodeDotTotal(packet, u32);
    if (rs::DecodePassHeader(packet, header)) (void)rs::PassSpan(header);
    if (rs::DecodePlaneEntry(packet, entry)) {
        (void)rs::EntryLines(entry);
        (void)rs::EntryName(entry.id);
    }
    (void)rs::DecodeCommandI(packet, three);
    (void)rs::DecodeMaskSlots(packet, slots);
    (void)rs::DecodeMaskSizes(packet, sizes);
    (void)rs::DecodeBlock(packet, entries, error);
    (void)rs::ExpectedClass(packet.letter);
    rs::AddToSummary(summary, packet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as a stream.
    std::vector<rs::Packet> packets;
    rs::StreamError error;
    (void)rs::ParsePackets(data, size, packets, error);
    rs::StreamSummary summary;
    for (const rs::Packet& packet : packets) {
        if (packet.payloadSize > 0 && (packet.payload < data || packet.payload + packet.payloadSize > data + size)) {
            Fail();
        }
        DecodeAll(packet, summary);
    }

    // The input as one PackBits entry.
    std::size_t consumed = 0;
    std::vector<uint8_t> decoded;
    if (rs::DecodePackBitsEntry(data, size, consumed, &decoded) && (consumed == 0 || consumed > size)) Fail();

    // The input as raw pass data: the decoder's encoder round-trips it, and
    // agrees with the module's encoder.
    if (size <= 4096) {
        std::vector<uint8_t> encoded;
        rs::EncodePackBits(data, size, encoded);
        std::vector<uint8_t> module(2 * size + 2);
        const int32_t n = rasterout::PackBitsEncode(data, static_cast<int32_t>(size), module.data());
        if (n < 0 || encoded.size() != static_cast<std::size_t>(n) ||
            (n > 0 && std::memcmp(encoded.data(), module.data(), encoded.size()) != 0)) {
            Fail();
        }
        encoded.push_back(rs::kEntryEnd);
        std::vector<uint8_t> back;
        consumed = 0;
        if (!rs::DecodePackBitsEntry(encoded.data(), encoded.size(), consumed, &back)) Fail();
        if (consumed != encoded.size() || back.size() != size || (size > 0 && std::memcmp(back.data(), data, size) != 0)) {
            Fail();
        }
    }
    return 0;
}
