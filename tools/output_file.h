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
// opened without truncating, and never removed. A name that is, or leads
// through links to, /dev/fd/N or /proc/self/fd/N (/dev/stdout) is the
// caller's open descriptor N and, for Stream access, is written through
// it as standard output is, whatever it is open on (a file appended to
// keeps what it held); for ByName access such a name is refused when N
// is a regular file opened for appending, which the library would
// truncate.
#ifndef RASTEROUT_TOOLS_OUTPUT_FILE_H
#define RASTEROUT_TOOLS_OUTPUT_FILE_H

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rasterout::tool {

// Ignores SIGPIPE (a closed pipe then shows as a write error, EPIPE) and
// SIGXFSZ (a write past the file-size limit then fails with EFBIG), and
// makes SIGINT, SIGTERM and SIGHUP remove the temporary being written
// (and end a watched helper, removing its folder) before they end the
// process as they would have. Called once, early.
void InstallOutputSignals();

// A helper process and its private folder of temporaries (Ghostscript's)
// that a cleanup signal must not leave behind: the handler kills the child
// (SIGKILL), reaps it, and removes the folder with the files in it.
// WatchFolder returns a slot, or -1 when every slot is taken (nothing is
// then watched); call it with CleanupSignalsBlocked in scope. WatchChild
// names the child once started, -1 before it is reaped (so that the
// handler never signals an id the system has given to another process).
int WatchFolder(const std::string& folder);
void WatchChild(int slot, pid_t pid);
void Unwatch(int slot);

// Blocks SIGINT, SIGTERM and SIGHUP for its lifetime, so that what it
// guards (a temporary made and registered, a child started and named) is
// done whole before a handler runs. `previous()` is the mask before: a
// child started meanwhile should take it.
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked();
    ~CleanupSignalsBlocked();
    CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
    CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;
    const sigset_t& previous() const { return old_; }

private:
    sigset_t old_;
};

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
