/*
 * Turns arbitrary bytes into bounded, single-line UTF-8 in one pass. SequenceLength judges the
 * bytes at the current position, and MessageText copies them, substitutes for them or stops at the
 * size limit.
 */
#include "message_text.h"

namespace rasterout::app {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    // C0 and C1 are left out because they could only begin overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // Must come before byte(1) is read: a lead byte E2 in last place needs three bytes and returns
    // 0 here.
    if (at + length > text.size()) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(k) < 0x80 || byte(k) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string MessageText(const std::string& text) {
    std::string out;
    out.reserve(text.size() < kMaxMessageBytes ? text.size() : kMaxMessageBytes);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0) {
            if (out.size() + 1 > kMaxMessageBytes) break;
            out += '?';
            // Skips one byte only, so text after a broken sequence survives: E2 41 becomes "?A".
            ++at;
            continue;
        }
        // Counts the whole sequence: with 999 bytes held, a two-byte character ends the loop.
        if (out.size() + length > kMaxMessageBytes) break;
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (length == 1 && (c < 0x20 || c == 0x7F)) out += ' ';
        else out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace rasterout::app
