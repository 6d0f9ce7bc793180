#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace preview_test {

// What one non-blocking socket call came to.
enum class SocketOutcome { moved, would_block, refused, reset, closed, failed };

struct SocketIo {
  SocketOutcome outcome;
  std::size_t bytes = 0;
};

// A non-blocking TCP socket connecting to `address`:`port`. `outcome` is refused or
// failed when the connection fails at once, would_block while it is under way.
// A `receive_buffer` other than 0 asks the system for a receive buffer that small.
std::intptr_t connect_socket(int port, const char* address, SocketOutcome& outcome, int receive_buffer = 0);
void close_socket(std::intptr_t socket);
SocketIo send_some(std::intptr_t socket, const char* data, std::size_t size);
// closed when the peer has shut the connection in order.
SocketIo receive_some(std::intptr_t socket, char* buffer, std::size_t size);
// About a millisecond's pause.
void pause_briefly();

// The local addresses of this machine's TCP sockets listening on `port`, as text
// ("127.0.0.1", "::").
std::vector<std::string> listening_addresses(int port);

} // namespace preview_test
