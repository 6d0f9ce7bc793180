/*
 * Test-side HTTP clients that talk to the preview server over loopback while driving Tcl's event
 * loop, since the server only answers from that loop. Each LoopbackClient sends its request and
 * gathers the answer in non-blocking steps. The run_clients functions interleave those steps with
 * pending events until all clients close, a condition holds or time runs out.
 * parse_preview_address checks and splits the handed address, and serves() combines the pieces
 * into one assertion about a page.
 */
#include "loopback_client.hpp"

#include "route/ascii_lowercase.hpp"
#include "support/temp_folder.hpp"

#include <tcl.h>

#include "loopback_socket.hpp"

#include <algorithm>
#include <stdexcept>

namespace preview_test {

namespace {

void run_pending_events() {
  // A bound keeps a stream of events from starving the clients.
  for (int i = 0; i < 1000 && Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0; ++i) {
  }
}

// The server answers only from the event loop, so blocking on the clients would
// stall it; a short pause between turns keeps the loop from spinning.
void wait_briefly() { pause_briefly(); }

} // namespace

// Empty text fails, so an empty port or token is rejected too.
bool all_of(std::string_view text, std::string_view allowed) {
  return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// A dotted IPv4 address in 127.0.0.0/8 as the server writes it: four numbers of at
// most three digits without leading zeros, each below 256.
bool loopback_ip(std::string_view text) {
  int parts = 0;
  for (std::size_t start = 0; start <= text.size(); ++parts) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, dot - start);
    if (part.size() > 3 || !all_of(part, "0123456789") || (part.size() > 1 && part[0] == '0') ||
        std::stoi(std::string(part)) > 255 || (parts == 0 && part != "127")) {
      return false;
    }
    start = dot + 1;
  }
  return parts == 4;
}

PreviewAddress parse_preview_address(const std::string& address) {
  // http://127.A.B.C:PORT/TOKEN/travel_route.html, TOKEN 32 lower-case hex digits.
  const std::string_view prefix = "http://";
  const std::string_view suffix = "/travel_route.html";
  PreviewAddress parsed;
  const std::string_view text = address;
  const std::size_t slash = text.find('/', prefix.size());
  // A missing colon gives npos, which is never below the slash, so it fails the check.
  const std::size_t colon = text.find(':', prefix.size());
  const bool ok = text.starts_with(prefix) && text.ends_with(suffix) && slash != std::string_view::npos &&
                  colon < slash && slash + 1 + 32 + suffix.size() == text.size();
  const std::string_view ip = ok ? text.substr(prefix.size(), colon - prefix.size()) : "";
  const std::string_view port = ok ? text.substr(colon + 1, slash - colon - 1) : "";
  const std::string_view token = ok ? text.substr(slash + 1, 32) : "";
  if (!ok || !loopback_ip(ip) || port.size() > 5 || !all_of(port, "0123456789") ||
      !all_of(token, "0123456789abcdef")) {
    ADD_FAILURE() << "not a loopback preview address: " << address;
    return parsed;
  }
  parsed.ip = std::string(ip);
  parsed.port = std::stoi(std::string(port));
  parsed.host = parsed.ip + ":" + std::string(port);
  // The target keeps the leading slash: "/TOKEN/travel_route.html".
  parsed.target = std::string(text.substr(slash));
  parsed.token = std::string(token);
  return parsed;
}

// Any outcome other than would_block closes the client before its first step, recording whether
// the connection was refused.
LoopbackClient::LoopbackClient(int port, std::string request, const char* address, int receive_buffer)
    : request_(std::move(request)) {
  SocketOutcome outcome = SocketOutcome::would_block;
  socket_ = connect_socket(port, address, outcome, receive_buffer);
  if (outcome != SocketOutcome::would_block) {
    refused_ = outcome == SocketOutcome::refused;
    closed_ = true;
  }
}

LoopbackClient::~LoopbackClient() {
  if (socket_ >= 0) {
    close_socket(socket_);
  }
}

