// WebP fixtures for the image tests, written with libwebp's own encoder
// (lossless, so every pixel comes back exactly) and its muxer (an ICC
// profile chunk, an animation), or as the bytes of a header alone.
#ifndef RASTEROUT_TESTS_TOOLS_WEBP_FILES_H
#define RASTEROUT_TESTS_TOOLS_WEBP_FILES_H

#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace webptest {

using Bytes = std::vector<uint8_t>;

// One RGB (3 channels) or RGBA (4) picture of width x height, rows top to
// bottom, losslessly encoded, with `icc` in an ICCP chunk when given.
inline Bytes Lossless(const Bytes& pixels, int width, int height, int channels, const Bytes& icc = {}) {
    uint8_t* out = nullptr;
    const std::size_t size = channels == 4
                                 ? WebPEncodeLosslessRGBA(pixels.data(), width, height, width * 4, &out)
                                 : WebPEncodeLosslessRGB(pixels.data(), width, height, width * 3, &out);
    if (size == 0) throw std::runtime_error("WebP encoding failed");
    Bytes file(out, out + size);
    WebPFree(out);
    if (icc.empty()) return file;
    WebPMux* mux = WebPMuxNew();
    const WebPData image{file.data(), file.size()};
    const WebPData profile{icc.data(), icc.size()};
    WebPData assembled{nullptr, 0};
    const bool ok = WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK &&
                    WebPMuxSetChunk(mux, "ICCP", &profile, 1) == WEBP_MUX_OK &&
                    WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) throw std::runtime_error("WebP muxing failed");
    Bytes withProfile(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return withProfile;
}

// A lossless animation of RGBA frames of width x height, 100 ms each.
inline Bytes Animation(const std::vector<Bytes>& frames, int width, int height) {
    WebPAnimEncoderOptions options;
    WebPConfig config;
    if (!WebPAnimEncoderOptionsInit(&options) || !WebPConfigInit(&config)) throw std::runtime_error("libwebp");
    config.lossless = 1;
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    int timestamp = 0;
    bool ok = encoder != nullptr;
    for (const Bytes& frame : frames) {
        WebPPicture picture;
        if (!ok || !WebPPictureInit(&picture)) break;
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        ok = WebPPictureImportRGBA(&picture, frame.data(), width * 4) &&
             WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPData assembled{nullptr, 0};
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) &&
         WebPAnimEncoderAssemble(encoder, &assembled);
    WebPAnimEncoderDelete(encoder);
    if (!ok) throw std::runtime_error("WebP animation encoding failed");
    Bytes file(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    return file;
}

// A simple lossless WebP (no extended header: `Lossless` without a
// profile) whose bitstream header claims `width` x `height` for the data it
// holds.
inline Bytes ClaimingSize(Bytes file, int width, int height) {
    // The lossless header: a signature byte, then 14 bits of width - 1 and
    // 14 of height - 1, least significant first.
    if (file.size() < 25 || std::memcmp(&file[12], "VP8L", 4) != 0 || file[20] != 0x2f)
        throw std::runtime_error("not a simple lossless WebP");
    const uint32_t sizes = uint32_t(width - 1) | uint32_t(height - 1) << 14;
    uint32_t word = uint32_t{file[21]} | uint32_t{file[22]} << 8 | uint32_t{file[23]} << 16 | uint32_t{file[24]} << 24;
    word = (word & ~((uint32_t{1} << 28) - 1)) | sizes;
    for (int k = 0; k < 4; ++k) file[21 + k] = static_cast<uint8_t>(word >> (8 * k));
    return file;
}

// The RIFF header and an extended (VP8X) header of a canvas of width x
// height with `flags`, and nothing after them: what a file that claims a
// size and holds no picture starts with. The RIFF size claims `riffBytes`.
inline Bytes ExtendedHeaderOnly(uint32_t width, uint32_t height, uint8_t flags, uint32_t riffBytes = 1000000) {
    Bytes b(30, 0);
    auto put = [&](std::size_t at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
    };
    std::memcpy(&b[0], "RIFF", 4);
    put(4, riffBytes, 4);
    std::memcpy(&b[8], "WEBPVP8X", 8);
    put(16, 10, 4);
    b[20] = flags;
    put(24, width - 1, 3);
    put(27, height - 1, 3);
    return b;
}

}  // namespace webptest

#endif  // RASTEROUT_TESTS_TOOLS_WEBP_FILES_H
