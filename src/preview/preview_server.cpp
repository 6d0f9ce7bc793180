#include "preview/preview_server.hpp"

#include "preview/connection_owner.hpp"
#include "preview/http_request.hpp"
#include "preview/loopback_address.hpp"
#include "preview/random_bytes.hpp"
#include "route/hex_digits.hpp"
#include "route/map_page.hpp"

#include <tcl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <span>
#include <string_view>
#include <system_error>

namespace preview {

namespace {

// At most this much goes out per writable event, so other connections and the window get their turn.
constexpr std::size_t send_budget = std::size_t{1} << 20;
// What a client may still send after its answer before it is cut off.
constexpr std::size_t linger_budget = std::size_t{4} << 20;
constexpr std::size_t token_bytes = 16;
// Addresses drawn before giving up when each has no free port: a few tries get past
// chance, but a local program that takes every port must not push the preview on to
// 127.0.0.1, whose earlier origins it may hold.
constexpr int address_draws = 4;

constexpr std::string_view security_headers =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
    "style-src 'unsafe-inline'; img-src https://tile.openstreetmap.org data:; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n"
    "Connection: close\r\n";

enum class Stage { reading, writing, lingering };

struct Server;

struct Connection {
  Server* server = nullptr;
  Tcl_Channel channel = nullptr;
  Stage stage = Stage::reading;
  std::string received;
  // The response head, or head and body of a short answer.
  std::string head;
  // The page, held until it is sent even when a later run replaces it.
  std::shared_ptr<const std::string> body;
  std::size_t sent = 0;
  std::size_t discarded = 0;
  // Accept order, for choosing whom to close at the cap.
  std::uint64_t number = 0;
  // Closes a connection that is still reading or lingering at its deadline.
  Tcl_TimerToken deadline = nullptr;
};

// Everything the preview keeps while it runs. Each start makes a new one, with an
// address and a token of its own; it is the client data of the interpreter's deletion
// callback, so that it goes with the interpreter.
struct Server {
  Tcl_Channel listener = nullptr;
  // The loopback address listened on, such as "127.83.4.201", and the port.
  std::string address;
  int port = 0;
  // What a request's Host must say: address:port.
  std::string host;
  // "/TOKEN/travel_route.html"
  std::string target;
  std::shared_ptr<const std::string> page;
  std::list<std::unique_ptr<Connection>> connections;
  std::uint64_t accepted = 0;
  // How many times the page has gone out in full.
  std::size_t pages_sent = 0;
  // The interpreter whose deletion stops the server; none when there was none to run in.
  Tcl_Interp* interp = nullptr;
};

// The one server of the program, or none.
std::unique_ptr<Server> the_server;

void on_connection_event(ClientData data, int mask);

bool would_block(int code) { return code == EAGAIN || code == EWOULDBLOCK; }

void cancel_deadline(Connection& connection) {
  if (connection.deadline != nullptr) {
    Tcl_DeleteTimerHandler(connection.deadline);
    connection.deadline = nullptr;
  }
}

void close_connection(Connection* connection) {
  cancel_deadline(*connection);
  Tcl_DeleteChannelHandler(connection->channel, on_connection_event, connection);
  Tcl_Close(nullptr, connection->channel);
  connection->server->connections.remove_if(
      [connection](const std::unique_ptr<Connection>& c) { return c.get() == connection; });
}

void on_deadline(ClientData data) {
  auto* connection = static_cast<Connection*>(data);
  connection->deadline = nullptr;
  close_connection(connection);
}

void start_deadline(Connection& connection) {
  cancel_deadline(connection);
  connection.deadline = Tcl_CreateTimerHandler(static_cast<int>(preview_request_deadline.count()),
                                               on_deadline, &connection);
}

void watch(Connection& connection, int mask) {
  Tcl_CreateChannelHandler(connection.channel, mask, on_connection_event, &connection);
}

std::string error_body(int status) {
  const std::string title = std::to_string(status) + " " + std::string(reason_phrase(status));
  return "<!DOCTYPE html>\n<title>" + title + "</title>\n<h1>" + title + "</h1>\n";
}

std::string response_head(int status, std::size_t content_length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
                     "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                     std::to_string(content_length) + "\r\n";
  if (status == 405) {
    head += "Allow: GET, HEAD\r\n";
  }
  head += security_headers;
  head += "\r\n";
  return head;
}

void prepare_response(Connection& connection, const RequestHead& request) {
  const Server& server = *connection.server;
  const int status = response_status(request, server.host, server.target);
  const bool with_body = !(request.state == HeadState::complete && request.method == "HEAD");
  if (status == 200) {
    connection.head = response_head(status, server.page->size());
    if (with_body) {
      connection.body = server.page;
    }
  } else {
    const std::string body = error_body(status);
    connection.head = response_head(status, body.size());
    if (with_body) {
      connection.head += body;
    }
  }
  connection.received.clear();
  connection.received.shrink_to_fit();
  connection.stage = Stage::writing;
  // An answer is never cut short; only those who know the token get a long one.
  cancel_deadline(connection);
}

std::string_view unsent(const Connection& connection) {
  if (connection.sent < connection.head.size()) {
    return std::string_view(connection.head).substr(connection.sent);
  }
  if (connection.body == nullptr) {
    return {};
  }
  return std::string_view(*connection.body).substr(connection.sent - connection.head.size());
}

// After the answer the write side is shut and what the client still sends is read
// and dropped, so that closing cannot reset the connection before the answer is read.
void finish_response(Connection* connection) {
  if (connection->body != nullptr) {
    ++connection->server->pages_sent;
  }
  if (Tcl_CloseEx(nullptr, connection->channel, TCL_CLOSE_WRITE) != TCL_OK) {
    close_connection(connection);
    return;
  }
  connection->stage = Stage::lingering;
  connection->body.reset();
  start_deadline(*connection);
  watch(*connection, TCL_READABLE);
}

void send_some(Connection* connection) {
  std::size_t budget = send_budget;
  while (budget > 0) {
    const std::string_view rest = unsent(*connection);
    if (rest.empty()) {
      finish_response(connection);
      return;
    }
    const std::size_t size = std::min({rest.size(), budget, static_cast<std::size_t>(INT_MAX)});
    const int written = Tcl_WriteRaw(connection->channel, rest.data(), static_cast<int>(size));
    if (written < 0) {
      if (!would_block(Tcl_GetErrno())) {
        close_connection(connection);
      }
      return;
    }
    if (written == 0) {
      return;
    }
    connection->sent += static_cast<std::size_t>(written);
    budget -= static_cast<std::size_t>(written);
  }
}

// Reads what has arrived; gives false when the connection was closed.
bool read_some(Connection* connection, std::string& into, std::size_t most) {
  std::array<char, 4096> buffer;
  const int size = static_cast<int>(std::min(buffer.size(), most));
  const int got = Tcl_ReadRaw(connection->channel, buffer.data(), size);
  if (got > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
  }
  if (!Tcl_Eof(connection->channel) && (Tcl_InputBlocked(connection->channel) || would_block(Tcl_GetErrno()))) {
    return true;
  }
  close_connection(connection);
  return false;
}

void read_request(Connection* connection) {
  // One byte past the limit tells a head that is too long from one that is just complete.
  const std::size_t room = max_request_head + 1 - connection->received.size();
  if (!read_some(connection, connection->received, room)) {
    return;
  }
  const RequestHead request = parse_request_head(connection->received);
  if (request.state == HeadState::incomplete) {
    return;
  }
  prepare_response(*connection, request);
  watch(*connection, TCL_WRITABLE);
  send_some(connection);
}

void drop_input(Connection* connection) {
  std::string dropped;
  if (!read_some(connection, dropped, 4096)) {
    return;
  }
  connection->discarded += dropped.size();
  if (connection->discarded > linger_budget) {
    close_connection(connection);
  }
}

void on_connection_event(ClientData data, int /*mask*/) {
  auto* connection = static_cast<Connection*>(data);
  switch (connection->stage) {
  case Stage::reading: read_request(connection); break;
  case Stage::writing: send_some(connection); break;
  case Stage::lingering: drop_input(connection); break;
  }
}

// The oldest connection in `stage`, or nullptr.
Connection* oldest_in(const Server& server, Stage stage) {
  Connection* oldest = nullptr;
  for (const auto& connection : server.connections) {
    if (connection->stage == stage && (oldest == nullptr || connection->number < oldest->number)) {
      oldest = connection.get();
    }
  }
  return oldest;
}

// Closes one connection to make room: the oldest that has had its answer, else the
// oldest still reading. A flood of trickling clients thus only ever pushes out its
// own older connections: a request that has arrived is answered in full, and a
// fresh connection is the last to go. Gives false when every connection is being answered.
bool make_room(const Server& server) {
  Connection* victim = oldest_in(server, Stage::lingering);
  if (victim == nullptr) {
    victim = oldest_in(server, Stage::reading);
  }
  if (victim == nullptr) {
    return false;
  }
  close_connection(victim);
  return true;
}

// Leaves the event handler that found the server broken before the server goes.
void stop_when_idle(ClientData data) {
  if (the_server.get() == static_cast<Server*>(data)) {
    stop_preview_server();
  }
}

void on_accept(ClientData data, Tcl_Channel channel, char* host, int port) {
  auto& server = *static_cast<Server*>(data);
  // Only this user's programs get a byte: anyone else who read the address from the
  // browser's command line is closed before its request is read.
  const Owner owner = connection_owner(TcpEnd{host, port}, TcpEnd{server.address, server.port});
  if (owner != Owner::this_user) {
    Tcl_Close(nullptr, channel);
    if (owner == Owner::unlearnable) {
      Tcl_DoWhenIdle(stop_when_idle, &server);
    }
    return;
  }
  if (Tcl_SetChannelOption(nullptr, channel, "-blocking", "0") != TCL_OK ||
      Tcl_SetChannelOption(nullptr, channel, "-translation", "binary") != TCL_OK) {
    Tcl_Close(nullptr, channel);
    return;
  }
  try {
    while (server.connections.size() >= max_preview_connections) {
      if (!make_room(server)) {
        Tcl_Close(nullptr, channel);
        return;
      }
    }
    auto connection = std::make_unique<Connection>();
    connection->server = &server;
    connection->channel = channel;
    connection->number = ++server.accepted;
    Connection& added = *server.connections.emplace_back(std::move(connection));
    start_deadline(added);
    watch(added, TCL_READABLE);
  } catch (const std::exception&) {
    Tcl_Close(nullptr, channel); // out of memory: this client goes unanswered
  }
}

std::string hex(std::span<const std::byte> bytes) {
  constexpr std::string_view digits = route::lower_hex_digits;
  std::string text;
  for (const std::byte b : bytes) {
    text += digits[std::to_integer<unsigned>(b) >> 4];
    text += digits[std::to_integer<unsigned>(b) & 0xF];
  }
  return text;
}

// The port the system picked, from the listener's "address name port".
std::optional<std::string> listening_port(Tcl_Channel listener) {
  Tcl_DString value;
  Tcl_DStringInit(&value);
  std::optional<std::string> port;
  if (Tcl_GetChannelOption(nullptr, listener, "-sockname", &value) == TCL_OK) {
    int count = 0;
    const char** words = nullptr;
    if (Tcl_SplitList(nullptr, Tcl_DStringValue(&value), &count, &words) == TCL_OK) {
      if (count >= 3) {
        port = words[2];
      }
      Tcl_Free(reinterpret_cast<char*>(words));
    }
  }
  Tcl_DStringFree(&value);
  return port;
}

void stop(std::unique_ptr<Server> server) {
  while (!server->connections.empty()) {
    close_connection(server->connections.front().get());
  }
  Tcl_Close(nullptr, server->listener);
}

// The server answers from the interpreter's event loop, so it goes when the interpreter goes.
void on_interp_deleted(ClientData data, Tcl_Interp* /*interp*/) {
  if (the_server.get() == static_cast<Server*>(data)) {
    the_server->interp = nullptr;
    stop_preview_server();
  }
}

// A listener on `address` and a port the system picks, or nullptr.
Tcl_Channel listen_on(const std::string& address, Server& server) {
  return Tcl_OpenTcpServer(nullptr, 0, address.c_str(), on_accept, &server);
}

// Listens on a drawn loopback address: another one while the drawn one has no free
// port, 127.0.0.1 only where the system cannot listen on it at all.
bool listen_somewhere(Server& server) {
  std::array<std::byte, 3> host_part;
  for (int draw = 0; draw < address_draws; ++draw) {
    do {
      fill_random_bytes(host_part);
    } while (!loopback_address_from(host_part));
    server.address = *loopback_address_from(host_part);
    server.listener = listen_on(server.address, server);
    if (server.listener != nullptr) {
      return true;
    }
    const int error = Tcl_GetErrno();
    if (error == EADDRNOTAVAIL) {
      // Where the system routes only 127.0.0.1 to the loopback device (macOS), that
      // is all there is.
      server.address = "127.0.0.1";
      server.listener = listen_on(server.address, server);
      return server.listener != nullptr;
    }
    if (error != EADDRINUSE) {
      return false;
    }
  }
  return false;
}

std::unique_ptr<Server> start_server(Tcl_Interp* interp) {
  std::array<std::byte, token_bytes> token;
  auto server = std::make_unique<Server>();
  // An address of its own for every start, so that nothing another user leaves on an
  // earlier origin (a listener, a service worker) meets this one.
  try {
    fill_random_bytes(token);
    if (!listen_somewhere(*server)) {
      return nullptr;
    }
  } catch (const std::system_error&) {
    return nullptr; // no secret address without the system's randomness
  }
  const std::optional<std::string> port = listening_port(server->listener);
  // A server that could not tell this user's connections from others' would serve
  // anyone who reads the address in the browser's command line.
  if (!port || !owner_check_works(TcpEnd{server->address, std::stoi(*port)})) {
    Tcl_Close(nullptr, server->listener);
    return nullptr;
  }
  server->port = std::stoi(*port);
  server->host = server->address + ":" + *port;
  server->target = "/" + hex(token) + "/" + route::map_file_name;
  server->interp = interp;
  if (server->interp != nullptr) {
    Tcl_CallWhenDeleted(server->interp, on_interp_deleted, server.get());
  }
  return server;
}

} // namespace

std::optional<std::string> serve_page(std::string html, Tcl_Interp* interp) {
  if (the_server == nullptr) {
    the_server = start_server(interp);
  }
  if (the_server == nullptr) {
    return std::nullopt;
  }
  the_server->page = std::make_shared<const std::string>(std::move(html));
  return "http://" + the_server->host + the_server->target;
}

// Declared by the tests, which watch a browser follow the hand-off.
std::size_t preview_pages_sent() { return the_server != nullptr ? the_server->pages_sent : 0; }

void stop_preview_server() {
  if (the_server == nullptr) {
    return;
  }
  Tcl_CancelIdleCall(stop_when_idle, the_server.get());
  if (the_server->interp != nullptr) {
    Tcl_DontCallWhenDeleted(the_server->interp, on_interp_deleted, the_server.get());
  }
  stop(std::move(the_server));
}

} // namespace preview
