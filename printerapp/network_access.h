// Who can reach the server. Both modes listen on the loopback interface
// only unless `-o listen-host=NAME` says otherwise (`*` for every
// interface): PAPPL lets any client that reaches the web interface use its
// forms (add, change and delete printers, pause them, cancel jobs) until
// an administrator password is set on its Security page.
#ifndef RASTEROUT_PRINTERAPP_NETWORK_ACCESS_H
#define RASTEROUT_PRINTERAPP_NETWORK_ACCESS_H

#include <pappl/pappl.h>

#include <string>

namespace rasterout::app {

// The host name the server is reached by when it listens on loopback only.
constexpr const char* kLoopbackHost = "localhost";

// The name PAPPL's listeners take for `-o listen-host` (null: the option's
// absence, `localhost`; `*`: every interface, null for PAPPL).
const char* ListenerName(const char* listenHost);

// Adds the server's listeners; false (and a message on standard error)
// when none could be added. Logs a warning when the server listens beyond
// loopback.
bool AddListeners(pappl_system_t* system, const char* listenHost);

// The host name clients are told to reach the server's own pages by:
// "localhost" while it listens on loopback only, else the system's.
std::string ServedHost(pappl_system_t* system);

}  // namespace rasterout::app

#endif  // RASTEROUT_PRINTERAPP_NETWORK_ACCESS_H
