#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace route {

// A photo opened for reading at offsets; only a regular file opens. On POSIX a symbolic
// link of another user's is followed only to a file of that user's; Windows follows
// links as the system does (only a privileged account or developer mode makes one).
class PhotoFile {
public:
  // Throws PhotoError: "cannot open: …", "is a folder, not a photo", "is not a regular file",
  // "is reached through a symbolic link of another user's …", "changed while it was opened …".
  explicit PhotoFile(const std::filesystem::path& file);
  ~PhotoFile();
  PhotoFile(const PhotoFile&) = delete;
  PhotoFile& operator=(const PhotoFile&) = delete;

  // The path it was opened by, for messages.
  const std::filesystem::path& path() const { return file_; }

  // The size when it was opened.
  std::uint64_t size() const { return size_; }

  // Reads up to `count` bytes at `offset`; fewer only where the file ends.
  // Throws PhotoError "cannot read: …".
  std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t count);

private:
  std::filesystem::path file_;
  // A file descriptor or a HANDLE.
  std::intptr_t native_;
  std::uint64_t size_ = 0;
};

} // namespace route
