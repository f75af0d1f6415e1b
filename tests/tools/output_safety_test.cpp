// What the tool does to the files around it when a job fails, is refused,
// is interrupted or writes somewhere unusual: no file it was not asked to
// write changes (bytes, inode, link), an old output stays until the new one
// is whole, and every case ends with its exit code and a message naming
// its subject. Each case runs in a folder of its own, the tool in a child
// process under an address-space limit (not under AddressSanitizer, which
// needs a large one); device nodes are made in that folder, never the
// system's.

#ifdef RASTEROUT_TOOL_PATH

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "image/ghostscript.h"
#include "output_file.h"
#include "tool_runner.h"

namespace {

using tooltest::ReadText;
using tooltest::Stream;
using tooltest::TempDir;

constexpr uint64_t kMiB = uint64_t(1) << 20;

void WriteText(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!text.empty()) {
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    }
    std::fclose(f);
}

// A page: an 8 x 8 grey gradient.
std::string Pgm() {
    std::string text = "P5\n8 8\n255\n";
    for (int k = 0; k < 64; ++k) text += static_cast<char>(k * 4);
    return text;
}

// What a path is, without following a link: kind, inode, device number,
// permission bits, link target or bytes.
struct Snapshot {
    bool exists = false;
    mode_t mode = 0;
    ino_t inode = 0;
    dev_t rdev = 0;
    std::string content;

    bool operator==(const Snapshot& o) const {
        return exists == o.exists && mode == o.mode && inode == o.inode && rdev == o.rdev && content == o.content;
    }
};

Snapshot Take(const std::string& path) {
    Snapshot s;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.mode = st.st_mode;
    s.inode = st.st_ino;
    s.rdev = st.st_rdev;
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = readlink(path.c_str(), target, sizeof target);
        s.content = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
    } else if (S_ISREG(st.st_mode)) {
        s.content = ReadText(path);
    }
    return s;
}

std::vector<std::string> HiddenFiles(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name[0] == '.') names.push_back(name);
    }
    closedir(dir);
    return names;
}

// Pages print at their own size (--no-scale), which is quick in every
// build; the long job fills A4.

// The tool as a child process: standard output to `out` (a descriptor, or
// -1 for /dev/null), standard error to a file.
struct Child {
    pid_t pid = -1;
    std::string errFile;

    Child(const std::vector<std::string>& args, const std::string& errPath, int out, uint64_t memory,
          uint64_t fileSize = 0)
        : errFile(errPath) {
        std::vector<std::string> all = {RASTEROUT_TOOL_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid = fork();
        if (pid != 0) return;
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int nul = open("/dev/null", O_WRONLY);
        dup2(in, STDIN_FILENO);
        dup2(out >= 0 ? out : nul, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (fileSize != 0) {
            const rlimit files{fileSize, fileSize};
            setrlimit(RLIMIT_FSIZE, &files);
        }
#ifndef RASTEROUT_SANITIZED
        const rlimit limit{memory, memory};
        setrlimit(RLIMIT_AS, &limit);
#else
        (void)memory;
#endif
        execv(argv[0], argv.data());
        _exit(127);
    }

    // Exit code, or -signal when a signal ended it.
    int Wait() const {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : (WIFSIGNALED(status) ? -WTERMSIG(status) : -1000);
    }
    // Ended, without reaping it (Wait still reports how).
    bool Exited() const {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    }
};

// How a case takes the tool's standard output.
enum class Out { Null, ClosedPipe, FifoReader, TermMidJob, AppendToLog };

struct Case {
    const char* name;
    std::function<void(const std::string& d)> setup;  // makes the fixture in folder d
    std::vector<std::string> args;                     // "{d}" stands for the folder
    int exitCode;                                      // -N: ended by signal N
    std::string message;                               // part of standard error ("{d}" too)
    std::vector<std::string> unchanged;                // paths (in d) that must stay exactly as they were
    std::function<void(const std::string& d)> check = nullptr;  // what the run must have made
    Out out = Out::Null;
    uint64_t memory = 1024 * kMiB;
    bool node = false;  // makes a device node: only as root
    uint64_t fileSize = 0;  // the largest file the tool may write (RLIMIT_FSIZE); 0: no limit
};

std::string Expand(std::string text, const std::string& d) {
    for (std::size_t at; (at = text.find("{d}")) != std::string::npos;) text.replace(at, 3, d);
    return text;
}

void MakeNode(const std::string& path, int major, int minor) {
    ASSERT_EQ(mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)), 0) << path << ": " << std::strerror(errno);
}