// Returns true while the connection stays open. It first pushes as much of the request as the
// socket takes, then reads until it would block, the peer closes or read_limit_ is reached; at the
// limit it stays open without reading more.
bool LoopbackClient::step() {
  if (closed_) {
    return false;
  }
  while (sent_ < request_.size()) {
    const SocketIo io = send_some(socket_, request_.data() + sent_, request_.size() - sent_);
    if (io.outcome == SocketOutcome::would_block) {
      break;
    }
    // The server may close while a long request is still going out; what it answered stays readable.
    if (io.outcome == SocketOutcome::refused) {
      refused_ = true;
      closed_ = true;
      return false;
    }
    // On any other send outcome, the unsent rest is dropped so later steps only read.
    if (io.outcome != SocketOutcome::moved) {
      request_.resize(sent_);
      break;
    }
    sent_ += io.bytes;
  }
  while (received_.size() < read_limit_) {
    char buffer[65536];
    const SocketIo io = receive_some(socket_, buffer, std::min(sizeof buffer, read_limit_ - received_.size()));
    if (io.outcome == SocketOutcome::moved) {
      received_.append(buffer, io.bytes);
      continue;
    }
    if (io.outcome == SocketOutcome::closed) {
      closed_ = true;
      return false;
    }
    if (io.outcome == SocketOutcome::would_block) {
      break;
    }
    // A refusal seen earlier stays recorded; reset_ marks a reset connection.
    refused_ = refused_ || io.outcome == SocketOutcome::refused;
    reset_ = io.outcome == SocketOutcome::reset;
    closed_ = true;
    return false;
  }
  return true;
}

// For "HTTP/1.1 200 OK\r\n" the digits are at 9 to 11 and a blank at 12. Any other shape, or no
// line end yet, gives 0.
int LoopbackClient::status() const {
  // "HTTP/1.1 NNN reason\r\n"
  const std::string_view text = received_;
  if (!text.starts_with("HTTP/1.1 ") || text.size() < 13 || text[12] != ' ' ||
      text.find("\r\n") == std::string_view::npos || !all_of(text.substr(9, 3), "0123456789")) {
    return 0;
  }
  return std::stoi(std::string(text.substr(9, 3)));
}

// Everything up to and including the blank line, or all that arrived if none yet.
std::string LoopbackClient::head() const {
  const std::size_t end = received_.find("\r\n\r\n");
  return end == std::string::npos ? received_ : received_.substr(0, end + 4);
}

std::string LoopbackClient::body() const {
  const std::size_t end = received_.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : received_.substr(end + 4);
}

// Matches the name case-insensitively, but only at a line start after CRLF and followed by exactly
// ": ". It returns the first match's value from the unfolded text up to its line end, or "" when
// there is none.
std::string LoopbackClient::header(std::string_view name) const {
  const std::string text = head();
  const std::string wanted = "\r\n" + route::ascii_lowercase(name) + ": ";
  const std::string folded = route::ascii_lowercase(text);
  const std::size_t at = folded.find(wanted);
  if (at == std::string::npos) {
    return "";
  }
  const std::size_t start = at + wanted.size();
  return text.substr(start, text.find("\r\n", start) - start);
}

bool run_clients(const std::vector<LoopbackClient*>& clients, std::chrono::seconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    run_pending_events();
    bool open = false;
    for (LoopbackClient* client : clients) {
      // step() runs first so every client advances each turn, even after one is known to be open.
      open = client->step() || open;
    }
    if (!open) {
      return true;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    wait_briefly();
  }
}

// Stops when done() holds, whether or not the clients have closed.
bool run_clients_until(const std::vector<LoopbackClient*>& clients, const std::function<bool()>& done,
                       std::chrono::seconds patience) {
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (;;) {
    run_pending_events();
    for (LoopbackClient* client : clients) {
      client->step();
    }
    if (done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      return false;
    }
    wait_briefly();
  }
}

// Keeps stepping for the whole span, whatever the clients do.
void run_clients_for(const std::vector<LoopbackClient*>& clients, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    run_pending_events();
    for (LoopbackClient* client : clients) {
      client->step();
    }
    wait_briefly();
  }
}

// An origin-form request whose Host is the address's own ip:port.
std::string get_request(const PreviewAddress& address) {
  return "GET " + address.target + " HTTP/1.1\r\nHost: " + address.host +
         "\r\nUser-Agent: preview_test\r\nAccept: text/html\r\n\r\n";
}

::testing::AssertionResult serves(const PreviewAddress& address, const std::string& bytes) {
  // Passes only with status 200, a Content-Length equal to the page's size and a body identical to
  // it.
  LoopbackClient client(address, get_request(address));
  if (!run_clients({&client})) {
    return ::testing::AssertionFailure() << "no complete answer; got " << client.received().size() << " bytes";
  }
  if (client.status() != 200) {
    return ::testing::AssertionFailure() << "answer " << client.head();
  }
  if (client.header("Content-Length") != std::to_string(bytes.size())) {
    return ::testing::AssertionFailure() << "Content-Length " << client.header("Content-Length")
                                         << ", page has " << bytes.size() << " bytes";
  }
  if (client.body() != bytes) {
    return ::testing::AssertionFailure() << "served " << client.body().size() << " bytes that differ from the page's "
                                         << bytes.size();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult serves_file(const std::string& handed, const std::filesystem::path& file) {
  // A malformed address is recorded as a test failure and yields a default address.
  return serves(parse_preview_address(handed), support::read_file(file));
}

} // namespace preview_test
