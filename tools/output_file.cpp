#include "output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace rasterout::tool {

namespace {

// The temporaries being written, for the signal handler: a fixed table of
// names so that the handler needs nothing but unlink. A slot is filled
// before it is marked used and marked free before it is reused, with the
// signals blocked meanwhile.
constexpr int kSlots = 4;
constexpr std::size_t kSlotBytes = 4096;
char slotNames[kSlots][kSlotBytes];
volatile std::sig_atomic_t slotUsed[kSlots];

// Helper processes and their folders, likewise.
char helperFolders[kSlots][kSlotBytes];
volatile std::sig_atomic_t helperUsed[kSlots];
volatile std::sig_atomic_t helperPid[kSlots];

// Every signal whose default action ends the process and that a user or a
// supervisor sends on purpose (a timer, a stop key, a job control script):
// each would otherwise leave the temporary beside the output.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

// Empties and removes a folder with system calls only (no readdir, which
// may allocate), as a signal handler may.
void RemoveFolderNow(const char* folder) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char entries[4096];
        long got;
        while ((got = syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0) {
            for (long at = 0; at < got;) {
                // struct linux_dirent64: inode (8), offset (8), record
                // length (2), type (1), name.
                unsigned short length;
                std::memcpy(&length, entries + at + 16, sizeof length);
                const char* name = entries + at + 19;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) unlinkat(fd, name, 0);
                at += length;
            }
        }
        close(fd);
    }
    rmdir(folder);
}

extern "C" void RemoveTemporariesAndReraise(int signal) {
    for (int k = 0; k < kSlots; ++k) {
        if (slotUsed[k] != 0) unlink(slotNames[k]);
    }
    for (int k = 0; k < kSlots; ++k) {
        if (helperUsed[k] == 0) continue;
        const pid_t pid = static_cast<pid_t>(helperPid[k]);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        RemoveFolderNow(helperFolders[k]);
    }
    // The default action, taken once the handler returns (the signal is
    // blocked while it runs): the process ends as the signal says.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

using SignalsBlocked = CleanupSignalsBlocked;

// Called with the signals blocked.
int Register(const std::string& name) {
    if (name.size() >= kSlotBytes) return -1;
    for (int k = 0; k < kSlots; ++k) {
        if (slotUsed[k] != 0) continue;
        std::memcpy(slotNames[k], name.c_str(), name.size() + 1);
        slotUsed[k] = 1;
        return k;
    }
    return -1;
}

void Unregister(const std::string& name) {
    for (int k = 0; k < kSlots; ++k) {
        if (slotUsed[k] != 0 && name == slotNames[k]) slotUsed[k] = 0;
    }
}

std::string Reason(int error) { return std::strerror(error); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from `name` to the file they end at (which need
// not exist yet: a dangling link names the file to create).
bool FinalTarget(const std::string& name, std::string& target, int& error) {
    target = name;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return true;
            error = errno;
            return false;
        }
        if (!S_ISLNK(st.st_mode)) return true;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        const ssize_t got = readlink(target.c_str(), &link[0], link.size());
        if (got < 0) {
            error = errno;
            return false;
        }
        link.resize(static_cast<std::size_t>(got));
        target = link[0] == '/' ? link : FolderOf(target) + "/" + link;
    }
    error = ELOOP;
    return false;
}

// The descriptor a name stands for when it, or a link on its way, is
// /dev/fd/N or /proc/self/fd/N (as /dev/stdout is): the caller's own open
// file, to be written through that descriptor as standard output is
// (appending where the caller appends), never replaced. -1 otherwise.
int DescriptorNamed(const std::string& name) {
    std::string at = name;
    for (int hops = 0; hops < 40; ++hops) {
        for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
            const std::size_t n = std::strlen(prefix);
            if (at.size() > n && at.size() <= n + 9 && at.compare(0, n, prefix) == 0 &&
                at.find_first_not_of("0123456789", n) == std::string::npos)
                return std::stoi(at.substr(n));
        }
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return -1;
        char link[4096];
        const ssize_t got = readlink(at.c_str(), link, sizeof link - 1);
        if (got <= 0) return -1;
        link[got] = '\0';
        at = link[0] == '/' ? std::string(link) : FolderOf(at) + "/" + link;
    }
    return -1;
}

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool StatOf(const std::string& name, int standardFd, struct stat& st) {
    if (name == "-") return fstat(standardFd, &st) == 0 && S_ISREG(st.st_mode);
    return stat(name.c_str(), &st) == 0;
}

}  // namespace

