/*
 * Gives the socket helpers their Winsock form. Winsock is started once, on the first connect, and
 * ioctlsocket makes each socket non-blocking. Every failed send or recv is classed by outcome_of,
 * which first asks select whether a pending connect has failed. listening_addresses reads the
 * system's table of listening TCP sockets, first for IPv4 and then for IPv6.
 */
#include "loopback_socket.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <vector>

namespace preview_test {

namespace {

void start_winsock() {
  // A function-local static makes this run once per process. If WSAStartup throws, the static
  // stays uninitialized, so the next call tries again.
  static const bool started = [] {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      throw std::runtime_error("WSAStartup failed");
    }
    return true;
  }();
  (void)started;
}

// Winsock shows a failed connect to select alone: send and recv say "not connected"
// (Wine: "reset"), as if it were still under way or had been dropped later.
SocketOutcome connect_outcome(SOCKET socket) {
  // Select with a zero timeout only polls. A socket found in the exception set is one whose
  // connect failed; anything else, a select error included, reads as still under way.
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(socket, &failed);
  timeval now{};
  if (select(0, nullptr, nullptr, &failed, &now) != 1) {
    return SocketOutcome::would_block;
  }
  int error = 0;
  int size = sizeof error;
  // SO_ERROR holds the reason the connect failed, which tells refused apart from other failures.
  getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
  return error == WSAECONNREFUSED ? SocketOutcome::refused : SocketOutcome::failed;
}

SocketOutcome outcome_of(SOCKET socket, int error) {
  // The connect check comes first so that a refused connect is not taken for WSAENOTCONN's waiting
  // or for a reset.
  if (const SocketOutcome connecting = connect_outcome(socket); connecting != SocketOutcome::would_block) {
    return connecting;
  }
  switch (error) {
  case WSAEWOULDBLOCK:
  case WSAENOTCONN:
  case WSAEINPROGRESS: return SocketOutcome::would_block;
  case WSAECONNREFUSED: return SocketOutcome::refused;
  case WSAECONNRESET:
  case WSAECONNABORTED: return SocketOutcome::reset;
  default: return SocketOutcome::failed;
  }
}

// The system's table of listening TCP sockets of one address family.
std::vector<char> listener_table(ULONG family) {
  ULONG size = 0;
  std::vector<char> buffer;
  DWORD status = ERROR_INSUFFICIENT_BUFFER;
  // The first call, with no buffer and a size of 0, only learns the size needed. The loop retries
  // with that size for as long as the table has grown in between; any other failure throws.
  while (status == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size);
    status = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                 TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (status != NO_ERROR) {
    throw std::runtime_error("GetExtendedTcpTable failed: " + std::to_string(status));
  }
  return buffer;
}

std::string address_text(int family, const void* address) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, address, text, sizeof text);
  return text;
}

} // namespace

std::intptr_t connect_socket(int port, const char* address, SocketOutcome& outcome, int receive_buffer) {
  start_winsock();
  const SOCKET fd = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fd == INVALID_SOCKET) {
    throw std::runtime_error("socket failed: " + std::to_string(WSAGetLastError()));
  }
  if (receive_buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receive_buffer), sizeof receive_buffer);
  }
  // The socket is made non-blocking after SO_RCVBUF and before connect, so connect returns at once
  // with WSAEWOULDBLOCK.
  u_long non_blocking = 1;
  ioctlsocket(fd, FIONBIO, &non_blocking);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  outcome = SocketOutcome::would_block;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    const int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK) {
      outcome = error == WSAECONNREFUSED ? SocketOutcome::refused : SocketOutcome::failed;
    }
  }
  return static_cast<std::intptr_t>(fd);
}

void close_socket(std::intptr_t socket) { closesocket(static_cast<SOCKET>(socket)); }

SocketIo send_some(std::intptr_t socket, const char* data, std::size_t size) {
  const SOCKET fd = static_cast<SOCKET>(socket);
  // Winsock takes the length as an int, so longer data is clamped to INT_MAX. The part that goes
  // out is reported as moved, and the caller sends the rest later.
  const int n = send(fd, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  if (n >= 0) {
    return {SocketOutcome::moved, static_cast<std::size_t>(n)};
  }
  return {outcome_of(fd, WSAGetLastError())};
}

SocketIo receive_some(std::intptr_t socket, char* buffer, std::size_t size) {
  const SOCKET fd = static_cast<SOCKET>(socket);
  // The same int clamp applies to the read length.
  const int n = recv(fd, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
  if (n > 0) {
    return {SocketOutcome::moved, static_cast<std::size_t>(n)};
  }
  if (n == 0) {
    return {SocketOutcome::closed};
  }
  return {outcome_of(fd, WSAGetLastError())};
}

void pause_briefly() { Sleep(1); }

std::vector<std::string> listening_addresses(int port) {
  std::vector<std::string> addresses;
  const std::vector<char> v4 = listener_table(AF_INET);
  const auto* v4_table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(v4.data());
  for (DWORD i = 0; i < v4_table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = v4_table->table[i];
    // dwLocalPort holds the port in network byte order in its low 16 bits, hence ntohs on the
    // narrowed value. The address fields are already in network order, as inet_ntop wants.
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port) {
      addresses.push_back(address_text(AF_INET, &row.dwLocalAddr));
    }
  }
  const std::vector<char> v6 = listener_table(AF_INET6);
  const auto* v6_table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(v6.data());
  for (DWORD i = 0; i < v6_table->dwNumEntries; ++i) {
    const MIB_TCP6ROW_OWNER_PID& row = v6_table->table[i];
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) == port) {
      addresses.push_back(address_text(AF_INET6, row.ucLocalAddr));
    }
  }
  return addresses;
}

} // namespace preview_test
