// The command-line tool's image loading on any bytes, as `rasterout print`
// reads a file: the first bytes pick PNG (libpng), TIFF (libtiff, every
// page of it), JPEG (libjpeg), WebP (libwebp) or Netpbm (the tool's own
// reader). PDF is
// left out: it goes to Ghostscript, a program of its own, which a fuzzer
// cannot start for every input. Each page is either refused
// with a reason or comes back as an image of the size it says, 8 bits per
// channel; the page source then resamples it to a small page, shrinking and
// enlarging, and every ink value it gives is a number from 0 to 1.
//
// The input is written to an in-memory file (memfd) that the libraries open
// by name, as they open the user's files.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "image/image_io.h"
#include "page_source.h"

namespace tool = rasterout::tool;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "image_fuzzer: %s\n", what);
    std::abort();
}

// The in-memory file and its name, made once per process.
struct InputFile {
    int fd;
    std::string path;
};

const InputFile& Input() {
    static const InputFile file = [] {
        const int fd = memfd_create("rasterout-image-fuzz", 0);
        if (fd < 0) Fail("memfd_create");
        return InputFile{fd, "/proc/self/fd/" + std::to_string(fd)};
    }();
    return file;
}

void WriteInput(const uint8_t* data, size_t size) {
    const int fd = Input().fd;
    if (ftruncate(fd, 0) != 0) Fail("ftruncate");
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) Fail("pwrite");
        done += static_cast<size_t>(n);
    }
}

void CheckPage(tool::Image image) {
    if (image.width < 1 || image.height < 1 || image.width > tool::kMaxImageSide || image.height > tool::kMaxImageSide) {
        Fail("image size");
    }
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels()) Fail("pixel count");
    // A small page of a size drawn from the image's: smaller or larger than
    // it in either direction.
    const int width = 1 + (image.width * 7 + image.height) % 48;
    const int height = 1 + (image.height * 5 + image.width) % 40;
    const std::unique_ptr<tool::PageSource> source = tool::MakeImageSource(std::move(image), width, height);
    if (source->width() != width || source->height() != height) Fail("page size");
    std::vector<float> row(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        source->Row(y, row.data());
        for (float ink : row) {
            if (!(ink >= 0.0f && ink <= 1.0f)) Fail("ink out of 0..1");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteInput(data, size);
    const std::string& path = Input().path;
    tool::RenderTarget target;
    target.documents = false;
    const int pages = tool::ImagePages(path, target);
    if (pages < 1) Fail("page count");
    // At most four pages of a multi-page file: the later ones take the same path.
    for (int page = 0; page < pages && page < 4; ++page) {
        tool::Image image;
        std::string error;
        if (!tool::LoadImage(path, image, error, page, target)) {
            if (error.size() <= path.size() + 2) Fail("refused without a reason");
            continue;
        }
        CheckPage(std::move(image));
    }
    return 0;
}
