#include "route/photo_file.hpp"

#include "route/errors.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace route {

namespace {

std::string system_reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int max_links = 40;

// Follows the links that `file` names, one at a time: a link of another user's must
// lead to a file of that same user's, so that nobody can lend the run a photo they
// could not read themselves (a link in a shared folder to a file in the user's private
// one). Returns what the last one leads to, for the check that the file opened is it.
struct stat end_of_links(const std::filesystem::path& file) {
  std::filesystem::path here = file;
  struct stat info {};
  std::optional<uid_t> lender;  // the owner of the link that led here, if not ours
  for (int links = 0;; ++links) {
    if (::lstat(here.c_str(), &info) != 0) {
      throw PhotoError(file, system_reason("cannot open", errno));
    }
    if (lender && info.st_uid != *lender) {
      throw PhotoError(file, "is reached through a symbolic link of another user's (uid " +
                                 std::to_string(*lender) + ") to " + path_text(here) +
                                 ", which that user does not own: not read");
    }
    if (!S_ISLNK(info.st_mode)) {
      return info;
    }
    if (links == max_links) {
      throw PhotoError(file, system_reason("cannot open", ELOOP));
    }
    char target[PATH_MAX];
    const ssize_t length = ::readlink(here.c_str(), target, sizeof target);
    if (length < 0 || static_cast<std::size_t>(length) == sizeof target) {
      throw PhotoError(file, system_reason("cannot open", length < 0 ? errno : ENAMETOOLONG));
    }
    lender = info.st_uid == ::geteuid() ? std::nullopt : std::optional<uid_t>(info.st_uid);
    // Relative to the link's folder, left unnormalised as the kernel reads it.
    here = here.parent_path() / std::string(target, static_cast<std::size_t>(length));
  }
}

} // namespace

PhotoFile::PhotoFile(const std::filesystem::path& file) : file_(file) {
  const struct stat expected = end_of_links(file);
  // O_NONBLOCK so that a FIFO named like a photo cannot stall the run at open().
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    throw PhotoError(file, system_reason("cannot open", errno));
  }
  native_ = fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    throw PhotoError(file, system_reason("cannot read", error));
  }
  // A link changed between the look and the open: what was opened went unchecked.
  if (info.st_dev != expected.st_dev || info.st_ino != expected.st_ino) {
    ::close(fd);
    throw PhotoError(file, "changed while it was opened: not read");
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    throw PhotoError(file, S_ISDIR(info.st_mode) ? "is a folder, not a photo" : "is not a regular file");
  }
  size_ = static_cast<std::uint64_t>(info.st_size);
}

PhotoFile::~PhotoFile() { ::close(static_cast<int>(native_)); }

std::size_t PhotoFile::read_at(std::uint64_t offset, char* buffer, std::size_t count) {
  std::size_t have = 0;
  while (have < count) {
    const ssize_t got = ::pread(static_cast<int>(native_), buffer + have, count - have,
                                static_cast<off_t>(offset + have));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw PhotoError(file_, system_reason("cannot read", errno));
    }
    if (got == 0) break;  // the file shrank since it was opened
    have += static_cast<std::size_t>(got);
  }
  return have;
}

} // namespace route
