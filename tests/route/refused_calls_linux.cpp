/*
 * Runs a test body in a forked child whose seccomp filter makes chosen system calls fail with a
 * chosen errno. The body's string comes back through one anonymous shared page.
 * run_with_refused_calls maps and presets the page, then forks. Only the child arms an alarm,
 * installs the filter from install_filter and runs the body. The parent waits and turns the
 * child's end into one line.
 */
#include "refused_calls.hpp"

#include "support/seccomp_arch.hpp"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <string>

namespace route_test {

namespace {

// The filter's first jump lets calls made under any other architecture through unchecked.
constexpr unsigned this_arch = support::seccomp_arch;

// One page for the answer, its NUL included, so at most 4095 characters come back.
constexpr std::size_t result_size = 4096;

// How long a body may run: it writes one small page.
constexpr unsigned body_bound_seconds = 60;

bool install_filter(const std::vector<Refusal>& refused) {
  // The program loads the architecture, then the call number. Each refusal adds a pair: on a
  // match, control falls to its errno return; otherwise it skips that return.
  std::vector<sock_filter> program = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, this_arch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  for (const Refusal& refusal : refused) {
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(refusal.call), 0, 1));
    // The error is masked to the return value's data bits before it is joined with
    // SECCOMP_RET_ERRNO.
    program.push_back(BPF_STMT(BPF_RET | BPF_K,
                               SECCOMP_RET_ERRNO | (static_cast<unsigned>(refusal.error) & SECCOMP_RET_DATA)));
  }
  program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
  // PR_SET_NO_NEW_PRIVS must be set first, or an unprivileged process may not install a filter.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

} // namespace

std::string run_with_refused_calls(const std::vector<Refusal>& refused,
                                   const std::function<std::string()>& body) {
  // The answer comes back through shared memory: the child may be refused write().
  void* shared = mmap(nullptr, result_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) {
    return std::string("mmap: ") + std::strerror(errno);
  }
  char* result = static_cast<char*>(shared);
  // Preset, so a child that dies before writing still leaves a readable line.
  std::strcpy(result, "the child ended without an answer");
  const pid_t child = fork();
  if (child == 0) {
    // A body that hangs ends here with SIGALRM, which the parent reports.
    ::alarm(body_bound_seconds);
    if (!install_filter(refused)) {
      std::strcpy(result, "the seccomp filter was not accepted");
      _exit(1);
    }
    std::string answer;
    try {
      answer = body();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    // Cut to 4095 bytes so that the copy with its NUL fits in the page.
    answer.resize(std::min(answer.size(), result_size - 1));
    std::memcpy(result, answer.c_str(), answer.size() + 1);
    _exit(0);
  }
  std::string answer;
  int status = 0;
  if (child < 0) {
    answer = std::string("fork: ") + std::strerror(errno);
  } else if (waitpid(child, &status, 0) != child) {
    answer = std::string("waitpid: ") + std::strerror(errno);
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    answer = "the child was still running after " + std::to_string(body_bound_seconds) +
             " s, so its alarm ended it";
  } else if (WIFSIGNALED(status)) {
    answer = "the child was killed by signal " + std::to_string(WTERMSIG(status));
  } else if (WEXITSTATUS(status) != 0) {
    // The page holds the child's own line, such as the filter message, and the exit status is
    // added to it.
    answer = std::string(result) + " (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  } else {
    answer = result;
  }
  munmap(shared, result_size);
  return answer;
}

} // namespace route_test
