/*
 * Settles which interfaces the server listens on and which host name clients are given.
 * AddListeners records the choice in g_loopbackOnly and ServedHost reads it, so ServedHost answers
 * with the loopback name until AddListeners has run with another host.
 */
#include "network_access.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace rasterout::app {

namespace {

std::atomic<bool> g_loopbackOnly{true};

}  // namespace

const char* ListenerName(const char* listenHost) {
    // An absent option must be caught here, since a null result means every interface.
    if (listenHost == nullptr || *listenHost == '\0') return kLoopbackHost;
    if (std::strcmp(listenHost, "*") == 0) return nullptr;
    return listenHost;
}

bool AddListeners(pappl_system_t* system, const char* listenHost) {
    const char* name = ListenerName(listenHost);
    // Compares the exact name, so any other spelling of the loopback host also draws the warning.
    g_loopbackOnly = name != nullptr && std::strcmp(name, kLoopbackHost) == 0;
    if (!papplSystemAddListeners(system, name)) {
        std::fprintf(stderr, "rasterout-printer-app: cannot listen on %s\n",
                     name != nullptr ? name : "every interface");
        return false;
    }
    // The saved state (and with it the password) loads after this, so the
    // warning is given either way.
    if (!g_loopbackOnly)
        papplLog(system, PAPPL_LOGLEVEL_WARN,
                 "Listening on %s: unless an administrator password is set on the web interface's Security page, "
                 "every client that reaches it can change the printers.",
                 name != nullptr ? name : "every interface");
    return true;
}

std::string ServedHost(pappl_system_t* system) {
    if (g_loopbackOnly) return kLoopbackHost;
    char host[256];
    // A missing or empty system name falls back to loopback, so the result is never empty.
    if (papplSystemGetHostName(system, host, sizeof host) == nullptr || host[0] == '\0') return kLoopbackHost;
    return host;
}

}  // namespace rasterout::app
