// The preview server on a plain Tcl event loop, as the folder run hands it its pages.
#include "loopback_client.hpp"
#include "loopback_socket.hpp"

#include "preview/handoff.hpp"
#include "preview/preview_server.hpp"
#include "route/map_page.hpp"
#include "route/route_assembly.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace preview_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Tcl's timers and this clock may round differently; a close this much before the
// deadline still counts as at it.
constexpr auto clock_slack = std::chrono::milliseconds(50);

// Far less than a large page: what the system may buffer for a client that stops
// reading (its receive buffer and the server's send buffer) leaves the server waiting.
constexpr int small_receive_buffer = 64 << 10;

// True unless the connection made at `connected` was closed before the server's
// deadline for it could have passed (the server takes a connection after it is made).
bool not_closed_early(const LoopbackClient& client, Clock::time_point connected) {
  return !client.closed() || Clock::now() - connected >= preview::preview_request_deadline - clock_slack;
}

class PreviewServer : public ::testing::Test {
protected:
  void SetUp() override { interp_ = Tcl_CreateInterp(); }
  void TearDown() override {
    preview::stop_preview();
    delete_interp();
  }
  void delete_interp() {
    if (interp_ != nullptr) {
      Tcl_DeleteInterp(interp_);
      interp_ = nullptr;
    }
  }

  // What the browser is handed for `page`, taken apart.
  PreviewAddress hand_off(route::WrittenPage page) {
    return parse_preview_address(preview::handoff_address(std::move(page), interp_));
  }
  // Writes the page of a one-photo route at `minute` past ten into `folder` and hands it off.
  PreviewAddress run_folder(const fs::path& folder, int minute) {
    route::ImageData image_data = {{{43.0 + minute / 60.0, 11.0 + 52 / 60.0}, {2024, 6, 15, 10, 10 + minute, 0}}};
    return hand_off(route::write_map_page(route::assemble_route(image_data), folder));
  }

  Tcl_Interp* interp_ = nullptr;
};

// Sends `request` and gives the status of the answer, 0 when the server closed
// without one, or -1 when it left the connection open.
int answer_to(const PreviewAddress& address, const std::string& request) {
  LoopbackClient client(address, request);
  if (!run_clients({&client})) {
    return -1;
  }
  return client.status();
}

std::string request_for(const std::string& request_line, const std::string& fields) {
  return request_line + "\r\n" + fields + "\r\n";
}

TEST_F(PreviewServer, ServesTheWrittenPageWithStrictHeaders) {
  support::TempFolder folder;
  const PreviewAddress address = run_folder(folder.path(), 1);
  const std::string page = support::read_file(folder / "travel_route.html");

  LoopbackClient get(address, get_request(address));
  ASSERT_TRUE(run_clients({&get})) << "the server closes after its answer";
  EXPECT_EQ(get.status(), 200);
  EXPECT_EQ(get.body(), page);
  const std::vector<std::pair<const char*, std::string>> headers = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Content-Length", std::to_string(page.size())},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Connection", "close"},
  };
  for (const auto& [name, value] : headers) {
    EXPECT_EQ(get.header(name), value) << name;
  }
  const std::string policy = get.header("Content-Security-Policy");
  for (const char* part : {"default-src 'none'", "script-src 'unsafe-inline'", "style-src 'unsafe-inline'",
                           "img-src https://tile.openstreetmap.org data:", "frame-ancestors 'none'"}) {
    EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
  }

  LoopbackClient head(address, "HEAD " + address.target + " HTTP/1.1\r\nHost: " + address.host + "\r\n\r\n");
  ASSERT_TRUE(run_clients({&head}));
  EXPECT_EQ(head.status(), 200);
  EXPECT_EQ(head.header("Content-Length"), std::to_string(page.size()));
  EXPECT_EQ(head.body(), "");

  // A later run replaces the page behind the same address.
  support::TempFolder later;
  const PreviewAddress again = run_folder(later.path(), 2);
  EXPECT_EQ(again.ip, address.ip);
  EXPECT_EQ(again.port, address.port);
  EXPECT_EQ(again.token, address.token);
  const std::string later_page = support::read_file(later / "travel_route.html");
  ASSERT_NE(later_page, page);
  EXPECT_TRUE(serves(again, later_page));
}

