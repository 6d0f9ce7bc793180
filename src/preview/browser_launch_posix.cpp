#include "preview/browser_launch.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace preview {

namespace {

#ifdef __APPLE__
constexpr const char* launcher = "open";
#else
constexpr const char* launcher = "xdg-open";
#endif

} // namespace

std::string file_address_path(const std::filesystem::path& resolved) { return resolved.native(); }

void open_in_browser(const std::string& address) {
  std::string program = launcher;
  std::string argument = address;
  char* argv[] = {program.data(), argument.data(), nullptr};

  // The browser starts with no blocked signals and SIGPIPE back at its default
  // (Tcl ignores it, and ignored signals survive exec).
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    return;
  }
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The browser is on its own: it neither reads our input nor writes into our
  // standard error, which carries the program's failure reports.
  posix_spawn_file_actions_t files;
  if (posix_spawn_file_actions_init(&files) != 0) {
    posix_spawnattr_destroy(&attributes);
    return;
  }
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);

  // A short-lived middle child starts the browser in its own session and exits at
  // once; reaping it here leaves the browser to init, so no zombie stays behind and
  // SIGCHLD (which Tcl's exec relies on) is left alone.
  const pid_t middle = fork();
  if (middle == 0) {
    setsid();
    pid_t browser = 0;
    const int failed = posix_spawnp(&browser, launcher, &files, &attributes, argv, environ);
    _exit(failed == 0 ? 0 : 1);
  }
  if (middle > 0) {
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
}

} // namespace preview
