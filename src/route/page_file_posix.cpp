#include "route/page_file.hpp"

#include "route/errors.hpp"
#include "route/write_all_posix.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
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

// A page the user made private (say chmod 600) stays so when a run replaces it:
// the new file takes the earlier page's permission bits, without set-id bits, and
// its owner and group where the system lets us (root, or a group we belong to).
bool keep_earlier_permissions(int fd, const std::filesystem::path& target) {
  struct stat earlier {};
  if (::lstat(target.c_str(), &earlier) != 0) {
    return errno == ENOENT; // no earlier page: the umask decides, as for any new file
  }
  if (!S_ISREG(earlier.st_mode)) {
    return true;
  }
  struct stat made {};
  if (::fstat(fd, &made) == 0 && (made.st_uid != earlier.st_uid || made.st_gid != earlier.st_gid)) {
    // Not allowed for another user's page unless root; the group alone may still be kept.
    if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) != 0) {
      // Neither is ours to give: the new page stays ours, with the earlier mode.
    }
  }
  // After fchown, which clears set-id bits anyway.
  return ::fchmod(fd, earlier.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0;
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
  bool ok = write_all(fd, bytes) && keep_earlier_permissions(fd, target) &&
            (::fsync(fd) == 0 || errno == EINVAL);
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
