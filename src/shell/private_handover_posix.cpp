#include "shell/private_handover.hpp"

#include "route/map_page.hpp"
#include "route/write_all_posix.hpp"
#include "shell/map_handoff.hpp"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

constexpr const char* part_name = "travel_route.html.part";

// The folder made for this program run, held open so that every write lands in it
// even if its name were changed under us.
struct PrivateFolder {
  std::filesystem::path path;
  int fd = -1;
  pid_t owner = 0;

  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  // At the program's exit, whatever way it takes.
  ~PrivateFolder() { remove(); }

  void remove() {
    // A forked child that exits must not take its parent's file away.
    if (fd < 0 || owner != ::getpid()) {
      return;
    }
    ::unlinkat(fd, route::map_file_name, 0);
    ::unlinkat(fd, part_name, 0);
    ::close(fd);
    fd = -1;
    ::rmdir(path.c_str());
    path.clear();
  }
};

PrivateFolder the_folder;

// A new folder only this user can enter, in `base`; false when none can be made there.
bool make_private_folder_in(const char* base) {
  if (base == nullptr || base[0] != '/') {
    return false;
  }
  std::string pattern = std::string(base) + (std::string_view(base).ends_with('/') ? "" : "/") + "orvella-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return false;
  }
  const int fd = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat made {};
  if (fd < 0 || ::fchmod(fd, S_IRWXU) != 0 || ::fstat(fd, &made) != 0 || made.st_uid != ::geteuid() ||
      (made.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    if (fd >= 0) {
      ::close(fd);
    }
    ::rmdir(pattern.c_str());
    return false;
  }
  the_folder.path = pattern;
  the_folder.fd = fd;
  the_folder.owner = ::getpid();
  return true;
}

// $XDG_RUNTIME_DIR is the user's own by design; the temporary folder is the fallback.
bool have_private_folder() {
  if (the_folder.fd >= 0 && the_folder.owner == ::getpid()) {
    return true;
  }
  if (make_private_folder_in(std::getenv("XDG_RUNTIME_DIR"))) {
    return true;
  }
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return !error && make_private_folder_in(temp.c_str());
}

// The address is the server's own: digits, lower-case hex and "/:.". Anything else
// would need escaping in the page, so it is refused instead.
bool plain_address(std::string_view address) {
  return address.starts_with("http://127.0.0.1:") &&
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
