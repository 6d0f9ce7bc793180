#include "photo_child.hpp"

#include "photo_report.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace route_test {

namespace {

long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  }
  return -1;
}

void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// How long a child may read one small file before its own alarm ends it.
constexpr unsigned read_bound_seconds = 60;

// How much more address space a child may take: enough for any honest read of these
// small files, far below what a length field of a few GB would ask for.
constexpr rlim_t address_space_budget = rlim_t{1} << 30;

// Reads `file` and reports on `out`, then ends without running the parent's cleanup.
[[noreturn]] void read_in_this_child(const std::filesystem::path& file, int out) {
  // A hang ends here with SIGALRM, which the parent reports.
  ::alarm(read_bound_seconds);
  // A runaway allocation fails in the child instead of exhausting the machine;
  // allowed on top of what is mapped now, which under ASan includes its shadow.
  const rlimit limit{static_cast<rlim_t>(status_kb("VmSize")) * 1024 + address_space_budget,
                     RLIM_INFINITY};
  // "5" restarts the peak RSS from the current RSS, so the growth is this read's alone.
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5" << std::flush;
  if (::setrlimit(RLIMIT_AS, &limit) != 0 || !clear_refs) {
    write_all(out, "cannot limit the address space or reset the peak RSS\n");
    ::_exit(3);
  }
  const long rss_before = status_kb("VmRSS");

  const std::string report =
      read_and_report(file, [rss_before] { return status_kb("VmHWM") - rss_before; });
  write_all(out, report);
  ::_exit(0);
}

} // namespace

ChildRun read_in_child_process(const std::filesystem::path& file) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(pipe_fds[0]);
    read_in_this_child(file, pipe_fds[1]);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ChildRun run;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
    run.how_it_ended = "still reading " + file.string() + " after " +
                       std::to_string(read_bound_seconds) + " s, so its alarm ended it";
  } else if (WIFSIGNALED(status)) {
    run.how_it_ended = std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                       strsignal(WTERMSIG(status)) + ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.how_it_ended = "exit status " + std::to_string(WEXITSTATUS(status)) + "; " + report;
  } else {
    run.ended_normally = true;
  }
  run.report = std::move(report);
  return run;
}

} // namespace route_test
