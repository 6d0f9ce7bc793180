// Where the drawn loopback address will not take a listener: this binary has every
// bind() it makes answered by a supervisor thread, which lets 127.0.0.1 through and
// fails any other address with the error a row asks for, as a local program holding
// every port of the address, or a system without the address, would.
#include "preview/handoff.hpp"
#include "route/map_page.hpp"
#include "route/route_assembly.hpp"
#include "support/seccomp_arch.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <tcl.h>

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace preview_test {
namespace {

namespace fs = std::filesystem;

// The error for a bind on an IPv4 address other than 127.0.0.1; 0 lets it through.
std::atomic<int> other_address_error{0};
std::mutex seen_lock;
// The IPv4 addresses of the binds asked for, in order.
std::vector<std::string> seen_binds;

std::vector<std::string> take_seen_binds() {
  const std::lock_guard<std::mutex> hold(seen_lock);
  return std::exchange(seen_binds, {});
}

void supervise(int listener) {
  for (;;) {
    seccomp_notif request{};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
      if (errno == EINTR || errno == ENOENT) {
        continue;
      }
      std::perror("SECCOMP_IOCTL_NOTIF_RECV");
      std::abort();
    }
    seccomp_notif_resp response{};
    response.id = request.id;
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    // The caller is a thread of this process, blocked in the call: its address is readable here.
    const auto* address = reinterpret_cast<const sockaddr*>(request.data.args[1]);
    if (address != nullptr && address->sa_family == AF_INET) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
      {
        const std::lock_guard<std::mutex> hold(seen_lock);
        seen_binds.emplace_back(text);
      }
      const int error = other_address_error.load();
      if (std::string(text) != "127.0.0.1" && error != 0) {
        response.flags = 0;
        response.error = -error;
      }
    }
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }
}

// Hands this thread's bind() calls to a supervisor thread, started first so that the
// filter, which threads started later inherit, is not its own.
void supervise_binds() {
  std::promise<int> listener;
  std::thread([](std::future<int> fd) { supervise(fd.get()); }, listener.get_future()).detach();
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, support::seccomp_arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_bind, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  const long fd = prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
                      ? ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                  SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter)
                      : -1;
  if (fd < 0) {
    std::perror("seccomp user notification");
    std::exit(1);
  }
  listener.set_value(static_cast<int>(fd));
}

TEST(PreviewBindFailure, OnlyAnAddressTheSystemCannotAssignSendsThePreviewTo127001) {
  struct Row {
    const char* name;
    int error; // for a bind on a drawn address
    bool served_on_drawn;
    bool served_on_127_0_0_1;
  };
  const Row rows[] = {
      {"the drawn address takes the listener", 0, true, false},
      // A local program holding every free port cannot push the preview onto an old origin.
      {"no drawn address has a free port", EADDRINUSE, false, false},
      {"the system has no drawn address", EADDRNOTAVAIL, false, true},
  };
  route::ImageData image_data = {{{48.1, 11.5}, {2024, 6, 15, 10, 5, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder folder;
    other_address_error = row.error;
    take_seen_binds();
    const std::string handed = preview::handoff_address(
        route::write_map_page(route::assemble_route(image_data), folder.path()), nullptr);
    preview::stop_preview();
    const std::vector<std::string> binds = take_seen_binds();
    ASSERT_FALSE(binds.empty()) << "the preview asked for no listener";

    const std::set<std::string> drawn(binds.begin(), binds.end());
    EXPECT_EQ(drawn.count("127.0.0.1"), row.served_on_127_0_0_1 ? 1u : 0u)
        << ::testing::PrintToString(binds);
    if (row.served_on_drawn) {
      EXPECT_EQ(binds.size(), 1u);
      EXPECT_TRUE(handed.starts_with("http://" + binds[0] + ":")) << handed;
    } else if (row.served_on_127_0_0_1) {
      EXPECT_EQ(binds.size(), 2u) << ::testing::PrintToString(binds);
      EXPECT_TRUE(handed.starts_with("http://127.0.0.1:")) << handed;
    } else {
      EXPECT_GT(binds.size(), 1u) << "no other address was drawn";
      EXPECT_EQ(drawn.size(), binds.size())
          << "an address was drawn twice: " << ::testing::PrintToString(binds);
      EXPECT_EQ(handed, "file://" + (fs::canonical(folder.path()) / route::map_file_name).string());
    }
  }
}

} // namespace
} // namespace preview_test

int main(int argc, char** argv) {
  Tcl_FindExecutable(argv[0]);
  preview_test::supervise_binds();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
