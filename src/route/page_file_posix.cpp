#include "route/page_file.hpp"

#include "route/errors.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace route {

namespace {

// Creates a new, unique file beside the page. Mode 0666 lets the umask and a
// default ACL decide the permissions, as for any new file.
int create_temp_file(const std::filesystem::path& target, std::filesystem::path& temp_path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path = temp_sibling(target);
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

} // namespace

void replace_file(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temp_path;
  const int fd = create_temp_file(target, temp_path);
  if (fd < 0) {
    throw PageError(target, std::strerror(errno));
  }
  // The file is synced before the rename so that a crash cannot leave an empty
  // page in place of the earlier one.
  // EINVAL: a file system that cannot sync, which is no write error.
  bool ok = write_all(fd, bytes) && (::fsync(fd) == 0 || errno == EINVAL);
  int saved_errno = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  if (ok && ::rename(temp_path.c_str(), target.c_str()) != 0) {
    ok = false;
    saved_errno = errno;
  }
  if (!ok) {
    ::unlink(temp_path.c_str());
    throw PageError(target, std::strerror(saved_errno));
  }
}

} // namespace route
