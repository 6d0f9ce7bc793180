// The preview answers its own user's programs alone: a client of another user that
// has the address, the Host and the token gets nothing, and where the system will not
// say who opened a connection, the browser gets the page's file instead.
#include "loopback_client.hpp"

#include "preview/handoff.hpp"
#include "route/map_page.hpp"
#include "route/refused_calls.hpp"
#include "route/route_assembly.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <tcl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace preview_test {
namespace {

namespace fs = std::filesystem;

// Writes the page of a route of one photo into `folder`, as a folder run would.
route::WrittenPage write_page(const fs::path& folder) {
  route::ImageData image_data = {{{43.5, 11.9}, {2024, 6, 15, 10, 30, 0}}};
  return route::write_map_page(route::assemble_route(image_data), folder);
}

struct Account {
  uid_t uid;
  gid_t gid;
};

// In the child: a blocking GET of `address` to its end, then everything received.
[[noreturn]] void ask_and_report(const PreviewAddress& address, int report) {
  // Writes all of `text` to the report pipe, looping over partial writes and stopping at the first
  // error.
  const auto say = [report](const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(report, text.data() + done, text.size() - done);
      if (n <= 0) {
        break;
      }
      done += static_cast<std::size_t>(n);
    }
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The 30-second receive timeout keeps a server that never answers or closes from blocking the
  // child for good; recv then fails and the error is reported.
  timeval patience{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(address.port));
  ::inet_pton(AF_INET, address.ip.c_str(), &to.sin_addr);
  if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    say(std::string("connect: ") + std::strerror(errno));
    ::_exit(1);
  }
  const std::string request = get_request(address);
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    say(std::string("send: ") + std::strerror(errno));
    ::_exit(1);
  }
  std::string received;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  // A reset ends the read like a close, so a client that is cut off either way reports what it
  // got, possibly nothing.
  if (got < 0 && errno != ECONNRESET) {
    say(std::string("recv: ") + std::strerror(errno));
    ::_exit(1);
  }
  // The "answered:" prefix lets the parent tell a finished GET from the child's error texts.
  say("answered:" + received);
  ::_exit(0);
}

// What a client in a child process, as `account` (or this process's user), got from
// the preview, which answers from this process's event loop meanwhile.
std::string fetch_in_child(const PreviewAddress& address, std::optional<Account> account) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    return "pipe failed";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    // Supplementary groups and the group are dropped first, because once setuid drops root the
    // process can change neither.
    if (account && (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 ||
                    ::setuid(account->uid) != 0)) {
      const std::string failed = std::string("dropping to the other user: ") + std::strerror(errno);
      [[maybe_unused]] const ssize_t n = ::write(report[1], failed.data(), failed.size());
      ::_exit(1);
    }
    // ask_and_report never returns. Both it and the error path above end with _exit, so the forked
    // child never runs the test runner's exit handlers or flushes its copied stdio buffers.
    ask_and_report(address, report[1]);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return "fork failed";
  }
  std::string told;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (bool open = true; open;) {
    // The server lives in this process's Tcl event loop. Every pending event is therefore handled
    // before each 1 ms look at the pipe; otherwise the child's request would never be answered.
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) != 0) {
    }
    pollfd ready{report[0], POLLIN, 0};
    if (::poll(&ready, 1, 1) > 0) {
      char buffer[65536];
      const ssize_t got = ::read(report[0], buffer, sizeof buffer);
      // A read of 0 (the child has exited) or an error ends the loop.
      open = got > 0;
      told.append(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    // After 60 seconds the child is killed; waitpid below reaps it in either case.
    if (std::chrono::steady_clock::now() > give_up) {
      ::kill(child, SIGKILL);
      told += " (the child's client had no answer after 60 seconds)";
      break;
    }
  }
  ::close(report[0]);
  ::waitpid(child, nullptr, 0);
  return told;
}

TEST(PreviewOwnerCheck, AnotherUsersClientWithAddressHostAndTokenGetsNoByte) {
  // Only root can switch a child process to another user.
  if (::geteuid() != 0) {
    GTEST_SKIP()
        << "only root can start a client of another user (run the suite as root for this test)";
  }
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no user nobody on this system";
  support::TempFolder folder;
  route::WrittenPage page = write_page(folder.path());
  const std::string bytes = support::read_file(page.map_path);
  // No interpreter is passed, so nothing stops the server on its own, and the test calls
  // stop_preview at the end.
  const PreviewAddress address =
      parse_preview_address(preview::handoff_address(std::move(page), nullptr));

  struct Row {
    const char* name;
    std::optional<Account> account;
    bool gets_page;
  };
  // This user's client asks both before and after, showing that the other user's attempt neither
  // stops the server nor changes what it serves.
  const Row rows[] = {
      {"this user's client", std::nullopt, true},
      {"nobody's client", Account{nobody->pw_uid, nobody->pw_gid}, false},
      {"this user's client afterwards", std::nullopt, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string told = fetch_in_child(address, row.account);
    ASSERT_TRUE(told.starts_with("answered:")) << told;
    const std::string received = told.substr(std::strlen("answered:"));
    if (row.gets_page) {
      EXPECT_TRUE(received.starts_with("HTTP/1.1 200 ")) << received.substr(0, 200);
      EXPECT_TRUE(received.ends_with(bytes)) << "got " << received.size() << " bytes";
    } else {
      // The other user's connection is closed or reset without a byte, which ask_and_report
      // reports as an empty answer.
      EXPECT_TRUE(received.empty())
          << "the other user's client was answered: " << received.substr(0, 80);
    }
  }
  preview::stop_preview();
}

TEST(PreviewOwnerCheck, TheBrowserGetsTheFileWhereTheSystemWillNotSayWhoConnects) {
  support::TempFolder folder;
  // The fallback address names the resolved folder, so the expected text is built from its
  // canonical path.
  const fs::path resolved = fs::canonical(folder.path());
  struct Row {
    const char* name;
    std::vector<route_test::Refusal> refused;
    bool served;
  };
  // The socket diagnostics are asked with sendto, which nothing else of the preview uses.
  const Row rows[] = {
      {"nothing refused", {}, true},
      {"the socket diagnostics refused", {{SYS_sendto, EACCES}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string handed = route_test::run_with_refused_calls(row.refused, [&] {
      std::string address = preview::handoff_address(write_page(folder.path()), nullptr);
      // The server is stopped inside the same call, so each row starts a server of its own.
      preview::stop_preview();
      return address;
    });
    if (row.served) {
      EXPECT_TRUE(handed.starts_with("http://127.")) << handed;
    } else {
      EXPECT_EQ(handed, "file://" + (resolved / route::map_file_name).string());
    }
  }
}

} // namespace
} // namespace preview_test
