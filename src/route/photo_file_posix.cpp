#include "route/photo_file.hpp"

#include "route/errors.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace route {

namespace {

std::string system_reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

} // namespace

PhotoFile::PhotoFile(const std::filesystem::path& file) : file_(file) {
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
