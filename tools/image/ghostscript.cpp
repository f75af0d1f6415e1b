#include "image/ghostscript.h"

#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace rasterout::tool {

namespace {

// Removes a folder Ghostscript wrote its temporary files in (it makes no
// sub-folders).
void RemoveFolder(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            unlink((path + "/" + entry->d_name).c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

}  // namespace

GhostscriptRun::~GhostscriptRun() {
    Stop();
    if (messages_ >= 0) close(messages_);
    if (!privateDir_.empty()) RemoveFolder(privateDir_);
    Unwatch(watchSlot_);
}

bool GhostscriptRun::Start(const std::vector<std::string>& args, const std::string& tempDir, int seconds,
                           std::string& error, std::function<bool()> cancelled) {
    std::string base = tempDir;
    if (base.empty()) {
        const char* env = std::getenv("TMPDIR");
        base = env != nullptr && *env != '\0' ? env : "/tmp";
    }
    std::string folder = base + "/rasterout-gs-XXXXXX";
    // From here to the watchdog's start a cleanup signal waits, so that
    // the folder and the child are known to its handler (which removes
    // them) before it can run; the watchdog thread keeps the signals
    // blocked, so that they reach the thread that blocks them here.
    CleanupSignalsBlocked blocked;
    if (mkdtemp(folder.data()) == nullptr) {
        error = "cannot start Ghostscript: cannot make a temporary folder in " + base + ": " + std::strerror(errno);
        return false;
    }
    privateDir_ = folder;
    watchSlot_ = WatchFolder(folder);
    std::string pattern = folder + "/messages-XXXXXX";
    messages_ = mkostemp(pattern.data(), O_CLOEXEC);
    if (messages_ >= 0) unlink(pattern.c_str());
    int pipeFds[2];
    if (messages_ < 0 || pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("cannot start Ghostscript: ") + std::strerror(errno);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child's environment, its temporary folder the private one.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "TEMP=", 5) != 0) environment.emplace_back(*e);
    }
    environment.push_back("TMPDIR=" + folder);
    environment.push_back("TEMP=" + folder);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, messages_, 2);
    // Nothing of the caller (sockets, spool files, outputs) reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child takes the signal mask the caller had, not the blocked one.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &blocked.previous());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int failed = posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed == 0) WatchChild(watchSlot_, pid_);
    close(pipeFds[1]);
    if (failed != 0) {
        close(pipeFds[0]);
        pid_ = -1;
        error = std::string("cannot start Ghostscript: ") + std::strerror(failed);
        return false;
    }
    output_ = pipeFds[0];
    done_ = false;
    watchdog_ = std::thread([this, seconds, cancelled = std::move(cancelled)] { Watch(seconds, cancelled); });
    return true;
}

void GhostscriptRun::Watch(int seconds, const std::function<bool()>& cancelled) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kPoll = std::chrono::milliseconds(100);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
    std::unique_lock<std::mutex> lock(mutex_);
    const auto ended = [this] { return done_; };
    for (;;) {
        if (!cancelled) {
            if (seconds <= 0) {
                ended_.wait(lock, ended);
                return;
            }
            if (ended_.wait_until(lock, deadline, ended)) return;
        } else {
            const Clock::time_point wake = seconds > 0 ? std::min(deadline, Clock::now() + kPoll) : Clock::now() + kPoll;
            if (ended_.wait_until(lock, wake, ended)) return;
        }
        // The child has not been reaped (Wait ends the watch first), so
        // the id is still its own.
        if (seconds > 0 && Clock::now() >= deadline) {
            timedOut_ = true;
            kill(pid_, SIGKILL);
            return;
        }
        // Asked without the lock: the caller's answer may take locks of
        // its own, which its thread may hold when it ends the watch.
        lock.unlock();
        const bool stop = cancelled();
        lock.lock();
        if (stop && !done_) {
            cancelled_ = true;
            kill(pid_, SIGKILL);
            return;
        }
    }
}

void GhostscriptRun::EndWatch() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
}

bool GhostscriptRun::Wait() {
    if (output_ >= 0) close(output_);
    output_ = -1;
    if (pid_ < 0) return false;
    // Waited for without being reaped, so the watchdog never signals an
    // id that another process may have taken; then the watch ends and the
    // child is reaped.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    WatchChild(watchSlot_, -1);
    EndWatch();
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void GhostscriptRun::Stop() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Wait();
}

std::string GhostscriptRun::Message() const {
    if (timedOut_) return "Ghostscript did not finish in time";
    std::string text;
    if (messages_ >= 0 && lseek(messages_, 0, SEEK_SET) == 0) {
        char buffer[4096];
        ssize_t got = 0;
        while (text.size() < 65536 && (got = read(messages_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    std::string first, last;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::size_t lead = 0;
        while (lead < line.size() && line[lead] == ' ') ++lead;
        line.erase(0, lead);
        if (line.empty()) continue;
        if (first.empty() && line.find("rror") != std::string::npos) first = line;
        last = line;
    }
    return !first.empty() ? first : last;
}

}  // namespace rasterout::tool
