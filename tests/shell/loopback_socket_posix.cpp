#include "loopback_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace shell_test {

std::intptr_t connect_socket(int port, const char* address, SocketOutcome& outcome) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  outcome = SocketOutcome::would_block;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    outcome = errno == ECONNREFUSED ? SocketOutcome::refused : SocketOutcome::failed;
  }
  return fd;
}

void close_socket(std::intptr_t socket) { close(static_cast<int>(socket)); }

SocketIo send_some(std::intptr_t socket, const char* data, std::size_t size) {
  const ssize_t n = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  if (n >= 0) {
    return {SocketOutcome::moved, static_cast<std::size_t>(n)};
  }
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

void pause_briefly() { poll(nullptr, 0, 1); }

} // namespace shell_test
