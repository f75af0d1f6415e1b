// Running the `rasterout` binary from the tests, and reading what it wrote.
#ifndef RASTEROUT_TESTS_TOOLS_TOOL_RUNNER_H
#define RASTEROUT_TESTS_TOOLS_TOOL_RUNNER_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stream/stream.h"

namespace tooltest {

struct RunResult {
    // Stays -1 when the command did not end by a normal exit.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    const std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Inside single quotes the shell treats no character as special but the quote itself, which is
// closed, escaped and reopened: it's becomes 'it'\''s'.
inline std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

// A scratch folder removed with everything in it when the test ends.
class TempDir {
public:
    TempDir() {
        // A writable array, because mkdtemp puts the name it made in place of the X characters.
        char name[] = "/tmp/rasterout_tool_test_XXXXXX";
        const char* made = mkdtemp(name);
        path_ = made != nullptr ? made : "/tmp";
    }
    ~TempDir() {
        // The fallback is the shared /tmp itself, which must not be deleted.
        if (path_ != "/tmp") std::system(("rm -rf " + Quote(path_)).c_str());
    }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs the tool with `args` (standard output and error captured).
inline RunResult RunTool(const std::vector<std::string>& args, const TempDir& dir) {
    std::string command = Quote(RASTEROUT_TOOL_PATH);
    for (const std::string& a : args) command += " " + Quote(a);
    // Each run in the same folder overwrites these two files; the result holds copies of their
    // text.
    const std::string out = dir.File("stdout.txt"), err = dir.File("stderr.txt");
    // With /dev/null as input, a tool that reads standard input meets its end at once and the test
    // does not hang.
    command += " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
    RunResult result;
    const int status = std::system(command.c_str());
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadText(out);
    result.err = ReadText(err);
    return result;
}

// The packets of a stream file; empty when it does not parse.
struct Stream {
    // Declared before `packets` and filled before the constructor body, which parses it.
    std::vector<uint8_t> bytes;
    std::vector<rasterout::stream::Packet> packets;
    bool parsed = false;

    explicit Stream(const std::string& path) : bytes(ReadBytes(path)) {
        rasterout::stream::StreamError error;
        // Check `parsed` before relying on the list: packets framed ahead of a fault can still be
        // in it.
        parsed = rasterout::stream::ParsePackets(bytes.data(), bytes.size(), packets, error);
    }

    std::size_t Count(char letter) const {
        std::size_t n = 0;
        for (const auto& p : packets) n += p.letter == letter;
        return n;
    }

    // The pointer leads into `packets`, so it is good only while this Stream lives and the list is
    // unchanged; null when no packet has the letter.
    const rasterout::stream::Packet* First(char letter) const {
        for (const auto& p : packets) {
            if (p.letter == letter) return &p;
        }
        return nullptr;
    }

    // Identifiers of every `p` packet.
    std::vector<uint8_t> EntryIds() const {
        std::vector<uint8_t> ids;
        for (const auto& p : packets) {
            rasterout::stream::PlaneEntry e;
            // The decoder refuses packets of other letters, so it serves as the filter here.
            if (rasterout::stream::DecodePlaneEntry(p, e)) ids.push_back(e.id);
        }
        return ids;
    }
};

}  // namespace tooltest

#endif  // RASTEROUT_TESTS_TOOLS_TOOL_RUNNER_H
