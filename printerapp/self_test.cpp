/*
 * Draws the tool's test page into a temporary PNG sized to the printer's default sheet.
 * TestPageFile picks the name and resolution, then WriteTestPage fills the file row by row,
 * turning four ink values per pixel into RGB through Light. The finished path is copied into the
 * caller's buffer, so the file has to outlive the call.
 */
#include "self_test.h"

#include <cups/cups.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "page_source.h"

namespace rasterout::app {

namespace {

// Multiplies what the colour ink leaves by what black leaves: ink 0.25 and black 0.5 give 0.75 x
// 0.5 = 0.375, stored as 96. Clamping both inputs keeps the result within 0 to 255.
uint8_t Light(float ink, float black) {
    const float value =
        (1.0f - std::fmin(std::fmax(ink, 0.0f), 1.0f)) * (1.0f - std::fmin(std::fmax(black, 0.0f), 1.0f));
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

}  // namespace

bool WriteTestPage(const std::string& path, const char* pwgMedia, int dpi, std::string& error) {
    pwg_media_t* media = pwgMediaForPWG(pwgMedia);
    if (media == nullptr || dpi < 1) {
        error = std::string("no sheet named ") + pwgMedia;
        return false;
    }
    // PWG sizes are in hundredths of a millimetre, 2540 to the inch; adding 1270 rounds to the
    // nearest pixel. Letter, 21590 wide, gives 2550 pixels at 300 dpi.
    const int width = static_cast<int>((static_cast<int64_t>(media->width) * dpi + 1270) / 2540);
    const int height = static_cast<int>((static_cast<int64_t>(media->length) * dpi + 1270) / 2540);
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = info != nullptr;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    std::vector<float> ink(static_cast<std::size_t>(width) * 4);
    std::unique_ptr<tool::PageSource> page = tool::MakeTestPage(width, height, dpi, dpi);
    // libpng reports errors by jumping back here, which then skips the drawing and goes on to the
    // cleanup. The buffers and page are built before this point, so the jump bypasses none of
    // their destructors.
    if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
    if (ok) {
        png_init_io(png, out);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Its resolution, so the page is placed at its size, not fitted.
        const auto perMetre = static_cast<png_uint_32>(std::lround(dpi / 0.0254));
        // PNG stores pixels per metre, so 300 dpi is recorded as 11811.
        png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
        png_write_info(png, info);
        // The tool's test page gives ink; the image carries the light the
        // separation turns back into the same inks.
        for (int y = 0; y < height; ++y) {
            page->Row(y, ink.data());
            for (int x = 0; x < width; ++x) {
                const float* p = &ink[static_cast<std::size_t>(x) * 4];
                for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x) * 3 + c] = Light(p[c], p[3]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, info);
    }
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered data, so a full disk may show only here.
    if (std::fclose(out) != 0) ok = false;
    if (!ok) {
        error = "cannot write the test page to " + path;
        unlink(path.c_str());
    }
    return ok;
}

const char* TestPageFile(pappl_printer_t* printer, char* buffer, size_t bufsize) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    std::string path = std::string(papplGetTempDir()) + "/rasterout-test-page-XXXXXX.png";
    std::vector<char> name(path.begin(), path.end());
    name.push_back('\0');
    // The 4 is the length of ".png", which must follow the X's that mkstemps replaces in place;
    // hence the writable, NUL-terminated copy.
    const int fd = mkstemps(name.data(), 4);
    if (fd < 0) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Cannot make a file for the test page in %s.",
                        papplGetTempDir());
        return nullptr;
    }
    // Only the reserved name is needed, as WriteTestPage opens the file again by path.
    close(fd);
    path = name.data();
    std::string error;
    // At most 300 dpi: PAPPL decodes the whole image before it prints it,
    // and the page's lines and patches need no more.
    const int dpi = data.x_default > 0 && data.x_default < kTestPageDpi ? data.x_default : kTestPageDpi;
    if (!WriteTestPage(path, data.media_default.size_name, dpi, error)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Test page: %s.", error.c_str());
        return nullptr;
    }
    // The size leaves out the closing NUL, so a path exactly as long as the buffer is refused too.
    if (path.size() >= bufsize) {
        unlink(path.c_str());
        return nullptr;
    }
    std::snprintf(buffer, bufsize, "%s", path.c_str());
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Test page: %s on %s at %d dpi.", path.c_str(),
                    data.media_default.size_name, dpi);
    return buffer;
}

}  // namespace rasterout::app
