/*
 * Reads a whole command stream, splits it into packets and writes what each one means, as aligned
 * text lines or as one JSON object. RunInspect wraps Inspect and turns exceptions into an exit
 * code. Inspect walks the packets in stream order, adds each to the summary and has
 * DescribePayload fill a Fields with the payload, once as text and once as JSON members. The order
 * matters, because a PassContext carries plane entries and mask sizes from earlier packets to the
 * later ones they explain. A parse failure is held back until what came before it has been
 * described.
 */
#include "inspect.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "stream/stream.h"

namespace rasterout::tool {

namespace {

using namespace rasterout::stream;

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A visible letter stands for itself, anything else is shown in hex: 0x1B becomes \x1b. The range
// starts at 0x21, so a space is also written in hex and does not look like an empty column.
std::string LetterText(char letter) {
    const unsigned char c = static_cast<unsigned char>(letter);
    if (c >= 0x21 && c < 0x7F) return std::string(1, letter);
    char code[8];
    std::snprintf(code, sizeof code, "\\x%02x", c);
    return code;
}

// A decoded payload both as text and as JSON members.
struct Fields {
    std::string text;
    std::string json;  // ", \"name\": value" pairs

    // The leading comma lets these members follow a member already written; they cannot come first
    // in an object. The name goes in unescaped, so it has to be a plain literal.
    void Add(const char* name, long long value) { json += std::string(", \"") + name + "\": " + std::to_string(value); }
    void AddString(const char* name, const std::string& value) {
        json += std::string(", \"") + name + "\": " + JsonString(value);
    }
    // The value is inserted as it stands and must already be valid JSON, such as an array or true;
    // text belongs in AddString.
    void AddRaw(const char* name, const std::string& value) { json += std::string(", \"") + name + "\": " + value; }

