#include "window_fixture.hpp"
#include "window_fixture_platform.hpp"

#include "support/temp_folder.hpp"

#include <dirent.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace shell_test {

namespace {

constexpr const char* browser_log_variable = "ORVELLA_TEST_BROWSER_LOG";

// Writes each call's arguments into a file of its own, renamed into place when complete.
// The files are numbered in the order the calls claim a number (mkdir is atomic), not
// by process id: ids wrap, and as text call.100002 sorts before call.99998.
constexpr const char* stand_in_browser = R"(#!/bin/sh
log=$ORVELLA_TEST_BROWSER_LOG
n=1
until mkdir "$log/number.$n" 2>/dev/null; do
  [ -d "$log" ] || exit 2
  n=$((n + 1))
done
record=$(printf '%s/call.%06d' "$log" "$n")
printf '%s\n' "$@" > "$record.part" && mv "$record.part" "$record"
)";

// The folder holding the stand-in `xdg-open`, put in front of PATH once per process.
void install_stand_in_browser() {
  static const auto folder = [] {
    auto bin = std::make_unique<support::TempFolder>();
    const auto script = bin->path() / "xdg-open";
    support::write_file(script, stand_in_browser);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string search = bin->path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    setenv("PATH", search.c_str(), 1);
    return bin;
  }();
  (void)folder;
}

} // namespace

// The stand-in is a two-line shell script.
const std::chrono::milliseconds browser_start_bound{1000};

const bool names_are_native_bytes = true;
const bool folders_list_in_name_order = false;
const bool symbolic_links_for_everyone = true;
const char* const echo_command = "echo";

void set_environment(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

bool no_children_left() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// An empty folder as the whole search path: xdg-open is nowhere.
NoBrowserAvailable::NoBrowserAvailable() : saved_(std::getenv("PATH")) {
  setenv("PATH", empty_.path().c_str(), 1);
}

NoBrowserAvailable::~NoBrowserAvailable() { setenv("PATH", saved_.c_str(), 1); }

void record_browser_calls_in(const std::filesystem::path& log) {
  install_stand_in_browser();
  setenv(browser_log_variable, log.c_str(), 1);
}

int redirect_stderr_to(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    throw std::runtime_error("cannot open " + file.string());
  }
  const int saved = dup(2);
  dup2(fd, 2);
  close(fd);
  return saved;
}

void restore_stderr(int saved) {
  dup2(saved, 2);
  close(saved);
}

std::vector<std::string> listing_order(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    throw std::runtime_error("cannot list " + folder.string());
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      names.push_back(name);
    }
  }
  closedir(dir);
  return names;
}

} // namespace shell_test