TEST_F(PreviewServer, StopsWhenTheInterpreterIsDeleted) {
  support::TempFolder folder;
  const PreviewAddress address = run_folder(folder.path(), 6);
  const std::string page = support::read_file(folder / "travel_route.html");
  // Half a request: the server keeps this connection open, waiting for the rest.
  LoopbackClient waiting(address, "GET " + address.target);
  // Taken in order, so once this one is answered the server holds the first.
  ASSERT_TRUE(serves(address, page));
  ASSERT_FALSE(waiting.closed());

  delete_interp();

  EXPECT_EQ(listening_addresses(address.port), std::vector<std::string>{});
  EXPECT_TRUE(run_clients({&waiting}, std::chrono::seconds(10))) << "the open connection is closed";
  EXPECT_EQ(waiting.received(), "");
  LoopbackClient late(address, get_request(address));
  run_clients({&late}, std::chrono::seconds(10));
  EXPECT_TRUE(late.refused());
}

TEST_F(PreviewServer, RefusesHostileLocalRequestsAndKeepsServingThePage) {
  support::TempFolder folder;
  const PreviewAddress a = run_folder(folder.path(), 3);
  const std::string page = support::read_file(folder / "travel_route.html");
  const std::string host = "Host: " + a.host + "\r\n";
  const std::string port = std::to_string(a.port);

  struct Row {
    const char* name;
    std::function<int()> client;
    int expected; // the status, 0 for a close without an answer
  };
  const auto sends = [&a](std::string request) { return [&a, request] { return answer_to(a, request); }; };
  const Row rows[] = {
      {"wrong Host", sends(request_for("GET " + a.target + " HTTP/1.1", "Host: attacker.example:" + port + "\r\n")),
       421},
      {"the right port with another name",
       sends(request_for("GET " + a.target + " HTTP/1.1", "Host: localhost:" + port + "\r\n")), 421},
      {"no Host", sends(request_for("GET " + a.target + " HTTP/1.1", "Accept: */*\r\n")), 400},
      {"the root", sends(request_for("GET / HTTP/1.1", host)), 404},
      {"another token",
       sends(request_for("GET /00000000000000000000000000000000/travel_route.html HTTP/1.1", host)), 404},
      {"a file beside the page", sends(request_for("GET /" + a.token + "/p.jpg HTTP/1.1", host)), 404},
      {"dot segments", sends(request_for("GET /" + a.token + "/../" + a.token + "/travel_route.html HTTP/1.1", host)),
       404},
      {"percent-encoded dot segments",
       sends(request_for("GET /" + a.token + "/%2e%2e/%2E%2E/" + a.token + "/travel_route.html HTTP/1.1", host)), 404},
      {"absolute-form target", sends(request_for("GET http://" + a.host + a.target + " HTTP/1.1", host)), 404},
      {"POST", sends(request_for("POST " + a.target + " HTTP/1.1", host + "Content-Length: 5\r\n") + "hello"), 405},
      {"PUT", sends(request_for("PUT " + a.target + " HTTP/1.1", host + "Content-Length: 0\r\n")), 405},
      {"OPTIONS", sends(request_for("OPTIONS * HTTP/1.1", host)), 405},
      {"an HTTP/0.9 line", sends("GET " + a.target + "\r\n"), 400},
      {"a 1 MB header",
       sends(request_for("GET " + a.target + " HTTP/1.1", host + "X-Big: " + std::string(1 << 20, 'a') + "\r\n")),
       431},
      {"header lines without CR", sends("GET " + a.target + " HTTP/1.1\n" + "Host: " + a.host + "\n\n"), 400},
      {"a client that stops mid-request",
       [&] {
         const std::string half = "GET " + a.target + " HTTP/1.1\r\nHo";
         const auto connected = Clock::now();
         LoopbackClient stuck(a, half);
         if (!run_clients_until({&stuck}, [&] { return stuck.sent() == half.size(); })) {
           return -1;
         }
         const int others = serves(a, page) ? 200 : -1;
         EXPECT_TRUE(run_clients({&stuck}, std::chrono::seconds(60))) << "closed at the request deadline";
         EXPECT_GE(Clock::now() - connected, preview::preview_request_deadline - clock_slack) << "closed early";
         EXPECT_EQ(stuck.received(), "") << "nothing is answered to half a request";
         return others;
       },
       200},
      {"40 parallel requests",
       [&] {
         std::vector<std::unique_ptr<LoopbackClient>> clients;
         std::vector<LoopbackClient*> all;
         for (int i = 0; i < 40; ++i) {
           clients.push_back(std::make_unique<LoopbackClient>(a, get_request(a)));
           all.push_back(clients.back().get());
         }
         if (!run_clients(all)) {
           return -1;
         }
         for (const auto& client : clients) {
           if (client->status() != 200 || client->body() != page) {
             return client->status() == 200 ? -2 : client->status();
           }
         }
         return 200;
       },
       200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.client(), row.expected);
    EXPECT_TRUE(serves(a, page)) << "the page is served afterwards";
  }
}

