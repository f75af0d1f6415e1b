// Decoding a printer command stream: the packet envelope, the payloads of
// every command, and the PackBits-compressed pass data.
//
// Plain C++17 with no dependency on the module: it reads bytes that may
// come from anywhere (a file, the module, a fuzzer) and never reads outside
// the buffer it is given. Every decoder checks the payload size it needs and
// reports a malformed payload instead of guessing.
#ifndef RASTEROUT_TOOLS_STREAM_STREAM_H
#define RASTEROUT_TOOLS_STREAM_STREAM_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rasterout::stream {

// Bytes of the envelope before the payload: ESC ( z, L (2), id (2), class, letter.
constexpr std::size_t kEnvelopeBytes = 9;
// The end-of-entry byte that follows every plane entry's data in an `s` packet.
constexpr uint8_t kEntryEnd = 0x80;

// One framed command. `length` is L, the bytes after offset 4 (4 + payload).
struct Packet {
    std::size_t offset = 0;  // of the escape byte in the stream
    uint16_t length = 0;
    uint16_t id = 0;         // packet identifier, high byte sent first
    uint8_t packetClass = 0;
    char letter = 0;
    const uint8_t* payload = nullptr;  // length - 4 bytes, inside the stream buffer
    std::size_t payloadSize = 0;
};

// Where and why the stream stopped making sense.
struct StreamError {
    std::size_t offset = 0;
    std::string message;
};

// Splits data into packets. Returns true when every byte belongs to a
// well-formed packet; otherwise the packets before the fault are in
// `packets` and `error` says where the fault is. `packets` is cleared first.
bool ParsePackets(const uint8_t* data, std::size_t size, std::vector<Packet>& packets, StreamError& error);

// The class the module gives each letter: 0 for H K L N x, 2 for M m n s t u,
// 1 for every other letter.
uint8_t ExpectedClass(char letter);

// ---- Control command payloads ------------------------------------------------

// `m` and `n`: the feed in feed units, 16 bits little-endian, and a third byte.
struct Feed {
    uint16_t units = 0;
    uint8_t trailing = 0;
};
bool DecodeFeed(const Packet& packet, Feed& feed);

// `d`: two 16-bit little-endian values, the base unit and the resolution.
struct Resolution {
    uint16_t base = 0;
    uint16_t dotsPerInch = 0;
};
bool DecodeResolution(const Packet& packet, Resolution& resolution);

// `h`: the seven bytes of the page mode command.
struct PageMode {
    uint8_t inkSet = 0;      // byte 0
    uint8_t media = 0;       // byte 1
    uint8_t borderless = 0;  // byte 2 (0x80 when borderless)
    uint8_t quality = 0;     // byte 3
    uint8_t byte4 = 0;
    uint8_t byte5 = 0;
    uint8_t dotKind = 0;     // byte 6
};
bool DecodePageMode(const Packet& packet, PageMode& mode);

// `x`: a 32-bit little-endian value.
bool DecodeU32(const Packet& packet, uint32_t& value);
// `r`: a 16-bit little-endian value.
bool DecodeU16(const Packet& packet, uint16_t& value);
// `a`, `b`, `f`: a single byte.
bool DecodeByte(const Packet& packet, uint8_t& value);

// `l`: band index and density value.
struct BandDensity {
    uint8_t band = 0;
    uint8_t value = 0;
};
bool DecodeBandDensity(const Packet& packet, BandDensity& density);

// `v`: four zero bytes and a 32-bit little-endian dot count.
bool DecodeDotTotal(const Packet& packet, uint32_t& count);

// ---- Pass commands -----------------------------------------------------------

// `o`: the pass header. The pass prints from `start` to `end` (inclusive);
// it runs in reverse when start > end.
struct PassHeader {
    int16_t start = 0;
    int16_t end = 0;
    bool reverse = false;
    uint8_t option = 0;
    uint8_t colourHasDots = 0;
    uint8_t a = 0;
    uint8_t b = 0;
    uint8_t blocks = 0;
    uint8_t k = 0;
};
bool DecodePassHeader(const Packet& packet, PassHeader& header);
// Dot columns the header spans, both ends included.
int PassSpan(const PassHeader& header);

// `p`: one plane entry of the pass.
struct PlaneEntry {
    uint8_t id = 0;  // 0x10 black even lines, 0x20 black odd lines, 0x11..0x13, 0x21..0x23 colours
    uint8_t p1 = 0;
    uint8_t p2 = 0;  // lines of the entry / 16
};
bool DecodePlaneEntry(const Packet& packet, PlaneEntry& entry);
// Lines (nozzle rows) one column of the entry holds: 16 x P2.
int EntryLines(const PlaneEntry& entry);
// A short name of an entry identifier ("K", "K'", "C", "M", "Y", "c", "m",
// "y"), or "?" for an unknown identifier.
const char* EntryName(uint8_t id);