// An old stream that a failed job must leave alone.
const std::string kOld = "old stream, not to be lost";

void Basic(const std::string& d) {
    WriteText(d + "/page.pgm", Pgm());
    WriteText(d + "/bad.png", "not an image at all");
    WriteText(d + "/old.prn", kOld);
    chmod((d + "/old.prn").c_str(), 0640);
}

void IsStream(const std::string& path) {
    const Stream s(path);
    EXPECT_TRUE(s.parsed && s.Count('N') > 0) << path;
}

std::string StreamOf(const std::string& d) {
    // The stream of page.pgm, printed to a file: what a FIFO or link must get.
    TempDir scratch;
    const tooltest::RunResult r =
        tooltest::RunTool({"print", "--no-scale", d + "/page.pgm", "-o", scratch.File("s.prn")}, scratch);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadText(scratch.File("s.prn"));
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        // ---- a failed job
        {"existing output, then an input that cannot be read", Basic,
         {"print", "--no-scale", "{d}/page.pgm", "{d}/bad.png", "-o", "{d}/old.prn"}, 3,
         "{d}/bad.png: not a PNG, TIFF, JPEG, WebP, PDF or Netpbm file", {"old.prn", "page.pgm", "bad.png"}},
        {"output through a symbolic link, failed job", [](const std::string& d) {
             Basic(d);
             symlink("old.prn", (d + "/link.prn").c_str());
         },
         {"print", "--no-scale", "{d}/bad.png", "-o", "{d}/link.prn"}, 3, "bad.png", {"old.prn", "link.prn"}},
        {"output in a folder that does not exist", Basic,
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/none/out.prn"}, 6,
         "cannot write {d}/none/out.prn: No such file or directory", {"page.pgm"}},
        {"output is a folder", Basic, {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}"}, 6,
         "cannot write {d}: Is a directory",
         {"page.pgm"}},

        // ---- an output that is an input: refused before anything is opened
        {"output is the input", Basic, {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/page.pgm"}, 2,
         "the output {d}/page.pgm is also an input", {"page.pgm"}},
        {"output is the input through a symbolic link", [](const std::string& d) {
             Basic(d);
             symlink("page.pgm", (d + "/alias.pgm").c_str());
         },
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/alias.pgm"}, 2,
         "the output {d}/alias.pgm is the input {d}/page.pgm", {"page.pgm", "alias.pgm"}},
        {"output is the second input through a hard link", [](const std::string& d) {
             Basic(d);
             WriteText(d + "/other.pgm", Pgm());
             link((d + "/other.pgm").c_str(), (d + "/hard.pgm").c_str());
         },
         {"print", "--no-scale", "{d}/page.pgm", "{d}/other.pgm", "-o", "{d}/hard.pgm"}, 2,
         "the output {d}/hard.pgm is the input {d}/other.pgm", {"page.pgm", "other.pgm", "hard.pgm"}},
        {"preview whose output is its stream", [](const std::string& d) {
             Basic(d);
             WriteText(d + "/s.prn", StreamOf(d));
         },
         {"preview", "{d}/s.prn", "-o", "{d}/s.prn"}, 2, "the output {d}/s.prn is also an input", {"s.prn"}},

        // A later page's file, or a plane's, would be the stream: refused
        // before the first page's file is written.
        {"preview whose second page's file is its stream", [](const std::string& d) {
             Basic(d);
             const tooltest::RunResult r = tooltest::RunTool(
                 {"print", "--no-scale", d + "/page.pgm", d + "/page.pgm", "-o", d + "/s-2.png"}, TempDir());
             ASSERT_EQ(r.exitCode, 0) << r.err;
         },
         {"preview", "{d}/s-2.png", "-o", "{d}/s.png"}, 2, "the output {d}/s-2.png is also an input",
         {"s-2.png", "s.png"}},
        {"preview whose black plane's file is its stream", [](const std::string& d) {
             Basic(d);
             WriteText(d + "/s-black.png", StreamOf(d));
         },
         {"preview", "--planes", "{d}/s-black.png", "-o", "{d}/s.png"}, 2,
         "the output {d}/s-black.png is also an input", {"s-black.png", "s-cyan.png"}},

        // ---- links followed, never replaced
        {"output through a symbolic link: the target replaced, the link kept", [](const std::string& d) {
             Basic(d);
             symlink("old.prn", (d + "/link.prn").c_str());
         },
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/link.prn"}, 0, "", {"link.prn", "page.pgm"},
         [](const std::string& d) {
             EXPECT_EQ(ReadText(d + "/old.prn"), StreamOf(d));
             struct stat st;
             ASSERT_EQ(stat((d + "/old.prn").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0640u);  // the replaced file's permissions
         }},
        {"dangling symbolic link: its target made", [](const std::string& d) {
             Basic(d);
             symlink("new.prn", (d + "/link.prn").c_str());
         },
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/link.prn"}, 0, "", {"link.prn"},
         [](const std::string& d) { IsStream(d + "/new.prn"); }},

        // ---- devices, FIFOs, pipes: written in place, never removed
        {"device node that takes everything, failed job", [](const std::string& d) {
             Basic(d);
             MakeNode(d + "/null", 1, 3);
         },
         {"print", "--no-scale", "{d}/bad.png", "-o", "{d}/null"}, 3, "bad.png", {"null"}, nullptr, Out::Null,
         1024 * kMiB, true},
        {"device node that takes everything", [](const std::string& d) {
             Basic(d);
             MakeNode(d + "/null", 1, 3);
         },
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/null"}, 0, "", {"null"}, nullptr, Out::Null,
         1024 * kMiB, true},
        {"device node that is always full", [](const std::string& d) {
             Basic(d);
             MakeNode(d + "/full", 1, 7);
         },
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/full"}, 6, "cannot write {d}/full: No space left on device",
         {"full"}, nullptr, Out::Null, 1024 * kMiB, true},
        {"preview into a device node that is always full", [](const std::string& d) {
             WriteText(d + "/page.pgm", Pgm());
             WriteText(d + "/s.prn", StreamOf(d));
             MakeNode(d + "/full", 1, 7);
         },
         {"preview", "{d}/s.prn", "-o", "{d}/full"}, 6, "cannot write {d}/full", {"full", "s.prn"}, nullptr,
         Out::Null, 1024 * kMiB, true},
        {"FIFO with a reader", [](const std::string& d) {
             Basic(d);
             ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0644), 0);
         },
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/fifo"}, 0, "", {"fifo"}, nullptr, Out::FifoReader},
        {"standard output into a closed pipe", Basic, {"print", "--no-scale", "{d}/page.pgm", "-o", "-"}, 6,
         "cannot write standard output: Broken pipe", {}, nullptr, Out::ClosedPipe},
        {"modes into a closed pipe", Basic, {"modes"}, 6, "cannot write standard output: Broken pipe", {}, nullptr,
         Out::ClosedPipe},
        // /dev/stdout is a link to /proc/self/fd/1, a link to "pipe:[N]",
        // which names no file: the pipe is reached through the name, never
        // taken for a file to make. (A link of that shape in the case's
        // folder, so that no run can touch /dev.)
        {"link to /proc/self/fd/1 into a closed pipe", [](const std::string& d) {
             Basic(d);
             symlink("/proc/self/fd/1", (d + "/stdout").c_str());
         },
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/stdout"}, 6, "cannot write {d}/stdout: Broken pipe",
         {"stdout"}, nullptr, Out::ClosedPipe},
        // Standard output appending to a file: the stream goes after what
        // the file held. (It used to replace the file: the link led to the
        // file's name, and the file was renamed over.)
        {"link to /proc/self/fd/1 appending to a file", [](const std::string& d) {
             Basic(d);
             WriteText(d + "/log.txt", "earlier lines\n");
             symlink("/proc/self/fd/1", (d + "/stdout").c_str());
         },
         {"print", "--no-scale", "{d}/page.pgm", "-o", "{d}/stdout"}, 0, "", {"stdout"},
         [](const std::string& d) { EXPECT_EQ(ReadText(d + "/log.txt"), "earlier lines\n" + StreamOf(d)); },
         Out::AppendToLog},
        {"preview to a link to /proc/self/fd/1 appending to a file", [](const std::string& d) {
             Basic(d);
             WriteText(d + "/s.prn", StreamOf(d));
             WriteText(d + "/log.txt", "earlier lines\n");
             symlink("/proc/self/fd/1", (d + "/stdout").c_str());
         },
         {"preview", "{d}/s.prn", "-o", "{d}/stdout"}, 6,
         "cannot write {d}/stdout: it is a file opened for appending", {"stdout", "log.txt", "s.prn"}, nullptr,
         Out::AppendToLog},
        {"preview to a link to /proc/self/fd/1 into a closed pipe", [](const std::string& d) {
             WriteText(d + "/page.pgm", Pgm());
             WriteText(d + "/s.prn", StreamOf(d));
             symlink("/proc/self/fd/1", (d + "/stdout").c_str());
         },
         {"preview", "{d}/s.prn", "-o", "{d}/stdout"}, 6, "cannot write {d}/stdout", {"s.prn", "stdout"}, nullptr,
         Out::ClosedPipe},

        // A write past `ulimit -f`: SIGXFSZ ended the tool silently and
        // left its temporary.
        // (The page fills A4, some hundred kB of stream; the limit leaves
        // room for the message, standard error being a file too.)
        {"output past the file-size limit", Basic, {"print", "{d}/page.pgm", "-o", "{d}/old.prn"}, 6,
         "cannot write {d}/old.prn: File too large", {"old.prn"}, nullptr, Out::Null, 1024 * kMiB, false, 4096},

        // ---- interrupted
        {"SIGTERM during a long job", Basic,
         {"print", "{d}/page.pgm", "{d}/page.pgm", "{d}/page.pgm", "{d}/page.pgm", "{d}/page.pgm", "{d}/page.pgm",
          "{d}/page.pgm", "{d}/page.pgm", "--quality", "high", "--no-progress", "-o", "{d}/old.prn"},
         -SIGTERM, "", {"old.prn"}, nullptr, Out::TermMidJob},

        // ---- messages, bounded reading
        {"PAM of width -10", [](const std::string& d) {
             WriteText(d + "/neg.pam",
                       "P7\nWIDTH -10\nHEIGHT 10\nDEPTH 1\nMAXVAL 255\nENDHDR\n" + std::string(100, 'x'));
         },
         {"print", "--no-scale", "{d}/neg.pam", "-o", "{d}/out.prn"}, 3,
         "{d}/neg.pam: image size -10x10 is not supported", {}},
        // The range a value must lie in, as the option takes it (was "0.000000 to
        // 1797693134862315708...", the double range, for a count of pixels).
        {"--width of -5", Basic, {"print", "{d}/page.pgm", "--width", "-5", "-o", "{d}/old.prn"}, 2,
         "--width: Value -5 not in range 1 to 2147483647", {"old.prn"}},
        {"preview of a stream that is not one, over an old picture", [](const std::string& d) {
             WriteText(d + "/bad.prn", "not a stream");
             WriteText(d + "/old.png", "old picture");
         },
         {"preview", "{d}/bad.prn", "-o", "{d}/old.png"}, 3, "{d}/bad.prn", {"old.png", "bad.prn"}},
        {"preview into a folder that does not exist", [](const std::string& d) {
             WriteText(d + "/page.pgm", Pgm());
             WriteText(d + "/s.prn", StreamOf(d));
         },
         {"preview", "{d}/s.prn", "-o", "{d}/none/p.png"}, 6,
         "cannot write {d}/none/p.png: No such file or directory", {"s.prn"}},
        // Images are recognised from their first bytes and read as they
        // are decoded, so an endless input is refused at once, in little
        // memory, and the old output stays.
        {"endless input", Basic, {"print", "--no-scale", "/dev/zero", "-o", "{d}/old.prn"}, 3,
         "/dev/zero: not a PNG, TIFF, JPEG, WebP, PDF or Netpbm file", {"old.prn"}, nullptr, Out::Null, 256 * kMiB},
    };
    return cases;
}