TEST_F(PreviewServer, AClientThatNeverReadsALargePageHoldsNoOneUp) {
  // About 38 MB: a route of 10^6 points.
  route::ImageData image_data;
  for (int i = 0; i < 1'000'000; ++i) {
    const double t = i;
    image_data.push_back({{46.0 + 0.01 * std::sin(t * 0.001), 7.0 + 0.01 * std::cos(t * 0.0013)},
                          {2024, 1 + i / 2'500'000, 1 + i / 86400 % 28, i / 3600 % 24, i / 60 % 60, i % 60}});
  }
  support::TempFolder folder;
  route::WrittenPage written = route::write_map_page(route::assemble_route(image_data), folder.path());
  image_data = {};
  const std::string page = support::read_file(written.map_path);
  ASSERT_GT(page.size(), 30'000'000u);
  const PreviewAddress address = hand_off(std::move(written));

  const auto connected = Clock::now();
  // A small receive buffer, so that the system cannot take the whole page off the server's hands.
  LoopbackClient never_reads(address, get_request(address), small_receive_buffer);
  never_reads.read_up_to(1); // the answer has begun, and the rest waits for it
  LoopbackClient silent(address, "");
  ASSERT_TRUE(run_clients_until({&never_reads, &silent}, [&] { return !never_reads.received().empty(); }));

  EXPECT_TRUE(serves(address, page)) << "another client gets the whole page meanwhile";
  silent.step();
  EXPECT_TRUE(not_closed_early(silent, connected)) << "a silent client keeps its time";
  EXPECT_EQ(silent.received(), "");
  // The stalled answer was kept: it arrives whole once the client reads.
  never_reads.read_up_to(SIZE_MAX);
  ASSERT_TRUE(run_clients({&never_reads}));
  EXPECT_EQ(never_reads.status(), 200);
  EXPECT_TRUE(never_reads.body() == page) << "got " << never_reads.body().size() << " of " << page.size() << " bytes";
}

TEST_F(PreviewServer, ConnectionsPastTheCapCloseTheOldestUnanswered) {
  support::TempFolder folder;
  const PreviewAddress address = run_folder(folder.path(), 4);
  const std::string page = support::read_file(folder / "travel_route.html");

  // The system hands connections to the server in the order they were made.
  const auto connected = Clock::now();
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (std::size_t i = 0; i < preview::max_preview_connections; ++i) {
    idle.push_back(std::make_unique<LoopbackClient>(address, ""));
  }
  // The page's request is one past the cap: the first of the idle ones makes room.
  EXPECT_TRUE(serves(address, page));
  for (const auto& client : idle) {
    client->step();
  }
  EXPECT_TRUE(idle[0]->closed()) << "the oldest connection made room";
  EXPECT_EQ(idle[0]->received(), "");
  for (std::size_t i = 1; i < idle.size(); ++i) {
    EXPECT_TRUE(not_closed_early(*idle[i], connected)) << "connection " << i;
  }
}

TEST_F(PreviewServer, AnAnswerUnderWayIsNeverCutToMakeRoom) {
  // About 10 MB: far more than the system and Tcl buffer for a client that stops reading.
  route::ImageData image_data;
  for (int i = 0; i < 500'000; ++i) {
    image_data.push_back({{46.0 + 1e-6 * i, 7.0 - 1e-6 * i}, {2024, 1, 1 + i / 86400, i / 3600 % 24, i / 60 % 60, i % 60}});
  }
  support::TempFolder folder;
  route::WrittenPage written = route::write_map_page(route::assemble_route(image_data), folder.path());
  const std::string page = support::read_file(written.map_path);
  const PreviewAddress address = hand_off(std::move(written));

  // The oldest connection, its answer stalled: the idlest of all, but being answered.
  LoopbackClient stalled(address, get_request(address), small_receive_buffer);
  stalled.read_up_to(1);
  ASSERT_TRUE(run_clients_until({&stalled}, [&] { return !stalled.received().empty(); }));
  const auto connected = Clock::now();
  std::vector<std::unique_ptr<LoopbackClient>> idle;
  for (std::size_t i = 0; i + 1 < preview::max_preview_connections; ++i) {
    idle.push_back(std::make_unique<LoopbackClient>(address, ""));
  }
  EXPECT_TRUE(serves(address, page));
  for (const auto& client : idle) {
    client->step();
  }
  EXPECT_TRUE(idle[0]->closed()) << "the oldest unanswered connection made room";
  for (std::size_t i = 1; i < idle.size(); ++i) {
    EXPECT_TRUE(not_closed_early(*idle[i], connected)) << "connection " << i;
  }
  stalled.read_up_to(SIZE_MAX);
  ASSERT_TRUE(run_clients({&stalled}));
  EXPECT_EQ(stalled.status(), 200);
  EXPECT_TRUE(stalled.body() == page) << "got " << stalled.body().size() << " of " << page.size() << " bytes";
}

