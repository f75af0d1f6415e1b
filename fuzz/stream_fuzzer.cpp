// The command-line tool's stream decoder on arbitrary bytes: splitting into
// packets, every payload decoder on every packet, the block decoder and the
// summary must never read outside the input, whatever it holds. Each
// payload decoder succeeds exactly on the packets it is for: its letter (or,
// for the plain value decoders, any letter) with the payload size its
// command has. The input also goes through the decoder's PackBits pair
// (encode, then decode back) and is compared with the module's own encoder,
// which must agree byte for byte. Last, the input runs through the virtual
// printer (what `preview` draws from), which must hand its lines in
// ascending order within its reach, and keep no more of any stream than
// its bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command/packbits.h"
#include "printer/verify.h"
#include "printer/virtual_printer.h"
#include "stream/stream.h"

namespace rs = rasterout::stream;

namespace {

[[noreturn]] void Fail() { std::abort(); }

// A decoder's result against the packets it is for: letters (none: any
// letter) and the payload size, or a size that is a multiple of `step`.
void Expect(bool decoded, const rs::Packet& packet, const char* letters, std::size_t size, std::size_t step = 0) {
    const bool letter = letters[0] == 0 || (packet.letter != 0 && std::strchr(letters, packet.letter) != nullptr);
    const bool sized = step != 0 ? packet.payloadSize % step == 0 : packet.payloadSize == size;
    if (decoded != (letter && sized)) Fail();
}

// Every decoder on one packet.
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
    Expect(rs::DecodeFeed(packet, feed), packet, "mn", 3);
    Expect(rs::DecodeResolution(packet, resolution), packet, "d", 4);
    Expect(rs::DecodePageMode(packet, mode), packet, "h", 7);
    Expect(rs::DecodeU32(packet, u32), packet, "", 4);
    Expect(rs::DecodeU16(packet, u16), packet, "", 2);
    Expect(rs::DecodeByte(packet, byte), packet, "", 1);
    Expect(rs::DecodeBandDensity(packet, density), packet, "l", 2);
    Expect(rs::DecodeDotTotal(packet, u32), packet, "v", 8);
    const bool isHeader = rs::DecodePassHeader(packet, header);
    Expect(isHeader, packet, "o", 10);
    if (isHeader) (void)rs::PassSpan(header);
    const bool isEntry = rs::DecodePlaneEntry(packet, entry);
    Expect(isEntry, packet, "p", 3);
    if (isEntry) {
        (void)rs::EntryLines(entry);
        (void)rs::EntryName(entry.id);
    }
    Expect(rs::DecodeCommandI(packet, three), packet, "i", 3);
    Expect(rs::DecodeMaskSlots(packet, slots), packet, "L", 0, 4);
    Expect(rs::DecodeMaskSizes(packet, sizes), packet, "K", 0, 4);
    // A block is an s packet whose payload splits into whole entries.
    if (rs::DecodeBlock(packet, entries, error) && packet.letter != 's') Fail();
    (void)rs::ExpectedClass(packet.letter);
    rs::AddToSummary(summary, packet);
}

namespace rp = rasterout::printer;

// Checks what the printer hands over: pages begin and end in turn, lines
// ascend within a page and lie within the reaches, no plane line is wider
// than the column reach.
class CheckingSink : public rp::PageSink {
public:
    void BeginPage(int, const rp::PrinterGeometry&) override {
        if (inPage_) Fail();
        inPage_ = true;
        haveLine_ = false;
    }
    void Line(const rp::PageLine& line) override {
        if (!inPage_ || (haveLine_ && line.line <= last_)) Fail();
        if (line.line < -rp::kLineReach || line.line > rp::kLineReach) Fail();
        for (const rp::PlaneLine& pl : line.planes) {
            if (pl.counts.size() > static_cast<std::size_t>(2 * rp::kColumnReach + 2)) Fail();
        }
        haveLine_ = true;
        last_ = line.line;
    }
    void EndPage(const rp::PageSummary& summary) override {
        if (!inPage_ || summary.passes.size() > rp::kKeptPasses || summary.commands.size() > rp::kKeptCommands) Fail();
        inPage_ = false;
    }

private:
    bool inPage_ = false, haveLine_ = false;
    int32_t last_ = 0;
};

// The job of the printer: plain paper, A4, at one of four qualities, with
// or without the per-dot pass records.
void Print(const uint8_t* data, size_t size) {
    static const int16_t kQualities[4] = {20, 15, 10, 5};
    PrintParams params;
    std::memset(&params, 0, sizeof params);
    params.paperSizeCode = 3;
    params.qualityCode = kQualities[size % 4];
    CheckingSink sink;
    std::vector<rp::StreamFault> faults;
    rp::RunVirtualPrinter(data, size, rp::SourceFor(params), sink, faults, (size / 4) % 2 == 0);
    if (faults.size() > rp::kKeptFaults + 2) Fail();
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

    Print(data, size);
    return 0;
}