// Waits (at most `seconds`) until `ready` holds.
bool WaitFor(const std::function<bool()>& ready, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(OutputSafety, HostileOutputsAndInterruptedJobs) {
    TempDir top;
    int index = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        if (c.node && geteuid() != 0) {
            std::printf("[ skipped  ] %s: mknod needs root\n", c.name);
            continue;
        }
        const std::string d = top.File("case" + std::to_string(index++));
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        c.setup(d);
        std::map<std::string, Snapshot> before;
        for (const std::string& name : c.unchanged) before[name] = Take(d + "/" + name);

        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(Expand(a, d));
        int pipeEnds[2] = {-1, -1};
        if (c.out == Out::ClosedPipe) {
            ASSERT_EQ(pipe(pipeEnds), 0);
            close(pipeEnds[0]);
        }
        if (c.out == Out::AppendToLog) {
            // Standard output appends to DIR/log.txt, as `>> log.txt` does.
            pipeEnds[1] = open((d + "/log.txt").c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(pipeEnds[1], 0);
        }
        const Child child(args, top.File("stderr.txt"), pipeEnds[1], c.memory, c.fileSize);
        ASSERT_GT(child.pid, 0);
        if (pipeEnds[1] >= 0) close(pipeEnds[1]);

        std::string fromFifo;
        if (c.out == Out::FifoReader) {
            // Opened without blocking, so that a tool that never opens the
            // FIFO cannot hang the test; read until the tool has ended.
            const int fd = open((d + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(fd, 0);
            WaitFor([&] {
                char buffer[65536];
                ssize_t n;
                while ((n = read(fd, buffer, sizeof buffer)) > 0) fromFifo.append(buffer, static_cast<std::size_t>(n));
                return n == 0 && child.Exited();
            }, 120);
            close(fd);
        } else if (c.out == Out::TermMidJob) {
            // Once the job has written part of its stream to its temporary.
            const bool writing = WaitFor([&] {
                for (const std::string& name : HiddenFiles(d)) {
                    struct stat st;
                    if (stat((d + "/" + name).c_str(), &st) == 0 && st.st_size > 0) return true;
                }
                return false;
            }, 120);
            EXPECT_TRUE(writing);
            kill(child.pid, SIGTERM);
        }
        const int code = child.Wait();
        const std::string err = ReadText(child.errFile);
        EXPECT_EQ(code, c.exitCode) << err;
        if (!c.message.empty()) {
            EXPECT_NE(err.find(Expand(c.message, d)), std::string::npos) << err;
        }
        // Failures are one line.
        if (c.exitCode > 0) {
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        }
        for (const std::string& name : c.unchanged) EXPECT_TRUE(Take(d + "/" + name) == before[name]) << name;
        EXPECT_TRUE(HiddenFiles(d).empty()) << "a temporary was left behind";
        if (c.out == Out::FifoReader) {
            EXPECT_EQ(fromFifo, StreamOf(d));
        }
        if (c.check) c.check(d);
    }
}

// A cleanup signal while a helper runs (Ghostscript rendering a PDF page)
// ends the helper and removes its private folder with the files in it.
// They used to outlive the tool: the child went on rendering with no time
// limit, and a rasterout-gs-* folder stayed in /tmp.
TEST(OutputSafety, SignalEndsTheHelperAndRemovesItsFolder) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        const std::string pidFile = dir.File("helper.pid");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const struct rlimit noCore = {0, 0};  // SIGQUIT's default action dumps core
            setrlimit(RLIMIT_CORE, &noCore);
            rasterout::tool::InstallOutputSignals();
            rasterout::tool::GhostscriptRun run;
            std::string error;
            const std::string script = "touch \"$TMPDIR/a\" \"$TMPDIR/b\"; echo $$ > " + pidFile + ".new; mv " +
                                       pidFile + ".new " + pidFile + "; exec sleep 60";
            if (!run.Start({"sh", "-c", script}, dir.File(""), 120, error)) _exit(100);
            run.Wait();
            _exit(101);
        }
        pid_t helper = -1;
        ASSERT_TRUE(WaitFor([&] {
            const std::string text = ReadText(pidFile);
            if (text.empty()) return false;
            helper = static_cast<pid_t>(std::stol(text));
            return true;
        }, 30));
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_TRUE(kill(helper, 0) != 0 && errno == ESRCH) << "the helper still runs";
        int folders = 0;
        if (DIR* d = opendir(dir.File("").c_str())) {
            while (const dirent* e = readdir(d)) folders += std::strncmp(e->d_name, "rasterout-gs-", 13) == 0;
            closedir(d);
        }
        EXPECT_EQ(folders, 0);
        if (kill(helper, 0) == 0) kill(helper, SIGKILL);
    }
}

}  // namespace

#endif  // RASTEROUT_TOOL_PATH
