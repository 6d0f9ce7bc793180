#include "shell/private_handover.hpp"

#include "route/map_page.hpp"
#include "route/write_all_posix.hpp"
#include "shell/map_handoff.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

constexpr const char* part_name = "travel_route.html.part";
constexpr std::string_view folder_prefix = "orvella-";

// The folder made for this program run, held open so that every write lands in it
// even if its name were changed under us, and locked while this run lives, so that
// the next run can tell it from one a killed run left behind.
struct PrivateFolder {
  std::filesystem::path path;
  int fd = -1;
  pid_t owner = 0;

  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  // At the program's exit, whatever way it takes.
  ~PrivateFolder() { remove(); }

  void remove();
};

PrivateFolder the_folder;

// What a signal handler needs to remove the folder: no allocation, no locks.
char folder_path_for_signals[PATH_MAX];
volatile sig_atomic_t folder_fd_for_signals = -1;
volatile sig_atomic_t folder_owner_for_signals = 0;

void PrivateFolder::remove() {
  // A forked child that exits must not take its parent's file away.
  if (fd < 0 || owner != ::getpid()) {
    return;
  }
  folder_fd_for_signals = -1;
  ::unlinkat(fd, route::map_file_name, 0);
  ::unlinkat(fd, part_name, 0);
  ::close(fd);
  fd = -1;
  ::rmdir(path.c_str());
  path.clear();
}

constexpr int removing_signals[] = {SIGTERM, SIGINT, SIGHUP};

// Removes the folder, then ends the program as the signal would have.
void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  const int fd = folder_fd_for_signals;
  if (fd >= 0 && folder_owner_for_signals == ::getpid()) {
    folder_fd_for_signals = -1;
    ::unlinkat(fd, route::map_file_name, 0);
    ::unlinkat(fd, part_name, 0);
    ::rmdir(folder_path_for_signals);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // Pending until the handler returns and the signal is unblocked, then the default action.
  ::raise(signal_number);
  errno = saved_errno;
}

// Logging out, a closed terminal and Ctrl+C end the program with these; a signal that
// was ignored when the program started (nohup) stays ignored.
void remove_folder_on_ending_signals() {
  static bool installed = false;
  if (installed) {
    return;
  }
  installed = true;
  for (const int signal_number : removing_signals) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (const int other : removing_signals) {
      sigaddset(&action.sa_mask, other);
    }
    ::sigaction(signal_number, &action, nullptr);
  }
}

// The pid in a folder name "orvella-PID-XXXXXX", or 0.
pid_t pid_in_name(std::string_view name) {
  if (!name.starts_with(folder_prefix)) {
    return 0;
  }
  name.remove_prefix(folder_prefix.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() - dash - 1 != 6 ||
      name.substr(0, dash).find_first_not_of("0123456789") != std::string_view::npos) {
    return 0;
  }
  return static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
}

// Removes the folders in `base` that runs of this user left behind when they were
// killed: this user's own, named for a process that is gone, and not locked, so not
// held by a run alive elsewhere (another machine sharing the home folder, another pid
// namespace). A fresh folder is named for its live maker before it is locked.
void remove_leftovers_in(const std::string& base) {
  DIR* listing = ::opendir(base.c_str());
  if (listing == nullptr) {
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const pid_t pid = pid_in_name(entry->d_name);
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) {
      continue;
    }
    const int fd = ::openat(::dirfd(listing), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat folder {};
    if (::fstat(fd, &folder) == 0 && folder.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(fd, route::map_file_name, 0);
      ::unlinkat(fd, part_name, 0);
      ::unlinkat(::dirfd(listing), entry->d_name, AT_REMOVEDIR);
    }
    ::close(fd);
  }
  ::closedir(listing);
}

