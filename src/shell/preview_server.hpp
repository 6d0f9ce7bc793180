#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace shell {

// Past this many open connections, a new one closes the one idle the longest.
inline constexpr std::size_t max_preview_connections = 64;

// Serves `html` from Tk's event loop as http://127.0.0.1:PORT/TOKEN/travel_route.html,
// in place of the page served before; the server starts on first use and runs until
// stop_preview_server, or until the program's interpreter is deleted. Gives the address,
// or nullopt when no loopback socket can be opened.
std::optional<std::string> serve_page(std::string html);

// Closes the listener and every connection and lets go of the page.
void stop_preview_server();

} // namespace shell
