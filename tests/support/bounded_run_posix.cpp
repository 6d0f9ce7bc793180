#include "support/bounded_run.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace support {

namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string how_status_ended(int status) {
  if (WIFSIGNALED(status)) {
    return "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
           strsignal(WTERMSIG(status)) + ")";
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// True while any process of group `group` exists (zombies included).
bool group_exists(pid_t group) { return ::kill(-group, 0) == 0 || errno != ESRCH; }

// Feeds `input` and collects the output until the program closes its output or the
// deadline passes; false at the deadline.
bool exchange(int to_child, int from_child, const std::string& input, std::string& output,
              Clock::time_point deadline) {
  std::size_t written = 0;
  if (input.empty()) {
    ::close(to_child);
    to_child = -1;
  }
  for (;;) {
    pollfd fds[2] = {{from_child, POLLIN, 0}, {to_child, POLLOUT, 0}};
    const int ready = ::poll(fds, to_child >= 0 ? 2 : 1, milliseconds_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (to_child >= 0) ::close(to_child);
      return false;
    }
    if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(to_child, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        ::close(to_child);
        to_child = -1;
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char buffer[4096];
      const ssize_t n = ::read(from_child, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (to_child >= 0) ::close(to_child);
        return true;
      }
      output.append(buffer, static_cast<std::size_t>(n));
    }
  }
}

// Reaps `pid` by the deadline; false when it is still running then.
bool reap_by(pid_t pid, Clock::time_point deadline, int& status) {
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace

BoundedRun run_bounded(const std::vector<std::string>& argv, const std::string& input,
                       std::chrono::milliseconds bound, std::chrono::milliseconds grace) {
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&files, from_child[1], 1);
  posix_spawn_file_actions_adddup2(&files, from_child[1], 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Its own group, so that the bound ends whatever it started along with it.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  std::vector<std::string> words = argv;
  std::vector<char*> word_pointers;
  for (std::string& word : words) word_pointers.push_back(word.data());
  word_pointers.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      posix_spawnp(&pid, words.at(0).c_str(), &files, &attributes, word_pointers.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  ::close(to_child[0]);
  ::close(from_child[1]);
  if (failed != 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(failed));
  }

  BoundedRun run;
  const Clock::time_point deadline = Clock::now() + bound;
  const bool output_closed = exchange(to_child[1], from_child[0], input, run.output, deadline);
  int status = 0;
  // Output still open at the bound: the program has ended or not, at once.
  run.ended_in_time = reap_by(pid, output_closed ? deadline : Clock::now(), status);
  if (run.ended_in_time) {
    run.how_it_ended = how_status_ended(status);
    // A helper it started holds the output it inherited.
    run.left_processes_running = !output_closed;
  } else {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.how_it_ended = "still running after " + std::to_string(bound.count()) +
                       " ms, so killed with every process it started";
  }
  ::close(from_child[0]);

  // What it started must be gone once it has gone: wait a little for a helper that is
  // just leaving (and for its reaping), then end what is left.
  const Clock::time_point grace_end = Clock::now() + grace;
  while (group_exists(pid) && Clock::now() < grace_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (group_exists(pid)) {
    run.left_processes_running = run.left_processes_running || run.ended_in_time;
    ::kill(-pid, SIGKILL);
  }
  return run;
}

std::string describe(const std::vector<std::string>& argv, const BoundedRun& run,
                     std::chrono::milliseconds bound) {
  std::string command;
  for (const std::string& word : argv) command += (command.empty() ? "" : " ") + word;
  std::string text = command + " (bound " + std::to_string(bound.count()) + " ms): " +
                     run.how_it_ended;
  if (run.left_processes_running) {
    text += "; processes it started were still running after it ended, and were killed";
  }
  return text + "; it wrote: \"" + run.output + "\"";
}

} // namespace support
