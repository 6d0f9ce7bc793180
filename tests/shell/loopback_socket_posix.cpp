/*
 * Carries out the shell tests' socket and page checks with POSIX calls. connect_socket opens a
 * non-blocking IPv4 connection and hands the descriptor back as an integer, and send_some and
 * receive_some then turn each call's result or errno into a SocketOutcome until close_socket ends
 * it. listening_addresses reads the kernel's /proc tables to find which addresses listen on a
 * port. address_behind checks the owner and mode of a handed-over page and its folder, and returns
 * where the page leads.
 */
#include "loopback_socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace shell_test {

namespace {

// The listening sockets on `port` in one of /proc's tables, with the address as it
// lies in memory: hex digits of 32-bit words in the machine's byte order.
void read_listeners(const char* table, int family, int port, std::vector<std::string>& addresses) {
  // Each row gives a slot, the local and remote address:port in hex, then the state. For example,
  // local "0100007F:1F90" is port 0x1F90 = 8080, and its word 0x0100007F, stored as bytes 7F 00 00
  // 01 on a little-endian machine, prints as 127.0.0.1.
  std::ifstream in(table);
  std::string line;
  std::getline(in, line); // the column names
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string slot, local, remote, state;
    words >> slot >> local >> remote >> state;
    const std::size_t colon = local.rfind(':');
    // State "0A" is TCP LISTEN. The port is the hex after the last colon, and std::stoi throws if
    // that part is not hex.
    if (state != "0A" || colon == std::string::npos || std::stoi(local.substr(colon + 1), nullptr, 16) != port) {
      continue;
    }
    std::array<std::uint32_t, 4> words_of_address{};
    // The address takes up all the text before the colon, so an IPv4 row (colon at 8) fills one
    // word and an IPv6 row (colon at 32) fills all four.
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
  // Non-blocking, so connect returns at once with EINPROGRESS instead of waiting for the
  // handshake.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
  }
  // A receive_buffer of zero or less keeps the system's default size.
  if (receive_buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, address, &to.sin_addr);
  // would_block covers both a connection still in progress and one already made. refused only
  // appears when the kernel refuses at once. The descriptor is returned in every outcome, so the
  // caller must close it.
  outcome = SocketOutcome::would_block;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
    outcome = errno == ECONNREFUSED ? SocketOutcome::refused : SocketOutcome::failed;
  }
  return fd;
}

void close_socket(std::intptr_t socket) { close(static_cast<int>(socket)); }

SocketIo send_some(std::intptr_t socket, const char* data, std::size_t size) {
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, reported as failed, instead of
  // raising SIGPIPE in the test process.
  const ssize_t n = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  if (n >= 0) {
    return {SocketOutcome::moved, static_cast<std::size_t>(n)};
  }
  // A connect that has not finished yet gives ENOTCONN or EINPROGRESS, so these mean "try later",
  // not failure.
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
  // recv returns 0 when the peer shuts down its side. A zero size also returns 0 and so reads as
  // closed.
  if (n == 0) {
    return {SocketOutcome::closed};
  }
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN) {
    return {SocketOutcome::would_block};
  }
  // A refused non-blocking connect is reported on the first recv after it.
  if (errno == ECONNREFUSED) {
    return {SocketOutcome::refused};
  }
  return {errno == ECONNRESET ? SocketOutcome::reset : SocketOutcome::failed};
}

// poll with no descriptors just waits about 1 ms.
void pause_briefly() { poll(nullptr, 0, 1); }

// IPv4 rows come first, then IPv6. The result is empty when nothing listens on the port.
std::vector<std::string> listening_addresses(int port) {
  std::vector<std::string> addresses;
  read_listeners("/proc/net/tcp", AF_INET, port, addresses);
  read_listeners("/proc/net/tcp6", AF_INET6, port, addresses);
  return addresses;
}

std::string address_behind(const std::string& handed) {
  const std::string_view scheme = "file://";
  if (!std::string_view(handed).starts_with(scheme)) {
    ADD_FAILURE() << "the browser was handed " << handed << ", not a file";
    return "";
  }
  const std::filesystem::path file = handed.substr(scheme.size());
  struct stat page {};
  struct stat folder {};
  // lstat does not follow links, so a symlink in place of the page fails the regular-file check
  // below.
  if (::lstat(file.c_str(), &page) != 0 || ::lstat(file.parent_path().c_str(), &folder) != 0) {
    ADD_FAILURE() << "no file " << file;
    return "";
  }
  EXPECT_EQ(file.filename(), "travel_route.html");
  EXPECT_TRUE(S_ISREG(page.st_mode));
  EXPECT_EQ(page.st_mode & 07777, 0600u) << "the file " << file << " is readable by others";
  EXPECT_EQ(page.st_uid, ::geteuid());
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 07777, 0700u) << "others can enter " << file.parent_path();
  EXPECT_EQ(folder.st_uid, ::geteuid());

  // Both ways a browser follows: the refresh and the script.
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Returns the text between the first `before` and the next `after`, or an empty string if either
  // is missing. For example, "<a>x</a>" with "<a>" and "</a>" gives "x".
  const auto between = [&text](std::string_view before, std::string_view after) {
    const std::size_t start = text.find(before);
    const std::size_t end = start == std::string::npos ? start : text.find(after, start + before.size());
    return end == std::string::npos ? std::string() : text.substr(start + before.size(), end - start - before.size());
  };
  const std::string refreshed = between("<meta http-equiv=\"refresh\" content=\"0; url=", "\">");
  const std::string replaced = between("<script>location.replace(\"", "\");</script>");
  // The refresh and the script must lead to the same place. The script's target is returned, and
  // it is empty after a failure has been recorded.
  EXPECT_EQ(refreshed, replaced) << text;
  if (replaced.empty()) {
    ADD_FAILURE() << file << " leads nowhere: " << text;
  }
  return replaced;
}

} // namespace shell_test
