#include "route/page_file.hpp"

#include "route/errors.hpp"
#include "route/write_all_posix.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace route {

namespace {

constexpr mode_t permission_bits = S_IRWXU | S_IRWXG | S_IRWXO;

// Creates a new, unique file beside the page with the permissions `mode` (less the
// umask and a default ACL, as for any new file).
int create_unique_file(const std::filesystem::path& target, std::filesystem::path& path, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = temp_sibling(target);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) {
      return fd;
    }
  }
  errno = EEXIST;
  return -1;
}

// The permissions that the umask and a default ACL give a new page in this folder,
// read from an empty file made for the purpose and removed at once: the umask
// cannot be read without setting it, and the ACL would be the system's to interpret.
bool new_file_mode(const std::filesystem::path& target, mode_t& mode) {
  std::filesystem::path probe_path;
  const int fd = create_unique_file(target, probe_path, 0666);
  if (fd < 0) {
    return false;
  }
  struct stat made {};
  const bool ok = ::fstat(fd, &made) == 0;
  const int saved_errno = errno;
  ::close(fd);
  ::unlink(probe_path.c_str());
  errno = saved_errno;
  mode = made.st_mode & permission_bits;
  return ok;
}

// A file system without Unix permissions (an SMB share mounted without noperm, many
// FUSE file systems) refuses the change in one of these ways; the page is written all
// the same and stays as private as it was made. EINVAL: the mode is always valid, so
// only the file system can mean it (or an owner outside this user namespace).
bool refused(int error) {
  static constexpr int refusals[] = {EPERM, EACCES, ENOTSUP, EOPNOTSUPP, ENOSYS, EINVAL};
  return std::find(std::begin(refusals), std::end(refusals), error) != std::end(refusals);
}

// A page the user made private (say chmod 600) stays so when a run replaces it:
// the new file takes the earlier page's permission bits, without set-id bits, and its
// group where the system lets us (a group we belong to, or root). Only from a page of
// our own: in a shared folder another user's file there (a hard link to one of theirs
// with mode 0666, say) would open our route to them. A new page, or one replacing
// another user's file, gets what any new file would. Both are given while the file is
// still empty, so that nobody can open it then and read the route as it is written.
bool give_final_permissions(int fd, const std::filesystem::path& target) {
  struct stat earlier {};
  const bool has_earlier = ::lstat(target.c_str(), &earlier) == 0;
  if (!has_earlier && errno != ENOENT) {
    return false;
  }
  mode_t mode = 0;
  if (has_earlier && S_ISREG(earlier.st_mode) && earlier.st_uid == ::geteuid()) {
    struct stat made {};
    if (::fstat(fd, &made) == 0 && made.st_gid != earlier.st_gid &&
        ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) != 0) {
      // Not ours to give: the new page keeps its own group, with the earlier mode.
    }
    mode = earlier.st_mode & permission_bits;
  } else if (!new_file_mode(target, mode)) {
    return false;
  }
  // After fchown, which would clear set-id bits anyway, and which must come first so
  // that the mode never opens the file to a group that is not the page's.
  return ::fchmod(fd, mode) == 0 || refused(errno);
}

} // namespace

void replace_file(const std::filesystem::path& target, std::string_view bytes) {
  std::filesystem::path temp_path;
  // Only we may open it until it has the page's permissions.
  const int fd = create_unique_file(target, temp_path, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    throw PageError(target, std::strerror(errno));
  }
  // The file is synced before the rename so that a crash cannot leave an empty
  // page in place of the earlier one.
  // EINVAL: a file system that cannot sync, which is no write error.
  bool ok = give_final_permissions(fd, target) && write_all(fd, bytes) &&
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
