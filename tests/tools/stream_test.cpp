// The stream decoder: packet framing, payload decoding, PackBits.

// The tool and its decoder are built only with the command-line tool on;
// without it these tests are absent.
#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "stream/stream.h"

namespace {

using namespace rasterout::stream;
using Bytes = std::vector<uint8_t>;

// The result has no end-of-entry byte; callers that want a complete entry append kEntryEnd
// themselves.
Bytes Encoded(const Bytes& input) {
    Bytes out;
    EncodePackBits(input.data(), input.size(), out);
    return out;
}

// Neighbouring bytes always differ, even where the cast wraps after 255, so the encoder finds no
// run and must emit literals only.
Bytes Distinct(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(i));
    return b;
}

// One input and the exact PackBits bytes it must encode to, leaving out the end-of-entry byte that
// the test adds before decoding.
struct PackBitsCase {
    const char* name;
    Bytes input;
    Bytes expected;
};

TEST(PackBits, EncodesAsTheModuleDoesAndDecodesBack) {
    // A control byte below 0x80 means that many plus one literal bytes follow, so one literal
    // holds at most 128. The 130 bytes therefore split into 0x7F with values 0 to 127, then 0x01
    // with 128 and 129.
    Bytes literal130 = {0x7F};
    for (int i = 0; i < 128; ++i) literal130.push_back(static_cast<uint8_t>(i));
    literal130.insert(literal130.end(), {0x01, 128, 129});
    // A control byte above 0x80 repeats the next byte 257 minus itself times. 200 equal bytes
    // become 128 (257 - 0x81) plus 72 (257 - 0xB9). A run of two stays inside the surrounding
    // literal, while a run of three becomes a repeat, 0xFE. The lone 0x80 checks that a data byte
    // equal to the terminator does not end the entry, because only a control position is tested
    // for it.
    const std::vector<PackBitsCase> cases = {
        {"16 zeros", Bytes(16, 0x00), {0xF1, 0x00}},
        {"200 equal bytes", Bytes(200, 0x55), {0x81, 0x55, 0xB9, 0x55}},
        {"pair joins the literal", {0x01, 0x02, 0x02, 0x03}, {0x03, 0x01, 0x02, 0x02, 0x03}},
        {"triple ends the literal", {0x01, 0x02, 0x02, 0x02, 0x03}, {0x00, 0x01, 0xFE, 0x02, 0x00, 0x03}},
        {"130 distinct bytes", Distinct(130), literal130},
        {"one byte", {0x80}, {0x00, 0x80}},
    };
    for (const PackBitsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Encoded(c.input), c.expected);
        Bytes terminated = c.expected;
        terminated.push_back(kEntryEnd);
        Bytes decoded;
        std::size_t consumed = 0;
        ASSERT_TRUE(DecodePackBitsEntry(terminated.data(), terminated.size(), consumed, &decoded));
        // The consumed count includes the terminator, which is how a caller finds the start of the
        // next entry in a block.
        EXPECT_EQ(consumed, terminated.size());
        EXPECT_EQ(decoded, c.input);
    }
}

TEST(PackBits, RefusesRunsPastTheEndAndMissingTerminator) {
    const std::vector<Bytes> bad = {
        {0x05, 0x01, 0x02},  // literal of 6 with 2 bytes left
        {0xFE},              // repeat without its byte
        {0x00, 0x07},        // no end-of-entry byte
        {},
    };
    for (const Bytes& b : bad) {
        std::size_t consumed = 0;
        Bytes out;
        EXPECT_FALSE(DecodePackBitsEntry(b.data(), b.size(), consumed, &out));
        // The count must stay within the buffer on failure too. The empty case has nothing to
        // read, so not even a first control byte may be fetched.
        EXPECT_LE(consumed, b.size());
    }
}

