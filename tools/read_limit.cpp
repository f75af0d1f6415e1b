#include "read_limit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace rasterout::tool {

namespace {

std::string TooLarge(const std::string& name, uint64_t limit) {
    return (name == "-" ? std::string("standard input") : name) + ": too large: more than " + std::to_string(limit) +
           " bytes (--max-bytes)";
}

}  // namespace

ReadOutcome ReadAtMost(const std::string& name, uint64_t limit, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return ReadOutcome::kUnreadable;
    }
    auto finish = [&](ReadOutcome outcome) {
        if (file != stdin) std::fclose(file);
        if (outcome != ReadOutcome::kRead) {
            bytes.clear();
            bytes.shrink_to_fit();
        }
        return outcome;
    };
    // A regular file says its size: refuse it unread, or take it in one
    // allocation (should it grow while it is read, the limit still holds).
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) {
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        if (size > limit) {
            error = TooLarge(name, limit);
            return finish(ReadOutcome::kTooLarge);
        }
        bytes.reserve(static_cast<std::size_t>(size));
    }
    // The buffer doubles, clamped to the limit: while it grows, the old
    // and the new one together hold at most 1.5 times the limit.
    uint8_t chunk[65536];
    for (;;) {
        const std::size_t room = static_cast<std::size_t>(std::min<uint64_t>(sizeof chunk, limit - bytes.size()));
        if (room == 0) {
            // At the limit: one more byte makes the input too large.
            uint8_t probe = 0;
            if (std::fread(&probe, 1, 1, file) == 1) {
                error = TooLarge(name, limit);
                return finish(ReadOutcome::kTooLarge);
            }
            break;
        }
        const std::size_t got = std::fread(chunk, 1, room, file);
        if (got == 0) break;
        if (bytes.size() + got > bytes.capacity()) {
            const uint64_t grown = std::max<uint64_t>(2 * static_cast<uint64_t>(bytes.capacity()), 1u << 20);
            bytes.reserve(static_cast<std::size_t>(std::min<uint64_t>(limit, grown)));
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return finish(ReadOutcome::kUnreadable);
    }
    return finish(ReadOutcome::kRead);
}

}  // namespace rasterout::tool
