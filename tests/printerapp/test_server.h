// The printer application's test server, shared by the tests that run one:
// rasterout-printer-app started on a free loopback port with a scratch
// folder, waited for until it answers, and stopped (SIGTERM, then SIGKILL
// if it does not end in time); with the small process helpers they use.
//
// Both test programs define RASTEROUT_PRINTER_APP_PATH (the server) and
// RASTEROUT_PRINTERAPP_TEST_DIR (this folder, for lsan.supp).
#ifndef RASTEROUT_TESTS_PRINTERAPP_TEST_SERVER_H
#define RASTEROUT_TESTS_PRINTERAPP_TEST_SERVER_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace rasterout::apptest {

inline const std::string kTestDir = RASTEROUT_PRINTERAPP_TEST_DIR;

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts a program (no shell, found on PATH) with no input and its
// standard output and error to `log` (appended to, or `log` made anew):
// posix_spawn's result, the program's pid in `pid`.
inline int StartProgram(const std::vector<std::string>& args, const std::string& log, bool append, pid_t& pid) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC),
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) pid = -1;
    return failed;
}

// Runs a program as StartProgram does, `log` made anew: its exit status,
// or -1 when it did not run or exit. With `started`, the program is only
// started: its pid goes there, 0 is returned, and the caller waits for it.
inline int RunProgram(const std::vector<std::string>& args, const std::string& log, pid_t* started = nullptr) {
    pid_t pid = -1;
    if (StartProgram(args, log, false, pid) != 0) return -1;
    if (started != nullptr) {
        *started = pid;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A loopback port nobody listens on now.
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Whether something accepts connections on `port` at `host` (network order).
inline bool Answers(int port, in_addr_t host = htonl(INADDR_LOOPBACK)) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = host;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A server of its own, with its scratch folder. The folder goes when the
// server does, unless a test of the program failed: then it stays for a
// look, and its place is printed.
class TestServer {
public:
    TestServer() = default;
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    ~TestServer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (dir_.empty()) return;
        if (::testing::UnitTest::GetInstance()->failed_test_count() > 0) {
            std::fprintf(stderr, "printer application test files kept in %s\n", dir_.c_str());
            return;
        }
        std::system(("rm -rf " + dir_).c_str());
    }

    // Makes the scratch folder and starts the server: true once it answers.
    // `ordinary`: the ordinary mode, with PAPPL's state file, its socket,
    // its certificates and its spool in the scratch folder ($SNAP_COMMON
    // and $HOME, for the server only), and no printer until one is added.
    // Otherwise the test mode, printing to `device` (DIR standing for the
    // scratch folder; file://DIR/out unless given) with its spool in
    // DIR/spool.
    bool Start(bool ordinary = false, const std::string& device = std::string()) {
        ordinary_ = ordinary;
        device_ = device;
        char name[] = "/tmp/rasterout_printerapp_XXXXXX";
        if (mkdtemp(name) == nullptr) return false;
        dir_ = name;
        if (std::system(("mkdir -p " + dir_ + "/spool " + dir_ + "/out").c_str()) != 0) return false;
        if (device_.empty()) device_ = "file://DIR/out";
        const std::size_t at = device_.find("DIR");
        if (at != std::string::npos) device_.replace(at, 3, dir_);
        port_ = FreePort();
        return Spawn();
    }

    // SIGKILL, as a crash or a power cut would end it.
    void Kill() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Starts the server again on the same folders and port: true once it
    // answers. (A restarted server's log follows the first one's.)
    bool Restart() { return Spawn(); }

    // SIGTERM; the exit status (128 + the signal when a signal ended it)
    // and the seconds it took. A server still running after `limit`
    // seconds is killed (SIGKILL).
    int Stop(double& seconds, double limit = 30) {
        const auto start = std::chrono::steady_clock::now();
        kill(pid_, SIGTERM);
        int status = 0;
        pid_t ended = 0;
        while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::duration<double>(limit))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (ended == 0) {
            std::fprintf(stderr, "the server did not stop within %.0f s of SIGTERM; killed\n", limit);
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // A server option (`-o NAME=VALUE`) for the next start.
    void AddOption(const std::string& option) { options_.push_back(option); }

    int port() const { return port_; }
    std::string uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/rasterout"; }
    const std::string& dir() const { return dir_; }
    // A file in the scratch folder.
    std::string File(const std::string& name) const { return dir_ + "/" + name; }
    // The stream of a job printed to the default device, whole or failed.
    std::string Stream(const std::string& job) const { return dir_ + "/out/" + job + ".prn"; }
    std::string FailedStream(const std::string& job) const { return Stream(job) + ".failed"; }
    // The server's log and what it wrote to its standard error.
    std::string Log() const { return ReadText(dir_ + "/server.log") + ReadText(dir_ + "/server.out"); }

private:
    bool Spawn() {
        std::vector<std::string> args = {RASTEROUT_PRINTER_APP_PATH, "server", "-o",
                                         "server-port=" + std::to_string(port_), "-o", "log-file=" + dir_ + "/server.log",
                                         "-o", "log-max-size=0"};
        if (!ordinary_) {
            args.insert(args.end(), {"-o", "spool-directory=" + dir_ + "/spool", "-o", "device-uri=" + device_});
        }
        for (const std::string& option : options_) {
            args.push_back("-o");
            args.push_back(option);
        }
        // The framework's own allocations still held at exit are not the
        // printer application's to free (see lsan.supp).
        setenv("LSAN_OPTIONS", ("suppressions=" + kTestDir + "/lsan.supp:print_suppressions=0").c_str(), 1);
        const char* home = std::getenv("HOME");
        const std::string savedHome = home != nullptr ? home : "";
        if (ordinary_) {
            setenv("SNAP_COMMON", dir_.c_str(), 1);
            setenv("HOME", dir_.c_str(), 1);
        }
        // (A restarted server's output follows the first one's.)
        const int failed = StartProgram(args, dir_ + "/server.out", true, pid_);
        if (ordinary_) {
            unsetenv("SNAP_COMMON");
            if (home != nullptr) setenv("HOME", savedHome.c_str(), 1);
            else unsetenv("HOME");
        }
        if (failed != 0) return false;
        for (int i = 0; i < 300 && !Answers(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Answers(port_);
    }

    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool ordinary_ = false;
    std::string device_;
    std::vector<std::string> options_;
};

}  // namespace rasterout::apptest

#endif  // RASTEROUT_TESTS_PRINTERAPP_TEST_SERVER_H