    // The text, printf-style.
    __attribute__((format(printf, 2, 3))) void Text(const char* format, ...) {
        // Output past 255 characters is cut off by vsnprintf. The result replaces text, so a case
        // that adds to it has to do so after this call.
        char buffer[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text = buffer;
    }

    // A list of numbers: "label 1 2 3" as text, [1, 2, 3] as JSON member `name`.
    template <typename T>
    void List(const char* label, const char* name, const std::vector<T>& values) {
        // The separator depends on whether anything was added yet. An empty vector leaves both
        // strings empty, which gives [] in JSON. Elements of type uint8_t print as numbers, since
        // to_string has no overload for characters.
        std::string list, array;
        for (T v : values) {
            list += (list.empty() ? "" : " ") + std::to_string(v);
            array += (array.empty() ? "" : ", ") + std::to_string(v);
        }
        text = std::string(label) + " " + list;
        AddRaw(name, "[" + array + "]");
    }
};

// A payload of one number: the number as text, "value" in JSON.
template <typename T>
bool OneValue(const Packet& packet, bool (*decode)(const Packet&, T&), Fields& f) {
    // T is deduced from the decoder passed in, so the width follows the command. When decoding
    // fails, f stays empty and Inspect shows the raw bytes instead.
    T v = 0;
    if (!decode(packet, v)) return false;
    f.text = std::to_string(v);
    f.Add("value", v);
    return true;
}

// Writes upper-case pairs separated by spaces. With a limit of 16, a payload of 18 bytes gives 16
// pairs and then " ...", while one of exactly 16 gets no dots.
std::string Hex(const uint8_t* data, std::size_t size, std::size_t limit) {
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < size && i < limit; ++i) {
        std::snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ", data[i]);
        text += byte;
    }
    if (size > limit) text += " ...";
    return text;
}

// What is known of the pass being described: its plane entries.
struct PassContext {
    // Kept in order of arrival, because a block's entries are matched to these by position.
    std::vector<PlaneEntry> entries;
    // Filled by the 'K' packet and summed when 'M' arrives.
    std::vector<uint16_t> maskSizes;
};

// Decodes the payload according to the command letter and returns false when it does not decode. A
// case that fails before filling f leaves the text empty, which tells Inspect to print the raw
// bytes. The 's' case instead keeps what it could list and adds the error.
bool DescribePayload(const Packet& packet, PassContext& pass, Fields& f) {
    switch (packet.letter) {
        case 'H':
        case 'N':
            // These two commands take no payload, so a single byte makes them malformed.
            return packet.payloadSize == 0;
        case 'a': case 'b': case 'f':
            return OneValue(packet, DecodeByte, f);
        case 'd': {
            Resolution r;
            if (!DecodeResolution(packet, r)) return false;
            f.Text("base %u, %u dpi", r.base, r.dotsPerInch);
            f.Add("base", r.base);
            f.Add("dpi", r.dotsPerInch);
            return true;
        }
        case 'h': {
            PageMode m;
            if (!DecodePageMode(packet, m)) return false;
            f.Text("ink set %u, media %u, borderless %s, quality %u, bytes 4-5: %u %u, dot kind 0x%02X", m.inkSet,
                   m.media, m.borderless ? "yes" : "no", m.quality, m.byte4, m.byte5, m.dotKind);
            f.Add("inkSet", m.inkSet);
            f.Add("media", m.media);
            // Written to JSON as a number, unlike "reverse" of the pass header, which is written
            // as true or false.
            f.Add("borderless", m.borderless);
            f.Add("quality", m.quality);
            f.Add("byte4", m.byte4);
            f.Add("byte5", m.byte5);
            f.Add("dotKind", m.dotKind);
            return true;
        }
        case 'r':
            return OneValue(packet, DecodeU16, f);
        case 'x':
            return OneValue(packet, DecodeU32, f);
        case 'm': case 'n': {
            Feed feed;
            if (!DecodeFeed(packet, feed)) return false;
            f.text = "feed " + std::to_string(feed.units);
            // The third byte is mentioned only when it is not zero, and only in the text; the JSON
            // has the feed alone.
            if (feed.trailing != 0) f.text += " (third byte " + std::to_string(feed.trailing) + ")";
            f.Add("feed", feed.units);
            return true;
        }
        case 'l': {
            BandDensity d;
            if (!DecodeBandDensity(packet, d)) return false;
            f.Text("band %u, density %u", d.band, d.value);
            f.Add("band", d.band);
            f.Add("density", d.value);
            return true;
        }
        case 'v': {
            uint32_t count = 0;
            if (!DecodeDotTotal(packet, count)) return false;
            f.text = "dots " + std::to_string(count);
            f.Add("dots", count);
            return true;
        }
        case 'o': {
            PassHeader h;
            if (!DecodePassHeader(packet, h)) return false;
            // A new pass drops the plane entries and mask sizes of the one before. Without this,
            // the 's' packets of the second pass would be matched against the first pass's planes.
            pass = PassContext{};
            f.Text("columns %d..%d %s (%d), option %u, colour %u, A %u, B %u, blocks %u, K %u", h.start, h.end,
                   h.reverse ? "reverse" : "forward", PassSpan(h), h.option, h.colourHasDots, h.a, h.b, h.blocks, h.k);
            f.Add("start", h.start);
            f.Add("end", h.end);
            f.AddRaw("reverse", h.reverse ? "true" : "false");
            f.Add("option", h.option);
            f.Add("colour", h.colourHasDots);
            f.Add("a", h.a);
            f.Add("b", h.b);
            f.Add("blocks", h.blocks);
            f.Add("k", h.k);
            return true;
        }
        case 'p': {
            PlaneEntry e;
            if (!DecodePlaneEntry(packet, e)) return false;
            pass.entries.push_back(e);
            f.Text("entry %s (0x%02X), %d lines, P1 %u, P2 %u", EntryName(e.id), e.id, EntryLines(e), e.p1, e.p2);
            f.Add("id", e.id);
            f.AddString("name", EntryName(e.id));
            f.Add("lines", EntryLines(e));
            f.Add("p1", e.p1);
            f.Add("p2", e.p2);
            return true;
        }
        case 'i': {
            uint8_t bytes[3];
            if (!DecodeCommandI(packet, bytes)) return false;
            f.Text("%02X %02X %02X", bytes[0], bytes[1], bytes[2]);
            f.AddRaw("bytes", "[" + std::to_string(bytes[0]) + ", " + std::to_string(bytes[1]) + ", " +
                                  std::to_string(bytes[2]) + "]");
            return true;
        }
        case 'L': {
            std::vector<uint8_t> slots;
            if (!DecodeMaskSlots(packet, slots)) return false;
            f.List("mask slots", "slots", slots);
            return true;
        }
        case 'K': {
            // Decoded straight into the pass context, so that the sizes are still there when the
            // 'M' packet follows.
            if (!DecodeMaskSizes(packet, pass.maskSizes)) return false;
            f.List("mask sizes", "sizes", pass.maskSizes);
            return true;
        }
        case 'M': {
            // The sizes of the pass are added up and compared with the payload. Sizes of 32 and 64
            // announce 96, so a payload of 90 bytes gives "mask bytes 90 (the sizes announce 96)".
            // A difference is noted in the text and does not count as malformed.
            std::size_t expected = 0;
            for (uint16_t s : pass.maskSizes) expected += s;
            f.text = "mask bytes " + std::to_string(packet.payloadSize);
            if (expected != packet.payloadSize) f.text += " (the sizes announce " + std::to_string(expected) + ")";
            f.Add("maskBytes", static_cast<long long>(packet.payloadSize));
            return true;
        }
        case 's': {
            std::vector<BlockEntry> entries;
            std::string error;
            // The result is kept rather than acted on at once, so that entries present after a
            // failure are still listed ahead of the error.
            const bool ok = DecodeBlock(packet, entries, error);
            std::string json;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                // Entry k of a block belongs to the pass's plane entry k. An entry beyond the
                // announced planes has no name and shows as "?".
                const char* name = k < pass.entries.size() ? EntryName(pass.entries[k].id) : "?";
                f.text += (k == 0 ? "" : " ") + std::string(name) + " " + std::to_string(entries[k].compressedSize) +
                          "->" + std::to_string(entries[k].data.size());
                json += std::string(k == 0 ? "" : ", ") + "{\"name\": " + JsonString(name) +
                        ", \"compressed\": " + std::to_string(entries[k].compressedSize) +
                        ", \"decompressed\": " + std::to_string(entries[k].data.size()) + "}";
            }
            f.AddRaw("entries", "[" + json + "]");
            // Four entries in a pass with three 'p' packets add "(4 entries for 3 planes)". The
            // counts are compared only for a block that decoded, since a failed one already
            // reports its error.
            if (ok && entries.size() != pass.entries.size()) {
                f.text += " (" + std::to_string(entries.size()) + " entries for " +
                          std::to_string(pass.entries.size()) + " planes)";
            }
            if (!ok) {
                // This also makes the text non-empty, which keeps Inspect from adding a hex dump
                // of the block.
                f.text += (f.text.empty() ? "" : " ") + std::string("malformed: ") + error;
                f.AddString("error", error);
            }
            return ok;
        }
        default:
            // A letter without a case above is not an error: its first 16 bytes are shown in the
            // text, and the JSON gets no extra members.
            f.text = Hex(packet.payload, packet.payloadSize, 16);
            return true;
    }
}

// The JSON form writes just the "summary" member; the braces around it come from Inspect.
void PrintSummary(const StreamSummary& s, bool json, std::FILE* out) {
    if (json) {
        std::fprintf(out,
                     "\"summary\": {\"packets\": %zu, \"pages\": %zu, \"passes\": %zu, \"blocks\": %zu, "
                     "\"totalFeed\": %llu, \"compressedBytes\": %llu, \"decompressedBytes\": %llu, \"commands\": {",
                     s.packets, s.pages, s.passes, s.blocks, static_cast<unsigned long long>(s.totalFeed),
                     static_cast<unsigned long long>(s.compressedBytes),
                     static_cast<unsigned long long>(s.decompressedBytes));
        bool first = true;
        for (int c = 0; c < 256; ++c) {
            if (s.countByLetter[c] == 0) continue;
            std::fprintf(out, "%s%s: {\"packets\": %llu, \"bytes\": %llu}", first ? "" : ", ",
                         JsonString(std::string(1, static_cast<char>(c))).c_str(),
                         static_cast<unsigned long long>(s.countByLetter[c]),
                         static_cast<unsigned long long>(s.bytesByLetter[c]));
            first = false;
        }
        // Closes "commands" and then "summary", both opened by the format string above.
        std::fprintf(out, "}}");
        return;
    }
    std::fprintf(out, "pages %zu, passes %zu, blocks %zu, total feed %llu units\n", s.pages, s.passes, s.blocks,
                 static_cast<unsigned long long>(s.totalFeed));
    std::fprintf(out, "pass data %llu bytes compressed, %llu decompressed\n",
                 static_cast<unsigned long long>(s.compressedBytes),
                 static_cast<unsigned long long>(s.decompressedBytes));
    std::fprintf(out, "bytes per command:\n");
    for (int c = 0; c < 256; ++c) {
        if (s.countByLetter[c] == 0) continue;
        std::fprintf(out, "  %-4s %12llu bytes in %llu packet%s\n", LetterText(static_cast<char>(c)).c_str(),
                     static_cast<unsigned long long>(s.bytesByLetter[c]),
                     static_cast<unsigned long long>(s.countByLetter[c]), s.countByLetter[c] == 1 ? "" : "s");
    }
}

ExitCode Inspect(const InspectRequest& request, std::FILE* out, std::string& error) {
    std::vector<uint8_t> bytes;
    // Nothing has been written to out at this point, so a refused stream leaves no half-open JSON
    // object.
    if (!ReadStream(request.input, request.maxBytes, bytes, error)) return kExitUnreadable;
    std::vector<Packet> packets;
    StreamError streamError;
    // A failed parse does not return here: the packets found before the fault are described first,
    // and the result is looked at again below.
    const bool parsed = ParsePackets(bytes.data(), bytes.size(), packets, streamError);

    StreamSummary summary;
    PassContext pass;
    if (request.json) std::fprintf(out, "{");
    if (request.json && !request.summaryOnly) std::fprintf(out, "\"packets\": [");
    bool first = true;
    for (const Packet& packet : packets) {
        AddToSummary(summary, packet);
        Fields fields;
        // Called for summaryOnly too, before the loop moves on; the pass context is brought up to
        // date in stream order either way.
        const bool ok = DescribePayload(packet, pass, fields);
        if (request.summaryOnly) continue;
        const bool classOk = packet.packetClass == ExpectedClass(packet.letter);
        if (request.json) {
            // The flags "malformed" and "unexpectedClass" appear only where they apply, so a
            // reader has to take a missing one as false.
            std::fprintf(out, "%s\n{\"offset\": %zu, \"letter\": %s, \"class\": %u, \"length\": %u%s%s%s}",
                         first ? "" : ",", packet.offset, JsonString(LetterText(packet.letter)).c_str(),
                         packet.packetClass, packet.length, fields.json.c_str(), ok ? "" : ", \"malformed\": true",
                         classOk ? "" : ", \"unexpectedClass\": true");
        } else {
            std::string notes;
            // The raw bytes are added only when the payload left no text, so a failed block keeps
            // its own message.
            if (!ok && fields.text.empty()) notes += " malformed payload: " + Hex(packet.payload, packet.payloadSize, 16);
            if (!classOk) notes += " (class " + std::to_string(ExpectedClass(packet.letter)) + " expected)";
            std::fprintf(out, "%08zx %-4s c%u L%-5u %s%s\n", packet.offset, LetterText(packet.letter).c_str(),
                         packet.packetClass, packet.length, fields.text.c_str(), notes.c_str());
        }
        first = false;
    }
    if (request.json) {
        if (!request.summaryOnly) std::fprintf(out, "\n], ");
        PrintSummary(summary, true, out);
        if (!parsed) {
            std::fprintf(out, ", \"error\": {\"offset\": %zu, \"message\": %s}", streamError.offset,
                         JsonString(streamError.message).c_str());
        }
        std::fprintf(out, "}\n");
    } else {
        PrintSummary(summary, false, out);
    }
    // The pass structure: every pass command inside a pass, every block
    // with one entry per plane entry (checked without keeping the pages).
    std::string structureError;
    // Run on whatever packets were parsed, even after a fault. A violation becomes a note in the
    // text form and does not change the exit code.
    if (!CheckJob(packets, structureError) && !request.json) {
        std::fprintf(out, "note: %s\n", structureError.c_str());
    }
    if (!parsed) {
        error = request.input + ": malformed stream at byte " + std::to_string(streamError.offset) + ": " +
                streamError.message;
        return kExitUnreadable;
    }
    return kExitOk;
}

}  // namespace

// The exception boundary of the command. What Inspect had already written to out stays there, so
// after a failure the output may be incomplete. The two memory cases come before std::exception,
// from which both derive, and the three handlers share the exit code at the end.
ExitCode RunInspect(const InspectRequest& request, std::FILE* out, std::string& error) {
    try {
        return Inspect(request, out, error);
    } catch (const std::bad_alloc&) {
        error = request.input + ": out of memory describing the stream";
    } catch (const std::length_error& e) {
        error = request.input + ": out of memory describing the stream (" + std::string(e.what()) + ")";
    } catch (const std::exception& e) {
        error = request.input + ": unexpected failure: " + e.what();
    }
    return kExitNoMemory;
}

}  // namespace rasterout::tool