CleanupSignalsBlocked::CleanupSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    // pthread_sigmask: the PDF reader's watchdog is a second thread.
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int WatchFolder(const std::string& folder) {
    if (folder.size() >= kSlotBytes) return -1;
    // Runs may start on several threads (a printer application's jobs);
    // the handler itself takes no lock, it only reads the table.
    static std::mutex taking;
    std::lock_guard<std::mutex> lock(taking);
    for (int k = 0; k < kSlots; ++k) {
        if (helperUsed[k] != 0) continue;
        std::memcpy(helperFolders[k], folder.c_str(), folder.size() + 1);
        helperPid[k] = -1;
        helperUsed[k] = 1;
        return k;
    }
    return -1;
}

void WatchChild(int slot, pid_t pid) {
    if (slot >= 0 && slot < kSlots) helperPid[slot] = pid;
}

void Unwatch(int slot) {
    if (slot < 0 || slot >= kSlots) return;
    helperPid[slot] = -1;
    helperUsed[slot] = 0;
}

void InstallOutputSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a write past the file-size limit (ulimit -f): EFBIG, a
    // message and the temporary removed, not a silent end that leaves it.
    std::signal(SIGXFSZ, SIG_IGN);
    for (int s : kCleanupSignals) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveTemporariesAndReraise;
        sigemptyset(&action.sa_mask);
        for (int t : kCleanupSignals) sigaddset(&action.sa_mask, t);
        // A signal the caller chose to ignore (nohup) stays ignored.
        struct sigaction old;
        if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        sigaction(s, &action, nullptr);
    }
}

bool OutputDiffersFromInputs(const std::string& output, const std::vector<std::string>& inputs,
                             std::string& error) {
    struct stat out;
    if (!StatOf(output, STDOUT_FILENO, out)) return true;
    for (const std::string& input : inputs) {
        struct stat in;
        if (StatOf(input, STDIN_FILENO, in) && SameFile(in, out)) {
            const std::string outName = output == "-" ? "standard output" : output;
            const std::string inName = input == "-" ? "standard input" : input;
            error = outName == inName ? "the output " + outName + " is also an input"
                                      : "the output " + outName + " is the input " + inName + " (the same file)";
            return false;
        }
    }
    return true;
}

