// The hand-off when no loopback socket can be opened: this binary forbids itself
// every IPv4 and IPv6 socket before the tests start, as a locked-down system would.
#include "preview/handoff.hpp"
#include "route/map_page.hpp"
#include "route/route_assembly.hpp"
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <tcl.h>

#include "support/seccomp_arch.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

namespace preview_test {
namespace {

namespace fs = std::filesystem;

TEST(PreviewHandoffFallback, BrowserGetsTheFileAddressWhenNoLoopbackSocketOpens) {
  struct Row {
    const char* name;
    const char* folder_name;
    // The tail is percent-encoded; in the second row '#' becomes %23, '%' becomes %25 and '?'
    // becomes %3F, while blanks stay as they are.
    const char* address_tail; // after the resolved work folder
  };
  const Row rows[] = {
      {"plain", "trip", "/trip/travel_route.html"},
      {"blanks and reserved characters", "Trip #3 at 100% ?", "/Trip %233 at 100%25 %3F/travel_route.html"},
  };
  route::ImageData image_data = {{{48.1, 11.5}, {2024, 6, 15, 10, 5, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder work;
    fs::create_directory(work / row.folder_name);
    route::WrittenPage page = route::write_map_page(route::assemble_route(image_data), work / row.folder_name);
    EXPECT_EQ(preview::handoff_address(std::move(page), nullptr),
              "file://" + fs::canonical(work.path()).string() + row.address_tail);
  }
}

// The architecture the filter's first comparison expects.
constexpr unsigned this_arch = support::seccomp_arch;

// socket(AF_INET or AF_INET6, ...) fails with EACCES; everything else is allowed.
void forbid_inet_sockets() {
  // Calls from another architecture are allowed. Only socket() has its first argument read;
  // AF_INET jumps two statements, past the AF_INET6 test and the ALLOW, to the EACCES return, and
  // AF_INET6 jumps one.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_INET6, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA)),
  };
  sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  // The kernel installs a filter for a process without privileges only after no_new_privs is set;
  // if either call fails, the binary stops before any test runs.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    std::perror("seccomp");
    std::exit(1);
  }
  // Proves the filter is in force: an IPv4 socket must fail with exactly EACCES, or the tests
  // below would not test the fallback.
  if (socket(AF_INET, SOCK_STREAM, 0) >= 0 || errno != EACCES) {
    std::fprintf(stderr, "IPv4 sockets are still allowed\n");
    std::exit(1);
  }
}

} // namespace
} // namespace preview_test

int main(int argc, char** argv) {
  Tcl_FindExecutable(argv[0]);
  // Installed before InitGoogleTest and RUN_ALL_TESTS, so every test runs under the filter.
  preview_test::forbid_inet_sockets();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