TEST_F(PreviewServer, AFloodOfTricklingConnectionsCannotLockThePageOut) {
  support::TempFolder folder;
  const PreviewAddress address = run_folder(folder.path(), 6);
  const std::string page = support::read_file(folder / "travel_route.html");

  // A hostile local program: as many connections as the cap, each trickling a byte of
  // a request head that never ends, and connecting again whenever the server closes it.
  const std::string opening = "GET " + address.target + " HTTP/1.1\r\nHost: " + address.host + "\r\nX-Slow: ";
  std::vector<std::unique_ptr<LoopbackClient>> flood;
  for (std::size_t i = 0; i < preview::max_preview_connections; ++i) {
    flood.push_back(std::make_unique<LoopbackClient>(address, opening));
  }
  std::size_t flood_connections = flood.size();
  std::size_t flood_answers = 0;
  const auto flood_turn = [&] {
    for (auto& client : flood) {
      if (client->closed()) {
        flood_answers += client->received().empty() ? 0 : 1;
        client = std::make_unique<LoopbackClient>(address, opening);
        ++flood_connections;
      } else if (client->sent() > 0) {
        client->send_more("a");
      }
    }
  };
  // Clients replaced in a turn are gone: the list handed to the loop is made anew after each.
  const auto all_of_flood = [&] {
    std::vector<LoopbackClient*> all;
    for (const auto& client : flood) {
      all.push_back(client.get());
    }
    return all;
  };
  // Until every one of them has sent its opening and is trickling.
  std::vector<LoopbackClient*> hostile = all_of_flood();
  ASSERT_TRUE(run_clients_until(hostile, [&] {
    flood_turn();
    hostile = all_of_flood();
    return std::all_of(flood.begin(), flood.end(), [&](const auto& c) { return c->sent() > opening.size(); });
  }));

  const auto asked = Clock::now();
  LoopbackClient browser(address, get_request(address));
  std::vector<LoopbackClient*> everyone = all_of_flood();
  everyone.push_back(&browser);
  const bool answered = run_clients_until(everyone, [&] {
    flood_turn();
    everyone = all_of_flood();
    everyone.push_back(&browser);
    return browser.closed();
  });
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  ASSERT_TRUE(answered) << "the page's request was locked out";
  EXPECT_EQ(browser.status(), 200);
  EXPECT_TRUE(browser.body() == page) << "got " << browser.body().size() << " of " << page.size() << " bytes";
  EXPECT_EQ(flood_answers, 0u) << "a trickled request head was answered";
  std::printf("[ flood    ] the page's request answered in %lld ms among %zu trickling connections (%zu made)\n",
              static_cast<long long>(took.count()), flood.size(), flood_connections);
}

TEST_F(PreviewServer, EachStartListensOnALoopbackAddressOfItsOwnAndAnswersOnlyItsHost) {
  support::TempFolder folder;
  const PreviewAddress first = run_folder(folder.path(), 5);
  const std::string page = support::read_file(folder / "travel_route.html");
  EXPECT_EQ(listening_addresses(first.port), std::vector<std::string>{first.ip});
  // Another loopback address of the same machine reaches nothing.
  LoopbackClient elsewhere(first.port, get_request(first), first.ip == "127.0.0.1" ? "127.0.0.2" : "127.0.0.1");
  run_clients({&elsewhere}, std::chrono::seconds(10));
  EXPECT_TRUE(elsewhere.refused());
  EXPECT_EQ(elsewhere.received(), "");

  preview::stop_preview();
  const PreviewAddress second = run_folder(folder.path(), 5);
  EXPECT_NE(second.ip, first.ip) << "two starts share an origin";
  EXPECT_NE(second.token, first.token);
  EXPECT_EQ(listening_addresses(second.port), std::vector<std::string>{second.ip});
  EXPECT_TRUE(serves(second, page));

  struct Row {
    const char* name;
    std::string host;
    int expected;
  };
  const Row rows[] = {
      {"its own address and port", second.host, 200},
      {"the earlier start's address and port", first.host, 421},
      {"its port on the earlier start's address", first.ip + ":" + std::to_string(second.port), 421},
      {"its port on 127.0.0.1", "127.0.0.1:" + std::to_string(second.port), second.ip == "127.0.0.1" ? 200 : 421},
      {"its address without the port", second.ip, 421},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(answer_to(second, request_for("GET " + second.target + " HTTP/1.1", "Host: " + row.host + "\r\n")),
              row.expected);
  }
  LoopbackClient old(first, get_request(first));
  run_clients({&old}, std::chrono::seconds(10));
  EXPECT_TRUE(old.refused()) << "the earlier start's address still answers";
}

} // namespace
} // namespace preview_test