bool OutputFile::Open(const std::string& name, Access access, std::string& error) {
    Abort();
    label_ = name == "-" ? "standard output" : name;
    const auto fail = [&](int code) {
        error = "cannot write " + label_ + ": " + Reason(code);
        return false;
    };
    if (name == "-") {
        if (access != Access::Stream) {
            error = "cannot write standard output: this output needs a file name";
            return false;
        }
        file_ = stdout;
        open_ = true;
        return true;
    }
    if (name.empty()) return fail(ENOENT);
    int code = 0;
    if (access == Access::Stream) {
        const int given = DescriptorNamed(name);
        if (given >= 0) {
            const int fd = fcntl(given, F_DUPFD_CLOEXEC, 0);
            if (fd < 0) return fail(errno);
            file_ = fdopen(fd, "wb");
            if (file_ == nullptr) {
                code = errno;
                close(fd);
                return fail(code);
            }
            writePath_ = name;
            open_ = true;
            return true;
        }
    } else {
        // Written by a library that opens a name (and truncates it): a file
        // the caller's descriptor appends to would lose what it held.
        const int given = DescriptorNamed(name);
        struct stat st;
        const int flags = given >= 0 ? fcntl(given, F_GETFL) : -1;
        if (flags >= 0 && (flags & O_APPEND) != 0 && fstat(given, &st) == 0 && S_ISREG(st.st_mode)) {
            error = "cannot write " + label_ + ": it is a file opened for appending; give the file's own name";
            return false;
        }
    }
    if (!FinalTarget(name, target_, code)) return fail(code);
    struct stat st;
    bool exists = false;
    if (stat(target_.c_str(), &st) == 0) {
        exists = true;
    } else if (errno != ENOENT) {
        return fail(errno);
    } else if (stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // /dev/stdout, /proc/self/fd/N: links whose text ("pipe:[123]",
        // "socket:[...]") names no path, but which the kernel follows to
        // the open pipe or socket. Written in place through the name.
        target_ = name;
        exists = true;
    }
    if (exists && S_ISDIR(st.st_mode)) return fail(EISDIR);
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, FIFO or socket: written in place, never truncated or
        // removed.
        writePath_ = target_;
        if (access == Access::Stream) {
            const int fd = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) return fail(errno);
            file_ = fdopen(fd, "wb");
            if (file_ == nullptr) {
                code = errno;
                close(fd);
                return fail(code);
            }
        }
        open_ = true;
        return true;
    }

    // A regular file, or none yet: a hidden temporary beside the target.
    // The name keeps within the folder's name length whatever the target's.
    std::string base = BaseOf(target_);
    if (base.size() > 200) base.resize(200);
    std::string temp = FolderOf(target_) + "/." + base + ".XXXXXX";
    {
        SignalsBlocked blocked;
        fd_ = mkstemp(&temp[0]);
        if (fd_ < 0) return fail(errno);
        fcntl(fd_, F_SETFD, FD_CLOEXEC);
        if (Register(temp) < 0) {
            unlink(temp.c_str());
            close(fd_);
            fd_ = -1;
            return fail(ENAMETOOLONG);
        }
    }
    writePath_ = temp;
    temporary_ = true;
    open_ = true;
    // mkstemp makes the file 0600: give it the target's permissions, or a
    // new file's.
    if (exists) {
        if ((st.st_uid != geteuid() || st.st_gid != getegid()) && fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // Only a privileged process may give a file away; otherwise the
            // replacement is the user's, as any new file of theirs.
        }
        if (fchmod(fd_, st.st_mode & 07777) != 0) {
            code = errno;
            Abort();
            return fail(code);
        }
    } else if (fchmod(fd_, 0666 & ~CurrentUmask()) != 0) {
        code = errno;
        Abort();
        return fail(code);
    }
    if (access == Access::Stream) {
        file_ = fdopen(fd_, "wb");
        if (file_ == nullptr) {
            code = errno;
            Abort();
            return fail(code);
        }
    }
    return true;
}

bool OutputFile::Commit(std::string& error) {
    if (!open_) return true;
    const auto fail = [&](int code) {
        error = "cannot write " + label_ + ": " + Reason(code);
        Abort();
        return false;
    };
    if (!temporary_) {
        int code = 0;
        if (file_ != nullptr) {
            if (std::fflush(file_) != 0 || std::ferror(file_) != 0) code = errno != 0 ? errno : EIO;
            if (file_ != stdout && std::fclose(file_) != 0 && code == 0) code = errno;
            file_ = nullptr;
        }
        open_ = false;
        if (code != 0) {
            error = "cannot write " + label_ + ": " + Reason(code);
            return false;
        }
        return true;
    }
    if (file_ != nullptr) {
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_) != 0) return fail(errno != 0 ? errno : EIO);
    } else {
        // Written by name: the name must still be the file made for it.
        struct stat mine, named;
        if (fstat(fd_, &mine) != 0 || stat(writePath_.c_str(), &named) != 0 || !SameFile(mine, named))
            return fail(errno != 0 ? errno : EIO);
    }
    if (fsync(fd_) != 0) return fail(errno);
    const int closed = file_ != nullptr ? std::fclose(file_) : close(fd_);
    file_ = nullptr;
    fd_ = -1;
    if (closed != 0) return fail(errno);
    SignalsBlocked blocked;
    if (rename(writePath_.c_str(), target_.c_str()) != 0) return fail(errno);
    Unregister(writePath_);
    temporary_ = false;
    open_ = false;
    return true;
}

void OutputFile::Abort() {
    if (!open_) return;
    if (file_ != nullptr && file_ != stdout) {
        std::fclose(file_);
    } else if (file_ == nullptr && fd_ >= 0) {
        close(fd_);
    }
    file_ = nullptr;
    fd_ = -1;
    if (temporary_) {
        SignalsBlocked blocked;
        unlink(writePath_.c_str());
        Unregister(writePath_);
        temporary_ = false;
    }
    open_ = false;
}

}  // namespace rasterout::tool