// A new folder only this user can enter, in `base`; false when none can be made there.
bool make_private_folder_in(const std::string& base) {
  if (base.empty() || base[0] != '/') {
    return false;
  }
  remove_leftovers_in(base);
  std::string pattern = base + (base.ends_with('/') ? "" : "/") + std::string(folder_prefix) +
                        std::to_string(::getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof folder_path_for_signals || ::mkdtemp(pattern.data()) == nullptr) {
    return false;
  }
  const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat made {};
  if (fd < 0 || ::fchmod(fd, S_IRWXU) != 0 || ::fstat(fd, &made) != 0 || made.st_uid != ::geteuid() ||
      (made.st_mode & (S_IRWXG | S_IRWXO)) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    ::rmdir(pattern.c_str());
    return false;
  }
  the_folder.path = pattern;
  the_folder.fd = fd;
  the_folder.owner = ::getpid();
  std::memcpy(folder_path_for_signals, pattern.c_str(), pattern.size() + 1);
  folder_owner_for_signals = the_folder.owner;
  folder_fd_for_signals = fd;
  remove_folder_on_ending_signals();
  return true;
}

// A folder of this user's that no other user can write to, made 0700 where it is
// missing: `folder` itself, and each missing folder on the way to it.
bool have_own_folder(const std::filesystem::path& folder) {
  struct stat found {};
  if (::lstat(folder.c_str(), &found) != 0) {
    if (errno != ENOENT || folder == folder.parent_path() || !have_own_folder(folder.parent_path())) {
      return false;
    }
    if (::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
      return false;
    }
    if (::lstat(folder.c_str(), &found) != 0) {
      return false;
    }
  }
  // A folder on the way may be the system's (/home); the last one must be this user's.
  return S_ISDIR(found.st_mode) && (found.st_uid == ::geteuid() || found.st_uid == 0) &&
         (found.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where the private folder goes: $XDG_RUNTIME_DIR, the user's own by design, or else
// the user's cache folder, which no other user can write to either. Never the shared
// temporary folder, where another user could take the name once this run is over.
bool have_private_folder() {
  if (the_folder.fd >= 0 && the_folder.owner == ::getpid()) {
    return true;
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && make_private_folder_in(runtime)) {
    return true;
  }
  std::filesystem::path cache;
  if (const char* xdg_cache = std::getenv("XDG_CACHE_HOME"); xdg_cache != nullptr && xdg_cache[0] == '/') {
    cache = xdg_cache;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    cache = std::filesystem::path(home) / ".cache";
  } else {
    return false;
  }
  const std::filesystem::path orvella = cache / "orvella";
  if (!have_own_folder(orvella)) {
    return false;
  }
  struct stat found {};
  if (::lstat(orvella.c_str(), &found) != 0 || found.st_uid != ::geteuid()) {
    return false;
  }
  return make_private_folder_in(orvella.string());
}

// The address is the server's own, on a loopback address: digits, lower-case hex and
// "/:.". Anything else would need escaping in the page, so it is refused instead.
bool plain_address(std::string_view address) {
  return address.starts_with("http://127.") &&
         address.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789/:._") == std::string_view::npos;
}

std::string redirect_page(const std::string& address) {
  return "<!DOCTYPE html>\n"
         "<html lang=\"en\">\n"
         "<head>\n"
         "<meta charset=\"utf-8\">\n"
         "<meta name=\"referrer\" content=\"no-referrer\">\n"
         "<meta http-equiv=\"refresh\" content=\"0; url=" + address + "\">\n"
         "<title>travel_route.html</title>\n"
         "<script>location.replace(\"" + address + "\");</script>\n"
         "</head>\n"
         "<body><p><a href=\"" + address + "\">travel_route.html</a></p></body>\n"
         "</html>\n";
}

// Written whole beside the old one and renamed over it, so the browser never reads half.
bool write_redirect(const std::string& address) {
  ::unlinkat(the_folder.fd, part_name, 0);
  const int fd = ::openat(the_folder.fd, part_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
  if (fd < 0) {
    return false;
  }
  bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && route::write_all(fd, redirect_page(address));
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(the_folder.fd, part_name, the_folder.fd, route::map_file_name) == 0;
  if (!ok) {
    ::unlinkat(the_folder.fd, part_name, 0);
  }
  return ok;
}

} // namespace

std::optional<std::string> private_handover(const std::string& address) {
  if (!plain_address(address) || !have_private_folder() || !write_redirect(address)) {
    return std::nullopt;
  }
  return map_address(the_folder.path / route::map_file_name);
}

void end_private_handover() { the_folder.remove(); }

} // namespace shell
