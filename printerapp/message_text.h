// Text for job-state-message: what a client shows and must be able to
// decode. Messages carry text from outside (Ghostscript's errors quote the
// document's own bytes), so they are made valid UTF-8 before they are set.
#ifndef RASTEROUT_PRINTERAPP_MESSAGE_TEXT_H
#define RASTEROUT_PRINTERAPP_MESSAGE_TEXT_H

#include <cstddef>
#include <string>

namespace rasterout::app {

// Longest message kept, in bytes: below the 1023 of an IPP text value.
constexpr std::size_t kMaxMessageBytes = 1000;

// `text` as valid UTF-8 on one line: every byte that does not start a
// well-formed sequence (overlong forms, surrogates and code points past
// U+10FFFF included) becomes '?', control characters become spaces, and
// the text is cut at a character boundary to kMaxMessageBytes.
std::string MessageText(const std::string& text);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_MESSAGE_TEXT_H
