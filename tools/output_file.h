// Writing the tool's outputs so that no failure destroys a file.
//
// A regular file (or a name that does not exist yet) is written to a
// hidden temporary file in the same folder and renamed over its target
// only when the whole output is written and on disk; until then the
// target keeps its bytes, its inode and its links, and a failure, or
// SIGINT, SIGTERM or SIGHUP, removes the temporary. A symbolic link is
// followed to its final target, which is replaced; the link stays a link.
// A replaced file keeps its permission bits (and, where the process may
// set them, its owner and group).
//
// Anything else (a device, a FIFO, standard output) is written directly,
// opened without truncating, and never removed.
#ifndef RASTEROUT_TOOLS_OUTPUT_FILE_H
#define RASTEROUT_TOOLS_OUTPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rasterout::tool {

// Ignores SIGPIPE (a closed pipe then shows as a write error, EPIPE) and
// makes SIGINT, SIGTERM and SIGHUP remove the temporary being written
// before they end the process as they would have. Called once, early.
void InstallOutputSignals();

// False, with `error` naming both, when `output` is one of `inputs` or
// the same file reached through a link (symbolic or hard: the same device
// and inode). "-" as an output compares standard output when it is a
// regular file. Nothing is opened for writing.
bool OutputDiffersFromInputs(const std::string& output, const std::vector<std::string>& inputs,
                             std::string& error);

class OutputFile {
public:
    enum class Access {
        Stream,  // written through file()
        ByName,  // written by a library that opens path() itself
    };

    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // A file not committed is dropped (its temporary removed).
    ~OutputFile() { Abort(); }

    // Prepares `name` ("-": standard output, Stream access only). On
    // failure `error` is "cannot write NAME: reason" and nothing exists
    // that did not before.
    bool Open(const std::string& name, Access access, std::string& error);

    // The stream to write (Stream access).
    std::FILE* file() const { return file_; }
    // The name to write to (ByName access): the temporary for a regular
    // target, else the target itself.
    const std::string& path() const { return writePath_; }
    // The output as the user named it, for messages ("standard output"
    // for "-").
    const std::string& label() const { return label_; }

    // Flushes and syncs what was written and, for a regular target,
    // renames the temporary over it. On failure the target is as it was
    // and `error` says why, naming the output.
    bool Commit(std::string& error);

    // Drops the output: the temporary is removed, the target untouched.
    void Abort();

private:
    std::string label_;
    std::string target_;     // the final target (symbolic links followed)
    std::string writePath_;  // temporary or target
    std::FILE* file_ = nullptr;
    int fd_ = -1;            // the temporary's descriptor (regular targets)
    bool temporary_ = false;
    bool open_ = false;
};

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_OUTPUT_FILE_H
