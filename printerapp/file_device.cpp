#include "file_device.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "job_gate.h"

namespace rasterout::app {

namespace {

struct FileOutput {
    int fd = -1;
    std::string final;  // the stream's real name; empty: written in place
    std::string temp;   // where it grows until the device closes
    bool taken = false;  // a job's driver took the device
    bool whole = false;  // the job ended with every page whole
    bool wrote = false;
};

// The devices this file opened, so that the driver's marks reach only them.
std::mutex g_lock;
std::unordered_map<pappl_device_t*, FileOutput*> g_outputs;
// The process's file creation mask, read once before any thread runs: the
// stream gets the mode a file created by open() with 0666 would have.
mode_t g_umask = 022;

FileOutput* Find(pappl_device_t* device) {
    auto it = g_outputs.find(device);
    return it == g_outputs.end() ? nullptr : it->second;
}

// The job name as a file name: '/' and bytes that do not print become '_'
// (the names PAPPL's own file devices give).
std::string FileName(const char* name) {
    std::string text = name != nullptr && *name != '\0' ? name : "untitled";
    for (char& c : text) {
        if (c == '/' || !std::isprint(static_cast<unsigned char>(c))) c = '_';
    }
    return text;
}

// Opens FOLDER/.BASE.XXXXXX for writing (BASE cut to 200 bytes, so that a
// job name a file name can hold still fits with the dot and the suffix).
int OpenTemp(const std::string& folder, const std::string& base, std::string& path) {
    path = folder + "/." + base.substr(0, 200) + ".XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0 && fchmod(fd, 0666 & ~g_umask) != 0) {
        const int error = errno;
        close(fd);
        unlink(path.c_str());
        errno = error;
        return -1;
    }
    return fd;
}

bool Open(pappl_device_t* device, const char* uri, const char* jobName) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK) {
        papplDeviceError(device, "Bad file URI '%s'.", uri);
        return false;
    }
    // "?ext=EXT" names the extension of the streams a folder receives.
    std::string path = resource, ext = "prn";
    const std::size_t query = path.find('?');
    if (query != std::string::npos) {
        std::string options = path.substr(query + 1);
        path.erase(query);
        std::size_t at = 0;
        while (at <= options.size()) {
            std::size_t end = options.find('&', at);
            if (end == std::string::npos) end = options.size();
            const std::string option = options.substr(at, end - at);
            if (option.compare(0, 4, "ext=") == 0 && option.size() > 4) ext = FileName(option.c_str() + 4);
            at = end + 1;
        }
    }
    auto* output = new (std::nothrow) FileOutput;
    if (output == nullptr) {
        papplDeviceError(device, "Unable to allocate memory for '%s'.", uri);
        return false;
    }
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) {
        const std::string name = FileName(jobName) + "." + ext;
        output->final = path + "/" + name;
        output->fd = OpenTemp(path, name, output->temp);
    } else if (exists && !S_ISREG(info.st_mode)) {
        // A device or a pipe: nothing to rename.
        output->fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        output->final = path;
        output->fd = OpenTemp(folder == "/" ? "" : folder, path.substr(slash + 1), output->temp);
    }
    if (output->fd < 0) {
        papplDeviceError(device, "Unable to create '%s': %s", output->temp.empty() ? path.c_str() : output->temp.c_str(),
                         std::strerror(errno));
        delete output;
        return false;
    }
    // Opened for a job (by the job's thread behind the gate): a stream is
    // left for it whatever the job's end, NAME.prn.failed (empty, when the
    // job failed before anything was sent) unless its pages are whole.
    output->taken = GatedJob() != nullptr;
    papplDeviceSetData(device, output);
    std::lock_guard<std::mutex> hold(g_lock);
    g_outputs[device] = output;
    return true;
}

// Gives the stream its name after the job's outcome: NAME when its pages
// are whole, NAME.failed otherwise; nothing when nothing was sent for no
// job. Done at most once per output.
void NameStream(pappl_device_t* device, FileOutput* output) {
    if (output->temp.empty()) return;
    const std::string failed = output->final + ".failed";
    if (!output->taken && !output->wrote) {
        // Opened without a job (nothing was sent): nothing to keep.
        unlink(output->temp.c_str());
    } else if (output->whole) {
        if (rename(output->temp.c_str(), output->final.c_str()) == 0) unlink(failed.c_str());
        else papplDeviceError(device, "Unable to rename '%s': %s", output->temp.c_str(), std::strerror(errno));
    } else {
        // The stream of a failed job keeps what was sent, under a name
        // that says so; an earlier job's whole stream of the same name
        // goes, as it would have been overwritten.
        if (rename(output->temp.c_str(), failed.c_str()) == 0) unlink(output->final.c_str());
        else papplDeviceError(device, "Unable to rename '%s': %s", output->temp.c_str(), std::strerror(errno));
    }
    output->temp.clear();
}

void Close(pappl_device_t* device) {
    FileOutput* output = nullptr;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        output = Find(device);
        g_outputs.erase(device);
    }
    if (output == nullptr) return;
    if (close(output->fd) != 0) output->whole = false;
    NameStream(device, output);
    delete output;
}

ssize_t Write(pappl_device_t* device, const void* buffer, size_t bytes) {
    FileOutput* output = static_cast<FileOutput*>(papplDeviceGetData(device));
    if (output == nullptr) return -1;
    const char* data = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = write(output->fd, data + done, bytes - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            papplDeviceError(device, "Unable to write print data: %s", std::strerror(errno));
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    if (bytes > 0) output->wrote = true;
    return static_cast<ssize_t>(bytes);
}

ssize_t Read(pappl_device_t*, void*, size_t) { return 0; }

pappl_preason_t Status(pappl_device_t*) { return PAPPL_PREASON_NONE; }

}  // namespace

void FailLeftoverStreams(const char* uri) {
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (uri == nullptr ||
        httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                        &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        std::strcmp(scheme, "file") != 0)
        return;
    std::string folder = resource;
    const std::size_t query = folder.find('?');
    if (query != std::string::npos) folder.erase(query);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        // .BASE.XXXXXX, the names OpenTemp makes.
        if (name.size() < 9 || name[0] != '.' || name[name.size() - 7] != '.') continue;
        const std::string base = name.substr(1, name.size() - 8);
        const std::string final = folder + "/" + base;
        if (rename((folder + "/" + name).c_str(), (final + ".failed").c_str()) == 0) unlink(final.c_str());
    }
}

void RegisterFileDevice() {
    g_umask = umask(0);
    umask(g_umask);
    papplDeviceAddScheme("file", PAPPL_DEVTYPE_FILE, nullptr, Open, Close, Read, Write, Status, nullptr);
}

void TakeFileOutput(pappl_device_t* device) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (FileOutput* output = Find(device)) output->taken = true;
}

void SettleStream(pappl_device_t* device, bool whole) {
    std::lock_guard<std::mutex> hold(g_lock);
    FileOutput* output = Find(device);
    if (output == nullptr) return;
    // Nothing more is written once the job's end is known, so the stream
    // can take its name now: the framework reports the job ended before it
    // closes the device, and a client that sees the end must find the file.
    // The data went out with write(2); fdatasync makes the name follow it.
    if (whole && fdatasync(output->fd) != 0 && errno != EINVAL) whole = false;
    output->whole = whole;
    NameStream(device, output);
}

}  // namespace rasterout::app
