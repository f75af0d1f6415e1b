// Ghostscript as a child process, bounded: it runs with -dSAFER (the
// caller's arguments add it), its standard input is /dev/null, its
// messages go to an unnamed scratch file, its own temporary files go to a
// private folder removed when the run ends (or when SIGINT, SIGTERM or
// SIGHUP ends the tool: output_file.h), and a watchdog kills it when its
// time is up or its caller gives up on it. Shared by the tool's PDF reading
// and the printer application's PDF filter.
#ifndef RASTEROUT_TOOLS_IMAGE_GHOSTSCRIPT_H
#define RASTEROUT_TOOLS_IMAGE_GHOSTSCRIPT_H

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rasterout::tool {

class GhostscriptRun {
public:
    GhostscriptRun() = default;
    GhostscriptRun(const GhostscriptRun&) = delete;
    GhostscriptRun& operator=(const GhostscriptRun&) = delete;
    // Stops the child if it still runs and removes its temporary folder.
    ~GhostscriptRun();

    // Starts `args` (args[0] is the program, found on PATH) with its
    // standard output on a pipe, `output()`. `tempDir` is where the
    // scratch file and the private temporary folder go ("" for $TMPDIR or
    // /tmp). After `seconds` of wall time the child is killed (never when
    // `seconds` is 0). `cancelled`, when given, is asked ten times a second
    // from the watchdog's thread, and the child is killed once it says
    // true: a caller that waits on the pipe for a page still being
    // rendered stops the child within a tenth of a second. False with the
    // reason when it cannot start.
    bool Start(const std::vector<std::string>& args, const std::string& tempDir, int seconds, std::string& error,
               std::function<bool()> cancelled = nullptr);

    // The read end of the child's standard output (-1 before Start).
    int output() const { return output_; }

    // Closes the output (a child still writing then ends on a broken
    // pipe), waits for the child and returns true when it exited with
    // status 0.
    bool Wait();

    // Ends the child at once (SIGKILL) and waits for it.
    void Stop();

    // Whether the watchdog ended the run: its time was up, or the caller
    // cancelled it.
    bool timedOut() const { return timedOut_; }
    bool cancelled() const { return cancelled_; }

    // The first error line Ghostscript printed, or its last line.
    std::string Message() const;

private:
    void Watch(int seconds, const std::function<bool()>& cancelled);
    void EndWatch();

    pid_t pid_ = -1;
    int output_ = -1;
    int messages_ = -1;
    std::string privateDir_;
    int watchSlot_ = -1;  // the folder and child known to the cleanup signals' handler
    std::thread watchdog_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool timedOut_ = false;
    bool cancelled_ = false;
};

}  // namespace rasterout::tool

#endif  // RASTEROUT_TOOLS_IMAGE_GHOSTSCRIPT_H
