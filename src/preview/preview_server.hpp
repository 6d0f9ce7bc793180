#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include <tcl.h>

namespace preview {

// Past this many open connections, a new one closes the oldest that has its answer
// already, or else the oldest still sending its request; one being answered is never
// cut, and when all are, the new one is turned away.
inline constexpr std::size_t max_preview_connections = 64;

// A connection that has not delivered its whole request head this long after it was
// taken is closed without an answer, however it trickles; so is one that has had its
// answer and is still open this long after.
inline constexpr std::chrono::milliseconds preview_request_deadline{5000};

// Serves `html` from Tcl's event loop as http://ADDRESS:PORT/TOKEN/travel_route.html,
// in place of the page served before, to connections of this user's programs alone;
// the server starts on first use and runs until stop_preview_server, or until `interp`
// (given at the start; may be nullptr) is deleted. Each start draws a new ADDRESS from
// 127.0.0.0/8 (127.0.0.1 where the system cannot assign another) and a new TOKEN, and
// the system picks the PORT. Gives the address, or nullopt when no loopback socket can
// be opened, when every drawn address is out of ports, or when the system does not
// tell who owns a connection.
std::optional<std::string> serve_page(std::string html, Tcl_Interp* interp);

// Closes the listener and every connection and lets go of the page.
void stop_preview_server();

} // namespace preview