// `i`: three bytes.
bool DecodeCommandI(const Packet& packet, uint8_t (&bytes)[3]);

// `L`: one slot per masked entry (4 bytes each: 0, 0, slot, 0).
bool DecodeMaskSlots(const Packet& packet, std::vector<uint8_t>& slots);
// `K`: one mask size per masked plane (4 bytes each: size low, size high, 1, 0).
bool DecodeMaskSizes(const Packet& packet, std::vector<uint16_t>& sizes);

// ---- PackBits ----------------------------------------------------------------

// Decodes one PackBits stream starting at data[0] up to and including its
// end-of-entry byte 0x80. On success `consumed` counts every byte read
// (the 0x80 included) and the decoded bytes are appended to `out` when it
// is not null. Fails, leaving `consumed` at the bytes read so far, when a
// run reaches past `size` or no 0x80 ends the stream.
bool DecodePackBitsEntry(const uint8_t* data, std::size_t size, std::size_t& consumed, std::vector<uint8_t>* out);

// Encodes `size` bytes the way the module's compressor does (runs of three
// or more as repeats, pairs joining an open literal). No end-of-entry byte.
void EncodePackBits(const uint8_t* data, std::size_t size, std::vector<uint8_t>& out);

// One plane entry of an `s` packet.
struct BlockEntry {
    std::size_t offset = 0;          // of the entry's first byte within the payload
    std::size_t compressedSize = 0;  // bytes before the end-of-entry byte
    std::vector<uint8_t> data;       // decompressed bytes
};
// Splits an `s` payload into its entries, each decompressed. Fails (with
// the entries before the fault kept) when an entry is malformed or bytes
// follow the last end-of-entry byte without forming an entry.
bool DecodeBlock(const Packet& packet, std::vector<BlockEntry>& entries, std::string& error);

// ---- The job as a whole ------------------------------------------------------

// One pass as the stream carries it: its feed, header, plane entries, mask
// commands and the decompressed data of every block.
struct PassRecord {
    std::size_t packet = 0;     // index of the `o` packet
    uint32_t feedBefore = 0;    // feed units sent since the previous pass (or the page start)
    PassHeader header;
    std::vector<PlaneEntry> entries;  // the `p` packets, in order
    bool hasCommandI = false;
    uint8_t commandI[3] = {};
    std::vector<uint8_t> maskSlots;   // `L`
    std::vector<uint16_t> maskSizes;  // `K`
    std::vector<uint8_t> maskData;    // `M`
    // Per entry (indexed as `entries`): the data of all blocks, one after
    // the other, and the decompressed size of each block.
    std::vector<std::vector<uint8_t>> entryData;
    std::vector<std::vector<uint32_t>> blockSizes;
};

// One page: from `H` to `N`.
struct PageRecord {
    std::size_t packet = 0;          // index of the `H` packet
    std::vector<std::size_t> control;  // indices of the page's other commands (a d h b r f x l v N ...)
    std::vector<PassRecord> passes;
    uint32_t feedAfter = 0;          // feed units sent after the last pass
    bool ended = false;              // the page's `N` was seen
};

// Groups packets into pages and passes. Fails, with the pages before the
// fault kept, when a pass command stands outside a page or a pass, when a
// payload is malformed, or when an `s` packet's entries do not match the
// pass's plane entries.
bool DecodeJob(const std::vector<Packet>& packets, std::vector<PageRecord>& pages, std::string& error);
// The checks of DecodeJob alone, in memory that does not grow with the
// stream (DecodeJob keeps every block's decompressed data: up to 64 times
// the stream). Same result and error as DecodeJob.
bool CheckJob(const std::vector<Packet>& packets, std::string& error);


// Counts over a stream, as `inspect` summarises it.
struct StreamSummary {
    std::size_t packets = 0;
    std::size_t pages = 0;      // H commands
    std::size_t passes = 0;     // o commands
    uint64_t totalFeed = 0;     // sum of the m and n feeds, in feed units
    std::size_t blocks = 0;     // s commands
    uint64_t compressedBytes = 0;    // pass data before decompression
    uint64_t decompressedBytes = 0;  // pass data after decompression
    uint64_t bytesByLetter[256] = {};  // whole packets, envelope included
    uint64_t countByLetter[256] = {};
};
// Adds one packet to the summary (decoding its payload where that is needed).
void AddToSummary(StreamSummary& summary, const Packet& packet);

}  // namespace rasterout::stream

#endif  // RASTEROUT_TOOLS_STREAM_STREAM_H
