// The private hand-off folder against the ways a program run ends from outside: the
// signals of a logout, a closed terminal and Ctrl+C remove it, and a later run removes
// what a killed run (SIGKILL, which no program can catch) left behind, and only that.
#include "support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One run of the program, started with XDG_RUNTIME_DIR set to `runtime`.
class HeldHandover {
public:
  explicit HeldHandover(const fs::path& runtime) {
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) {
      throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, input[0], 0);
    posix_spawn_file_actions_adddup2(&files, output[1], 1);
    posix_spawn_file_actions_addclose(&files, input[1]);
    posix_spawn_file_actions_addclose(&files, output[0]);
    // The signals at their defaults, as a desktop starts the program (a background job
    // of a shell would ignore SIGINT).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
      sigaddset(&defaults, s);
    }
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime.string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (!std::string(*variable).starts_with("XDG_RUNTIME_DIR=")) {
        environment.emplace_back(*variable);
      }
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) {
      envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string program = HOLD_PRIVATE_HANDOVER;
    char* argv[] = {program.data(), nullptr};
    const int failed = posix_spawn(&pid_, program.c_str(), &files, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    if (failed != 0) {
      ::close(output[0]);
      throw std::runtime_error("cannot start " + program);
    }
    // The address comes once the folder and its file are made; a run that gives none
    // within the bound is ended, and the test sees no file.
    std::string line;
    const auto deadline = Clock::now() + start_bound;
    for (char c = 0; c != '\n';) {
      pollfd ready{output[0], POLLIN, 0};
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (::poll(&ready, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0 ||
          ::read(output[0], &c, 1) != 1) {
        break;
      }
      if (c != '\n') line += c;
    }
    ::close(output[0]);
    const std::string scheme = "file://";
    if (line.starts_with(scheme)) {
      file_ = line.substr(scheme.size());
    } else {
      ADD_FAILURE() << program << " gave no file:// address within " << start_bound.count()
                    << " ms; it printed \"" << line << "\"";
    }
  }
  ~HeldHandover() {
    if (input_ >= 0) {
      ::close(input_);
    }
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  HeldHandover(const HeldHandover&) = delete;
  HeldHandover& operator=(const HeldHandover&) = delete;

  const fs::path& file() const { return file_; }
  pid_t pid() const { return pid_; }

  // Ends the run with `signal_number` and gives its wait status.
  int end_with(int signal_number) {
    ::kill(pid_, signal_number);
    return wait();
  }
  // Closes its input, the run's own way to end, and gives its wait status.
  int end_normally() {
    ::close(input_);
    input_ = -1;
    return wait();
  }

private:
  // Waits at most end_bound for the run to end; one still running then is killed, and
  // the test fails saying so.
  int wait() {
    int status = 0;
    const auto deadline = Clock::now() + end_bound;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        ADD_FAILURE() << "hold_private_handover (pid " << pid_ << ") had not ended "
                      << end_bound.count() << " ms after it was told to end; killed";
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return status;
  }

  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds start_bound{20000};
  static constexpr std::chrono::milliseconds end_bound{10000};

  pid_t pid_ = -1;
  int input_ = -1;
  fs::path file_;
};


TEST(HandoverSignals, EndingSignalsRemoveThePrivateFolderAndEndTheRunAsTheSignalWould) {
  struct Row {
    const char* name;
    int signal_number;
  };
  const Row rows[] = {{"SIGTERM (logout, kill)", SIGTERM}, {"SIGINT (Ctrl+C)", SIGINT}, {"SIGHUP (terminal closed)", SIGHUP}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    support::TempFolder runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    HeldHandover run(runtime.path());
    ASSERT_FALSE(run.file().empty()) << "no private file was handed over";
    ASSERT_TRUE(fs::exists(run.file()));
    const int status = run.end_with(row.signal_number);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal_number)
        << "the run did not end by the signal; wait status " << status;
    EXPECT_FALSE(fs::exists(run.file())) << "the file outlives the run";
    EXPECT_FALSE(fs::exists(run.file().parent_path())) << "the folder outlives the run";
  }
}

TEST(HandoverSignals, ALaterRunRemovesOnlyWhatKilledRunsOfThisUserLeftBehind) {
  support::TempFolder runtime;
  fs::permissions(runtime.path(), fs::perms::owner_all);
  fs::path killed_folder;
  pid_t gone = 0;
  {
    HeldHandover killed(runtime.path());
    ASSERT_FALSE(killed.file().empty());
    gone = killed.pid();
    killed_folder = killed.file().parent_path();
    const int status = killed.end_with(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  // No program can act on SIGKILL: its folder stays until the next run.
  ASSERT_TRUE(fs::exists(killed_folder / "travel_route.html"));

  const auto made = [&](const std::string& name) {
    fs::create_directory(runtime / name);
    fs::permissions(runtime / name, fs::perms::owner_all);
    support::write_file(runtime / name / "travel_route.html", "left");
    return runtime / name;
  };
  const std::string gone_pid = std::to_string(gone);
  // Named for a live process: a run starting now names its folder before it locks it.
  const fs::path live = made("orvella-" + std::to_string(::getpid()) + "-abcdef");
  // Locked by a live run elsewhere (another machine with the same home, another pid namespace).
  const fs::path locked = made("orvella-" + gone_pid + "-lockdd");
  const int lock = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  // Not a folder this program names.
  const fs::path other_name = made("orvella-" + gone_pid + "-toolong");
  // A file, not a folder.
  support::write_file(runtime / ("orvella-" + gone_pid + "-afile0"), "a file");
  // Another user's, where the test can make one.
  fs::path others;
  if (::geteuid() == 0) {
    others = made("orvella-" + gone_pid + "-others");
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
  }

  {
    HeldHandover later(runtime.path());
    ASSERT_FALSE(later.file().empty());
    EXPECT_FALSE(fs::exists(killed_folder)) << "the killed run's folder was left";
    EXPECT_TRUE(fs::exists(live / "travel_route.html")) << "a live process's folder was removed";
    EXPECT_TRUE(fs::exists(locked / "travel_route.html")) << "a locked folder was removed";
    EXPECT_TRUE(fs::exists(other_name / "travel_route.html"));
    EXPECT_TRUE(fs::exists(runtime / ("orvella-" + gone_pid + "-afile0")));
    if (!others.empty()) {
      EXPECT_TRUE(fs::exists(others / "travel_route.html")) << "another user's folder was removed";
    }
    const fs::path own = later.file().parent_path();
    EXPECT_TRUE(fs::exists(later.file()));
    const int status = later.end_normally();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    EXPECT_FALSE(fs::exists(own)) << "the run's own folder outlives it";
  }
  ::close(lock);
}

} // namespace
