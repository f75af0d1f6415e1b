/*
 * Takes one page through the C interface from open to close and turns the returned buffers into
 * plain byte vectors. RunPage shares one handle across all calls and copies each list with
 * CollectList before it reports completion, so the result holds no library pointers. It goes on
 * after a failed call and keeps the first non-zero status. The remaining functions work on the
 * collected bytes: SplitPackets cuts them into packets, and Hex and FromHex convert to and from
 * text.
 */
#include "support/job_driver.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace testsupport {

PrintParams MakeParams(int16_t mediaCode, int16_t qualityCode, int16_t modeSliceCode, int16_t paperSizeCode,
                       int16_t borderless, int16_t colorModeCode) {
    PrintParams p;
    std::memset(&p, 0, sizeof p);
    p.mediaCode = mediaCode;
    p.qualityCode = qualityCode;
    p.modeSliceCode = modeSliceCode;
    p.paperSizeCode = paperSizeCode;
    p.borderless = borderless;
    p.colorModeCode = colorModeCode;
    return p;
}

Bytes CollectList(const OutputBufferList* list) {
    Bytes out;
    if (list == nullptr) return out;
    for (int i = 0; i < list->count; ++i) {
        const OutputBufferEntry& e = list->entries[i];
        out.insert(out.end(), e.data, e.data + e.length);
    }
    return out;
}

JobResult RunPage(const PrintParams& params, const std::vector<LineSet>& lines) {
    JobResult result;
    auto note = [&](uint16_t s) {
        if (s != 0 && result.status == 0) result.status = s;
    };
    void* handle = nullptr;
    if (OutputOpen(&handle) != OpenSucceeded) {
        result.status = OpenFailed;
        return result;
    }
    note(OutputInitTwo(&handle, &params, 284));
    note(OutputInitPart(&handle, &params));
    for (const LineSet& ls : lines) {
        PlaneRasterSet set;
        std::memset(&set, 0, sizeof set);
        set.lineNumber = ls.lineNumber;
        // The set was zeroed first, so planes the caller leaves out stay null with width 0, and
        // planes past the seventh are ignored. Without a given width, 8 pixels per byte are
        // assumed: 12 bytes give 96. Planes with more bits per pixel therefore need an explicit
        // width.
        for (size_t k = 0; k < ls.planes.size() && k < 7; ++k) {
            set.planes[k].pixels = ls.planes[k].empty() ? nullptr : ls.planes[k].data();
            set.planes[k].lineWidth = ls.widths.size() > k ? ls.widths[k]
                                                           : static_cast<int16_t>(ls.planes[k].size() * 8);
        }
        OutputBufferList* list = nullptr;
        uint16_t s = OutputProduceTwo(&handle, &set, &list);
        note(s);
        // The list is read and completed only when the call returned 0.
        if (s == 0) {
            result.lists.push_back(CollectList(list));
            note(OutputComplete(&handle));
        }
    }
    OutputBufferList* list = nullptr;
    uint16_t s = OutputFlush(&handle, &list);
    note(s);
    if (s == 0) {
        result.lists.push_back(CollectList(list));
        note(OutputComplete(&handle));
    }
    OutputClose(&handle);
    for (const Bytes& b : result.lists) result.stream.insert(result.stream.end(), b.begin(), b.end());
    return result;
}

std::vector<Bytes> SplitPackets(const Bytes& stream) {
    std::vector<Bytes> packets;
    size_t i = 0;
    while (i + 9 <= stream.size() && stream[i] == 0x1B && stream[i + 1] == 0x28 && stream[i + 2] == 0x7A) {
        // The length is little-endian and leaves out the five bytes before its end: 04 00 makes a
        // packet of 9 bytes. A packet cut off by the end of the stream is dropped.
        size_t length = stream[i + 3] | (stream[i + 4] << 8);
        size_t total = length + 5;
        if (i + total > stream.size()) break;
        packets.emplace_back(stream.begin() + i, stream.begin() + i + total);
        i += total;
    }
    return packets;
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    // Room for a space, two digits and the terminating zero.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

Bytes FromHex(const std::string& text) {
    Bytes out;
    int nibbles = 0;
    int value = 0;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        value = value * 16 + v;
        // A single digit left at the end is dropped.
        if (++nibbles == 2) {
            out.push_back(static_cast<uint8_t>(value));
            nibbles = 0;
            value = 0;
        }
    }
    return out;
}

}  // namespace testsupport
