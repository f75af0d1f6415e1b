// The pass data compressor on any input: its output decodes back to the
// input, stays within 2n + 2 bytes (the room the chunk writer reserves),
// never uses 0x80 as a header (that byte ends an entry), and is exactly the
// output of a plain reference encoder that follows the same choices.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "command/packbits.h"

namespace {

// Straightforward decoder; false when a header is 0x80 or a run is cut off.
bool Decode(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < n) {
        const uint8_t h = p[i++];
        if (h == 0x80) return false;
        if (h < 0x80) {
            const size_t count = size_t{h} + 1;
            if (n - i < count) return false;
            out.insert(out.end(), p + i, p + i + count);
            i += count;
        } else {
            if (i >= n) return false;
            out.insert(out.end(), size_t{257} - h, p[i++]);
        }
    }
    return true;
}

// The encoder's choices, written out run by run with a vector as output.
std::vector<uint8_t> ReferenceEncode(const uint8_t* in, size_t n) {
    std::vector<uint8_t> out;
    bool open = false;      // a literal is open
    size_t header = 0;      // index of its header byte
    size_t i = 0;
    while (i < n) {
        const uint8_t b = in[i];
        size_t r = 1;
        while (i + r < n && in[i + r] == b) ++r;
        i += r;
        if (open && r == 1) {
            out[header] = static_cast<uint8_t>(out[header] + 1);
            out.push_back(b);
            if (out[header] == 0x7F) open = false;
            continue;
        }
        if (open && r == 2) {
            const size_t held = size_t{out[header]} + 1;
            if (held + 2 <= 127) {
                out[header] = static_cast<uint8_t>(out[header] + 2);
            } else {
                header = out.size();
                out.push_back(0x01);
            }
            out.push_back(b);
            out.push_back(b);
            continue;
        }
        open = false;
        while (r > 128) {
            out.push_back(0x81);
            out.push_back(b);
            r -= 128;
        }
        if (r >= 2) {
            out.push_back(static_cast<uint8_t>(257 - r));
            out.push_back(b);
        } else {
            open = true;
            header = out.size();
            out.push_back(0x00);
            out.push_back(b);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    // The first byte picks how the rest is read: as it is, or widened into
    // long runs so that runs past 128 bytes and full literals turn up often.
    std::vector<uint8_t> input;
    if (size > 0 && (data[0] & 1) != 0) {
        for (size_t i = 1; i + 1 < size && input.size() < 16384; i += 2) {
            input.insert(input.end(), size_t{data[i + 1]} + 1, data[i]);
        }
    } else if (size > 0) {
        input.assign(data + 1, data + size);
    }
    const auto n = static_cast<int32_t>(input.size());

    // An output block of exactly 2n + 2 bytes: any write past it is caught.
    const size_t room = 2 * input.size() + 2;
    auto* out = static_cast<uint8_t*>(std::malloc(room));
    const int32_t written = rasterout::PackBitsEncode(input.data(), n, out);
    if (written < 0 || static_cast<size_t>(written) > room) std::abort();

    std::vector<uint8_t> decoded;
    if (!Decode(out, static_cast<size_t>(written), decoded)) std::abort();
    if (decoded != input) std::abort();
    const std::vector<uint8_t> expected = ReferenceEncode(input.data(), input.size());
    if (expected.size() != static_cast<size_t>(written) ||
        (written > 0 && std::memcmp(expected.data(), out, expected.size()) != 0)) {
        std::abort();
    }
    std::free(out);
    return 0;
}
