/*
 * Gives the socket helpers their POSIX form. connect_socket opens a non-blocking IPv4 socket, and
 * send_some and receive_some map the errno of each call to a SocketOutcome. listening_addresses
 * reads the kernel's /proc/net/tcp and tcp6 tables. No state is kept between calls; each socket is
 * an fd carried in an intptr_t.
 */
#include "loopback_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace preview_test {

namespace {

// The listening sockets on `port` in one of /proc's tables, with the address as it
// lies in memory: hex digits of 32-bit words in the machine's byte order.
void read_listeners(const char* table, int family, int port, std::vector<std::string>& addresses) {
  std::ifstream in(table);
  std::string line;
  // The first line of each table names the columns and is not a socket.
  std::getline(in, line); // the column names
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string slot, local, remote, state;
    words >> slot >> local >> remote >> state;
    const std::size_t colon = local.rfind(':');
    // Ports in the table are hex digits, so 8080 shows as 1F90 and is read in base 16. Only rows
    // whose state column is 0A are kept.
    if (state != "0A" || colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) {
      continue;
    }
    std::array<std::uint32_t, 4> words_of_address{};
    // An IPv4 address is 8 hex digits (one word) and an IPv6 address is 32 (four words); the
    // colon's position bounds how many are read. Read back as numbers in this machine's order, the
    // words lie in memory as the kernel had them. On a little-endian machine "0100007F" becomes
    // the bytes 7F 00 00 01, which inet_ntop prints as 127.0.0.1.
    for (std::size_t i = 0; i * 8 < colon && i < words_of_address.size(); ++i) {
      words_of_address[i] = static_cast<std::uint32_t>(std::stoul(local.substr(i * 8, 8), nullptr, 16));
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(family, words_of_address.data(), text, sizeof text);
    addresses.push_back(text);
  }
}

} // namespace

std::intptr_t connect_socket(int port, const char* address, SocketOutcome& outcome, int receive_buffer) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  }
  // This is set before connect, so the small buffer is in force from the handshake on.
  if (receive_buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  outcome = SocketOutcome::would_block;
  // EINPROGRESS is the usual answer of a non-blocking connect that is still under way, and it
  // leaves the outcome at would_block. The fd is returned even after a failed connect, so the
  // caller still closes it.
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    outcome = errno == ECONNREFUSED ? SocketOutcome::refused : SocketOutcome::failed;
  }
  return fd;
}

void close_socket(std::intptr_t socket) { close(static_cast<int>(socket)); }

SocketIo send_some(std::intptr_t socket, const char* data, std::size_t size) {
  // MSG_NOSIGNAL turns a send to a closed peer into an error, where it would otherwise raise
  // SIGPIPE and end the test process.
  const ssize_t n = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  if (n >= 0) {
    return {SocketOutcome::moved, static_cast<std::size_t>(n)};
  }
  // ENOTCONN and EINPROGRESS mean the connect has not finished yet, so they count as waiting.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS || errno == ENOTCONN) {
    return {SocketOutcome::would_block};
  }
  return {errno == ECONNREFUSED ? SocketOutcome::refused : SocketOutcome::failed};
}

SocketIo receive_some(std::intptr_t socket, char* buffer, std::size_t size) {
  const ssize_t n = recv(static_cast<int>(socket), buffer, size, 0);
  if (n > 0) {
    return {SocketOutcome::moved, static_cast<std::size_t>(n)};
  }
  if (n == 0) {
    return {SocketOutcome::closed};
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN) {
    return {SocketOutcome::would_block};
  }
  if (errno == ECONNREFUSED) {
    return {SocketOutcome::refused};
  }
  return {errno == ECONNRESET ? SocketOutcome::reset : SocketOutcome::failed};
}

// A poll with no descriptors only waits out its 1 ms timeout.
void pause_briefly() { poll(nullptr, 0, 1); }

std::vector<std::string> listening_addresses(int port) {
  std::vector<std::string> addresses;
  read_listeners("/proc/net/tcp", AF_INET, port, addresses);
  read_listeners("/proc/net/tcp6", AF_INET6, port, addresses);
  return addresses;
}

} // namespace preview_test
