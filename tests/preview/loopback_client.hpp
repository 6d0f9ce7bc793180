#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace preview_test {

// An address the preview server gave the browser, taken apart.
struct PreviewAddress {
  std::string ip;     // "127.A.B.C"
  int port = 0;
  std::string host;   // "127.A.B.C:PORT"
  std::string target; // "/TOKEN/travel_route.html"
  std::string token;
};

// Reads http://127.A.B.C:PORT/TOKEN/travel_route.html; fails the test on anything else.
PreviewAddress parse_preview_address(const std::string& address);

// One non-blocking client socket of the test's own process. The server runs in the
// same thread, so clients only advance while run_clients turns Tcl's event loop.
class LoopbackClient {
public:
  // Connects to `address`:`port` (127.0.0.1 unless given) and queues `request`;
  // a `receive_buffer` other than 0 keeps what the system holds for it that small.
  LoopbackClient(int port, std::string request, const char* address = "127.0.0.1", int receive_buffer = 0);
  // The same to the address and port the server gave.
  LoopbackClient(const PreviewAddress& to, std::string request, int receive_buffer = 0)
      : LoopbackClient(to.port, std::move(request), to.ip.c_str(), receive_buffer) {}
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  // Stops reading: the client still sends, but takes nothing more in.
  void stop_reading() { read_up_to(received_.size()); }
  // Takes in no more than `total` bytes of answer in all; more is left to the server.
  void read_up_to(std::size_t total) { read_limit_ = total; }
  // Queues more bytes after the request, as a client trickling its request does.
  void send_more(std::string_view bytes) { request_.append(bytes); }
  // Sends what is queued, reads what has come; false once the server has closed.
  bool step();

  bool closed() const { return closed_; }
  bool reset() const { return reset_; }
  bool refused() const { return refused_; }
  std::size_t sent() const { return sent_; }
  const std::string& received() const { return received_; }

  // The status of the answer, 0 when none arrived; the head and body split.
  int status() const;
  std::string head() const;
  std::string body() const;
  // The value of a response header field, "" when absent.
  std::string header(std::string_view name) const;

private:
  std::intptr_t socket_ = -1;
  std::string request_;
  std::size_t sent_ = 0;
  std::string received_;
  std::size_t read_limit_ = SIZE_MAX;
  bool closed_ = false;
  bool reset_ = false;
  bool refused_ = false;
};

// Turns Tcl's event loop and the clients until each has been closed by the server,
// or `patience` has passed. Gives true when all were closed.
bool run_clients(const std::vector<LoopbackClient*>& clients,
                 std::chrono::seconds patience = std::chrono::seconds(120));
// Turns Tcl's event loop and the clients until `done` gives true (checked after
// each turn), or `patience` has passed. Gives whether `done` came true.
bool run_clients_until(const std::vector<LoopbackClient*>& clients, const std::function<bool()>& done,
                       std::chrono::seconds patience = std::chrono::seconds(120));
// Turns Tcl's event loop and the clients for about `span`, whatever they do.
void run_clients_for(const std::vector<LoopbackClient*>& clients, std::chrono::milliseconds span);

// A GET of `address` as a browser would send it; gives the answered client.
std::string get_request(const PreviewAddress& address);

// Checks that a GET of the address gives 200 and exactly `bytes`.
::testing::AssertionResult serves(const PreviewAddress& address, const std::string& bytes);
// The same with the file's bytes, for what the launcher was handed.
::testing::AssertionResult serves_file(const std::string& handed, const std::filesystem::path& file);

} // namespace preview_test