// Builds one framed packet. The little-endian length counts the two id bytes, the class and the
// letter as well as the payload, hence the 4; the whole packet is 9 bytes plus the payload. This
// function hides the decoder's type of the same name, so the tests spell that type out as
// rasterout::stream::Packet.
Bytes Packet(char letter, uint8_t cls, const Bytes& payload) {
    const std::size_t l = payload.size() + 4;
    Bytes p = {0x1B, '(', 'z', static_cast<uint8_t>(l & 0xFF), static_cast<uint8_t>(l >> 8), 0x22, 0x20, cls,
               static_cast<uint8_t>(letter)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

TEST(Packets, FramesAndDecodesThePayloads) {
    Bytes stream;
    // The module's own bytes for H, d (class 0, 300 dpi) and m with feed 500.
    const Bytes h = {0x1B, 0x28, 0x7A, 0x04, 0x00, 0x22, 0x20, 0x00, 0x48};
    // The length 8 is 4 plus four payload bytes, two little-endian words: 0x04B0 is 1200 and
    // 0x012C is 300.
    const Bytes d = {0x1B, 0x28, 0x7A, 0x08, 0x00, 0x22, 0x20, 0x01, 0x64, 0xB0, 0x04, 0x2C, 0x01};
    // The feed is a three-byte little-endian number, F4 01 00, which is 0x0001F4 or 500.
    const Bytes m = {0x1B, 0x28, 0x7A, 0x07, 0x00, 0x22, 0x20, 0x02, 0x6D, 0xF4, 0x01, 0x00};
    for (const Bytes* b : {&h, &d, &m}) stream.insert(stream.end(), b->begin(), b->end());
    // The payload opens with the first and last position, 0x00F8 (248) and 0x08CF (2255), and ends
    // with the block count, 0x0020 (32).
    const Bytes o = Packet('o', 1, {0xF8, 0x00, 0xCF, 0x08, 0x01, 0x01, 0x02, 0x03, 0x20, 0x00});
    const Bytes pk = Packet('p', 1, {0x20, 0x07, 0x06});
    // Two entries in one block, each closed by 0x80: a repeat of 16 zeros, then a literal of a
    // single zero.
    const Bytes s = Packet('s', 2, {0xF1, 0x00, 0x80, 0x00, 0x00, 0x80});
    for (const Bytes* b : {&o, &pk, &s}) stream.insert(stream.end(), b->begin(), b->end());

    std::vector<rasterout::stream::Packet> packets;
    StreamError error;
    ASSERT_TRUE(ParsePackets(stream.data(), stream.size(), packets, error)) << error.message;
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(packets[0].letter, 'H');
    EXPECT_EQ(packets[0].id, 0x2220);
    // Offsets count from the start of the stream, and the H packet before this one takes 9 bytes.
    EXPECT_EQ(packets[1].offset, 9u);

    Resolution r;
    ASSERT_TRUE(DecodeResolution(packets[1], r));
    EXPECT_EQ(r.base, 1200);
    EXPECT_EQ(r.dotsPerInch, 300);
    Feed feed;
    ASSERT_TRUE(DecodeFeed(packets[2], feed));
    EXPECT_EQ(feed.units, 500);

    PassHeader header;
    ASSERT_TRUE(DecodePassHeader(packets[3], header));
    EXPECT_EQ(header.start, 248);
    EXPECT_EQ(header.end, 2255);
    EXPECT_FALSE(header.reverse);
    // Both ends belong to the pass, so the span is 2255 - 248 + 1.
    EXPECT_EQ(PassSpan(header), 2008);
    EXPECT_EQ(header.blocks, 32);

    PlaneEntry entry;
    ASSERT_TRUE(DecodePlaneEntry(packets[4], entry));
    EXPECT_EQ(EntryLines(entry), 96);
    EXPECT_STREQ(EntryName(entry.id), "K'");

    std::vector<BlockEntry> entries;
    std::string blockError;
    ASSERT_TRUE(DecodeBlock(packets[5], entries, blockError)) << blockError;
    ASSERT_EQ(entries.size(), 2u);
    // The compressed size leaves out the terminator: the first entry is F1 00, two bytes that
    // unpack to 16.
    EXPECT_EQ(entries[0].compressedSize, 2u);
    EXPECT_EQ(entries[0].data, Bytes(16, 0));
    EXPECT_EQ(entries[1].data, Bytes{0x00});

    // A decoder given the wrong letter or size refuses.
    EXPECT_FALSE(DecodeFeed(packets[1], feed));
    EXPECT_FALSE(DecodePassHeader(packets[4], header));
}

TEST(Packets, ReportsWhereAStreamStopsMakingSense) {
    // A sound N packet comes before each damaged tail. The parser must keep that one packet and
    // report offset 9, where the tail starts, rather than the place inside the tail where reading
    // failed.
    const Bytes n = {0x1B, 0x28, 0x7A, 0x04, 0x00, 0x22, 0x20, 0x00, 0x4E};
    struct Case {
        const char* name;
        Bytes tail;
    } cases[] = {
        {"truncated envelope", {0x1B, 0x28, 0x7A, 0x04}},
        {"not a packet", {0x00, 0x28, 0x7A, 0x04, 0x00, 0x22, 0x20, 0x00, 0x4E}},
        {"length below 4", {0x1B, 0x28, 0x7A, 0x03, 0x00, 0x22, 0x20, 0x00, 0x4E}},
        {"runs past the end", {0x1B, 0x28, 0x7A, 0x09, 0x00, 0x22, 0x20, 0x00, 0x73, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = n;
        stream.insert(stream.end(), c.tail.begin(), c.tail.end());
        std::vector<rasterout::stream::Packet> packets;
        StreamError error;
        EXPECT_FALSE(ParsePackets(stream.data(), stream.size(), packets, error));
        EXPECT_EQ(packets.size(), 1u);
        EXPECT_EQ(error.offset, n.size());
        EXPECT_FALSE(error.message.empty());
    }
}

TEST(Job, GroupsPacketsIntoPagesAndPasses) {
    Bytes stream;
    // Appends one packet to the stream; the order of the calls below is the order the job decoder
    // sees.
    auto add = [&](const Bytes& b) { stream.insert(stream.end(), b.begin(), b.end()); };
    const Bytes header = {0x10, 0x00, 0x4F, 0x00, 0x01, 0x00, 0x00, 0x01, 0x02, 0x00};  // 16..79, 2 blocks
    for (int page = 0; page < 2; ++page) {
        add(Packet('H', 0, {}));
        add(Packet('d', 1, {0xB0, 0x04, 0x58, 0x02}));
        add(Packet('m', 2, {0x10, 0x01, 0x00}));
        add(Packet('o', 1, header));
        add(Packet('p', 1, {0x10, 0x07, 0x06}));
        add(Packet('p', 1, {0x20, 0x07, 0x06}));
        add(Packet('s', 2, {0xFD, 0x11, 0x80, 0x00, 0x00, 0x80}));  // 4 x 0x11, then 00
        add(Packet('s', 2, {0x01, 0x22, 0x33, 0x80, 0x00, 0x00, 0x80}));
        // Two feeds after the last pass must add up: 0x20 + 0x04 gives the 0x24 expected in
        // feedAfter.
        add(Packet('n', 2, {0x20, 0x00, 0x00}));
        add(Packet('n', 2, {0x04, 0x00, 0x00}));
        add(Packet('N', 0, {}));
    }
    std::vector<rasterout::stream::Packet> packets;
    StreamError parseError;
    ASSERT_TRUE(ParsePackets(stream.data(), stream.size(), packets, parseError));
    std::vector<PageRecord> pages;
    std::string error;
    ASSERT_TRUE(DecodeJob(packets, pages, error)) << error;
    EXPECT_TRUE(CheckJob(packets, error)) << error;
    ASSERT_EQ(pages.size(), 2u);
    // The second page is the one inspected, so anything carried over from the first would show,
    // such as a feedAfter of 0x48 or a second pass.
    const PageRecord& page = pages[1];
    EXPECT_TRUE(page.ended);
    EXPECT_EQ(page.feedAfter, 0x24u);
    ASSERT_EQ(page.passes.size(), 1u);
    const PassRecord& pass = page.passes[0];
    EXPECT_EQ(pass.feedBefore, 0x110u);
    EXPECT_EQ(pass.header.blocks, 2);
    ASSERT_EQ(pass.entries.size(), 2u);
    // An entry's data is joined across the blocks of the pass: four 0x11 from the first block,
    // then 0x22 0x33 from the second.
    EXPECT_EQ(pass.entryData[0], (Bytes{0x11, 0x11, 0x11, 0x11, 0x22, 0x33}));
    EXPECT_EQ(pass.entryData[1], (Bytes{0x00, 0x00}));
    // Unpacked sizes, with blocks on the outside and entries within: the first block gives 4 and 1
    // bytes, the second 2 and 1.
    EXPECT_EQ(pass.blockSizes, (std::vector<std::vector<uint32_t>>{{4, 1}, {2, 1}}));

    // A block whose entries do not match the plane entries is a fault.
    Bytes broken = Packet('H', 0, {});
    for (const Bytes& b : {Packet('o', 1, header), Packet('p', 1, {0x10, 0x07, 0x06}),
                           Packet('s', 2, {0x00, 0x00, 0x80, 0x00, 0x00, 0x80})}) {
        broken.insert(broken.end(), b.begin(), b.end());
    }
    ASSERT_TRUE(ParsePackets(broken.data(), broken.size(), packets, parseError));
    EXPECT_FALSE(DecodeJob(packets, pages, error));
    EXPECT_NE(error.find("2 entries for 1"), std::string::npos) << error;

    // The check that keeps no pages finds every fault the decoder finds,
    // with its words, the second page's as well as the first's.
    const Bytes entry = Packet('p', 1, {0x10, 0x07, 0x06});
    const Bytes block = Packet('s', 2, {0x00, 0x00, 0x80});
    // Each tail follows the start of a second page. An empty tail marks the case whose fault lies
    // at the front of the job instead.
    const struct {
        const char* name;
        std::vector<Bytes> tail;  // after a first page of one pass
        const char* fault;
    } faults[] = {
        {"a block short of an entry", {Packet('o', 1, header), entry, entry, block}, "1 entries for 2"},
        {"a plane entry after the data", {Packet('o', 1, header), entry, block, entry}, "after the pass data"},
        {"a block after a feed", {Packet('o', 1, header), entry, Packet('m', 2, {1, 0, 0}), block}, "outside a pass"},
        {"a plane entry before the page", {}, "before the first page"},
    };
    for (const auto& c : faults) {
        SCOPED_TRACE(c.name);
        Bytes job;
        // The shared header announces 2 blocks, so the sound first page carries the block twice.
        for (const Bytes& b : {Packet('H', 0, {}), Packet('o', 1, header), entry, block, block, Packet('N', 0, {})})
            job.insert(job.end(), b.begin(), b.end());
        // Placed ahead of the first H, this plane entry has no page to belong to.
        if (c.tail.empty()) job.insert(job.begin(), entry.begin(), entry.end());
        // The first 9 bytes of broken are its H packet, which has no payload.
        job.insert(job.end(), broken.begin(), broken.begin() + 9);  // a second page
        for (const Bytes& b : c.tail) job.insert(job.end(), b.begin(), b.end());
        // The packets vector still holds the previous job here, so each case relies on
        // ParsePackets replacing its contents.
        ASSERT_TRUE(ParsePackets(job.data(), job.size(), packets, parseError));
        EXPECT_FALSE(DecodeJob(packets, pages, error));
        EXPECT_NE(error.find(c.fault), std::string::npos) << error;
        // Kept aside because CheckJob is handed the same string next.
        const std::string decodeError = error;
        EXPECT_FALSE(CheckJob(packets, error));
        EXPECT_EQ(error, decodeError);
    }
}

// Arbitrary bytes, and damaged copies of a valid stream, never make the
// decoder read outside its buffer (the sanitizer build checks every read).
TEST(Packets, SurvivesArbitraryBytes) {
    Bytes valid = Packet('o', 1, {0xF8, 0x00, 0xCF, 0x08, 0x01, 0x01, 0x02, 0x03, 0x20, 0x00});
    const Bytes s = Packet('s', 2, {0x03, 1, 2, 3, 4, 0x80, 0xF1, 0x00, 0x80});
    valid.insert(valid.end(), s.begin(), s.end());
    // The fixed seed gives the same byte sequences on every run, so a failing round can be
    // repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes = valid;
        // Even rounds overwrite up to three bytes of the valid stream and cut it to any length
        // from nothing to the whole. Odd rounds use 0 to 63 random bytes.
        if (round % 2 == 0) {
            for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
            bytes.resize(random() % (bytes.size() + 1));
        } else {
            bytes.assign(random() % 64, 0);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
            // With a packet's three opening bytes in place, the random bytes after them are read
            // as a length and header instead of being refused at the first byte.
            if (bytes.size() > 3) bytes[0] = 0x1B, bytes[1] = '(', bytes[2] = 'z';
        }
        // A copy of exactly the right size, so any read past it is caught.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        exact.shrink_to_fit();
        std::vector<rasterout::stream::Packet> packets;
        StreamError error;
        // The result is ignored because either outcome is acceptable; any packets found before a
        // fault still go through the decoders below.
        ParsePackets(exact.data(), exact.size(), packets, error);
        StreamSummary summary;
        // Every decoder gets every packet, whatever its letter, so the refusal of wrong letters
        // and sizes is exercised as well.
        for (const auto& p : packets) {
            AddToSummary(summary, p);
            PassHeader h;
            PlaneEntry e;
            Feed f;
            std::vector<uint8_t> slots;
            std::vector<uint16_t> sizes;
            DecodePassHeader(p, h);
            DecodePlaneEntry(p, e);
            DecodeFeed(p, f);
            DecodeMaskSlots(p, slots);
            DecodeMaskSizes(p, sizes);
        }
        // The check that keeps no pages agrees with the decoder, on the
        // bytes and on them as a page's.
        std::vector<PageRecord> pages;
        std::string jobError, checkError;
        EXPECT_EQ(DecodeJob(packets, pages, jobError), CheckJob(packets, checkError));
        EXPECT_EQ(jobError, checkError);
        // With an H in front, the packets that follow are judged as part of a page instead of
        // failing for coming before the first one.
        Bytes page = Packet('H', 0, {});
        page.insert(page.end(), bytes.begin(), bytes.end());
        std::vector<rasterout::stream::Packet> pagePackets;
        ParsePackets(page.data(), page.size(), pagePackets, error);
        EXPECT_EQ(DecodeJob(pagePackets, pages, jobError), CheckJob(pagePackets, checkError));
        EXPECT_EQ(jobError, checkError);
        std::size_t consumed = 0;
        // The raw stream is taken as a PackBits entry, with no output vector. An opening 0x1B, for
        // example, reads as a literal of 28 bytes, which a short buffer cannot supply. The
        // consumed count must stay in bounds whether or not decoding succeeds.
        DecodePackBitsEntry(exact.data(), exact.size(), consumed, nullptr);
        EXPECT_LE(consumed, exact.size());
    }
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
