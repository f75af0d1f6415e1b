#include "input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>

namespace rasterout::tool {

namespace {

std::string TooLarge(uint64_t limit) { return "file too large (more than " + std::to_string(limit) + " bytes)"; }

class File {
public:
    explicit File(const std::string& path) : f_(std::fopen(path.c_str(), "rb")) {}
    ~File() {
        if (f_ != nullptr) std::fclose(f_);
    }
    std::FILE* get() const { return f_; }

private:
    std::FILE* f_;
};

}  // namespace

bool ReadBoundedFile(const std::string& path, uint64_t limit, std::vector<uint8_t>& bytes, std::string& reason) {
    bytes.clear();
    File file(path);
    if (file.get() == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fileno(file.get()), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = std::strerror(EISDIR);
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        // Measured: one block of the file's size, and one byte more to see
        // that it did not grow meanwhile.
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        if (size > limit) {
            reason = TooLarge(limit);
            return false;
        }
        bytes.resize(static_cast<std::size_t>(size));
        const std::size_t got = size == 0 ? 0 : std::fread(bytes.data(), 1, bytes.size(), file.get());
        if (std::ferror(file.get()) != 0) {
            reason = "read error";
            return false;
        }
        bytes.resize(got);
        if (got < size || std::fgetc(file.get()) == EOF) {
            if (std::ferror(file.get()) == 0) return true;
            reason = "read error";
            return false;
        }
        reason = "the file grew while it was read";
        return false;
    }
    // Not measurable (a pipe, a device): read in pieces of 1 MiB, so that
    // what is held while reading is the data so far plus one piece (an
    // endless stream is refused holding the limit, not a buffer doubled
    // past it); joining them holds a stream that ends twice, briefly.
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::list<std::vector<uint8_t>> pieces;
    uint64_t total = 0;
    while (true) {
        std::vector<uint8_t> piece(kPiece);
        const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
        if (got == 0) break;
        total += got;
        if (total > limit) {
            reason = TooLarge(limit);
            return false;
        }
        piece.resize(got);
        pieces.push_back(std::move(piece));
    }
    if (std::ferror(file.get()) != 0) {
        reason = "read error";
        return false;
    }
    bytes.reserve(static_cast<std::size_t>(total));
    while (!pieces.empty()) {
        bytes.insert(bytes.end(), pieces.front().begin(), pieces.front().end());
        pieces.pop_front();
    }
    return true;
}

}  // namespace rasterout::tool
